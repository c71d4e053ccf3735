// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>

namespace frazobor {

// How the store's section and key names compare: an ASCII letter as its lower case,
// every other unit (byte, or UTF-16 unit) as itself.
constexpr char16_t FoldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

// Whether `needle` occurs in `haystack`, its bytes compared as FoldAscii() says.
// An empty needle occurs everywhere.
//
// A store's command asks this of the bytes it has not yet searched for section lines
// before it searches them for a name that is not there, as an add does for its new
// pair's section: no section line of that name can begin where the name's bytes never
// occur, and looking for them costs a fraction of finding every section line.
bool ContainsCaseless(QByteArrayView haystack, QByteArrayView needle);

} // namespace frazobor
