#pragma once

#include <QString>

// Keeps two running copies of the program from working on one store at once: an
// exclusive flock() on the store's directory, taken when a command opens the store and
// held until it lets the store go.
//
// The kernel drops the lock when its holder closes it, exits or is killed, so a copy that
// dies never leaves a lock behind and never makes another copy wait; taking it writes
// nothing. The directory's descriptor also syncs the directory once a new store file has
// been put in place, so that the rename survives a power cut.

namespace frazobor {

class StoreLock {
public:
    enum class State {
        Held,        // this command holds the store
        NoLocking,   // the file system cannot lock at all: go on without, as ever
        Busy,        // another copy still held it after the wait: reads only
        Unavailable, // the directory cannot be opened or locked: reads only
    };

    // Opens the folder of the store file at storePath and takes the lock, waiting up to
    // waitMs for a live holder.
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

    // Syncs the directory's entries to disk; false with errno set when that fails.
    bool SyncDirectory() const;

    const QString& Directory() const { return m_directory; }

    // A peer holds the lock for one command, a few milliseconds; one that holds it longer
    // is stopped or hung, and waiting on it would hang this copy too.
    static constexpr int kWaitMs = 5000;

private:
    QString m_directory;
    QString m_reason;
    int m_fd = -1;
    State m_state = State::Unavailable;
};

} // namespace frazobor
