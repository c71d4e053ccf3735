// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The file-system rules the store keeps: a whole file read in one go without ever
// blocking, whatever sits at the path (a directory, a FIFO, a device, a dangling link);
// what was written made sure to have reached the disk; private folders; and a path's
// links followed as open() follows them. Errors are put in words by Qt's
// qt_error_string(), the operating system's text for an errno.

namespace frazobor {

// An open file descriptor, closed when this goes (which leaves errno as it was); -1
// stands for none.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

enum class FileStatus {
    Read,       // a regular file, read whole
    Absent,     // nothing at the path
    Unreadable, // something is there but it is not a readable regular file, or it is
                // too large to hold in memory (error ENOMEM)
};

// One read of a file: how it went, and for a file that was read its bytes and who owns it.
struct FileRead {
    FileStatus status = FileStatus::Absent;
    int error = 0; // errno of the call that failed; 0 where the path is no regular file
    QByteArray bytes;
    qint64 size = 0; // of the file, as it stood when it was opened
    uid_t owner = 0;
    gid_t group = 0;

    // Why the file could not be read, in the operating system's words.
    QString Reason() const;
};

// The whole file, with `spare` bytes of room after it for what a command adds, so that
// its edits never copy the file. A read that fails part-way is Unreadable, never a
// shorter file; so is a file larger than the memory the program may take, which a user
// then sees as a store that cannot be read, never as an exception.
FileRead ReadWholeFile(const QString& path, qsizetype spare = 0);

enum class SyncWhat {
    Data,       // the file's contents and size, what a reader needs (fdatasync)
    Everything, // metadata too; for a directory, its entries (fsync)
    FileSystem, // everything written to the file system the descriptor is on (syncfs)
};

// Waits until what was written through `fd` is on the disk; false with errno set when
// the disk reports a failure. A file system that cannot sync at all (EINVAL) counts as
// synced: there is nothing more the program could do.
bool SyncToDisk(int fd, SyncWhat what);

// Makes the folder and any missing parent, each readable by its owner only (0700), as
// a folder that holds one user's data should be, and syncs each folder it makes into its
// parent, so that a store written there next survives a power cut with its folders; true
// when it exists afterwards, false with errno set otherwise.
bool MakePrivateFolder(const QString& folder);

// The file a path ends at, as open() reaches it: every link on the way followed, a
// link's target taken from the real folder the link lies in, and ".." taken after the
// link before it, never off the text. A link to a file not made yet ends at the file
// open() would create. A loop, or a chain too long to follow, is given back as it is;
// reading it then fails, and so does any write.
QString FollowLinks(const QString& path);

} // namespace frazobor
