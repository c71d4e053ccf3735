// SPDX-License-Identifier: GPL-3.0-or-later
// The store lock inside one process: another open file of the same folder stands in for
// another copy of the program (an flock() belongs to one open file, so the two exclude
// each other as two processes would). What needs a real second copy, a stopped one or a
// file system that cannot lock folders is in tests/reliability/tst_killandcopies.
#include "StoreFiles.h"
#include "store/StoreLock.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <thread>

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
constexpr int kShortWaitMs = 100;
// How long a holder that is meant never to let go holds before a broken lock (one that
// waits past its deadline) would get the store: far beyond any wait under test, so that
// a lock that does keep its bound is never caught by it, even on a loaded machine.
constexpr auto kGiveUpOnBrokenLock = 30s;

// Another copy's hold on a folder: its own open file of it, locked.
class FolderHolder {
public:
    explicit FolderHolder(const QString& dir)
        : m_fd(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~FolderHolder() { Release(); }
    FolderHolder(const FolderHolder&) = delete;
    FolderHolder& operator=(const FolderHolder&) = delete;

    bool Held() const { return m_held; }
    void Release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
    bool m_held = false;
};

// Runs `action` on its own thread after `delay`, unless destroyed first.
class Later {
public:
    Later(std::chrono::milliseconds delay, std::function<void()> action)
        : m_thread([this, delay, action = std::move(action)] {
            std::unique_lock lock(m_mutex);
            if (!m_cancelled.wait_for(lock, delay, [this] { return m_cancel; }))
                action();
        })
    {
    }
    ~Later()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_cancel = true;
        }
        m_cancelled.notify_one();
        m_thread.join();
    }
    Later(const Later&) = delete;
    Later& operator=(const Later&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_cancelled;
    bool m_cancel = false;
    std::thread m_thread;
};

// Every signal's disposition, to see that taking the lock leaves them all as they were.
QList<QByteArray> Dispositions()
{
    QList<QByteArray> all;
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) != 0)
            continue; // the C library's own
        all.append(QByteArray::number(signal) + ':' +
                   QByteArray::number(reinterpret_cast<quintptr>(action.sa_handler)) + ':' +
                   QByteArray::number(action.sa_flags));
    }
    return all;
}

QByteArray ThreadMask()
{
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    QByteArray blocked;
    for (int signal = 1; signal <= SIGRTMAX; ++signal)
        blocked.append(sigismember(&mask, signal) == 1 ? '1' : '0');
    return blocked;
}

// Descriptors this process has open.
qsizetype OpenDescriptors()
{
    return Entries(QStringLiteral("/proc/self/fd")).size();
}

void Handler(int) {}

} // namespace

Q_DECLARE_METATYPE(std::function<void()>)

class StoreLockTest : public QObject {
    Q_OBJECT
private slots:
    void freeStore_isHeldUntilReleased_andLeavesNoFile();
    void heldPastTheWait_isBusy_whateverTheSignalsAre_data();
    void heldPastTheWait_isBusy_whateverTheSignalsAre();
    void holderLetsGoDuringTheWait_theLockIsHeld_andLetGoWithIt();
    void abandonedWait_letsTheLockGo_whenItFinallyGetsIt();
    void lockAndSync_areWhereTheStoreReallyLives_data();
    void lockAndSync_areWhereTheStoreReallyLives();
    void missingFolder_isUnavailable_inTheSystemsWords();
    void defaultWait_outlastsAShortHold_butEnds();
};

void StoreLockTest::freeStore_isHeldUntilReleased_andLeavesNoFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        const StoreLock lock(dir.filePath(QStringLiteral("setings.ini")), kShortWaitMs);
        QCOMPARE(lock.CurrentState(), StoreLock::State::Held);
        QVERIFY(lock.AllowsWrites());
        QCOMPARE(lock.Reason(), QString());
        QCOMPARE(lock.Directory(), dir.path());
        QCOMPARE(TryLockDirectory(dir.path()), EWOULDBLOCK);
        QVERIFY(lock.SyncDirectory());
    }
    QCOMPARE(TryLockDirectory(dir.path()), 0);
    // A folder that can be locked keeps no lock file.
    QCOMPARE(Entries(dir.path()), QStringList());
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
    QTest::newRow("its own handlers for the real-time signals") << std::function<void()>([] {
        struct sigaction action {};
        action.sa_handler = Handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
            ::sigaction(signal, &action, nullptr);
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
    const QList<QByteArray> dispositions = Dispositions();
    const QByteArray mask = ThreadMask();

    FolderHolder holder(dir.path());
    QVERIFY(holder.Held());
    StoreLock::State state;
    QString reason;
    ExpectHeldWarning();
    {
        // A lock that waited past its deadline would get the store once this lets go.
        const Later giveUp(kGiveUpOnBrokenLock, [&holder] { holder.Release(); });
        const StoreLock lock(dir.filePath(QStringLiteral("setings.ini")), kShortWaitMs);
        state = lock.CurrentState();
        reason = lock.Reason();
        QVERIFY(!lock.AllowsWrites());
    }
    // Nothing changed: no handler installed, this thread's mask as it was.
    const QByteArray maskAfter = ThreadMask();
    ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    QCOMPARE(maskAfter, mask);
    QCOMPARE(Dispositions(), dispositions);
    QCOMPARE(state, StoreLock::State::Busy);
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
        const StoreLock lock(dir.filePath(QStringLiteral("setings.ini")), 60000);
        QCOMPARE(lock.CurrentState(), StoreLock::State::Held);
        QCOMPARE(TryLockDirectory(dir.path()), EWOULDBLOCK);
        QVERIFY(lock.SyncDirectory());
    }
    // The descriptor the lock was got on went with the lock.
    QCOMPARE(TryLockDirectory(dir.path()), 0);
}

