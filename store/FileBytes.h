#pragma once

#include <QByteArray>
#include <QString>

// Reading a whole file without ever blocking: whatever sits at the store's path (a
// directory, a FIFO, a device, a dangling link), the caller learns so at once.

namespace frazobor {

struct FileBytes {
    enum class Status {
        Read,       // a regular file, read whole
        Absent,     // nothing at the path
        Unreadable, // something is there but it is not a readable regular file
    };
    Status status = Status::Absent;
    QByteArray bytes;
};

FileBytes ReadWholeFile(const QString &path);

} // namespace frazobor
