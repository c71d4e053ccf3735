// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

// Another copy of the program holding the store, inside one process: an flock() belongs
// to one open file, so a second open file of the store's lock file excludes a command as
// another process would.

// Another copy's hold on the store in a folder: its own open file of the store's lock
// file, made as the program makes it where it is missing, and locked.
class FolderHolder {
public:
    explicit FolderHolder(const QString& dir,
                          const QString& storeName = QStringLiteral("setings.ini"))
        : m_fd(::open(
              QFile::encodeName(dir + u'/' + storeName + QStringLiteral(".lock")).constData(),
              O_WRONLY | O_CREAT | O_CLOEXEC, 0222))
    {
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~FolderHolder() { Release(); }
    FolderHolder(const FolderHolder&) = delete;
    FolderHolder& operator=(const FolderHolder&) = delete;

    bool Held() const { return m_held; }
    void Release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
    bool m_held = false;
};

// Runs `action` on its own thread after `delay`, unless destroyed first. The delay is
// measured as time passing (poll()'s own timeout, the monotonic clock between two), never
// as a time of day to wait until, so that a clock set forward or back, or faked (as
// reproducible builds do with faketime), neither fires it early nor holds it for good.
class Later {
public:
    Later(std::chrono::milliseconds delay, std::function<void()> action)
    {
        if (::pipe2(m_cancel, O_CLOEXEC) != 0)
            m_cancel[0] = m_cancel[1] = -1;
        m_thread = std::thread([this, delay, action = std::move(action)] {
            if (!Cancelled(delay))
                action();
        });
    }
    ~Later()
    {
        if (m_cancel[1] >= 0)
            (void)::write(m_cancel[1], "x", 1);
        m_thread.join();
        for (const int fd : m_cancel) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    Later(const Later&) = delete;
    Later& operator=(const Later&) = delete;

private:
    // Waits out `delay`, or until the destructor says to give up: true then.
    bool Cancelled(std::chrono::milliseconds delay) const
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        for (;;) {
            const auto left =
                delay - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            if (left.count() <= 0)
                return false;
            pollfd cancel{m_cancel[0], POLLIN, 0};
            const int ready = ::poll(&cancel, 1, static_cast<int>(left.count()));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    }

    int m_cancel[2] = {-1, -1};
    std::thread m_thread;
};
