// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

// One input of the store fuzzer: arbitrary bytes taken as the whole store file. The same
// check runs inside the fuzzer and in the test that replays the kept corpus, so a file
// the fuzzer once found hard stays covered by the ordinary test run.

namespace frazobor::fuzz {

// Reads the bytes as an INI file, plans writes into them and reads the result back, then
// puts them at "setings.ini" in workDir and runs start-up and the writing commands of
// the trainer over them. Returns what went wrong (empty when nothing did):
// - a value that a write did not set, or another value a write changed;
// - a start-up count or position other than the one the file holds;
// - a command that failed on a writable regular file, or stored other than it was given.
QString CheckStoreBytes(QByteArrayView fileBytes, const QString& workDir);

} // namespace frazobor::fuzz
