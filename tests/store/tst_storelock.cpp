// SPDX-License-Identifier: GPL-3.0-or-later
// The store lock inside one process: another open file of the store's lock file stands
// in for another copy of the program (an flock() belongs to one open file, so the two
// exclude each other as two processes would). What needs a real second copy, a stopped
// one, another user or a file system that cannot lock folders is in
// tests/reliability/tst_killandcopies.
#include "HeldStore.h"
#include "StoreFiles.h"
#include "store/IniChange.h"
#include "store/StoreLock.h"
#include "store/StoreWriteError.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace frazobor;
using namespace std::chrono_literals;

namespace {

// The log line of a command that found the store held past its wait.
void ExpectHeldWarning(int times = 1)
{
    static const QRegularExpression held(QStringLiteral("still held .* after \\d+ ms"));
    for (int i = 0; i < times; ++i)
        QTest::ignoreMessage(QtWarningMsg, held);
}

// A short wait for the tests of a held store, so that they run in milliseconds.
constexpr auto kShortWait = 100ms;
// How long a holder that is meant never to let go holds before a broken lock (one that
// waits past its deadline) would get the store: far beyond any wait under test, so that
// a lock that does keep its bound is never caught by it, even on a loaded machine.
constexpr auto kGiveUpOnBrokenLock = 30s;
// The program's own wait.
constexpr auto kStoreWait = 5s;

// Descriptors this process has open.
qsizetype OpenDescriptors()
{
    return Entries(QStringLiteral("/proc/self/fd")).size();
}

// Threads this process runs.
qsizetype Threads()
{
    return Entries(QStringLiteral("/proc/self/task")).size();
}

} // namespace

Q_DECLARE_METATYPE(std::function<void()>)

class StoreLockTest : public QObject {
    Q_OBJECT
private slots:
    void freeStore_isHeldUntilReleased_againstEveryOtherCommand_andLeavesOnlyItsLockFile();
    void heldPastTheWait_isBusy_whateverTheSignalsAre_data();
    void heldPastTheWait_isBusy_whateverTheSignalsAre();
    void holderLetsGoDuringTheWait_theLockIsHeld_andLetGoWithIt();
    void repeatedWaits_leaveNothingBehind();
    void lockAndSync_areWhereTheStoreReallyLives_data();
    void lockAndSync_areWhereTheStoreReallyLives();
    void missingFolder_isUnavailable_inTheSystemsWords();
    void rootLockingAnotherUsersStore_givesThemTheLockFile();
    void defaultWait_outlastsAShortHold_butEnds();
};

void StoreLockTest::
    freeStore_isHeldUntilReleased_againstEveryOtherCommand_andLeavesOnlyItsLockFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("setings.ini"));
    {
        const StoreLock lock(path, kShortWait);
        QVERIFY(lock.AllowsWrites());
        QCOMPARE(lock.Reason(), QString());
        QCOMPARE(TryLockDirectory(dir.path()), EWOULDBLOCK);
        QVERIFY(lock.SyncDirectory());
        // Another command, as another copy would take it: two commands that each took the
        // lock could both write, and the later rename would drop the earlier change.
        ExpectHeldWarning();
        const StoreLock other(path, kShortWait);
        QVERIFY(!other.AllowsWrites());
        // It names what it waited on.
        QVERIFY2(other.Reason().contains(QStringLiteral("still held ") + LockFileOf(path)),
                 qPrintable(other.Reason()));
    }
    QCOMPARE(TryLockDirectory(dir.path()), 0);
    // The lock file stays, empty, with the write bits a new store file gets and read bits
    // for exactly those: only those who may write the store may open it, and so hold it,
    // and its owner can still copy it.
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("setings.ini.lock")});
    struct stat lockFile {};
    QCOMPARE(::stat(QFile::encodeName(LockFileOf(path)).constData(), &lockFile), 0);
    const mode_t umask = ::umask(0);
    ::umask(umask);
    const mode_t writers = 0222 & ~umask;
    QCOMPARE(QString::number(lockFile.st_mode & 07777, 8),
             QString::number(writers | (writers << 1), 8));
    QCOMPARE(lockFile.st_size, 0);
}

