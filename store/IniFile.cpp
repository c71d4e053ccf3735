#include "IniFile.h"

#include "FileBytes.h"
#include "IniText.h"
#include "StoreLog.h"
#include "StoreWriteError.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdint>
#include <cstring>

Q_LOGGING_CATEGORY(lcStore, "frazobor.store", QtWarningMsg)

namespace frazobor {
namespace {

// How much of the file a read looks at first: the "Count" section many times over.
constexpr qsizetype kHeadBytes = qsizetype{16} * 1024;

// The folder that holds the store, which two copies started from it share.
QString DirectoryOf(const QString& filePath)
{
    const qsizetype slash = filePath.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : filePath.left(slash);
}

// Where QSaveFile puts the new file: beside the store, or, when the store is a symbolic
// link, beside the file it points to (followed as QSaveFile follows it).
QString PlacedDirectory(const QString& filePath)
{
    QFileInfo file(filePath);
    for (int depth = 0; depth < 128 && file.isSymLink(); ++depth)
        file.setFile(file.symLinkTarget());
    return DirectoryOf(file.filePath());
}

// errno in words.
QString SystemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

IniFile::IniFile(QString filePath)
    : m_filePath(std::move(filePath))
    , m_lock(m_filePath)
{
}

IniFile::~IniFile() = default;

void IniFile::FailWrite(const QString& reason) const
{
    qCWarning(lcStore).noquote() << QStringLiteral("cannot write ") + m_filePath +
                                        QStringLiteral(": ") + reason;
    throw StoreWriteError(m_filePath);
}

QString IniFile::ReadString(QStringView section, QStringView key, const QString& defaultValue) const
{
    // The counter and the in-order position sit at the top of the file, so the head of
    // the file usually settles a read; the rest is read only when it does not.
    bool whole = false;
    if (ReadFileHead(m_filePath, m_bytes, kHeadBytes, whole) != FileStatus::Read)
        return defaultValue;
    if (!whole) {
        if (const auto decided = IniText(m_bytes).DecidedValue(section, key))
            return decided->value_or(defaultValue);
        if (ReadWholeFileInto(m_filePath, m_bytes) != FileStatus::Read)
            return defaultValue;
    }
    return IniText(m_bytes).Value(section, key).value_or(defaultValue);
}

void IniFile::WriteString(QStringView section, QStringView key, QStringView value)
{
    // Without the lock another copy may be reading or replacing the file at this moment:
    // a write now could undo its changes, or it could undo ours.
    if (!m_lock.AllowsWrites())
        FailWrite(m_lock.Reason());
    // Replacing something we could not read would throw away whatever it holds.
    if (ReadWholeFileInto(m_filePath, m_bytes) == FileStatus::Unreadable)
        FailWrite(QStringLiteral("what is there cannot be read as a file"));

    const IniEdit edit = IniText(m_bytes).PlanWrite(section, key, value);
    const QByteArrayView base = edit.rebased ? QByteArrayView(edit.base) : QByteArrayView(m_bytes);

    // QSaveFile writes a new file beside the store (through a symbolic link, beside its
    // target), syncs it to disk and renames it over the store, keeping the store's
    // permissions. Until commit() the store is untouched; a failure leaves no new file.
    QSaveFile out(m_filePath);
    const auto put = [&out](QByteArrayView bytes) {
        return out.write(bytes.data(), bytes.size()) == bytes.size();
    };
    // Unbuffered: the three pieces go straight to the file, and a short write shows in
    // write()'s result instead of being lost in a buffer flushed by commit().
    const bool written = out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                         put(base.first(edit.at)) && put(edit.inserted) &&
                         put(base.sliced(edit.at + edit.removed));
    if (!written) {
        const QString reason = out.errorString();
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
    if (!out.commit()) {
        // Where the new file could not be named, Qt has no words for it; errno has.
        const int error = errno;
        QString reason = out.errorString();
        if (out.error() == QFileDevice::UnspecifiedError || reason == u"Unknown error")
            reason = QString::fromLocal8Bit(std::strerror(error));
        FailWrite(reason);
    }

    // The rename is only an entry in the directory until the directory reaches the disk;
    // after a power cut the store could be the old file again. The new file is in place
    // now, so a failure here leaves the new contents visible but not known to be safe.
    const QString placed = PlacedDirectory(m_filePath);
    const bool synced =
        placed == m_lock.Directory() ? m_lock.SyncDirectory() : SyncDirectory(placed);
    if (!synced)
        FailWrite(QStringLiteral("cannot sync the folder: ") + SystemReason());
}

qint32 IniFile::ReadInteger(QStringView section, QStringView key, qint32 defaultValue) const
{
    return ParseProfileInteger(ReadString(section, key, QString())).value_or(defaultValue);
}

void IniFile::WriteInteger(QStringView section, QStringView key, qint32 value)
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
