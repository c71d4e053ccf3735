// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/IniChange.h"
#include "store/IniDocument.h"
#include "store/StoreWriteError.h"

#include "HeldStore.h"
#include "StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace frazobor;
using namespace std::chrono_literals;

namespace {

StoreLocation At(const QString& path)
{
    return {path, QString(), false};
}

// One command's write of one key, committed at once.
void WriteNow(const QString& path, QStringView section, QStringView key, QStringView value)
{
    IniChange change(At(path), 5s);
    change.Contents().WriteString(section, key, value);
    change.Commit();
}

} // namespace

class IniChangeTest : public QObject {
    Q_OBJECT
private slots:
    void write_createsFile_andReadsBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("setings.ini"));
        {
            IniChange change(At(path), 5s);
            change.Contents().WriteInteger(u"Count", u"count", -12);
            change.Contents().WriteString(u"id1", u"she", QStringLiteral("Привет"));
            change.Commit();
        }
        IniDocument ini = IniDocument::Read(path);
        QCOMPARE(ini.ReadInteger(u"Count", u"count", 0), -12);
        QCOMPARE(ini.ReadString(u"id1", u"she", QString()), QStringLiteral("Привет"));
        QCOMPARE(Contents(path), QByteArray("[Count]\ncount=-12\n[id1]\nshe="
                                            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n"));
        // Nothing else but the store's lock file: no temporary file.
        QCOMPARE(Entries(dir.path()),
                 (QStringList{QStringLiteral("setings.ini"), QStringLiteral("setings.ini.lock")}));
    }

    void longValue_comesBackWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("setings.ini"));
        const QString value = QString(3000, u'я') + QStringLiteral("#13#10") + QString(97000, u'z');
        WriteNow(path, u"id1", u"she", value);
        QCOMPARE(IniDocument::Read(path).ReadString(u"id1", u"she", QString()), value);
    }

    void change_holdsLock_untilReleased_andLeavesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("setings.ini"));
        {
            const IniChange first(At(path), 5s);
            QCOMPARE(TryLockDirectory(dir.path()), EWOULDBLOCK);
            // Taking it wrote nothing but the empty lock file.
            QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("setings.ini.lock")});
            QCOMPARE(QFileInfo(LockFileOf(path)).size(), 0);
        }
        QCOMPARE(TryLockDirectory(dir.path()), 0);
    }

    // Another copy stopped inside its write must not hold up a copy that only reads:
    // with the lock held for good and a wait of an hour, the reads still come back.
    void reads_takeNoLock_andNeverWait()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("setings.ini"));
        QVERIFY(Put(path, "[Count]\ncount=3\nsave=2\n[id1]\nshe=x\n"));
        FolderHolder held(dir.path());
        QVERIFY(held.Held());

        std::atomic<bool> done = false;
        QString read;
        QThread* reader = QThread::create([&] {
            IniDocument ini = IniDocument::ReadStore(path, QString());
            read = ini.ReadString(u"Count", u"count", QString()) +
                   ini.ReadString(u"Count", u"save", QString()) +
                   ini.ReadString(u"id1", u"she", QString());
            done = true;
        });
        reader->start();
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        reader->wait();
        delete reader;
        QCOMPARE(read, QStringLiteral("32x"));
    }

    void lockHeldPastTheWait_readsGoOn_commitFailsAndChangesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("setings.ini"));
        const QByteArray before = "[Count]\ncount=3\n";
        QVERIFY(Put(path, before));
        FolderHolder holder(dir.path());
        QVERIFY(holder.Held());
        {
            // A wait that does not end on time (its deadline ignored, or read in the wrong
            // unit) outlasts this holder and gets the store: the commit then succeeds.
            const Later giveUp(20s, [&holder] { holder.Release(); });
            IniChange change(At(path), 50ms); // waits for the holder, then reads without it
            QCOMPARE(change.Contents().ReadInteger(u"Count", u"count", 0), 3);
            change.Contents().WriteInteger(u"Count", u"count", 4);
            try {
                change.Commit();
                QFAIL("the wait for the lock did not end within its 50 ms");
            } catch (const StoreWriteError&) {
            }
        }
        holder.Release();
        QCOMPARE(Contents(path), before);
        QCOMPARE(Entries(dir.path()),
                 (QStringList{QStringLiteral("setings.ini"), QStringLiteral("setings.ini.lock")}));
    }

    void missingDirectory_readsDefaults_refusesWrites()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gone/setings.ini"));
        QCOMPARE(IniDocument::Read(path).ReadInteger(u"Count", u"count", 4), 4);
        IniChange change(At(path), 5s);
        QCOMPARE(change.Contents().ReadInteger(u"Count", u"count", 4), 4);
        change.Contents().WriteInteger(u"Count", u"count", 5);
        QVERIFY_THROWS_EXCEPTION(StoreWriteError, change.Commit());
        QCOMPARE(Entries(dir.path()), QStringList());
    }

    // A command's writes are planned in memory and reach the file together: before the
    // commit the file is as it was, after it holds every write, each where the Windows
    // program would have put it, in the file's own line ends.
    void change_putsAllItsWritesInPlaceAtOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("setings.ini"));
        const QByteArray before = "; mine\r\n[Count]\r\ncount=9\r\n[id9]\r\nshe=x\r\n";
        QVERIFY(Put(path, before));
        IniChange change(At(path), 5s);
        change.Contents().WriteInteger(u"Count", u"count", 10);
        change.Contents().WriteString(u"id10", u"she", QStringLiteral("Привет"));
        change.Contents().WriteString(u"id10", u"he", QStringLiteral(" \"да\" "));
        // The change reads its own writes; the file does not have them yet.
        QCOMPARE(change.Contents().ReadInteger(u"Count", u"count", 0), 10);
        QCOMPARE(change.Contents().ReadString(u"id10", u"he", QString()),
                 QStringLiteral(" \"да\" "));
        QCOMPARE(Contents(path), before);
        change.Commit();
        QCOMPARE(Contents(path),
                 QByteArray("; mine\r\n[Count]\r\ncount=10\r\n[id9]\r\nshe=x\r\n"
                            "[id10]\r\nshe=\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n"
                            "he=\" \"\xD0\xB4\xD0\xB0\" \"\r\n"));
    }

    void uncommittedChange_leavesTheFileAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("setings.ini"));
        const QByteArray before = "[Count]\ncount=1\n";
        QVERIFY(Put(path, before));
        {
            IniChange change(At(path), 5s);
            change.Contents().WriteInteger(u"Count", u"count", 2);
        }
        QCOMPARE(Contents(path), before);
        QCOMPARE(Entries(dir.path()),
                 (QStringList{QStringLiteral("setings.ini"), QStringLiteral("setings.ini.lock")}));
    }

    void failedWrite_leavesStoreUntouched_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("disk full part-way") << "limit";
        QTest::newRow("store is a directory") << "directory";
        QTest::newRow("directory is gone") << "no directory";
    }
    void failedWrite_leavesStoreUntouched()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("setings.ini"));
        const QByteArray before = "[Count]\r\ncount=3\r\n; keep me\r\n";
        if (how == u"directory")
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("setings.ini")));
        else if (how == u"no directory")
            path = dir.filePath(QStringLiteral("gone/setings.ini"));
        else
            QVERIFY(Put(path, before));
        // What the folder holds after the write: what it held, and the store's lock file
        // where the folder is there to hold it.
        QStringList entriesAfter = Entries(dir.path());
        if (how != u"no directory")
            entriesAfter.append(QStringLiteral("setings.ini.lock"));

        QString message;
        {
            std::optional<FileSizeLimit> limit;
            if (how == u"limit")
                limit.emplace(before.size() + 10);
            try {
                WriteNow(path, u"Count", u"count", QString(100, u'9'));
                QFAIL("the write should have failed");
            } catch (const StoreWriteError& error) {
                message = error.Message();
            }
        }
        QCOMPARE(message, QStringLiteral("Unable to write to ") + path);
        if (how == u"limit")
            QCOMPARE(Contents(path), before);
        QCOMPARE(Entries(dir.path()), entriesAfter);
    }

    void write_throughSymlink_replacesTarget_keepsLink()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("real.ini"));
        const QString link = dir.filePath(QStringLiteral("setings.ini"));
        QVERIFY(Put(target, "[Count]\ncount=1\n"));
        QVERIFY(QFile::link(target, link));
        WriteNow(link, u"Count", u"count", u"2");
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(Contents(target), QByteArray("[Count]\ncount=2\n"));
    }

    void write_keepsPermissions()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("setings.ini"));
        QVERIFY(Put(path, "[Count]\ncount=1\n"));
        const auto perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(path, perms));
        WriteNow(path, u"Count", u"count", u"2");
        QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser), perms);
    }

    // Root changing a store in another user's folder: the new file is the owner's again,
    // or their next write would be refused and their phrases would seem to vanish.
    void write_byRoot_keepsOwnerAndGroup()
    {
        // The power to give a file away, not the uid, decides: root in a user namespace
        // (a rootless container, unshare -r) has uid 0 and no other user to give to.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("setings.ini"));
        QVERIFY(Put(path, "[Count]\ncount=1\n"));
        const QByteArray native = QFile::encodeName(path);
        if (::geteuid() == 65534)
            QSKIP("the tests run as uid 65534, so a file given to it is no other user's");
        if (::chown(native.constData(), 65534, 65534) != 0) {
            const QByteArray why = QByteArray("cannot give a file to uid and gid 65534 here (") +
                                   std::strerror(errno) + "): the case needs that power";
            QSKIP(why.constData());
        }
        WriteNow(path, u"Count", u"count", u"2");
        struct stat info {};
        QCOMPARE(::stat(native.constData(), &info), 0);
        QCOMPARE(info.st_uid, uid_t{65534});
        QCOMPARE(info.st_gid, gid_t{65534});
        QCOMPARE(Contents(path), QByteArray("[Count]\ncount=2\n"));
    }
};

QTEST_APPLESS_MAIN(IniChangeTest)
#include "tst_inichange.moc"
