// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace frazobor {

// The trainer and the store speak Windows line breaks: CR LF between lines, stored as
// "#13#10". A text box hands over whatever its user made a line break with: a new block
// (Enter, or a pasted LF, CR LF, lone CR or U+2029) or a line separator inside a block
// (Shift+Enter, or a pasted U+2028). On Windows, where the stored files come from, each
// of these is an ordinary line break, so each becomes CR LF here. A line separator left
// as it is would be stored raw and, having no Windows-1251 byte, would turn a
// Windows-1251 store into UTF-16.

// The text with every line break written as CR LF: CR LF stays one break; a lone CR, a
// lone LF, U+2028 and U+2029 each become one. Nothing else changes.
QString WithWindowsLineBreaks(QStringView text);

} // namespace frazobor
