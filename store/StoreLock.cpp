#include "StoreLock.h"

#include "FileBytes.h"
#include "StoreLog.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

// glibc names the field only from 2.38 on.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace frazobor {
namespace {

// Where no wake-up timer can be had, the wait tries again this often.
constexpr unsigned long kPollMs = 2;
// How often a waiter blocked in flock() wakes to look at its deadline.
constexpr long kTickMs = 10;

// Wakes this thread every kTickMs while it waits in flock(): the signal's handler does
// nothing and is installed without SA_RESTART, so the wait returns EINTR and the caller
// looks at its deadline. A waiter blocked in the kernel takes the lock the moment its
// holder lets go; one that sleeps and tries again can miss every short gap between a
// busy peer's commands until its wait runs out.
class WakeUpTimer {
public:
    WakeUpTimer()
    {
        static const bool handled = [] {
            struct sigaction action {};
            action.sa_handler = [](int) {};
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0; // no SA_RESTART: the wait must return
            return ::sigaction(Signal(), &action, nullptr) == 0;
        }();
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = Signal();
        event.sigev_notify_thread_id = ::gettid();
        m_armed = handled && ::timer_create(CLOCK_MONOTONIC, &event, &m_timer) == 0;
        if (m_armed) {
            itimerspec every{};
            every.it_value.tv_nsec = kTickMs * 1000 * 1000;
            every.it_interval = every.it_value;
            ::timer_settime(m_timer, 0, &every, nullptr);
        }
    }
    ~WakeUpTimer()
    {
        if (m_armed)
            ::timer_delete(m_timer);
    }
    WakeUpTimer(const WakeUpTimer&) = delete;
    WakeUpTimer& operator=(const WakeUpTimer&) = delete;

    bool Armed() const { return m_armed; }

private:
    // A real-time signal nothing else in the program uses.
    static int Signal() { return SIGRTMIN + 5; }

    timer_t m_timer{};
    bool m_armed = false;
};

// The errors with which a file system says that it has no locks at all (some network
// shares): there the program works as it always has, without them.
bool MeansNoLocking(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EBADF;
}

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The folder that holds the store, which two copies started from it share.
QString DirectoryOf(const QString& filePath)
{
    const qsizetype slash = filePath.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : filePath.left(slash);
}

} // namespace

StoreLock::StoreLock(const QString& storePath, int waitMs)
    : m_directory(DirectoryOf(storePath))
{
    const QString& directory = m_directory;
    m_fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        // Nothing can be written there either; the write that is refused says why.
        m_reason = QStringLiteral("cannot open the folder: ") + ErrorText(errno);
        return;
    }
    const QDeadlineTimer deadline(waitMs);
    std::optional<WakeUpTimer> wakeUp;
    for (;;) {
        // The first try never waits: the store is nearly always free.
        const bool block = wakeUp && wakeUp->Armed();
        if (::flock(m_fd, block ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) {
            m_state = State::Held;
            return;
        }
        const int error = errno;
        const bool held = error == EWOULDBLOCK || error == EINTR;
        if (held && !deadline.hasExpired()) {
            if (!wakeUp)
                wakeUp.emplace();
            else if (!block)
                QThread::msleep(kPollMs);
            continue;
        }
        if (held) {
            m_state = State::Busy;
            m_reason = QStringLiteral("another copy of the program still held the folder "
                                      "after %1 ms")
                           .arg(waitMs);
            qCWarning(lcStore).noquote() << directory + QStringLiteral(": ") + m_reason +
                                                QStringLiteral("; this command reads only");
        } else if (MeansNoLocking(error)) {
            m_state = State::NoLocking;
            qCWarning(lcStore).noquote()
                << directory + QStringLiteral(": the file system cannot lock (") +
                       ErrorText(error) + QStringLiteral("); going on without the lock");
        } else {
            m_state = State::Unavailable;
            m_reason = QStringLiteral("cannot lock the folder: ") + ErrorText(error);
            qCWarning(lcStore).noquote() << directory + QStringLiteral(": ") + m_reason +
                                                QStringLiteral("; this command reads only");
        }
        return;
    }
}

StoreLock::~StoreLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the only descriptor drops the lock
}

bool StoreLock::SyncDirectory() const
{
    return SyncToDisk(m_fd, SyncWhat::Everything);
}

} // namespace frazobor
