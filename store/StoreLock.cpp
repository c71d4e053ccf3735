// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreLock.h"

#include "FileBytes.h"
#include "StoreLog.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace frazobor {
namespace {

using Clock = std::chrono::steady_clock;

// The errors with which flock() says that this file system cannot lock what it was given:
// a local file system without locks, or NFS, whose emulation with byte-range locks needs
// a descriptor open for writing (EBADF for a folder).
bool MeansNoLocking(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EBADF;
}

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A helper thread blocked in flock() on a descriptor of its own, for one locked file,
// and the commands waiting on it. Every field is guarded by g_waitersMutex.
struct Waiter {
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1; // the thread's descriptor; a command waiting when it locks takes it
    bool done = false;
    int error = 0;   // flock()'s errno, 0 when it locked `fd`
    int waiting = 0; // commands waiting on it right now
    std::condition_variable finished;
};

std::mutex g_waitersMutex;
// The helper threads still blocked, at most one per locked file.
std::vector<std::shared_ptr<Waiter>> g_waiters;

// The helper thread: blocks in flock() until the holder lets go (the kernel hands the lock
// over the moment it is free, however busy the other copy is), then hands its descriptor
// to a command still waiting or, when none is, closes it and with it the lock.
void* BlockInFlock(void* argument)
{
    const std::unique_ptr<std::shared_ptr<Waiter>> owned(
        static_cast<std::shared_ptr<Waiter>*>(argument));
    const std::shared_ptr<Waiter>& waiter = *owned;
    int result = 0;
    do
        result = ::flock(waiter->fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    const int error = result == 0 ? 0 : errno;

    const std::lock_guard lock(g_waitersMutex);
    g_waiters.erase(std::find(g_waiters.begin(), g_waiters.end(), waiter));
    waiter->done = true;
    waiter->error = error;
    if (waiter->waiting == 0 || error != 0) {
        ::close(waiter->fd);
        waiter->fd = -1;
    }
    waiter->finished.notify_all();
    return nullptr;
}

// Starts the helper thread, detached, with every signal blocked: no signal meant for the
// process is ever delivered to it, so the program's own handlers never run on it and the
// calling thread's mask is never touched. Gives 0 or the error.
int StartHelper(std::shared_ptr<Waiter> waiter)
{
    pthread_attr_t attributes;
    int error = ::pthread_attr_init(&attributes);
    if (error != 0)
        return error;
    sigset_t all;
    sigfillset(&all);
    error = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (error == 0)
        error = ::pthread_attr_setsigmask_np(&attributes, &all);
    if (error == 0) {
        auto argument = std::make_unique<std::shared_ptr<Waiter>>(std::move(waiter));
        pthread_t thread{};
        error = ::pthread_create(&thread, &attributes, BlockInFlock, argument.get());
        if (error == 0)
            (void)argument.release(); // the thread owns it now
    }
    ::pthread_attr_destroy(&attributes);
    return error;
}

// How one try at the lock ended.
struct Attempt {
    enum class Outcome {
        Locked,     // `fd` (or the descriptor in `heldBy`) holds the lock
        Busy,       // still held by another copy at the deadline
        LockFailed, // the first flock() failed with `error`: perhaps no locks here
        WaitFailed, // the store was held, and the wait for it failed: `what` with `error`
    };
    Outcome outcome = Outcome::LockFailed;
    int error = 0;
    int heldBy = -1; // Locked: a new descriptor that holds the lock, -1 when it is `fd`
    const char* what = "";
};

int FlockNoWait(int fd)
{
    int result = 0;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

// The helper thread waiting for the file `fd` refers to, started when there is none:
// nullptr with `attempt` saying why when it cannot be had.
std::shared_ptr<Waiter> WaiterFor(int fd, const std::function<int()>& reopen, Attempt& attempt)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        attempt = {Attempt::Outcome::WaitFailed, errno, -1, "cannot tell what to wait for"};
        return nullptr;
    }
    for (const std::shared_ptr<Waiter>& waiter : g_waiters) {
        if (waiter->device == info.st_dev && waiter->inode == info.st_ino)
            return waiter;
    }
    auto waiter = std::make_shared<Waiter>();
    waiter->device = info.st_dev;
    waiter->inode = info.st_ino;
    // A lock belongs to one open file: the thread needs one of its own, which it can keep
    // after this command has given up.
    waiter->fd = reopen();
    if (waiter->fd < 0) {
        attempt = {Attempt::Outcome::WaitFailed, errno, -1, "cannot open it again to wait"};
        return nullptr;
    }
    if (const int error = StartHelper(waiter); error != 0) {
        ::close(waiter->fd);
        attempt = {Attempt::Outcome::WaitFailed, error, -1, "cannot start a thread to wait"};
        return nullptr;
    }
    g_waiters.push_back(waiter);
    return waiter;
}

// Takes an exclusive lock on what `fd` refers to, waiting until `deadline` for a holder.
// The first try never blocks: the store is nearly always free. When it is held, the
// command waits on the file's helper thread (see WaiterFor).
Attempt TakeLock(int fd, Clock::time_point deadline, const std::function<int()>& reopen)
{
    std::unique_lock lock(g_waitersMutex);
    for (bool first = true;; first = false) {
        // Tried under the mutex: a helper thread that lets the lock go does so under it,
        // so the store is not found held by a thread that is about to drop it.
        const int error = FlockNoWait(fd);
        if (error == 0)
            return {Attempt::Outcome::Locked, 0, -1, ""};
        if (error != EWOULDBLOCK) {
            // Before the store was found held, an error may mean that locks do not exist
            // here; after, it is a failed wait, whatever it is.
            if (first)
                return {Attempt::Outcome::LockFailed, error, -1, ""};
            return {Attempt::Outcome::WaitFailed, error, -1, "cannot try the lock again"};
        }
        if (Clock::now() >= deadline)
            return {Attempt::Outcome::Busy, 0, -1, ""};

        Attempt attempt;
        const std::shared_ptr<Waiter> waiter = WaiterFor(fd, reopen, attempt);
        if (!waiter)
            return attempt;
        ++waiter->waiting;
        const bool finished =
            waiter->finished.wait_until(lock, deadline, [&waiter] { return waiter->done; });
        --waiter->waiting;
        if (!finished)
            return {Attempt::Outcome::Busy, 0, -1, ""};
        if (waiter->error != 0)
            return {Attempt::Outcome::WaitFailed, waiter->error, -1, "waiting for the lock failed"};
        if (waiter->fd >= 0) {
            const int held = waiter->fd;
            waiter->fd = -1;
            return {Attempt::Outcome::Locked, 0, held, ""};
        }
        // Another command waiting on the same thread took the lock first: try again.
    }
}

} // namespace

