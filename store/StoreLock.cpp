// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreLock.h"

#include "FileBytes.h"
#include "StoreLog.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

namespace frazobor {
namespace {

using Clock = std::chrono::steady_clock;

// QSaveFile follows at most this many links (one fewer, in fact) before it gives up and
// replaces the link itself.
constexpr int kMaxLinkHops = 128;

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

// The folder part of a path: "." for a bare file name.
QString DirectoryOf(const QString& filePath)
{
    const qsizetype slash = filePath.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : filePath.left(slash);
}

// Where QSaveFile puts the new file, so that the lock and the sync are where the store
// really is: the path itself, or, for a symbolic link, the end of its chain of links,
// followed exactly as QSaveFile follows it (a link whose target does not exist yet ends
// there; a chain too long to follow, or a loop, leaves the link itself to be replaced).
QString PlacedFile(const QString& storePath)
{
    QFileInfo file(storePath);
    for (int hop = 1; hop < kMaxLinkHops; ++hop) {
        if (!file.isSymLink())
            return hop == 1 ? storePath : file.filePath();
        file.setFile(file.symLinkTarget());
    }
    return storePath;
}

// What one command's helper thread and the command share. The thread owns `fd`, a
// descriptor of its own for the file to lock, until it hands it over.
struct Wait {
    std::mutex mutex;
    std::condition_variable finished;
    int fd = -1;
    bool done = false;      // flock() returned and the command still waited for it
    int error = 0;          // flock()'s errno, 0 when it locked `fd`
    bool abandoned = false; // the command gave up: a lock got later is let go at once
};

// The helper thread: blocks in flock() until the holder lets go (the kernel hands the lock
// over the moment it is free, however busy the other copy is) and then either hands its
// descriptor to the command or, when the command has given up, closes it and with it the
// lock.
void* BlockInFlock(void* argument)
{
    const std::unique_ptr<std::shared_ptr<Wait>> owned(
        static_cast<std::shared_ptr<Wait>*>(argument));
    Wait& wait = **owned;
    int result = 0;
    do
        result = ::flock(wait.fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    const int error = result == 0 ? 0 : errno;

    const std::lock_guard lock(wait.mutex);
    if (wait.abandoned || error != 0) {
        ::close(wait.fd);
        wait.fd = -1;
    }
    if (!wait.abandoned) {
        wait.done = true;
        wait.error = error;
        wait.finished.notify_one();
    }
    return nullptr;
}

// Starts the helper thread, detached, with every signal blocked: no signal meant for the
// process is ever delivered to it, so the program's own handlers never run on it and the
// calling thread's mask is never touched. Gives 0 or the error.
int StartHelper(std::shared_ptr<Wait> wait)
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
        auto argument = std::make_unique<std::shared_ptr<Wait>>(std::move(wait));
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
        LockFailed, // flock() itself failed with `error`
        WaitFailed, // the wait could not be set up: `what` failed with `error`
    };
    Outcome outcome = Outcome::LockFailed;
    int error = 0;
    int heldBy = -1; // Locked: a new descriptor that holds the lock, -1 when it is `fd`
    const char* what = "";
};

// Takes an exclusive lock on what `fd` refers to, waiting until `deadline` for a holder.
// The first try never blocks: the store is nearly always free. When it is held, `reopen`
// opens a second descriptor of the same file (a lock belongs to one open file, so this one
// can be left behind with the helper thread), and a helper thread waits on it.
Attempt TakeLock(int fd, Clock::time_point deadline, const std::function<int()>& reopen)
{
    Attempt attempt;
    int result = 0;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) {
        attempt.outcome = Attempt::Outcome::Locked;
        return attempt;
    }
    if (errno != EWOULDBLOCK) {
        attempt.error = errno;
        return attempt;
    }
    attempt.outcome = Attempt::Outcome::Busy;
    if (Clock::now() >= deadline)
        return attempt;

    auto wait = std::make_shared<Wait>();
    wait->fd = reopen();
    if (wait->fd < 0) {
        attempt = {Attempt::Outcome::WaitFailed, errno, -1, "cannot open it again to wait"};
        return attempt;
    }
    if (const int error = StartHelper(wait); error != 0) {
        ::close(wait->fd);
        attempt = {Attempt::Outcome::WaitFailed, error, -1, "cannot start a thread to wait"};
        return attempt;
    }
    std::unique_lock lock(wait->mutex);
    if (!wait->finished.wait_until(lock, deadline, [&wait] { return wait->done; })) {
        wait->abandoned = true;
        return attempt; // Busy
    }
    if (wait->error != 0) {
        attempt = {Attempt::Outcome::LockFailed, wait->error, -1, ""};
        return attempt;
    }
    attempt = {Attempt::Outcome::Locked, 0, wait->fd, ""};
    return attempt;
}

} // namespace

StoreLock::StoreLock(const QString& storePath, int waitMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    const QString placed = PlacedFile(storePath);
    m_directory = DirectoryOf(placed);
    const QByteArray directory = QFile::encodeName(m_directory);
    m_directoryFd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_directoryFd < 0) {
        // Nothing can be written there either; the write that is refused says why.
        m_reason = QStringLiteral("cannot open the folder: ") + ErrorText(errno);
        return;
    }
    const int directoryFd = m_directoryFd;
    QString locked = m_directory; // what the lock is on, for the log
    Attempt attempt = TakeLock(directoryFd, deadline, [directoryFd] {
        return ::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });

    if (attempt.outcome == Attempt::Outcome::LockFailed && MeansNoLocking(attempt.error)) {
        // A file open for writing can be locked where the folder cannot. 0666 less the
        // umask, as a new store file gets: whoever may write the store may take its lock.
        const QString lockName = placed.mid(placed.lastIndexOf(u'/') + 1) + QStringLiteral(".lock");
        const QByteArray name = QFile::encodeName(lockName);
        locked = m_directory + u'/' + lockName;
        qCInfo(lcStore).noquote() << m_directory +
                                         QStringLiteral(": the folder cannot be locked (") +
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
                       .arg(waitMs);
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
        m_reason = locked + QStringLiteral(": ") + QLatin1String(attempt.what) +
                   QStringLiteral(": ") + ErrorText(attempt.error);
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
