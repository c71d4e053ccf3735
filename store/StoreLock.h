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
// are, and changes nothing process-wide: the first try never blocks, and only when the
// store is held does a helper thread block in flock() on a descriptor of its own. The
// command waits for that thread up to its deadline. There is at most one such thread
// per locked file: a command that finds an earlier one still blocked (its command gave
// up on a holder stopped mid-write) waits on it instead of starting another, so pressing
// a button again and again against a frozen copy costs no more threads or descriptors.
// The thread hands the lock to a command still waiting, or lets it go at once.
//
// Once a try has found the store held, only the lock lets the command write: a wait that
// fails for any reason fails the command, never lets it go on as if locks did not exist.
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

    // placedFile: the path of the store file itself, links followed (it need not exist
    // yet). Opens its folder and takes the lock, waiting up to `wait` for a live holder.
    StoreLock(const QString& placedFile, std::chrono::milliseconds wait);
    // Lets the lock go.
    ~StoreLock();

    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    State CurrentState() const { return m_state; }

    // Whether this command may write: it holds the lock, or locks do not exist here.
    bool AllowsWrites() const { return m_state == State::Held || m_state == State::NoLocking; }

    // Why writes are not allowed, in the operating system's words; empty when they are.
    const QString& Reason() const { return m_reason; }

    // Syncs the entries of the store's folder to disk; false with errno set when that
    // fails.
    bool SyncDirectory() const;

private:
    QString m_reason;
    int m_directoryFd = -1; // the folder, for the sync and, on most file systems, the lock
    int m_lockFd = -1;      // the descriptor holding the lock, when it is not m_directoryFd
    State m_state = State::Unavailable;
};

} // namespace frazobor
