// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormFont.h"

namespace frazobor {

QStringList FormFontFamilies()
{
    return {QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
            QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans Condensed")};
}

QFont FormFont()
{
    QFont font;
    font.setFamilies(FormFontFamilies());
    // Set in pixels, not points, so the screen's dots per inch do not change the text's size
    // against the fixed-pixel layout.
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace frazobor
