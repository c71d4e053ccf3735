// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniChange.h"

#include "StoreLog.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <unistd.h>

namespace frazobor {
namespace {

// Why QSaveFile failed. A write the disk cut short is only fewer bytes written to Qt,
// with no error of its own, and some failures Qt has no words for: errno has them. Qt's
// own words are translated with the window, so they are never compared with anything.
QString SaveFailure(const QSaveFile& out, int error)
{
    switch (out.error()) {
    case QFileDevice::NoError:
    case QFileDevice::UnspecifiedError:
        return qt_error_string(error);
    default:
        return out.errorString();
    }
}

} // namespace

IniChange::IniChange(const StoreLocation& location, std::chrono::milliseconds wait)
    : m_path(location.path)
{
    // No folder for the store is known: read what stands in for it, write nothing.
    if (m_path.isEmpty()) {
        m_path = kHomelessStoreName.toString();
        m_refusal = kNoHomeFolder.toString();
        m_contents = IniDocument::ReadStore(QString(), location.shipped);
        return;
    }
    // The per-user store's folder appears with the first change, never at start-up.
    if (location.makesFolder && !MakePrivateFolder(QFileInfo(m_path).path())) {
        m_refusal = QStringLiteral("cannot make the folder: ") + qt_error_string(errno);
        m_contents = IniDocument::ReadStore(m_path, location.shipped);
        return;
    }
    m_placed = FollowLinks(m_path);
    // Without the lock another copy may be reading or replacing the file at this moment:
    // a write now could undo its changes, or it could undo ours.
    m_lock.emplace(m_placed, wait);
    if (!m_lock->AllowsWrites())
        m_refusal = m_lock->Reason();
    // Read even where the change cannot be committed: an in-order step still shows its
    // pair before its write fails.
    m_contents = IniDocument::ReadStore(m_placed, location.shipped);
    if (!m_refusal.isEmpty())
        return;
    // Replacing what could not be read would throw away whatever it holds; a count read
    // as its default would hand out an id that is taken.
    const FileRead& read = m_contents.Source();
    if (read.status == FileStatus::Unreadable)
        m_refusal = QStringLiteral("cannot read ") + m_contents.SourcePath() +
                    QStringLiteral(": ") + read.Reason();
}

IniChange::~IniChange() = default;

void IniChange::Refuse(const QString& reason)
{
    if (m_refusal.isEmpty())
        m_refusal = reason;
}

void IniChange::FailWrite(const QString& reason, StoreWriteError::Outcome outcome) const
{
    qCWarning(lcStore).noquote() << QStringLiteral("cannot write ") + m_path +
                                        QStringLiteral(": ") + reason;
    throw StoreWriteError(m_path, outcome);
}

void IniChange::Commit()
{
    if (!m_refusal.isEmpty())
        FailWrite(m_refusal);
    // A planned write that found no memory dropped the bytes it was to put in place.
    if (m_contents.Source().status == FileStatus::Unreadable)
        FailWrite(QStringLiteral("the change does not fit in memory beside ") +
                  m_contents.SourcePath() + QStringLiteral(" (") + m_contents.Source().Reason() +
                  u')');

    // QSaveFile writes a new file beside the store, syncs it to disk and renames it over
    // the store, keeping the store's permissions. It refuses a store its user may not
    // write, as a read-only file is refused on Windows, although the rename would need
    // only the folder. It is given the store's own file, links
    // already followed, so it replaces exactly the file that was locked and read. Until
    // commit() the store is untouched; a failure leaves no new file. Unbuffered: a short
    // write shows in write()'s result instead of being lost in a buffer flushed by
    // commit().
    QSaveFile out(m_placed);
    const QByteArray& bytes = m_contents.Bytes();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        out.write(bytes) != bytes.size()) {
        const QString reason = SaveFailure(out, errno);
        out.cancelWriting();
        FailWrite(reason);
    }
    // The new file belongs to whoever runs the command. Root changing another user's
    // store gives it back to them, or their next write would be refused; anyone else
    // cannot, and the file becomes theirs, as any replaced file does.
    const FileRead& old = m_contents.Source();
    if (m_contents.SourcePath() == m_placed && old.status == FileStatus::Read &&
        (old.owner != ::geteuid() || old.group != ::getegid()) &&
        ::fchown(out.handle(), old.owner, old.group) != 0)
        qCInfo(lcStore).noquote() << m_placed +
                                         QStringLiteral(
                                             ": the new file keeps its maker as owner: ") +
                                         qt_error_string(errno);
    // commit() syncs the new file too, but goes on when that sync fails: a file the disk
    // did not take would then replace the store. Synced here first, commit()'s own sync
    // finds nothing left to write.
    if (!SyncToDisk(out.handle(), SyncWhat::Data)) {
        const QString reason =
            QStringLiteral("cannot sync the new file: ") + qt_error_string(errno);
        out.cancelWriting();
        FailWrite(reason);
    }
    if (!out.commit())
        FailWrite(SaveFailure(out, errno));

    // The rename is only an entry in the folder until the folder reaches the disk; after
    // a power cut the store could be the old file again. The new file is in place now:
    // the command's change is what every reader sees, it is only not known to be safe.
    if (!m_lock->SyncDirectory())
        FailWrite(QStringLiteral("cannot sync the folder: ") + qt_error_string(errno),
                  StoreWriteError::Outcome::Stored);
}

} // namespace frazobor
