// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Reading a desktop entry (.desktop) file the way a menu does, to check what an
// installed launcher really runs.

namespace frazobor::test {

// The keys of the [Desktop Entry] group with their values unescaped as strings
// ("\s", "\n", "\t", "\r", "\\"). Localised keys keep their suffix: "Name[ru]".
// Nothing when the file cannot be read, has no such group or repeats a key.
std::optional<QMap<QString, QString>> ReadDesktopEntry(const QString& path, QString* error);

// The arguments an Exec value (already unescaped as a string) stands for: words split
// at spaces, double-quoted words with "\"", "\`", "\$" and "\\" inside, "%%" for "%".
// Nothing for a value a menu would refuse: an unterminated quote, a reserved
// character outside quotes, a quote inside a word, or a field code (this program
// takes no arguments, so its launcher passes none).
std::optional<QStringList> SplitExec(const QString& exec, QString* error);

} // namespace frazobor::test
