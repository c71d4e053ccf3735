#pragma once

#include <QByteArray>
#include <QString>

// Reading a whole file without ever blocking: whatever sits at the store's path (a
// directory, a FIFO, a device, a dangling link), the caller learns so at once.

namespace frazobor {

enum class FileStatus {
    Read,       // a regular file, read
    Absent,     // nothing at the path
    Unreadable, // something is there but it is not a readable regular file
};

// The whole file into `bytes`, reusing its allocation when it is large enough: the reads
// of one command then fill one buffer the size of the file instead of faulting in a new
// one each.
FileStatus ReadWholeFileInto(const QString& path, QByteArray& bytes);

// The first `limit` bytes of the file (all of it when it is shorter) into `bytes`;
// `whole` tells whether they are the whole file.
FileStatus ReadFileHead(const QString& path, QByteArray& bytes, qsizetype limit, bool& whole);

} // namespace frazobor
