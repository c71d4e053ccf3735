// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where the store is read and written: the file "setings.ini" beside the executable,
// where its user can write that folder, so that a copy of the program carries its
// phrases with it. Where they cannot (a program installed system-wide, a read-only
// medium), it is the one file of their own in their data folder, shared by every such
// copy they run. While that file does not exist yet, the store shipped beside the
// executable, if there is one, is read in its place, and the first write starts the
// user's file from it. A packaged program ships no store. The choice is made once, at
// start-up, and never creates anything. Where the user's own store is needed and no
// home folder is known, there is no store to write: reads show the shipped store (or
// nothing), and every write fails.

namespace frazobor {

struct StoreLocation {
    // The store every change writes, and reads once it exists. Empty where the user's
    // own store is needed and no home folder is known (kNoHomeFolder): every change then
    // fails, and reads find nothing there.
    QString path;
    // A store read in its place while `path` does not exist yet; the first change starts
    // `path` from its contents. It is never written. Empty when there is none.
    QString shipped;
    // `path`'s folder is the program's own: the first change makes it (and any missing
    // parent) for the user alone. Otherwise a missing folder fails the write.
    bool makesFolder = false;
};

// The user's own store as the error box names it where no home folder is known: by the
// name the user knows it by, never as a path that could be opened.
inline constexpr QStringView kHomelessStoreName = u"~/.local/share/frazobor/setings.ini";

// Why a change to a store with an empty path fails, as the log gives it.
inline constexpr QStringView kNoHomeFolder =
    u"no home folder is known (HOME is unset or not an absolute path, and the account has "
    u"no home)";

// Why the store is the user's own although the program's folder was not judged, as the
// log gives it.
inline constexpr QStringView kUnnamedProgramFolder =
    u"the program's folder has a name that is not valid UTF-8, so no store beside the "
    u"program can be named; the store is the user's own";

// The name of the store file.
inline constexpr QStringView kStoreFileName = u"setings.ini";

// The user's own folder for the store: "frazobor" in $XDG_DATA_HOME, or in
// ~/.local/share where that variable is unset, empty or not an absolute path. "~" is
// $HOME where that is an absolute path, else the account's home (HOME unset, as for a
// service or `env -i`, or relative, which would tie the store to the working folder).
// Empty where neither is known: never the file system's root, never the working folder.
QString UserStoreFolder();

// The store for a program in appDir (which ends in "/"): beside it when its user can
// write that folder (a store there that they made read-only stays theirs, and its
// writes fail); else in UserStoreFolder(), reading the one beside the program until the
// first write. An empty appDir (or one not from the root) names no folder: the store is
// the user's own, nothing is read in its place, and the log says why
// (kUnnamedProgramFolder). With `packaged` (a build for a system package, whose program lies where
// nobody should write and which ships no store) the user's own store alone, even for
// root.
StoreLocation ChooseStoreLocation(const QString& appDir, bool packaged);

} // namespace frazobor
