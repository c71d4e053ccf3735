// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <chrono>

// Keeps two running copies of the program from working on one store at once: an
// exclusive flock() on the folder the store file lives in, taken before a command reads
// what it plans to write and held until the command lets the store go. The caller gives
// the store's path with its symbolic links already followed, so that two copies reaching
// one store through links in different folders lock the one folder it is really in.
//
// The kernel drops the lock when its holder closes it, exits or is killed, so a copy that
// dies never leaves a lock behind and never makes another copy wait; taking it writes
// nothing. Where the folder cannot be locked because the file system only locks files
// open for writing (NFS emulates flock() with byte-range locks), the lock is taken on
// "<store file>.lock" beside the store instead, made on first need and never removed:
// removing it could let a third copy lock a new file while the second still holds the old.
//
// The wait for a live holder is bounded whatever the process's signal mask and handlers
// are, and changes nothing process-wide: every try is one that never blocks, and while
// another copy holds the store the command sleeps between tries, 1 ms at first and up to
// 50 ms, until the holder lets go or the wait is over.
//
// Once a try has found the store held, only the lock lets the command write: a wait that
// fails for any reason fails the command, never lets it go on as if locks did not exist.
//
// The folder's descriptor also syncs the folder once a new store file has been put in
// place, so that the rename survives a power cut.

namespace frazobor {

class StoreLock {
public:
    // placedFile: the path of the store file itself, links followed (it need not exist
    // yet). Opens its folder and takes the lock, waiting up to `wait` for a live holder.
    StoreLock(const QString& placedFile, std::chrono::milliseconds wait);
    // Lets the lock go.
    ~StoreLock();

    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    // Whether this command may write: it holds the lock, or the file system cannot lock at
    // all (go on without, as ever). Not when another copy still held the store after the
    // wait, or the folder or its lock file could not be opened or locked.
    bool AllowsWrites() const { return m_allowsWrites; }

    // Why writes are not allowed, in the operating system's words; empty when they are.
    const QString& Reason() const { return m_reason; }

    // Syncs the entries of the store's folder to disk; false with errno set when that
    // fails.
    bool SyncDirectory() const;

private:
    QString m_reason;
    int m_directoryFd = -1; // the folder, for the sync and, on most file systems, the lock
    int m_lockFd = -1;      // the descriptor holding the lock, when it is not m_directoryFd
    bool m_allowsWrites = false;
};

} // namespace frazobor
