// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Reading a whole file without ever blocking: whatever sits at the store's path (a
// directory, a FIFO, a device, a dangling link), the caller learns so at once. And
// making sure that what was written has reached the disk.

namespace frazobor {

enum class FileStatus {
    Read,       // a regular file, read
    Absent,     // nothing at the path
    Unreadable, // something is there but it is not a readable regular file
};

// How a read went, and for an unreadable file why.
struct FileRead {
    FileStatus status = FileStatus::Absent;
    int error = 0; // errno of the call that failed; 0 where the path is no regular file

    // Why the file could not be read, in the operating system's words.
    QString Reason() const;
};

// The whole file into `bytes`, reusing its allocation when it is large enough: the reads
// of one command then fill one buffer the size of the file instead of faulting in a new
// one each. A read that fails part-way is Unreadable, never a shorter file.
FileRead ReadWholeFileInto(const QString& path, QByteArray& bytes);

// The first `limit` bytes of the file (all of it when it is shorter) into `bytes`;
// `whole` tells whether they are the whole file.
FileRead ReadFileHead(const QString& path, QByteArray& bytes, qsizetype limit, bool& whole);

enum class SyncWhat {
    Data,       // the file's contents and size, what a reader needs (fdatasync)
    Everything, // metadata too; for a directory, its entries (fsync)
};

// Waits until what was written through `fd` is on the disk; false with errno set when
// the disk reports a failure. A file system that cannot sync at all (EINVAL) counts as
// synced: there is nothing more the program could do.
bool SyncToDisk(int fd, SyncWhat what);

// Syncs the entries of a directory, such as a rename into it; false with errno set.
bool SyncDirectory(const QString& directory);

// Makes the folder and any missing parent, each readable by its owner only (0700), as
// a folder that holds one user's data should be; true when it exists afterwards. false
// with errno set otherwise.
bool MakePrivateFolder(const QString& folder);

} // namespace frazobor
