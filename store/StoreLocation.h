// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where the store is read and written: the file "setings.ini" beside the executable,
// where its user can write, so that a copy of the program carries its phrases with it.
// Where they cannot (a program installed system-wide, a read-only medium), it is a file
// of their own in their data folder, which starts as a copy of the store shipped beside
// the executable, if there is one, at the first write. The choice is made once, at
// start-up, and never creates anything.

namespace frazobor {

struct StoreLocation {
    // The store every change writes, and reads once it exists.
    QString path;
    // A store read in its place while `path` does not exist yet; the first change starts
    // `path` from its contents. It is never written. Empty when there is none.
    QString shipped;
    // `path`'s folder is the program's own: the first change makes it (and any missing
    // parent) for the user alone. Otherwise a missing folder fails the write.
    bool makesFolder = false;
};

// The name of the store file.
inline constexpr QStringView kStoreFileName = u"setings.ini";

// The user's own folder for the store: "frazobor" in $XDG_DATA_HOME, or in
// ~/.local/share where that variable is unset, empty or not an absolute path.
QString UserStoreFolder();

// The store for a program in appDir (which ends in "/"): beside it when its user can
// write the folder and the store there, if there is one; else in UserStoreFolder(),
// reading the one beside the program until the first write. With `perUserAlways` (a
// build for a system package, whose program lies where nobody should write) the user's
// own store in every case, even for root.
StoreLocation ChooseStoreLocation(const QString& appDir, bool perUserAlways);

} // namespace frazobor
