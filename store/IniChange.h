// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "IniDocument.h"
#include "StoreLocation.h"
#include "StoreLock.h"
#include "StoreWriteError.h"

#include <QString>

#include <chrono>
#include <optional>

// One command's writes to the store, put in place as one new file.
//
// A change follows the store's symbolic links once, to the file they end at, and that one
// path is what it locks, reads, replaces and syncs: the link stays a link, the file it
// points to is replaced. It takes the store's lock (StoreLock), reads the file once
// (IniDocument), plans every write on those bytes in memory, and Commit() puts the result
// in place with one crash-safe replacement: the new contents go to a fresh file beside
// the store, reach the disk, and take the store's place in one rename, and the folder is
// synced after it. The store is therefore always either the file before the command or
// the file after all of it, whatever happens part-way, and a command that returned
// survives a power cut.
//
// A change still reads when it may not write (no lock within the wait, a lock file or a
// folder that cannot be opened or made, a store that cannot be read or that its user made
// read-only, which QSaveFile refuses): its commit then fails with StoreWriteError and changes
// nothing. Only on a file system that has no locks at all does it write without one.

namespace frazobor {

class IniChange {
public:
    // Takes the lock (making the store's folder first where it is the program's own),
    // then reads the file once. Never throws: what went wrong fails Commit().
    IniChange(const StoreLocation& location, std::chrono::milliseconds wait);
    // Lets the lock go; writes not committed are dropped.
    ~IniChange();

    IniChange(const IniChange&) = delete;
    IniChange& operator=(const IniChange&) = delete;

    // The bytes this change read, with its own writes applied: its reads come from them
    // and its writes are planned on them; nothing reaches the file before Commit().
    IniDocument& Contents() { return m_contents; }

    // Makes Commit() fail, changing nothing, and log why: for what only the command can
    // tell is wrong with the writes it planned. The first reason given is the one kept.
    void Refuse(const QString& reason);

    // Puts every planned write in place at once. Throws StoreWriteError when it cannot:
    // with the store exactly as it was, or, when only the folder's sync failed after the
    // new file took the store's place, saying that the change is stored.
    void Commit();

private:
    // Logs why, then throws StoreWriteError.
    [[noreturn]] void
    FailWrite(const QString& reason,
              StoreWriteError::Outcome outcome = StoreWriteError::Outcome::NothingStored) const;

    QString m_path;   // the store's path as the program names it, for the error box
    QString m_placed; // the file it really is, links followed
    std::optional<StoreLock> m_lock;
    // Why the change cannot be committed, found before any write was planned.
    QString m_refusal;
    IniDocument m_contents;
};

} // namespace frazobor
