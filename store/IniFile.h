// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileBytes.h"
#include "StoreLocation.h"
#include "StoreLock.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The program's INI file, read through IniFile and changed through IniChange.
//
// Reading takes no lock and never waits: the file is only ever replaced whole (a rename),
// so a reader always sees one whole file, the old or the new. Every read goes to the file.
//
// A command that writes does so through one IniChange: it takes the store's lock
// (StoreLock), reads the file once, plans all of its writes on those bytes in memory,
// and puts the result in place with one crash-safe replacement: the new contents go to a
// fresh file beside the store, reach the disk, and take the store's place in one rename,
// and the folder is synced after it. The store is therefore always either the file
// before the command or the file after all of it, whatever happens part-way, and a
// command that returned survives a power cut.
//
// A change that cannot take the lock within the wait, whose folder cannot be locked, or
// whose read failed still reads (as defaults where the read failed), but its commit fails
// with StoreWriteError and changes nothing. Only on a file system that has no locks at
// all does it write without one.

namespace frazobor {

class IniFile {
public:
    explicit IniFile(StoreLocation location, int waitMs = StoreLock::kWaitMs);
    // The store at `filePath` alone: no shipped store, a folder that must exist.
    explicit IniFile(const QString& filePath);

    // The stored value, or the default when the file, section, key or its value is
    // absent, or the file cannot be read. Never fails, never waits.
    QString ReadString(QStringView section, QStringView key, const QString& defaultValue) const;

    // The stored value read as an integer (see ParseProfileInteger), else the default.
    qint32 ReadInteger(QStringView section, QStringView key, qint32 defaultValue) const;

    // One change of one key, committed at once (see IniChange). Throws StoreWriteError
    // when the file cannot be written, and std::invalid_argument for a text holding a
    // line break.
    void WriteString(QStringView section, QStringView key, QStringView value);
    void WriteInteger(QStringView section, QStringView key, qint32 value);

    // How the last read went: an unreadable store reads as defaults, which only the log
    // can tell from an empty one.
    const FileRead& LastRead() const { return m_lastRead; }

    const StoreLocation& Location() const { return m_location; }
    int WaitMs() const { return m_waitMs; }

private:
    StoreLocation m_location;
    int m_waitMs;
    mutable FileRead m_lastRead;
    // The file's bytes as the last read found them. Only the allocation outlives a call:
    // every read fills it from the file again.
    mutable QByteArray m_bytes;
};

// One command's writes, put in place as one new file by Commit().
class IniChange {
public:
    // Takes the lock (making the store's folder first where it is the program's own),
    // then reads the file once. Never throws: what went wrong fails Commit().
    explicit IniChange(const IniFile& file);
    // Lets the lock go; writes not committed are dropped.
    ~IniChange();

    IniChange(const IniChange&) = delete;
    IniChange& operator=(const IniChange&) = delete;

    // As IniFile's, from the bytes this change read, with its own writes applied.
    QString ReadString(QStringView section, QStringView key, const QString& defaultValue) const;
    qint32 ReadInteger(QStringView section, QStringView key, qint32 defaultValue) const;

    // Plans the write on the bytes in memory; nothing reaches the file before Commit().
    // Throws std::invalid_argument for a text holding a line break.
    void WriteString(QStringView section, QStringView key, QStringView value);
    void WriteInteger(QStringView section, QStringView key, qint32 value);

    // Puts every planned write in place at once. Throws StoreWriteError, with the store
    // left exactly as it was, when the change has no lock, its read failed, or the new
    // file cannot be written.
    void Commit();

    // Whether this change got the lock (for tests and diagnostics).
    bool IsLocked() const { return m_lock && m_lock->CurrentState() == StoreLock::State::Held; }

private:
    // Logs why, then throws StoreWriteError.
    [[noreturn]] void FailWrite(const QString& reason) const;

    StoreLocation m_location;
    std::optional<StoreLock> m_lock;
    // Why the change cannot be committed, found before any write was planned.
    QString m_refusal;
    QByteArray m_bytes;
};

// Reads an integer the way the Windows program did: leading blanks, an optional sign,
// then decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X". Anything
// else, a trailing character included, gives nothing. A decimal value outside the 32-bit
// range gives nothing; hexadecimal up to FFFFFFFF wraps into the signed range.
std::optional<qint32> ParseProfileInteger(QStringView text);

} // namespace frazobor