void StoreLockTest::heldPastTheWait_isBusy_whateverTheSignalsAre_data()
{
    // What the process may have done to its signals before a command takes the lock.
    QTest::addColumn<std::function<void()>>("prepare");
    QTest::newRow("as started") << std::function<void()>([] {});
    QTest::newRow("every signal blocked") << std::function<void()>([] {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    });
}

void StoreLockTest::heldPastTheWait_isBusy_whateverTheSignalsAre()
{
    QFETCH(std::function<void()>, prepare);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    sigset_t savedMask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &savedMask);
    prepare();

    FolderHolder holder(dir.path());
    QVERIFY(holder.Held());
    bool allowed = true;
    QString reason;
    ExpectHeldWarning();
    {
        // A lock that waited past its deadline would get the store once this lets go.
        const Later giveUp(kGiveUpOnBrokenLock, [&holder] { holder.Release(); });
        const StoreLock lock(dir.filePath(QStringLiteral("setings.ini")), kShortWait);
        allowed = lock.AllowsWrites();
        reason = lock.Reason();
    }
    ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    QVERIFY(!allowed);
    QVERIFY2(reason.contains(QStringLiteral("still held")), qPrintable(reason));
}

void StoreLockTest::holderLetsGoDuringTheWait_theLockIsHeld_andLetGoWithIt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FolderHolder holder(dir.path());
    QVERIFY(holder.Held());
    {
        const Later letGo(50ms, [&holder] { holder.Release(); });
        // Generous: the holder lets go long before, however slow the machine.
        const StoreLock lock(dir.filePath(QStringLiteral("setings.ini")), 60s);
        QVERIFY(lock.AllowsWrites());
        QCOMPARE(TryLockDirectory(dir.path()), EWOULDBLOCK);
        QVERIFY(lock.SyncDirectory());
    }
    // The descriptor the lock was got on went with the lock.
    QCOMPARE(TryLockDirectory(dir.path()), 0);
}

// A user pressing a writing button again and again while another copy is stopped inside
// its write: every press gives up after its wait and leaves no thread or descriptor
// behind, and the press after the holder lets go gets the store.
void StoreLockTest::repeatedWaits_leaveNothingBehind()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("setings.ini"));
    const qsizetype descriptors = OpenDescriptors();
    const qsizetype threads = Threads();
    {
        FolderHolder holder(dir.path());
        QVERIFY(holder.Held());
        ExpectHeldWarning(5);
        for (int i = 0; i < 5; ++i)
            QVERIFY(!StoreLock(path, kShortWait).AllowsWrites());
        // The holder's descriptor alone.
        QCOMPARE(OpenDescriptors(), descriptors + 1);
        QCOMPARE(Threads(), threads);
        holder.Release();
        const StoreLock lock(path, kShortWait);
        QVERIFY(lock.AllowsWrites());
    }
    QCOMPARE(TryLockDirectory(dir.path()), 0);
    QCOMPARE(OpenDescriptors(), descriptors);
}

