// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

// Small helpers for the files in a store's directory, shared by the tests.

inline QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool Put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Every entry of a directory, hidden ones included.
inline QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The lock file of the store at `store`, beside it.
inline QString LockFileOf(const QString& store)
{
    return store + QStringLiteral(".lock");
}

// What another copy of the program meets when it tries the lock of the store in `dir`
// (an flock() on its lock file) right now: 0 when it gets it (and lets it go at once),
// and where no lock file has been made yet, as nobody can hold it then; else the error.
inline int TryLockDirectory(const QString& dir,
                            const QString& storeName = QStringLiteral("setings.ini"))
{
    const int fd =
        ::open(QFile::encodeName(LockFileOf(dir + u'/' + storeName)).constData(), O_WRONLY);
    if (fd < 0)
        return errno == ENOENT ? 0 : errno;
    const int result = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// Caps the size of any file this process writes while the object lives: a write past the
// cap comes back short (EFBIG), a real short write on the real file system, even for
// root. For tests in this process only: SIGXFSZ is ignored while it lives, as the
// program's main() ignores it, which a test of the libraries never runs. A test of the
// built program gives it the limit and leaves SIGXFSZ as a shell does (tst_builtprogram),
// so that only the program's own handling keeps it alive.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = m_saved;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};
