// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreLock.h"

#include "StoreLog.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace frazobor {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The pauses between tries at a held store: short at first, as a holder is nearly always
// a command of a few milliseconds, then longer, so that a copy that holds it for seconds
// costs a waiter a few tries a second.
constexpr auto kFirstPause = 1ms;
constexpr auto kLongestPause = 50ms;

// The errors with which flock() says that this file system cannot lock what it was given:
// a local file system without locks, or a share whose emulation with byte-range locks
// refuses the descriptor (EBADF).
bool MeansNoLocking(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EBADF;
}

// One try that never blocks: 0 or flock()'s errno.
int TryExclusiveLock(int fd)
{
    int result = 0;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

// How taking the lock on one file ended.
struct Attempt {
    enum class Outcome {
        Locked,     // the descriptor holds the lock
        Busy,       // still held by another copy at the deadline
        LockFailed, // the first try failed with `error`: perhaps no locks here
        WaitFailed, // the store was held, and a later try failed with `error`
    };
    Outcome outcome = Outcome::LockFailed;
    int error = 0;
};

// Takes an exclusive lock on what `fd` refers to, trying again until `deadline` while
// another copy holds it. Only tries that never block, and sleeps between them: the wait
// ends on time whatever the process does with its signals, and needs no thread.
Attempt TakeLock(int fd, Clock::time_point deadline)
{
    auto pause = Clock::duration(kFirstPause);
    for (bool first = true;; first = false) {
        const int error = TryExclusiveLock(fd);
        if (error == 0)
            return {Attempt::Outcome::Locked, 0};
        if (error != EWOULDBLOCK) {
            // Before the store was found held, an error may mean that locks do not exist
            // here; after, it is a failed wait, whatever it is: going on without the lock
            // would write over the holder's change.
            return {first ? Attempt::Outcome::LockFailed : Attempt::Outcome::WaitFailed, error};
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return {Attempt::Outcome::Busy, 0};
        // sleep_for() sleeps on after a signal handler has run.
        std::this_thread::sleep_for(std::min(pause, deadline - now));
        pause = std::min<Clock::duration>(pause * 2, kLongestPause);
    }
}

// Root taking the lock of a store that another user owns gives the lock file to that user
// and the store's group, as a write gives them the new store: a lock file of root's,
// which only root may open, would refuse every later write of theirs.
void GiveToStoreOwner(int lockFd, const struct stat& lock, const QString& placedFile)
{
    if (::geteuid() != 0)
        return;
    struct stat store {};
    if (::stat(QFile::encodeName(placedFile).constData(), &store) != 0)
        return;
    if ((lock.st_uid != store.st_uid || lock.st_gid != store.st_gid) &&
        ::fchown(lockFd, store.st_uid, store.st_gid) != 0)
        qCInfo(lcStore).noquote() << placedFile +
                                         QStringLiteral(".lock: kept by its maker as owner: ") +
                                         qt_error_string(errno);
}

// A lock file made with write bits alone cannot be copied, even by its owner: cp -a or
// tar of the program's folder would fail on it. Read bits for exactly those with a write
// bit keep it closed to everyone else. Only its owner can change the mode; for anyone
// else it stays as it is, which changes nothing about who may hold it.
void ReadableByItsWriters(int lockFd, const struct stat& lock)
{
    if (lock.st_uid != ::geteuid())
        return;
    const mode_t writers = lock.st_mode & 0222;
    const mode_t wanted = writers | (writers << 1);
    if ((lock.st_mode & 0666) != wanted)
        (void)::fchmod(lockFd, wanted);
}

} // namespace

StoreLock::StoreLock(const QString& placedFile, std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    const QString lockFile = placedFile + QStringLiteral(".lock");
    // Made with write bits only, less the umask, so that nobody but the store's writers
    // can open it even before ReadableByItsWriters() gives those writers read bits too.
    // O_NONBLOCK: a FIFO put in its place must not hold the command until a reader comes.
    m_lock = Descriptor(::open(QFile::encodeName(lockFile).constData(),
                               O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0222));
    if (!m_lock.IsOpen()) {
        // Nothing can be written there either; the write that is refused says why.
        m_reason = QStringLiteral("cannot open the lock file ") + lockFile + QStringLiteral(": ") +
                   qt_error_string(errno);
        return;
    }
    // Its mode and owner are put right as best they can be; a lock file that cannot be
    // looked at is taken as it is.
    if (struct stat lock{}; ::fstat(m_lock.Get(), &lock) == 0) {
        ReadableByItsWriters(m_lock.Get(), lock);
        GiveToStoreOwner(m_lock.Get(), lock, placedFile);
    }
    const QString directory = QFileInfo(placedFile).path();
    m_directory = Descriptor(
        ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_directory.IsOpen()) {
        if (errno != EACCES) {
            m_reason = QStringLiteral("cannot open the folder: ") + qt_error_string(errno);
            return;
        }
        qCInfo(lcStore).noquote() << directory + QStringLiteral(": the folder cannot be opened (") +
                                         qt_error_string(errno) +
                                         QStringLiteral("); its file system is synced instead");
    }

    const Attempt attempt = TakeLock(m_lock.Get(), deadline);
    switch (attempt.outcome) {
    case Attempt::Outcome::Locked:
        m_allowsWrites = true;
        return;
    case Attempt::Outcome::Busy:
        m_reason = QStringLiteral("another copy of the program still held %1 after %2 ms")
                       .arg(lockFile)
                       .arg(wait.count());
        break;
    case Attempt::Outcome::LockFailed:
        if (MeansNoLocking(attempt.error)) {
            m_allowsWrites = true;
            qCWarning(lcStore).noquote() << lockFile +
                                                QStringLiteral(": the file system cannot lock (") +
                                                qt_error_string(attempt.error) +
                                                QStringLiteral("); going on without the lock");
            return;
        }
        m_reason = QStringLiteral("cannot lock ") + lockFile + QStringLiteral(": ") +
                   qt_error_string(attempt.error);
        break;
    case Attempt::Outcome::WaitFailed:
        m_reason = lockFile +
                   QStringLiteral(" was held by another copy, and cannot try the lock again: ") +
                   qt_error_string(attempt.error);
        break;
    }
    qCWarning(lcStore).noquote() << m_reason + QStringLiteral("; this command may not write");
}

bool StoreLock::SyncDirectory() const
{
    if (m_directory.IsOpen())
        return SyncToDisk(m_directory.Get(), SyncWhat::Everything);
    // The lock file is in the same folder, so on the same file system.
    return SyncToDisk(m_lock.Get(), SyncWhat::FileSystem);
}

} // namespace frazobor