void StoreLockTest::lockAndSync_areWhereTheStoreReallyLives_data()
{
    // Folders A, B and C; the store is opened as A/setings.ini. Each row makes the files
    // (`links`: name → target, `files`: names of plain files, or of folders where they
    // end in "/") and names the file the store really is: the one open() reaches.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected"); // the store's real file
    QTest::newRow("a plain file") << QStringList() << QStringList{QStringLiteral("A/setings.ini")}
                                  << QStringLiteral("A/setings.ini");
    QTest::newRow("no file yet") << QStringList() << QStringList()
                                 << QStringLiteral("A/setings.ini");
    QTest::newRow("a link to a file in another folder")
        << QStringList{QStringLiteral("A/setings.ini"), QStringLiteral("../C/store.ini")}
        << QStringList{QStringLiteral("C/store.ini")} << QStringLiteral("C/store.ini");
    QTest::newRow("a link by absolute path")
        << QStringList{QStringLiteral("A/setings.ini"), QStringLiteral("@/C/store.ini")}
        << QStringList{QStringLiteral("C/store.ini")} << QStringLiteral("C/store.ini");
    QTest::newRow("a chain of links through a third folder")
        << QStringList{QStringLiteral("A/setings.ini"), QStringLiteral("../B/middle.ini"),
                       QStringLiteral("B/middle.ini"), QStringLiteral("../C/store.ini")}
        << QStringList{QStringLiteral("C/store.ini")} << QStringLiteral("C/store.ini");
    QTest::newRow("a chain of three links")
        << QStringList{QStringLiteral("A/setings.ini"), QStringLiteral("../B/one.ini"),
                       QStringLiteral("B/one.ini"),     QStringLiteral("two.ini"),
                       QStringLiteral("B/two.ini"),     QStringLiteral("@/C/store.ini")}
        << QStringList{QStringLiteral("C/store.ini")} << QStringLiteral("C/store.ini");
    // The kernel follows "inner" to B/deep first and takes ".." from there: the store is
    // B/phrases.ini. Taking ".." off the text would write a new A/phrases.ini instead.
    QTest::newRow("relative, through a linked folder")
        << QStringList{QStringLiteral("A/inner"), QStringLiteral("../B/deep"),
                       QStringLiteral("A/setings.ini"), QStringLiteral("inner/../phrases.ini")}
        << QStringList{QStringLiteral("B/deep/"), QStringLiteral("B/phrases.ini")}
        << QStringLiteral("B/phrases.ini");
    QTest::newRow("not made yet, through a linked folder")
        << QStringList{QStringLiteral("A/inner"), QStringLiteral("../B/deep"),
                       QStringLiteral("A/setings.ini"), QStringLiteral("inner/../phrases.ini")}
        << QStringList{QStringLiteral("B/deep/")} << QStringLiteral("B/phrases.ini");
    QTest::newRow("a link to a file not made yet")
        << QStringList{QStringLiteral("A/setings.ini"), QStringLiteral("../C/store.ini")}
        << QStringList() << QStringLiteral("C/store.ini");
    QTest::newRow("a loop of links: locked where it starts, never written")
        << QStringList{QStringLiteral("A/setings.ini"), QStringLiteral("../B/loop.ini"),
                       QStringLiteral("B/loop.ini"), QStringLiteral("../A/setings.ini")}
        << QStringList() << QStringLiteral("A/setings.ini");
}