void StoreLockTest::abandonedWait_letsTheLockGo_whenItFinallyGetsIt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("setings.ini"));
    const qsizetype descriptors = OpenDescriptors();
    FolderHolder holder(dir.path());
    QVERIFY(holder.Held());
    ExpectHeldWarning(3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(StoreLock(path, kShortWaitMs).CurrentState(), StoreLock::State::Busy);
    holder.Release();
    // Were a given-up wait to keep what it got, this would wait the whole minute in vain.
    QCOMPARE(StoreLock(path, 60000).CurrentState(), StoreLock::State::Held);
    // Every given-up wait, once it got the lock, closed its descriptor and let the lock go.
    QTRY_COMPARE_WITH_TIMEOUT(OpenDescriptors(), descriptors, 30000);
    QCOMPARE(TryLockDirectory(dir.path()), 0);
}

void StoreLockTest::lockAndSync_areWhereTheStoreReallyLives_data()
{
    // Folders A, B and C; the store is opened as A/setings.ini. Each row makes the files
    // (`links`: name → target, `files`: names of plain files) and names the folder the
    // store really lives in.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a plain file") << QStringList() << QStringList{QStringLiteral("A/setings.ini")}
                                  << QStringLiteral("A");
    QTest::newRow("no file yet") << QStringList() << QStringList() << QStringLiteral("A");
    QTest::newRow("a link to a file in another folder")
        << QStringList{QStringLiteral("A/setings.ini"), QStringLiteral("../C/store.ini")}
        << QStringList{QStringLiteral("C/store.ini")} << QStringLiteral("C");
    QTest::newRow("a link by absolute path")
        << QStringList{QStringLiteral("A/setings.ini"), QStringLiteral("@/C/store.ini")}
        << QStringList{QStringLiteral("C/store.ini")} << QStringLiteral("C");
    QTest::newRow("a chain of links through a third folder")
        << QStringList{QStringLiteral("A/setings.ini"), QStringLiteral("../B/middle.ini"),
                       QStringLiteral("B/middle.ini"), QStringLiteral("../C/store.ini")}
        << QStringList{QStringLiteral("C/store.ini")} << QStringLiteral("C");
    QTest::newRow("a link to a file not made yet")
        << QStringList{QStringLiteral("A/setings.ini"), QStringLiteral("../C/store.ini")}
        << QStringList() << QStringLiteral("C");
    QTest::newRow("a loop of links: the link itself is replaced")
        << QStringList{QStringLiteral("A/setings.ini"), QStringLiteral("../B/loop.ini"),
                       QStringLiteral("B/loop.ini"), QStringLiteral("../A/setings.ini")}
        << QStringList() << QStringLiteral("A");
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
    for (const QString& file : files)
        QVERIFY(Put(root.filePath(file), "[Count]\r\ncount=0\r\n"));
    for (qsizetype i = 0; i + 1 < links.size(); i += 2) {
        QString target = links[i + 1];
        target.replace(u'@', root.path());
        QVERIFY(QFile::link(target, root.filePath(links[i])));
    }
    const QString store = root.filePath(QStringLiteral("A/setings.ini"));
    const QString real = root.filePath(expected);
    {
        const StoreLock lock(store, kShortWaitMs);
        QCOMPARE(lock.CurrentState(), StoreLock::State::Held);
        QCOMPARE(lock.Directory(), real);
        for (const QString& folder : folders) {
            const QString path = root.filePath(folder);
            QCOMPARE(TryLockDirectory(path), path == real ? EWOULDBLOCK : 0);
        }
        QVERIFY(lock.SyncDirectory());
    }
    // The folder is the one QSaveFile really puts the store's new file in.
    QSaveFile out(store);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write("written"), qint64(7));
    QVERIFY(out.commit());
    QStringList writtenIn;
    for (const QString& folder : folders) {
        for (const QString& name : Entries(root.filePath(folder))) {
            const QString path = root.filePath(folder + u'/' + name);
            if (!QFileInfo(path).isSymLink() && Contents(path) == "written")
                writtenIn.append(folder);
        }
    }
    QCOMPARE(writtenIn, QStringList{expected});
    for (const QString& folder : folders)
        QVERIFY(!Entries(root.filePath(folder)).join(u' ').contains(QStringLiteral(".lock")));
}

void StoreLockTest::missingFolder_isUnavailable_inTheSystemsWords()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const StoreLock lock(dir.filePath(QStringLiteral("gone/setings.ini")), kShortWaitMs);
    QCOMPARE(lock.CurrentState(), StoreLock::State::Unavailable);
    QVERIFY(!lock.AllowsWrites());
    QVERIFY2(lock.Reason().contains(QString::fromLocal8Bit(std::strerror(ENOENT))),
             qPrintable(lock.Reason()));
    errno = 0;
    QVERIFY(!lock.SyncDirectory());
    QCOMPARE(errno, EBADF);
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
        QCOMPARE(StoreLock(path).CurrentState(), StoreLock::State::Held);
    }
    FolderHolder holder(dir.path());
    QVERIFY(holder.Held());
    const Later giveUp(kGiveUpOnBrokenLock, [&holder] { holder.Release(); });
    ExpectHeldWarning();
    QCOMPARE(StoreLock(path).CurrentState(), StoreLock::State::Busy);
}

QTEST_GUILESS_MAIN(StoreLockTest)
#include "tst_storelock.moc"
