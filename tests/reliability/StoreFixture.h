// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MemoryView.h"
#include "StoreFiles.h"

// What the reliability tests share besides the view and the file helpers: the pairs
// their workers store, so a reader can tell a whole pair from a torn one.

#include "store/PhraseStore.h"

// The pair a worker stores under `id` when it is the only one adding, so that whoever
// reads the store can tell a whole pair from a torn one.
inline frazobor::PhrasePair NumberedPair(qint32 id)
{
    return {QStringLiteral("Фраза №%1\r\n\"вторая\" строка #1").arg(id),
            QStringLiteral(" ответ %1 ").arg(id)};
}

// The pair a worker tagged `tag` stores as its n-th, when two workers add at once.
inline frazobor::PhrasePair TaggedPair(const QString& tag, int n)
{
    return {tag + QStringLiteral(":%1 она").arg(n), tag + QStringLiteral(":%1 ты").arg(n)};
}

// The paths store_worker's "once" mode probes just before and just after its command.
inline constexpr char kCommandBegins[] = "/nonexistent/frazobor-command-begins";
inline constexpr char kCommandEnds[] = "/nonexistent/frazobor-command-ends";
