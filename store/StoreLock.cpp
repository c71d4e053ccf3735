#include "StoreLock.h"

#include "FileBytes.h"
#include "StoreLog.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace frazobor {
namespace {

// A peer busy with one command after another lets go only for a moment between two of
// them; trying every few milliseconds catches those moments.
constexpr unsigned long kPollMs = 2;

// The errors with which a file system says that it has no locks at all (some network
// shares): there the program works as it always has, without them.
bool MeansNoLocking(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EBADF;
}

QString Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

StoreLock::StoreLock(const QString& directory, int waitMs)
    : m_directory(directory)
{
    m_fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        // Nothing can be written there either; the write that is refused says why.
        m_reason = QStringLiteral("cannot open the folder: ") + Reason(errno);
        return;
    }
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_state = State::Held;
            return;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EWOULDBLOCK && !deadline.hasExpired()) {
            QThread::msleep(kPollMs);
            continue;
        }
        if (error == EWOULDBLOCK) {
            m_state = State::Busy;
            m_reason = QStringLiteral("another copy of the program still held the folder "
                                      "after %1 ms")
                           .arg(waitMs);
            qCWarning(lcStore).noquote()
                << directory << ":" << m_reason << "; this command reads only";
        } else if (MeansNoLocking(error)) {
            m_state = State::NoLocking;
            qCWarning(lcStore).noquote() << directory << ": the file system cannot lock ("
                                         << Reason(error) << "); going on without the lock";
        } else {
            m_state = State::Unavailable;
            m_reason = QStringLiteral("cannot lock the folder: ") + Reason(error);
            qCWarning(lcStore).noquote()
                << directory << ":" << m_reason << "; this command reads only";
        }
        return;
    }
}

StoreLock::~StoreLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the only descriptor drops the lock
}

bool StoreLock::syncDirectory() const
{
    return SyncToDisk(m_fd, SyncWhat::Everything);
}

} // namespace frazobor
