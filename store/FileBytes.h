// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Reading a whole file in one go without ever blocking, whatever sits at the path (a
// directory, a FIFO, a device, a dangling link); and making sure that what was written
// has reached the disk.

namespace frazobor {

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

} // namespace frazobor
