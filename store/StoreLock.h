// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileSystem.h"

#include <QString>

#include <chrono>

// Keeps two running copies of the program from working on one store at once: an
// exclusive flock() on "<store file>.lock", a lock file beside the store, taken before a
// command reads what it plans to write and held until the command lets the store go. The
// caller gives the store's path with its symbolic links already followed, so that two
// copies reaching one store through links in different folders lock the one lock file
// beside the file the store really is.
//
// Only those who may write the store can hold its lock. flock() takes no heed of how a
// file was opened, so a lock file anyone could open would let anyone who may read the
// folder block every write; this one is made with the write bits a new store file gets
// (0222 less the umask) and read bits for exactly those who have a write bit (0600 under
// the usual umask 022), and is opened for writing alone: whoever may write beside the
// store may take its lock, nobody else may open it at all, and its owner can still copy
// or archive the folder it lies in. Where root
// takes the lock of a store another user owns, the lock file is given to that user, as
// the store itself is.
//
// The kernel drops the lock when its holder closes it, exits or is killed, so a copy that
// dies never leaves a lock behind and never makes another copy wait; taking it writes
// nothing but the lock file itself, made on first need and never removed: removing it
// could let a third copy lock a new file while the second still holds the old. A lock
// file open for writing can be locked on NFS too, which emulates flock() with byte-range
// locks; a file system without locks at all (ENOLCK, EOPNOTSUPP) is written without one,
// as ever.
//
// The wait for a live holder is bounded whatever the process's signal mask and handlers
// are, and changes nothing process-wide: every try is one that never blocks, and while
// another copy holds the store the command sleeps between tries, 1 ms at first and up to
// 50 ms, until the holder lets go or the wait is over.
//
// Once a try has found the store held, only the lock lets the command write: a wait that
// fails for any reason fails the command, never lets it go on as if locks did not exist.
//
// The store's folder is opened too, to sync it once a new store file has been put in
// place, so that the rename survives a power cut. A folder its user may write and enter
// but not list (mode 0300) cannot be opened for that: the whole file system it is on is
// synced instead (syncfs), which takes the folder's entries with it.

namespace frazobor {

class StoreLock {
public:
    // placedFile: the path of the store file itself, links followed (it need not exist
    // yet). Opens its lock file and its folder and takes the lock, waiting up to `wait`
    // for a live holder.
    StoreLock(const QString& placedFile, std::chrono::milliseconds wait);
    // Lets the lock go.
    ~StoreLock() = default;

    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    // Whether this command may write: it holds the lock, or the file system cannot lock at
    // all (go on without, as ever). Not when another copy still held the store after the
    // wait, or the lock file or the folder could not be opened, or the lock file locked.
    bool AllowsWrites() const { return m_allowsWrites; }

    // Why writes are not allowed, in the operating system's words; empty when they are.
    const QString& Reason() const { return m_reason; }

    // Syncs the entries of the store's folder to disk (where the folder cannot be opened,
    // its whole file system); false with errno set when that fails.
    bool SyncDirectory() const;

private:
    QString m_reason;
    Descriptor m_directory; // the folder, for the sync; none where it may not be opened
    Descriptor m_lock;      // the lock file, holding the lock (closed first, letting it go)
    bool m_allowsWrites = false;
};

} // namespace frazobor
