// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Keeps two running copies of the program from working on one store at once: an
// exclusive flock() on the folder the store file really lives in, taken before a command
// reads what it plans to write and held until the command lets the store go.
//
// The folder is the one QSaveFile puts the new file in: when the store's path is a
// symbolic link (or a chain of them), the folder of the file it finally points to, so
// that two copies reaching one store through links in different folders share one lock.
//
// The kernel drops the lock when its holder closes it, exits or is killed, so a copy that
// dies never leaves a lock behind and never makes another copy wait; taking it writes
// nothing. Where the folder cannot be locked because the file system only locks files
// open for writing (NFS emulates flock() with byte-range locks), the lock is taken on
// "<store file>.lock" beside the store instead, made on first need and never removed:
// removing it could let a third copy lock a new file while the second still holds the old.
//
// The wait for a live holder is bounded whatever the process's signal mask and handlers
// are, and changes nothing process-wide: the first try never blocks, and only when the
// store is held does a helper thread block in flock() on a descriptor of its own. The
// command waits for that thread up to its deadline; a thread that gets the lock too late
// lets it go at once.
//
// The folder's descriptor also syncs the folder once a new store file has been put in
// place, so that the rename survives a power cut.

namespace frazobor {

class StoreLock {
public:
    enum class State {
        Held,        // this command holds the store
        NoLocking,   // the file system cannot lock at all: go on without, as ever
        Busy,        // another copy still held it after the wait: no writes
        Unavailable, // the folder or its lock file cannot be opened or locked: no writes
    };

    // storePath: the store file's path as the program names it (it may be a symbolic
    // link, or not exist yet). Opens the folder the store file really lives in and takes
    // the lock, waiting up to waitMs for a live holder.
    explicit StoreLock(const QString& storePath, int waitMs = kWaitMs);
    // Lets the lock go.
    ~StoreLock();

    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    State CurrentState() const { return m_state; }

    // Whether this command may write: it holds the lock, or locks do not exist here.
    bool AllowsWrites() const { return m_state == State::Held || m_state == State::NoLocking; }

    // Why writes are not allowed, in the operating system's words; empty when they are.
    const QString& Reason() const { return m_reason; }

    // Syncs the entries of the folder the store really lives in to disk; false with errno
    // set when that fails.
    bool SyncDirectory() const;

    // The folder the store really lives in (the one locked and synced).
    const QString& Directory() const { return m_directory; }

    // A peer holds the lock for one command, a few milliseconds; one that holds it longer
    // is stopped or hung, and waiting on it would hang this copy too.
    static constexpr int kWaitMs = 5000;

private:
    QString m_directory;
    QString m_reason;
    int m_directoryFd = -1; // the folder, for the sync and, on most file systems, the lock
    int m_lockFd = -1;      // the descriptor holding the lock, when it is not m_directoryFd
    State m_state = State::Unavailable;
};

} // namespace frazobor
