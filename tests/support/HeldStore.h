// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

// Another copy of the program holding the store, inside one process: an flock() belongs
// to one open file, so a second open file of the folder excludes a command as another
// process would.

// Another copy's hold on a folder: its own open file of it, locked.
class FolderHolder {
public:
    explicit FolderHolder(const QString& dir)
        : m_fd(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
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

// Runs `action` on its own thread after `delay`, unless destroyed first.
class Later {
public:
    Later(std::chrono::milliseconds delay, std::function<void()> action)
        : m_thread([this, delay, action = std::move(action)] {
            std::unique_lock lock(m_mutex);
            if (!m_cancelled.wait_for(lock, delay, [this] { return m_cancel; }))
                action();
        })
    {
    }
    ~Later()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_cancel = true;
        }
        m_cancelled.notify_one();
        m_thread.join();
    }
    Later(const Later&) = delete;
    Later& operator=(const Later&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_cancelled;
    bool m_cancel = false;
    std::thread m_thread;
};
