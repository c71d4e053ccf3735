// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowsLineBreaks.h"

namespace frazobor {

namespace {

// Normalises line breaks in a single pass, so text already in CR LF form comes out unchanged.
constexpr QStringView kCrLf = u"\r\n";

} // namespace

QString WithWindowsLineBreaks(QStringView text)
{
    QString result;
    // A lone break adds one character; past the spare eighth the string simply reallocates.
    result.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'\r':
            // The bound check comes first: a CR may be the last character.
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i; // CR LF is one break, not two
            result += kCrLf;
            break;
        case u'\n':
        case QChar::LineSeparator:
        case QChar::ParagraphSeparator:
            result += kCrLf;
            break;
        default:
            result += c;
        }
    }
    return result;
}

} // namespace frazobor
