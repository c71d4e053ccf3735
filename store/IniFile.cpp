#include "IniFile.h"

#include "FileBytes.h"
#include "IniText.h"
#include "StoreWriteError.h"

#include <QDeadlineTimer>
#include <QSaveFile>
#include <QThread>

#include <cstdint>

namespace frazobor {
namespace {

// A peer holds the lock for one command, a few milliseconds; a peer that holds it
// longer is hung, and waiting on it would hang this copy too.
constexpr int kLockWaitMs = 5000;
constexpr int kStaleLockMs = 3000;

// How much of the file a read looks at first: the "Count" section many times over.
constexpr qsizetype kHeadBytes = qsizetype{16} * 1024;
constexpr unsigned long kLockPollMs = 2;

QString LockPathFor(const QString& filePath)
{
    return filePath + QStringLiteral(".lock");
}

// QLockFile::tryLock(timeout) sleeps 100 ms, then twice as long each time. A peer busy
// with one command after another lets go only for a moment between two of them, and a
// waiter that wakes so seldom can miss every such moment until it gives up and goes on
// without the lock, losing what the peer writes meanwhile. Trying every few
// milliseconds catches those moments.
bool TakeLock(QLockFile& lock)
{
    const QDeadlineTimer deadline(kLockWaitMs);
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            return false;
        QThread::msleep(kLockPollMs);
    }
    return true;
}

} // namespace

IniFile::IniFile(QString filePath)
    : m_filePath(std::move(filePath))
    , m_lock(LockPathFor(m_filePath))
{
    // A lock whose owner is gone is stale at once (Qt checks the owner's process). A copy
    // killed between creating the lock file and writing its process id into it leaves an
    // empty one that names no owner: a command holds the lock for milliseconds, so such
    // a file counts as stale after a few seconds, before a waiter would give up.
    m_lock.setStaleLockTime(kStaleLockMs);
    m_locked = TakeLock(m_lock);
}

IniFile::~IniFile()
{
    if (m_locked)
        m_lock.unlock();
}

QString IniFile::ReadString(QStringView section, QStringView key, const QString& defaultValue) const
{
    // The counter and the in-order position sit at the top of the file, so the head of
    // the file usually settles a read; the rest is read only when it does not.
    bool whole = false;
    if (ReadFileHead(m_filePath, m_bytes, kHeadBytes, whole) != FileStatus::Read)
        return defaultValue;
    if (!whole) {
        if (const auto decided = IniText(m_bytes).decidedValue(section, key))
            return decided->value_or(defaultValue);
        if (ReadWholeFileInto(m_filePath, m_bytes) != FileStatus::Read)
            return defaultValue;
    }
    return IniText(m_bytes).value(section, key).value_or(defaultValue);
}

void IniFile::WriteString(QStringView section, QStringView key, QStringView value)
{
    // Replacing something we could not read would throw away whatever it holds.
    if (ReadWholeFileInto(m_filePath, m_bytes) == FileStatus::Unreadable)
        throw StoreWriteError(m_filePath);

    const IniEdit edit = IniText(m_bytes).planWrite(section, key, value);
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
        out.cancelWriting();
        throw StoreWriteError(m_filePath);
    }
    if (!out.commit())
        throw StoreWriteError(m_filePath);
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
