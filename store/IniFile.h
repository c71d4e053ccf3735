#pragma once

#include "StoreLock.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The handle through which the program reads and writes its INI file. It keeps no
// contents: every read goes to the file and every write replaces the file before it
// returns. Each write is crash-safe: the new contents go to a fresh file beside the
// store, reach the disk, and take the store's place in one rename, and the directory is
// synced after it, so the store is always either the old or the new file, whatever
// happens mid-write, and a write that returned survives a power cut.
//
// From open to release a handle holds the store's lock (StoreLock), so that the reads
// and writes of one command never interleave with those of another copy of the program
// running from the same directory. Opening never fails: where another copy holds the
// lock past the wait, or the folder cannot be locked, the handle still reads, but every
// write fails with StoreWriteError and changes nothing. Only on a file system that has
// no locks at all does the handle write without one.

namespace frazobor {

class IniFile {
public:
    // Opens: remembers the path and takes the lock. The store itself is not touched.
    explicit IniFile(QString filePath);
    // Releases the lock; every write has already reached the file.
    ~IniFile();

    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // The stored value, or the default when the file, section, key or its value is
    // absent, or the file cannot be read. Never fails.
    QString ReadString(QStringView section, QStringView key, const QString& defaultValue) const;

    // Creates the file, section and key as needed, or replaces the key's value.
    // Throws StoreWriteError when the file cannot be written (the store is then left
    // exactly as it was), and std::invalid_argument for a text holding a line break.
    void WriteString(QStringView section, QStringView key, QStringView value);

    // The stored value read as an integer (see ParseProfileInteger), else the default.
    qint32 ReadInteger(QStringView section, QStringView key, qint32 defaultValue) const;

    // Writes the decimal form of the value.
    void WriteInteger(QStringView section, QStringView key, qint32 value);

    // Whether this handle got the lock (for tests and diagnostics).
    bool IsLocked() const { return m_lock.CurrentState() == StoreLock::State::Held; }

private:
    // Logs why, then throws StoreWriteError.
    [[noreturn]] void FailWrite(const QString& reason) const;

    QString m_filePath;
    StoreLock m_lock;
    // The file's bytes as the last read or write found them. Only the allocation outlives
    // a call: every read and write fills it from the file again.
    mutable QByteArray m_bytes;
};

// Reads an integer the way the Windows program did: leading blanks, an optional sign,
// then decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X". Anything
// else, a trailing character included, gives nothing. A decimal value outside the 32-bit
// range gives nothing; hexadecimal up to FFFFFFFF wraps into the signed range.
std::optional<qint32> ParseProfileInteger(QStringView text);

} // namespace frazobor
