// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniSnapshot.h"

#include "IniText.h"
#include "StoreLog.h"

#include <cerrno>
#include <cstdint>
#include <new>

namespace frazobor {
namespace {

// Room left after the bytes read for what one command adds (a count, a position, a pair
// of texts of up to a few KB each): its writes then edit the bytes where they lie.
constexpr qsizetype kRoomForWrites = qsizetype{16} * 1024;

bool IsMissing(const FileRead& read)
{
    // A folder of the path that is a file cannot hold the store either.
    return read.status == FileStatus::Absent ||
           (read.status == FileStatus::Unreadable && read.error == ENOTDIR);
}

// A shipped store that this user may not read, or that is no file at all (a folder, a
// FIFO, a loop of links), seeds nothing: the user's own store starts without it. It is
// never written, so passing it over loses nothing. An I/O error is not passed over: the
// store is there and may read next time.
bool IsNoSeed(const FileRead& read)
{
    return read.status == FileStatus::Unreadable &&
           (read.error == EACCES || read.error == EPERM || read.error == ELOOP || read.error == 0);
}

// Says once per run that the shipped store was passed over: every command would
// otherwise say it again.
void LogShippedRefused(const QString& shipped, const FileRead& read)
{
    static QString logged;
    if (logged == shipped)
        return;
    logged = shipped;
    qCWarning(lcStore).noquote() << shipped + QStringLiteral(" cannot be read (") + read.Reason() +
                                        QStringLiteral("); the user's own store starts without it");
}

} // namespace

IniSnapshot::IniSnapshot(QString sourcePath, FileRead file)
    : m_sourcePath(std::move(sourcePath))
    , m_file(std::move(file))
{
}

IniSnapshot IniSnapshot::Read(const QString& path)
{
    return IniSnapshot(path, ReadWholeFile(path, kRoomForWrites));
}

IniSnapshot IniSnapshot::ReadStore(const QString& path, const QString& shipped)
{
    IniSnapshot own = Read(path);
    if (shipped.isEmpty() || !IsMissing(own.m_file))
        return own;
    IniSnapshot copy = Read(shipped);
    if (IsNoSeed(copy.m_file)) {
        LogShippedRefused(shipped, copy.m_file);
        return own;
    }
    return copy;
}

StoredValue IniSnapshot::Lookup(QStringView section, QStringView key) const
{
    const IniText text(m_file.bytes, m_encoding);
    StoredValue found;
    try {
        std::optional<QString> value = text.Value(section, key);
        if (value)
            found = {StoredValue::Status::Found, std::move(*value)};
    } catch (const std::bad_alloc&) {
        qCWarning(lcStore).noquote() << QStringLiteral("%1 (%2 bytes): [%3] %4 is too large to "
                                                       "hold in memory")
                                            .arg(m_sourcePath)
                                            .arg(m_file.size)
                                            .arg(section, key);
        found.status = StoredValue::Status::TooLarge;
    }
    m_encoding = text.KnownEncoding();
    return found;
}

QString IniSnapshot::ReadString(QStringView section, QStringView key,
                                const QString& defaultValue) const
{
    // A value too large to read shows as absent, as every value of a store too large to
    // read does; a command that would write over it asks Lookup() instead.
    StoredValue value = Lookup(section, key);
    if (value.status != StoredValue::Status::Found)
        return defaultValue;
    return std::move(value.text);
}

qint32 IniSnapshot::ReadInteger(QStringView section, QStringView key, qint32 defaultValue) const
{
    return ParseProfileInteger(ReadString(section, key, QString())).value_or(defaultValue);
}

void IniSnapshot::WriteString(QStringView section, QStringView key, QStringView value)
{
    if (m_file.status == FileStatus::Unreadable)
        return; // a change of what could not be read is never put in place
    try {
        const IniText text(m_file.bytes, m_encoding);
        IniEdit edit = text.PlanWrite(section, key, value);
        if (edit.rebased) {
            m_file.bytes = std::move(edit.base);
            m_encoding = FileEncoding::Utf16LE;
        } else {
            m_encoding = text.KnownEncoding();
        }
        // In place: the bytes were read with room for the few lines a command adds.
        m_file.bytes.replace(edit.at, edit.removed, edit.inserted);
    } catch (const std::bad_alloc&) {
        // A write that needs a second copy of the file (a change of encoding, or the check
        // that a Windows-1251 file stays one) where there is no room for it: the bytes
        // can no longer become the file, so they go, and the snapshot becomes what a
        // store too large to read is. Its change then fails with the store-write error.
        const qint64 size = m_file.size;
        m_file = FileRead();
        m_file.status = FileStatus::Unreadable;
        m_file.error = ENOMEM;
        m_file.size = size;
        m_encoding.reset();
    }
}

void IniSnapshot::WriteInteger(QStringView section, QStringView key, qint32 value)
{
    WriteString(section, key, QString::number(value));
}

std::optional<qint32> ParseProfileInteger(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        i += 1;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i == n)
        return std::nullopt;

    // Decimal must fit in 32 signed bits; hexadecimal may use all 32 bits.
    const std::uint64_t limit =
        base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (magnitude > limit)
            return std::nullopt;
    }
    auto bits = static_cast<std::uint32_t>(magnitude);
    if (negative)
        bits = 0u - bits;
    return static_cast<qint32>(bits);
}

} // namespace frazobor
