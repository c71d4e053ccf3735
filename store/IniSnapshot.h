// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileBytes.h"
#include "TextEncoding.h"

#include <QByteArray>
#include <QString>

#include <optional>

// One read of the program's INI file, serving every read of one command: the file's
// bytes, read once, and their encoding, worked out at most once (and only when a value
// needs it). A command that writes plans its writes on the same bytes in memory; an
// IniChange puts them in place. Nothing outlives the command, so the next one reads the
// file afresh and sees what another copy, or a hand in an editor, changed meanwhile.

namespace frazobor {

// One value as a read of it found it.
struct StoredValue {
    enum class Status {
        Found,    // `text` is the value
        Absent,   // the section, the key or its "=" is not there
        TooLarge, // it is there, but too large to hold in memory: it may hold anything
    };
    Status status = Status::Absent;
    QString text;
};

class IniSnapshot {
public:
    // A file that does not exist yet.
    IniSnapshot() = default;

    // The file at `path`, read once. A file that is absent, or cannot be read, reads as
    // an empty one; Source() tells which it was.
    static IniSnapshot Read(const QString& path);

    // The store as a command finds it: the file at `path`, or, while nothing is there
    // yet, the store shipped beside the program at `shipped` (when there is one). A
    // shipped store this user may not read, or that is no regular file, is none of
    // theirs: theirs starts empty, and the log says so once.
    static IniSnapshot ReadStore(const QString& path, const QString& shipped);

    // The stored value, where it is found, or why there is none. A value as large as the
    // memory left (a file read whole may still hold one) is TooLarge, and logged.
    StoredValue Lookup(QStringView section, QStringView key) const;
    // The stored value, or the default when the section, the key or its value is absent,
    // or too large to read.
    QString ReadString(QStringView section, QStringView key, const QString& defaultValue) const;
    // The stored value read as an integer (see ParseProfileInteger), else the default.
    qint32 ReadInteger(QStringView section, QStringView key, qint32 defaultValue) const;

    // Plans a write on the bytes in memory. Throws std::invalid_argument for a text
    // holding a line break, which no line of the file could carry. A write that cannot
    // get the memory it needs leaves the snapshot Unreadable (ENOMEM), as a file too large
    // to read is, so that it is never put in place; a read that cannot gives the default.
    void WriteString(QStringView section, QStringView key, QStringView value);
    void WriteInteger(QStringView section, QStringView key, qint32 value);

    // The path that was read (the shipped store's, where that stood in) and how it went.
    const QString& SourcePath() const { return m_sourcePath; }
    const FileRead& Source() const { return m_file; }
    // The file's bytes, with the writes planned so far.
    const QByteArray& Bytes() const { return m_file.bytes; }

private:
    IniSnapshot(QString sourcePath, FileRead file);

    QString m_sourcePath;
    FileRead m_file;
    mutable std::optional<FileEncoding> m_encoding;
};

// Reads an integer the way the Windows program did: leading blanks, an optional sign,
// then decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X". Anything
// else, a trailing character included, gives nothing. A decimal value outside the 32-bit
// range gives nothing; hexadecimal up to FFFFFFFF wraps into the signed range.
std::optional<qint32> ParseProfileInteger(QStringView text);

} // namespace frazobor
