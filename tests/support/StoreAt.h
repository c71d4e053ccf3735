// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/PhraseStore.h"
#include "store/StoreLocation.h"

#include <QString>

// The store at `path` as the program reads it (one read, no lock), with no shipped store
// in its place: what a test checks a command's pairs, count and position against.
inline frazobor::PhraseStore StoreAt(const QString& path)
{
    return frazobor::PhraseStore(frazobor::StoreLocation{path, QString(), false});
}
