/*
 * Opens a path once, checks through that descriptor that it is a regular file, and reads until
 * read() returns 0. Bytes are handed over only with status Read.
 */
#include "FileBytes.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace frazobor {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Two owners would close one descriptor number twice.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

FileBytes ReadWholeFile(const QString &path) {
    FileBytes result;
    const QByteArray nativePath = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
    const Descriptor fd(
        ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        // A dangling link gives ENOENT too, so it counts as Absent.
        result.status = errno == ENOENT ? FileBytes::Status::Absent : FileBytes::Status::Unreadable;
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        result.status = FileBytes::Status::Unreadable;
        return result;
    }

    // Read to the end, not just st_size bytes: the file may change under us.
    QByteArray bytes;
    // The extra byte leaves room for the read that finds the end: 100 bytes get 101, and an empty
    // file gets 1, which doubling can grow.
    bytes.resize(static_cast<qsizetype>(info.st_size) + 1);
    qsizetype filled = 0;
    for (;;) {
        // With no room left, read() would return 0 and look like the end.
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n =
            ::read(fd.get(), bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Bytes read before the error are dropped, not passed off as the file.
            result.status = FileBytes::Status::Unreadable;
            return result;
        }
        filled += n;
    }
    bytes.truncate(filled);
    result.status = FileBytes::Status::Read;
    result.bytes = std::move(bytes);
    return result;
}

} // namespace frazobor
