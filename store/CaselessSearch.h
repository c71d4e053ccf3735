// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>

namespace frazobor {

// Whether `needle` occurs in `haystack`, an ASCII letter matching itself in either case
// and every other byte only itself: the way the store's section and key names compare.
// An empty needle occurs everywhere.
//
// A store's command asks this of the bytes it has not yet searched for section lines
// before it searches them for a name that is not there, as an add does for its new
// pair's section: no section line of that name can begin where the name's bytes never
// occur, and looking for them costs a fraction of finding every section line.
bool ContainsCaseless(QByteArrayView haystack, QByteArrayView needle);

} // namespace frazobor