void StoreLockTest::lockAndSync_areWhereTheStoreReallyLives()
{
    QFETCH(QStringList, links);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QStringList folders = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    for (const QString& folder : folders)
        QVERIFY(QDir(root.path()).mkdir(folder));
    for (const QString& file : files) {
        if (file.endsWith(u'/'))
            QVERIFY(QDir(root.path()).mkpath(file));
        else
            QVERIFY(Put(root.filePath(file), "[Count]\r\ncount=0\r\n"));
    }
    for (qsizetype i = 0; i + 1 < links.size(); i += 2) {
        QString target = links[i + 1];
        target.replace(u'@', root.path());
        QVERIFY(QFile::link(target, root.filePath(links[i])));
    }
    const QString store = root.filePath(QStringLiteral("A/setings.ini"));
    const QString expectedFolder = expected.section(u'/', 0, 0);
    const QString expectedLock = LockFileOf(expected);
    const bool loop = QString::fromLatin1(QTest::currentDataTag()).contains(u"loop");
    // The lock files in A, B and C, as "folder/name".
    const auto lockFiles = [&root, &folders] {
        QStringList found;
        for (const QString& folder : folders) {
            for (const QString& name : Entries(root.filePath(folder))) {
                if (name.endsWith(QLatin1String(".lock")))
                    found.append(folder + u'/' + name);
            }
        }
        return found;
    };
    {
        IniChange change({store, QString(), false}, kShortWait);
        // The one lock file is beside the store's real file, and held.
        QCOMPARE(lockFiles(), QStringList{expectedLock});
        QCOMPARE(TryLockDirectory(root.filePath(expectedFolder), expected.section(u'/', 1)),
                 EWOULDBLOCK);
        change.Contents().WriteString(u"Count", u"count", u"written");
        if (loop) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot read")));
            QVERIFY_THROWS_EXCEPTION(StoreWriteError, change.Commit());
        } else {
            change.Commit();
        }
    }
    // The new file went into the folder that was locked (and synced), and every link
    // stayed a link.
    QStringList writtenIn;
    for (const QString& folder : folders) {
        for (const QString& name : Entries(root.filePath(folder))) {
            const QString path = root.filePath(folder + u'/' + name);
            if (!QFileInfo(path).isSymLink() && !name.endsWith(QLatin1String(".lock")) &&
                Contents(path).contains("written"))
                writtenIn.append(folder);
        }
    }
    QCOMPARE(writtenIn, loop ? QStringList() : QStringList{expectedFolder});
    // What any program opening the store by its name now reads.
    if (!loop)
        QVERIFY(Contents(store).contains("written"));
    for (qsizetype i = 0; i + 1 < links.size(); i += 2)
        QVERIFY(QFileInfo(root.filePath(links[i])).isSymLink());
    QCOMPARE(lockFiles(), QStringList{expectedLock});
}

void StoreLockTest::missingFolder_isUnavailable_inTheSystemsWords()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const StoreLock lock(dir.filePath(QStringLiteral("gone/setings.ini")), kShortWait);
    QVERIFY(!lock.AllowsWrites());
    QVERIFY2(lock.Reason().contains(QString::fromLocal8Bit(std::strerror(ENOENT))),
             qPrintable(lock.Reason()));
    errno = 0;
    QVERIFY(!lock.SyncDirectory());
    QCOMPARE(errno, EBADF);
}

// Root (say, the program run with sudo) taking the lock of a store another user owns
// gives the lock file it made to that user and the store's group, as a write gives them
// the new store: a lock file only root may open would refuse every later write of theirs.
void StoreLockTest::rootLockingAnotherUsersStore_givesThemTheLockFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("setings.ini"));
    QVERIFY(Put(path, "[Count]\ncount=1\n"));
    // The power, not the uid: root in a user namespace may not give a file away. The
    // other user is nobody (65534), or, for nobody, the uid below.
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
    if (::chown(QFile::encodeName(path).constData(), other, other) != 0)
        QSKIP(qPrintable(QStringLiteral("cannot give a file to uid %1 here: ").arg(other) +
                         QString::fromLocal8Bit(std::strerror(errno))));
    {
        const StoreLock lock(path, kShortWait);
        QVERIFY(lock.AllowsWrites());
    }
    struct stat lockFile {};
    QCOMPARE(::stat(QFile::encodeName(LockFileOf(path)).constData(), &lockFile), 0);
    QCOMPARE(lockFile.st_uid, other);
    QCOMPARE(lockFile.st_gid, gid_t{other});
}

void StoreLockTest::defaultWait_outlastsAShortHold_butEnds()
{
    // The one test of the real wait: a copy that holds the store for two seconds is
    // waited for; one that never lets go is not waited for forever.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("setings.ini"));
    {
        FolderHolder holder(dir.path());
        QVERIFY(holder.Held());
        const Later letGo(2s, [&holder] { holder.Release(); });
        QVERIFY(StoreLock(path, kStoreWait).AllowsWrites());
    }
    FolderHolder holder(dir.path());
    QVERIFY(holder.Held());
    const Later giveUp(kGiveUpOnBrokenLock, [&holder] { holder.Release(); });
    ExpectHeldWarning();
    QVERIFY(!StoreLock(path, kStoreWait).AllowsWrites());
}

QTEST_GUILESS_MAIN(StoreLockTest)
#include "tst_storelock.moc"
