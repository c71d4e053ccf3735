// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace frazobor {
namespace {

// As many links as the kernel follows in one path before it says ELOOP.
constexpr int kMaxLinks = 40;

// The target of a symbolic link as it is written, or a null array when `path` is no link.
QByteArray ReadLink(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t size =
        ::readlink(name.constData(), target.data(), static_cast<size_t>(target.size()));
    if (size < 0 || size >= target.size())
        return QByteArray();
    target.truncate(size);
    return target;
}

FileRead Failed(int error)
{
    FileRead read;
    read.status = error == ENOENT ? FileStatus::Absent : FileStatus::Unreadable;
    read.error = error == ENOENT ? 0 : error;
    return read;
}

// A large store is read into fresh memory, and touching it for the first time costs a
// page fault every 4 KiB: for a store of tens of MB, more than the read itself. Where
// the kernel gives huge pages on request, the aligned middle of the buffer takes one
// fault every 2 MiB instead. Only a hint: without it the read is the same, only slower:
// start-up with 100,000 pairs (43 MB) took 15 ms with it, 33 ms without (measured).
void AskForHugePages(char* begin, qsizetype size)
{
    constexpr qsizetype kHugePage = qsizetype{2} << 20;
    const auto address = reinterpret_cast<std::uintptr_t>(begin);
    const auto skip = static_cast<qsizetype>((kHugePage - address % kHugePage) % kHugePage);
    const qsizetype whole = (size - skip) / kHugePage * kHugePage;
    if (whole > 0)
        (void)::madvise(begin + skip, static_cast<size_t>(whole), MADV_HUGEPAGE);
}

// Makes a new entry of the folder `parent` reach the disk: until the folder is synced,
// a power cut may take the entry back, and with it whatever was stored under it. A
// folder its user may write and enter but not list cannot be opened to sync: the whole
// file system is synced instead, through the entry itself.
bool SyncEntryOf(const QByteArray& parent, const QByteArray& entry)
{
    SyncWhat what = SyncWhat::Everything;
    Descriptor fd(::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.IsOpen() && errno == EACCES) {
        what = SyncWhat::FileSystem;
        fd = Descriptor(::open(entry.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return fd.IsOpen() && SyncToDisk(fd.Get(), what);
}

} // namespace

Descriptor::~Descriptor()
{
    if (m_fd >= 0) {
        const int error = errno;
        ::close(m_fd);
        errno = error;
    }
}

Descriptor::Descriptor(Descriptor&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other) {
        Descriptor closing(std::exchange(m_fd, std::exchange(other.m_fd, -1)));
    }
    return *this;
}

QString FileRead::Reason() const
{
    if (status != FileStatus::Unreadable)
        return QString();
    if (error == 0)
        return QStringLiteral("not a regular file");
    if (error == ENOMEM)
        return QStringLiteral("%1 bytes, too large to hold in memory").arg(size);
    return qt_error_string(error);
}

FileRead ReadWholeFile(const QString& path, qsizetype spare)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
    const Descriptor fd(
        ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0)
        return Failed(errno);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        return Failed(errno);
    if (!S_ISREG(info.st_mode))
        return Failed(0);

    FileRead read;
    read.status = FileStatus::Read;
    read.size = static_cast<qint64>(info.st_size);
    read.owner = info.st_uid;
    read.group = info.st_gid;
    // One read() of st_size bytes fills the file; the spare byte shows that the file
    // ended there (it may have grown under us: then read on to the end).
    QByteArray& bytes = read.bytes;
    const auto size = static_cast<qsizetype>(info.st_size);
    try {
        bytes.reserve(size + 1 + spare);
        AskForHugePages(bytes.data(), bytes.capacity());
        bytes.resize(size + 1);
        qsizetype filled = 0;
        for (;;) {
            if (filled == bytes.size())
                bytes.resize(bytes.size() * 2);
            const ssize_t n =
                ::read(fd.Get(), bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // What came before the error is not the file: a write built on it would
                // drop the rest.
                return Failed(errno);
            }
            filled += n;
        }
        bytes.truncate(filled);
    } catch (const std::bad_alloc&) {
        // Qt reports memory it could not get by throwing. A store too large for the
        // memory this process may use is one it cannot read: every command then works
        // as for any unreadable store, and none shows the exception's text.
        FileRead tooLarge = Failed(ENOMEM);
        tooLarge.size = read.size;
        return tooLarge;
    }
    return read;
}

bool SyncToDisk(int fd, SyncWhat what)
{
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    int result;
    do
        result = what == SyncWhat::Data         ? ::fdatasync(fd)
                 : what == SyncWhat::Everything ? ::fsync(fd)
                                                : ::syncfs(fd);
    while (result != 0 && errno == EINTR);
    return result == 0 || errno == EINVAL;
}

bool MakePrivateFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(path.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT)
        return false;
    const qsizetype slash = folder.lastIndexOf(u'/');
    if (slash > 0 && !MakePrivateFolder(folder.left(slash)))
        return false;
    // Another copy may make it at the same moment: that is as good, once it is synced.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    const QString parent = slash > 0    ? folder.left(slash)
                           : slash == 0 ? QStringLiteral("/")
                                        : QStringLiteral(".");
    return SyncEntryOf(QFile::encodeName(parent), path);
}

QString FollowLinks(const QString& path)
{
    // Where the file exists, the kernel's own answer.
    QString existing = QFileInfo(path).canonicalFilePath();
    if (!existing.isEmpty())
        return existing;
    // A link to a file not made yet, or a loop: follow it hop by hop as open() does. A
    // link's target is read against the real folder the link lies in, with that folder's
    // own links already followed, so "inner/../phrases.ini" beside a linked folder "inner"
    // leads to the folder above inner's target, never back beside the link: ".." must
    // never be taken off by text.
    QString file = path;
    for (int link = 0; link < kMaxLinks; ++link) {
        const qsizetype slash = file.lastIndexOf(u'/');
        const QString name = file.mid(slash + 1);
        QString folder = slash < 0 ? QStringLiteral(".") : file.left(slash);
        if (folder.isEmpty())
            folder = QStringLiteral("/");
        const QString realFolder = QFileInfo(folder).canonicalFilePath();
        if (realFolder.isEmpty() || name.isEmpty() || name == u"." || name == u"..")
            return file; // no such folder: creating the file fails, as it would for open()
        QString placed = realFolder == u"/" ? u'/' + name : realFolder + u'/' + name;
        const QByteArray target = ReadLink(placed);
        if (target.isNull())
            return placed; // not a link: the file open() would create
        const QString next = QFile::decodeName(target);
        file = QDir::isAbsolutePath(next) ? next : realFolder + u'/' + next;
    }
    return path;
}

} // namespace frazobor
