// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QStringList>

namespace frazobor {

// The window's font. It was drawn for "MS Sans Serif" at 11 pixels (8 point at 96 dots
// per inch), which Linux does not have; the families after it all carry Cyrillic and are
// narrow enough for every caption to fit the fixed pixel layout. Plain "DejaVu Sans" is
// left out on purpose: it is too wide for the about tab's first link.

// The families asked for, best first.
QStringList FormFontFamilies();

// The regular 11-pixel font of every control that sets nothing else.
QFont FormFont();

} // namespace frazobor
