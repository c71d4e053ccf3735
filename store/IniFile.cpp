// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniFile.h"

#include "FileBytes.h"
#include "IniText.h"
#include "StoreLog.h"
#include "StoreWriteError.h"

#include <QSaveFile>

#include <cerrno>
#include <cstdint>
#include <cstring>

Q_LOGGING_CATEGORY(lcStore, "frazobor.store", QtWarningMsg)

namespace frazobor {
namespace {

// How much of the file a read looks at first: the "Count" section many times over.
constexpr qsizetype kHeadBytes = qsizetype{16} * 1024;

QString DirectoryOf(const QString& filePath)
{
    const qsizetype slash = filePath.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : filePath.left(slash);
}

// errno in words.
QString SystemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Why QSaveFile failed. Where Qt has no words for it (a short write, a new file it could
// not name), errno has.
QString SaveFailure(const QSaveFile& out, int error)
{
    const QString reason = out.errorString();
    if (out.error() == QFileDevice::UnspecifiedError || reason == u"Unknown error")
        return QString::fromLocal8Bit(std::strerror(error));
    return reason;
}

// The store, or the shipped one in its place while the store does not exist yet.
FileRead ReadStore(const StoreLocation& location, QByteArray& bytes, qsizetype limit, bool& whole)
{
    const FileRead read = ReadFileHead(location.path, bytes, limit, whole);
    // A folder of the path that is a file cannot hold the store either.
    const bool absent = read.status == FileStatus::Absent || read.error == ENOTDIR;
    if (!absent || location.shipped.isEmpty())
        return read;
    return ReadFileHead(location.shipped, bytes, limit, whole);
}

} // namespace

IniFile::IniFile(StoreLocation location, int waitMs)
    : m_location(std::move(location))
    , m_waitMs(waitMs)
{
}

IniFile::IniFile(const QString& filePath)
    : IniFile(StoreLocation{filePath, QString(), false})
{
}

QString IniFile::ReadString(QStringView section, QStringView key, const QString& defaultValue) const
{
    // The counter and the in-order position sit at the top of the file, so the head of
    // the file usually settles a read; the rest is read only when it does not.
    bool whole = false;
    m_lastRead = ReadStore(m_location, m_bytes, kHeadBytes, whole);
    if (m_lastRead.status != FileStatus::Read)
        return defaultValue;
    if (!whole) {
        if (const auto decided = IniText(m_bytes).DecidedValue(section, key))
            return decided->value_or(defaultValue);
        m_lastRead = ReadStore(m_location, m_bytes, -1, whole);
        if (m_lastRead.status != FileStatus::Read)
            return defaultValue;
    }
    return IniText(m_bytes).Value(section, key).value_or(defaultValue);
}

qint32 IniFile::ReadInteger(QStringView section, QStringView key, qint32 defaultValue) const
{
    return ParseProfileInteger(ReadString(section, key, QString())).value_or(defaultValue);
}

void IniFile::WriteString(QStringView section, QStringView key, QStringView value)
{
    IniChange change(*this);
    change.WriteString(section, key, value);
    change.Commit();
}

void IniFile::WriteInteger(QStringView section, QStringView key, qint32 value)
{
    WriteString(section, key, QString::number(value));
}

IniChange::IniChange(const IniFile& file)
    : m_location(file.Location())
{
    // The per-user store's folder appears with the first change, never at start-up.
    if (m_location.makesFolder && !MakePrivateFolder(DirectoryOf(m_location.path))) {
        m_refusal = QStringLiteral("cannot make the folder: ") + SystemReason();
    } else {
        // Without the lock another copy may be reading or replacing the file at this
        // moment: a write now could undo its changes, or it could undo ours.
        m_lock.emplace(m_location.path, file.WaitMs());
        if (!m_lock->AllowsWrites())
            m_refusal = m_lock->Reason();
    }
    // Read even where the change cannot be committed: an in-order step still shows its
    // pair before its write fails.
    bool whole = false;
    const FileRead read = ReadStore(m_location, m_bytes, -1, whole);
    // Replacing what could not be read would throw away whatever it holds; a count read
    // as its default would hand out an id that is taken.
    if (read.status == FileStatus::Unreadable && m_refusal.isEmpty())
        m_refusal = QStringLiteral("cannot read what is there: ") + read.Reason();
}

IniChange::~IniChange() = default;

QString IniChange::ReadString(QStringView section, QStringView key,
                              const QString& defaultValue) const
{
    return IniText(m_bytes).Value(section, key).value_or(defaultValue);
}

qint32 IniChange::ReadInteger(QStringView section, QStringView key, qint32 defaultValue) const
{
    return ParseProfileInteger(ReadString(section, key, QString())).value_or(defaultValue);
}

void IniChange::WriteString(QStringView section, QStringView key, QStringView value)
{
    IniEdit edit = IniText(m_bytes).PlanWrite(section, key, value);
    if (edit.rebased)
        m_bytes = std::move(edit.base);
    // In place: the file's allocation has room for the few lines a command adds.
    m_bytes.replace(edit.at, edit.removed, edit.inserted);
}

void IniChange::WriteInteger(QStringView section, QStringView key, qint32 value)
{
    WriteString(section, key, QString::number(value));
}

void IniChange::FailWrite(const QString& reason) const
{
    qCWarning(lcStore).noquote() << QStringLiteral("cannot write ") + m_location.path +
                                        QStringLiteral(": ") + reason;
    throw StoreWriteError(m_location.path);
}

void IniChange::Commit()
{
    if (!m_refusal.isEmpty())
        FailWrite(m_refusal);

    // QSaveFile writes a new file beside the store (through a symbolic link, beside its
    // target), syncs it to disk and renames it over the store, keeping the store's
    // permissions. Until commit() the store is untouched; a failure leaves no new file.
    // Unbuffered: a short write shows in write()'s result instead of being lost in a
    // buffer flushed by commit().
    QSaveFile out(m_location.path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        out.write(m_bytes) != m_bytes.size()) {
        const QString reason = SaveFailure(out, errno);
        out.cancelWriting();
        FailWrite(reason);
    }
    // commit() syncs the new file too, but goes on when that sync fails: a file the disk
    // did not take would then replace the store. Synced here first, commit()'s own sync
    // finds nothing left to write.
    if (!SyncToDisk(out.handle(), SyncWhat::Data)) {
        const QString reason = QStringLiteral("cannot sync the new file: ") + SystemReason();
        out.cancelWriting();
        FailWrite(reason);
    }
    if (!out.commit())
        FailWrite(SaveFailure(out, errno));

    // The rename is only an entry in the folder until the folder reaches the disk; after
    // a power cut the store could be the old file again. The new file is in place now, so
    // a failure here leaves the new contents visible but not known to be safe.
    if (!m_lock->SyncDirectory())
        FailWrite(QStringLiteral("cannot sync the folder: ") + SystemReason());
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
