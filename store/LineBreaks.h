// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A stored text takes exactly one line of the store file, so the line breaks of a
// multi-line text are written as the literal characters "#13" and "#10". The codec is
// deliberately naive, as the files in the wild expect: nothing else is escaped, so a
// text that itself holds "#13" or "#10" reads back with a real line break there.

namespace frazobor {

// Replaces every CR with "#13", then every LF with "#10".
QString EncodeLineBreaks(QStringView text);

// Replaces every "#13" with CR, then every "#10" with LF; each pass scans left to right
// and never rescans what it has just inserted.
QString DecodeLineBreaks(QStringView text);

} // namespace frazobor