StoreLock::StoreLock(const QString& placedFile, std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    const QFileInfo placed(placedFile);
    const QString directory = placed.path();
    m_directoryFd =
        ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_directoryFd < 0) {
        // Nothing can be written there either; the write that is refused says why.
        m_reason = QStringLiteral("cannot open the folder: ") + ErrorText(errno);
        return;
    }
    const int directoryFd = m_directoryFd;
    QString locked = directory; // what the lock is on, for the log
    Attempt attempt = TakeLock(directoryFd, deadline, [directoryFd] {
        return ::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });

    if (attempt.outcome == Attempt::Outcome::LockFailed && MeansNoLocking(attempt.error)) {
        // A file open for writing can be locked where the folder cannot. 0666 less the
        // umask, as a new store file gets: whoever may write the store may take its lock.
        const QString lockName = placed.fileName() + QStringLiteral(".lock");
        const QByteArray name = QFile::encodeName(lockName);
        locked = directory + u'/' + lockName;
        qCInfo(lcStore).noquote() << directory + QStringLiteral(": the folder cannot be locked (") +
                                         ErrorText(attempt.error) + QStringLiteral("); locking ") +
                                         locked + QStringLiteral(" instead");
        m_lockFd = ::openat(directoryFd, name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_lockFd < 0) {
            m_reason = QStringLiteral("cannot open the lock file ") + locked +
                       QStringLiteral(": ") + ErrorText(errno);
            qCWarning(lcStore).noquote()
                << m_reason + QStringLiteral("; this command may not write");
            return;
        }
        attempt = TakeLock(m_lockFd, deadline, [directoryFd, name] {
            return ::openat(directoryFd, name.constData(), O_RDWR | O_CLOEXEC);
        });
    }

    switch (attempt.outcome) {
    case Attempt::Outcome::Locked:
        if (attempt.heldBy >= 0) {
            if (m_lockFd >= 0)
                ::close(m_lockFd);
            m_lockFd = attempt.heldBy;
        }
        m_state = State::Held;
        return;
    case Attempt::Outcome::Busy:
        m_state = State::Busy;
        m_reason = QStringLiteral("another copy of the program still held %1 after %2 ms")
                       .arg(locked)
                       .arg(wait.count());
        break;
    case Attempt::Outcome::LockFailed:
        if (MeansNoLocking(attempt.error)) {
            m_state = State::NoLocking;
            qCWarning(lcStore).noquote()
                << locked + QStringLiteral(": the file system cannot lock (") +
                       ErrorText(attempt.error) + QStringLiteral("); going on without the lock");
            return;
        }
        m_state = State::Unavailable;
        m_reason = QStringLiteral("cannot lock ") + locked + QStringLiteral(": ") +
                   ErrorText(attempt.error);
        break;
    case Attempt::Outcome::WaitFailed:
        m_state = State::Unavailable;
        m_reason = locked + QStringLiteral(" was held by another copy, and ") +
                   QLatin1String(attempt.what) + QStringLiteral(": ") + ErrorText(attempt.error);
        break;
    }
    qCWarning(lcStore).noquote() << m_reason + QStringLiteral("; this command may not write");
}

StoreLock::~StoreLock()
{
    // Closing the descriptor that holds the lock lets it go.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    if (m_directoryFd >= 0)
        ::close(m_directoryFd);
}

bool StoreLock::SyncDirectory() const
{
    return SyncToDisk(m_directoryFd, SyncWhat::Everything);
}

} // namespace frazobor
