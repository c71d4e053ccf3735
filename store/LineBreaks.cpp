// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineBreaks.h"

namespace frazobor {

// Swaps line breaks for printable marks and back, working on a copy: "a\r\nb" is stored as
// "a#13#10b".
QString EncodeLineBreaks(QStringView text)
{
    QString result = text.toString();
    result.replace(QLatin1Char('\r'), QLatin1String("#13"));
    result.replace(QLatin1Char('\n'), QLatin1String("#10"));
    return result;
}

QString DecodeLineBreaks(QStringView text)
{
    QString result = text.toString();
    // The two passes could run in either order, as an inserted CR cannot complete a "#10".
    result.replace(QLatin1String("#13"), QStringLiteral("\r"));
    result.replace(QLatin1String("#10"), QStringLiteral("\n"));
    return result;
}

} // namespace frazobor
