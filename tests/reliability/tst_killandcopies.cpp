// SPDX-License-Identifier: GPL-3.0-or-later
// The store under a copy of the program that is killed at any instant, and under two
// copies working at once: side by side, on a loaded machine, on a file system whose
// folders cannot be locked, through links in two folders to one store, and with one copy
// holding the store while running, stopped or killed. The copies are store_worker
// processes (see store_worker.cpp).
#include "HeldStore.h"
#include "OrdinaryUser.h"
#include "StoreFixture.h"
#include "store/IniDocument.h"
#include "store/PhraseStore.h"
#include "store/StoreWriteError.h"
#include "trainer/Trainer.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

using namespace frazobor;

namespace {

const QString kWorker = QStringLiteral(FRAZOBOR_STORE_WORKER);

// How long a test waits for a copy to print a line or to end, beyond the copy's own wait
// for the store: what it does (start up, one command on a small store) takes a fraction
// of a second, even traced and on a loaded machine. A copy that waits on past this is
// stuck, and the test says what it saw instead of waiting for the test runner's limit.
constexpr int kStuckMs = 20000;

// The next line a process prints, without its line break; empty when it ends first or
// prints nothing for kStuckMs.
QString NextLine(QProcess& process)
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(kStuckMs))
            break;
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

// Starts a worker, run by `wrapper` when one is given (strace, env), and waits until it
// has started up. Gives the worker's process id, 0 when it did not start.
qint64 StartWorker(QProcess& process, const QStringList& args, const QStringList& wrapper = {})
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (wrapper.isEmpty())
        process.start(kWorker, args);
    else
        process.start(wrapper.first(), wrapper.mid(1) + QStringList{kWorker} + args);
    if (!process.waitForStarted(30000))
        return 0;
    const QString ready = NextLine(process);
    return ready.startsWith(QLatin1String("ready ")) ? ready.section(u' ', 1).toLongLong() : 0;
}

// Lets started workers go at the same moment.
void Go(std::initializer_list<QProcess*> workers)
{
    for (QProcess* worker : workers)
        worker->write("go\n");
    for (QProcess* worker : workers)
        worker->waitForBytesWritten(30000);
}

// Runs a worker under strace, which holds up one of its system calls as `inject` says (a
// copy stopped with Ctrl+Z, swapped out or on a slow disk).
QStringList HeldUp(const QString& inject)
{
    return {QStringLiteral("strace"),    QStringLiteral("-qq"), QStringLiteral("-o"),
            QStringLiteral("/dev/null"), QStringLiteral("-e"),  inject};
}

// Kills a worker that strace stopped when the test ends, however it ends: killing strace
// alone would leave it stopped for good.
class KillAtEnd {
public:
    explicit KillAtEnd(qint64 pid)
        : m_pid(static_cast<pid_t>(pid))
    {
    }
    ~KillAtEnd()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
    }
    // The worker is known to have ended: its process id may belong to another by now.
    void Ended() { m_pid = 0; }
    KillAtEnd(const KillAtEnd&) = delete;
    KillAtEnd& operator=(const KillAtEnd&) = delete;

private:
    pid_t m_pid;
};

// Runs a worker (and every thread it starts) under strace, which makes every flock() on
// the folder `dir` fail with EBADF, as on NFS, where a folder cannot be opened for writing
// and so cannot be locked. Other files lock as ever.
QStringList FolderCannotBeLocked(const QString& dir)
{
    return {QStringLiteral("strace"),    QStringLiteral("-f"),
            QStringLiteral("-qq"),       QStringLiteral("-o"),
            QStringLiteral("/dev/null"), QStringLiteral("--seccomp-bpf"),
            QStringLiteral("-P"),        QFileInfo(dir).canonicalFilePath(),
            QStringLiteral("-e"),        QStringLiteral("trace=flock"),
            QStringLiteral("-e"),        QStringLiteral("inject=flock:error=EBADF")};
}

// Runs a worker under strace, which makes its tries at a held store fail after the first
// with `error`, as a wait can fail on a share (EBADF) or when NFS's lock service is gone
// (ENOLCK): every try at the lock file from the second on, the first finding it held.
QStringList WaitFails(const QString& error)
{
    return {QStringLiteral("strace"),
            QStringLiteral("-f"),
            QStringLiteral("-qq"),
            QStringLiteral("-o"),
            QStringLiteral("/dev/null"),
            QStringLiteral("-e"),
            QStringLiteral("trace=flock"),
            QStringLiteral("-e"),
            QStringLiteral("inject=flock:error=%1:when=2+").arg(error)};
}

// Runs a worker with every signal blocked, a mask it would inherit from whoever started it.
const QStringList kEverySignalBlocked = {QStringLiteral("env"), QStringLiteral("--block-signal")};

// A copy's wait for a held store when a test needs it to end soon.
constexpr int kShortWaitMs = 200;
// A wait for a store that is free: its first try gets it, and this is only how long a
// copy that wrongly finds it held would wait before it says so.
constexpr int kGenerousWaitMs = 5000;

// Starts a copy that takes the store's lock through `dir` and keeps it until its input
// gives a line. Gives its process id, 0 when it did not start or did not get the lock.
qint64 StartHolder(QProcess& holder, const QString& dir, const QStringList& wrapper = {})
{
    const qint64 pid = StartWorker(holder, {QStringLiteral("hold"), dir}, wrapper);
    return pid > 0 && NextLine(holder) == u"held writes" ? pid : 0;
}

// What a copy that took the lock through `dir` got.
struct LockOutcome {
    QString verdict; // "writes" or "refused: <why>"; else what went wrong, and what it printed
    int blocked = 0; // how many signals it had blocked
    QString sync;    // "sync ok" or "sync failed: ..." when it could write
};

// Runs a copy that takes the lock through `dir`, waiting up to waitMs, and lets it go.
LockOutcome LockInWorker(const QString& dir, int waitMs, const QStringList& wrapper = {})
{
    QProcess worker;
    LockOutcome outcome;
    if (StartWorker(worker, {QStringLiteral("lock"), dir, QString::number(waitMs)}, wrapper) == 0) {
        outcome.verdict = QStringLiteral("(did not start up)");
        return outcome;
    }
    // Beyond the copy's own wait: this only catches a copy that never stops waiting.
    if (!worker.waitForFinished(waitMs + kStuckMs)) {
        worker.kill();
        worker.waitForFinished(kStuckMs);
        outcome.verdict =
            QStringLiteral("(still waiting %1 ms after its wait of %2 ms; printed: %3)")
                .arg(kStuckMs)
                .arg(waitMs)
                .arg(QString::fromUtf8(worker.readAllStandardOutput()));
        return outcome;
    }
    const QStringList lines =
        QString::fromUtf8(worker.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty() && lines.first().startsWith(QLatin1String("lock "))) {
        outcome.blocked = lines.first().section(u' ', 1, 1).toInt();
        outcome.verdict = lines.first().section(u' ', 2);
    }
    outcome.sync = lines.value(1);
    return outcome;
}

// How one add by a copy that started up through `dir` ended.
struct AddOutcome {
    int exitCode = -1; // 3: the store-write error; -1: it did not start, was stuck or crashed
    QString output;    // what it printed after starting up
};

AddOutcome AddInWorker(const QString& dir, int waitMs, const QStringList& wrapper = {})
{
    QProcess worker;
    AddOutcome outcome;
    const QStringList args = {QStringLiteral("once"), dir, QStringLiteral("add"),
                              QString::number(waitMs)};
    if (StartWorker(worker, args, wrapper) == 0) {
        outcome.output = QStringLiteral("(did not start up)");
        return outcome;
    }
    if (!worker.waitForFinished(waitMs + kStuckMs)) {
        worker.kill();
        worker.waitForFinished(kStuckMs);
        outcome.output = QStringLiteral("(still running %1 ms after its wait; printed: %2)")
                             .arg(kStuckMs)
                             .arg(QString::fromUtf8(worker.readAllStandardOutput()));
        return outcome;
    }
    if (worker.exitStatus() != QProcess::NormalExit) {
        outcome.output = QStringLiteral("(crashed)");
        return outcome;
    }
    outcome.exitCode = worker.exitCode();
    // The first line after "ready": the error, when the add failed.
    outcome.output = QString::fromUtf8(worker.readAllStandardOutput()).section(u'\n', 0, 0);
    return outcome;
}

// Busy loops on every core, twice over, while it lives: a machine loaded by other work
// at the same priority as the copies.
class CpuHogs {
public:
    CpuHogs()
    {
        for (int i = 0; i < 2 * QThread::idealThreadCount(); ++i) {
            auto hog = std::make_unique<QProcess>();
            hog->start(QStringLiteral("sh"),
                       {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            m_hogs.push_back(std::move(hog));
        }
    }
    ~CpuHogs()
    {
        for (const auto& hog : m_hogs) {
            hog->kill();
            hog->waitForFinished(30000);
        }
    }
    CpuHogs(const CpuHogs&) = delete;
    CpuHogs& operator=(const CpuHogs&) = delete;

    bool Running() const
    {
        return std::all_of(m_hogs.begin(), m_hogs.end(),
                           [](const auto& hog) { return hog->waitForStarted(30000); });
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_hogs;
};

// Where two copies meet: the folders they are started from and the folder and name of
// the store they both reach. Side by side they share one folder; through links, each has
// a setings.ini in its own folder (A and B) that links to one store in a third (C).
struct Meeting {
    QString first, second;
    QString storeDir, storeName;
    QString StorePath() const { return storeDir + u'/' + storeName; }
};

Meeting MeetIn(const QString& root, bool throughLinks)
{
    if (!throughLinks)
        return {root, root, root, QStringLiteral("setings.ini")};
    QDir dir(root);
    for (const char* folder : {"A", "B", "C"})
        dir.mkdir(QLatin1String(folder));
    for (const char* folder : {"A", "B"})
        QFile::link(QStringLiteral("../C/store.ini"),
                    dir.filePath(QLatin1String(folder) + QStringLiteral("/setings.ini")));
    return {dir.filePath(QStringLiteral("A")), dir.filePath(QStringLiteral("B")),
            dir.filePath(QStringLiteral("C")), QStringLiteral("store.ini")};
}

// Waits until some copy holds the store in `dir`.
bool WaitUntilHeld(const QString& dir)
{
    for (int tries = 0; tries < 3000; ++tries) {
        if (TryLockDirectory(dir) == EWOULDBLOCK)
            return true;
        QTest::qSleep(10);
    }
    return false;
}

// Waits for a worker to end well. Its work includes hundreds of syncs to disk, which a
// busy machine can make slow: the bound only turns a copy that hangs into a failure with
// a message before the test runner's own limit.
bool FinishWorker(QProcess& process)
{
    return process.waitForFinished(480000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Waits for a worker that has one short thing left to do (let the store go, end one add)
// to end well.
bool FinishedSoon(QProcess& process)
{
    return process.waitForFinished(kStuckMs) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Where the rows that name a file system put their folders: tmpfs, as /dev/shm is on
// most systems. Empty, with the reason, where /dev/shm is something else.
QString TmpfsFolder(QString* whyNot)
{
    struct statfs info {};
    if (::statfs("/dev/shm", &info) != 0 || info.f_type != TMPFS_MAGIC) {
        *whyNot = QStringLiteral("/dev/shm is not a tmpfs here");
        return QString();
    }
    return QStringLiteral("/dev/shm");
}

std::optional<qint32> StoredInteger(const QByteArray& bytes, QStringView key)
{
    const std::optional<QString> text = IniDocument(bytes).Value(u"Count", key);
    return text ? ParseProfileInteger(*text) : std::nullopt;
}

void FillNumbered(const QString& path, qint32 pairs)
{
    PhraseChange store({path, QString(), false}, Trainer::kStoreWait);
    for (qint32 id = 1; id <= pairs; ++id)
        store.WritePair(id, NumberedPair(id));
    store.WriteCount(pairs);
    store.Commit();
}

} // namespace

class KillAndCopies : public QObject {
    Q_OBJECT
private slots:
    void killedAtRandomMoments_storeStaysWhole();
    void twoCopiesAdding_keepEveryPair_data();
    void twoCopiesAdding_keepEveryPair();
    void twoCopiesWalking_loseNoStep();
    void oneAddingOneWalking_loseNothing();
    void copyHoldingTheStore_othersWaitThenGiveUp_data();
    void copyHoldingTheStore_othersWaitThenGiveUp();
    void readerOfTheFolder_cannotHoldTheStore_data();
    void readerOfTheFolder_cannotHoldTheStore();
    void heldStore_isTriedAgainAtLeastEvery50ms();
    void fifoAtTheStore_everyCommandEnds_data();
    void fifoAtTheStore_everyCommandEnds();
    void linkedStore_syncsTheFolderItReallyLivesIn_data();
    void linkedStore_syncsTheFolderItReallyLivesIn();
    void copyHeldUpInItsWrite_othersWaitForIt_data();
    void copyHeldUpInItsWrite_othersWaitForIt();
};

void KillAndCopies::killedAtRandomMoments_storeStaysWhole()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("setings.ini"));
    // A fixed seed: the moments differ from run to run anyway, the spread does not.
    QRandomGenerator random(20240611);
    constexpr int kKills = 150;
    int strayFiles = 0;
    qint32 lastCount = 0;
    QList<PhrasePair> stored; // stored[id - 1] as first seen; it must never change
    for (int kill = 0; kill < kKills; ++kill) {
        QProcess worker;
        QVERIFY(StartWorker(worker, {QStringLiteral("loop"), dir.path()}));
        QTest::qSleep(static_cast<int>(random.bounded(25)));
        worker.kill(); // SIGKILL
        QVERIFY(worker.waitForFinished(30000));
        QCOMPARE(worker.exitStatus(), QProcess::CrashExit); // it was still running
        // The kernel let the killed copy's lock go with it.
        QCOMPARE(TryLockDirectory(dir.path()), 0);

        // Either no write has happened yet, or the file is the old or the new one.
        const QByteArray bytes = Contents(path);
        const qint32 count = StoredInteger(bytes, u"count").value_or(0);
        QVERIFY2(count >= lastCount,
                 qPrintable(QStringLiteral("count went back to %1").arg(count)));
        lastCount = count;
        PhraseStore store = StoreAt(path);
        for (qint32 id = 1; id <= stored.size(); ++id)
            QCOMPARE(store.ReadPair(id), stored[id - 1]);
        // Pairs added since are whole, but for the last: the count is written before its
        // pair, so a kill can leave that one whole, half written or absent. A later copy
        // goes on after it and never writes it again.
        for (qint32 id = qint32(stored.size()) + 1; id <= count; ++id) {
            const PhrasePair pair = store.ReadPair(id);
            const PhrasePair whole = NumberedPair(id);
            const bool torn = pair == PhrasePair{whole.she, QString()} || pair == PhrasePair();
            QVERIFY2(pair == whole || (id == count && torn),
                     qPrintable(QStringLiteral("pair %1 is torn: %2").arg(id).arg(pair.she)));
            stored.append(pair);
        }
        QVERIFY(!IniDocument(bytes).Value(PhraseStore::PairSection(count + 1), u"she"));
        const qint32 save = StoredInteger(bytes, u"save").value_or(0);
        QVERIFY2(save >= 0 && save <= count, qPrintable(QString::number(save)));

        // A kill between linking the new file in and renaming it over the store can leave
        // it beside the store (with the lock file, which stays); the store itself is never
        // the worse for it.
        QStringList strays = Entries(dir.path());
        strays.removeOne(QStringLiteral("setings.ini"));
        strays.removeOne(QStringLiteral("setings.ini.lock"));
        strayFiles += int(strays.size());
        for (const QString& stray : strays)
            QFile::remove(dir.filePath(stray));
    }
    QVERIFY2(lastCount > 0, "no worker got as far as its first write");
    qInfo("%d kills survived; the store reached %d pairs; %d stray new files", kKills, lastCount,
          strayFiles);
}

void KillAndCopies::twoCopiesAdding_keepEveryPair_data()
{
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("folderUnlockable");
    QTest::addColumn<bool>("throughLinks");
    QTest::addColumn<bool>("onTmpfs");
    QTest::newRow("side by side") << false << false << false << false;
    // Every core busy: a copy that waits for the other must still get the store in one of
    // the short gaps between the other's commands.
    QTest::newRow("side by side, machine loaded") << true << false << false << false;
    // As on NFS: the lock is never on the folder, so nothing changes.
    QTest::newRow("folder cannot be locked") << false << true << false << false;
    QTest::newRow("through links in two folders to one store") << false << false << true << false;
    QTest::newRow("on tmpfs") << false << false << false << true;
}

void KillAndCopies::twoCopiesAdding_keepEveryPair()
{
    QFETCH(bool, loaded);
    QFETCH(bool, folderUnlockable);
    QFETCH(bool, throughLinks);
    QFETCH(bool, onTmpfs);
    QString whyNot;
    const QString base = onTmpfs ? TmpfsFolder(&whyNot) : QDir::tempPath();
    if (base.isEmpty())
        QSKIP(qPrintable(whyNot));
    QTemporaryDir root(base + QStringLiteral("/tst_killandcopies-XXXXXX"));
    QVERIFY(root.isValid());
    const Meeting meeting = MeetIn(root.path(), throughLinks);
    const QStringList wrapper =
        folderUnlockable ? FolderCannotBeLocked(meeting.storeDir) : QStringList();
    constexpr int kEach = 500;
    QProcess a, b;
    {
        std::optional<CpuHogs> hogs;
        if (loaded) {
            hogs.emplace();
            QVERIFY(hogs->Running());
        }
        QVERIFY(StartWorker(
            a, {QStringLiteral("add"), meeting.first, QString::number(kEach), QStringLiteral("A")},
            wrapper));
        QVERIFY(StartWorker(
            b, {QStringLiteral("add"), meeting.second, QString::number(kEach), QStringLiteral("B")},
            wrapper));
        Go({&a, &b});
        QVERIFY(FinishWorker(a));
        QVERIFY(FinishWorker(b));
    }

    // Nothing is left beside the store but its lock file.
    QCOMPARE(Entries(meeting.storeDir),
             (QStringList{meeting.storeName, meeting.storeName + QStringLiteral(".lock")}));
    if (throughLinks) {
        QCOMPARE(Entries(meeting.first), QStringList{QStringLiteral("setings.ini")});
        QCOMPARE(Entries(meeting.second), QStringList{QStringLiteral("setings.ini")});
    }
    PhraseStore store = StoreAt(meeting.StorePath());
    QCOMPARE(store.ReadCount(), 2 * kEach);
    QSet<QString> seen;
    for (qint32 id = 1; id <= 2 * kEach; ++id) {
        const PhrasePair pair = store.ReadPair(id);
        const QString tagged = pair.she.section(u' ', 0, 0); // "A:17"
        const QStringList parts = tagged.split(u':');
        QCOMPARE(parts.size(), 2);
        QCOMPARE(pair, TaggedPair(parts[0], parts[1].toInt()));
        seen.insert(tagged);
    }
    QCOMPARE(seen.size(), 2 * kEach);
    qInfo("%lld distinct pairs kept of %d added", qlonglong(seen.size()), 2 * kEach);
}

void KillAndCopies::twoCopiesWalking_loseNoStep()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("setings.ini"));
    FillNumbered(path, 50);
    const QByteArray pairsBefore = Contents(path);
    constexpr int kSteps = 300;
    QProcess a, b;
    QVERIFY(StartWorker(a, {QStringLiteral("walk"), dir.path(), QString::number(kSteps)}));
    QVERIFY(StartWorker(b, {QStringLiteral("walk"), dir.path(), QString::number(kSteps)}));
    Go({&a, &b});
    // Each copy checks every pair it shows; each keeps its own position, so both end at
    // the last step and so does the store.
    QVERIFY(FinishWorker(a));
    QVERIFY(FinishWorker(b));
    PhraseStore store = StoreAt(path);
    QCOMPARE(store.ReadSavePos(-1), kSteps);
    QCOMPARE(store.ReadCount(), 50);
    for (qint32 id = 1; id <= 50; ++id)
        QCOMPARE(store.ReadPair(id), NumberedPair(id));
    QVERIFY(Contents(path).startsWith(pairsBefore));
}

void KillAndCopies::oneAddingOneWalking_loseNothing()
{
    // Every write rewrites the whole file: without the lock, a save written from an old
    // copy of the file would drop the pairs added meanwhile.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    constexpr int kEach = 300;
    QProcess adder, walker;
    QVERIFY(StartWorker(
        adder, {QStringLiteral("add"), dir.path(), QString::number(kEach), QStringLiteral("A")}));
    QVERIFY(StartWorker(
        walker, {QStringLiteral("walk"), dir.path(), QString::number(kEach), QStringLiteral("A")}));
    Go({&adder, &walker});
    QVERIFY(FinishWorker(adder));
    QVERIFY(FinishWorker(walker));
    PhraseStore store = StoreAt(dir.filePath(QStringLiteral("setings.ini")));
    QCOMPARE(store.ReadCount(), kEach);
    QCOMPARE(store.ReadSavePos(-1), kEach);
    for (qint32 id = 1; id <= kEach; ++id)
        QCOMPARE(store.ReadPair(id), TaggedPair(QStringLiteral("A"), id - 1));
}

void KillAndCopies::copyHoldingTheStore_othersWaitThenGiveUp_data()
{
    QTest::addColumn<bool>("holderStopped");
    QTest::addColumn<bool>("signalsBlocked");
    QTest::addColumn<bool>("folderUnlockable");
    QTest::addColumn<bool>("throughLinks");
    QTest::addColumn<QString>("waitError"); // what every try after the store was found held gets
    QTest::newRow("holder running") << false << false << false << false << QString();
    QTest::newRow("holder stopped") << true << false << false << false << QString();
    QTest::newRow("holder running, every signal blocked")
        << false << true << false << false << QString();
    QTest::newRow("holder stopped, every signal blocked")
        << true << true << false << false << QString();
    QTest::newRow("folder cannot be locked: lock file held")
        << false << false << true << false << QString();
    QTest::newRow("held through a link in another folder")
        << false << false << false << true << QString();
    // Once the store was found held, a failed try is no sign that locks do not exist
    // here, even with an error that would have meant so on the first: writing then would
    // go over the holder's change, and locking the lock file instead would lock what the
    // holder does not hold.
    QTest::newRow("folder held, and a later try fails: EBADF")
        << true << false << false << false << QStringLiteral("EBADF");
    QTest::newRow("folder held, and a later try fails: ENOLCK")
        << true << false << false << false << QStringLiteral("ENOLCK");
    QTest::newRow("lock file held, and a later try fails: EBADF")
        << true << false << true << false << QStringLiteral("EBADF");
    QTest::newRow("lock file held, and a later try fails: ENOLCK")
        << true << false << true << false << QStringLiteral("ENOLCK");
}

void KillAndCopies::copyHoldingTheStore_othersWaitThenGiveUp()
{
    QFETCH(bool, holderStopped);
    QFETCH(bool, signalsBlocked);
    QFETCH(bool, folderUnlockable);
    QFETCH(bool, throughLinks);
    QFETCH(QString, waitError);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const Meeting meeting = MeetIn(root.path(), throughLinks);
    const QStringList wrapper =
        folderUnlockable ? FolderCannotBeLocked(meeting.storeDir) : QStringList();

    // A folder shared by a group: the copies make files with its members' rights.
    const mode_t savedUmask = ::umask(0002);
    QProcess holder;
    const qint64 pid = StartHolder(holder, meeting.first, wrapper);
    ::umask(savedUmask);
    QVERIFY(pid > 0);
    // A failed row must not leave a stopped holder behind.
    KillAtEnd reaper(pid);
    // The lock is where the store is: on the lock file beside the file it really is,
    // whether or not its folder could be locked, which every account that may write the
    // store may open for writing to take it, and no other may open at all.
    const QString lockName = meeting.storeName + QStringLiteral(".lock");
    QCOMPARE(Entries(meeting.storeDir), QStringList{lockName});
    struct stat lockFile {};
    QCOMPARE(::stat(QFile::encodeName(meeting.storeDir + u'/' + lockName).constData(), &lockFile),
             0);
    QCOMPARE(QString::number(lockFile.st_mode & 07777, 8), QStringLiteral("660"));
    QCOMPARE(TryLockDirectory(meeting.storeDir, meeting.storeName), EWOULDBLOCK);
    if (throughLinks)
        QCOMPARE(Entries(meeting.first), QStringList{QStringLiteral("setings.ini")});
    if (holderStopped)
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);

    // The other copy waits out its wait and may not write; it ends, whatever its signals.
    const QStringList waiterWrapper = signalsBlocked        ? kEverySignalBlocked
                                      : waitError.isEmpty() ? wrapper
                                                            : WaitFails(waitError);
    const LockOutcome busy = LockInWorker(meeting.second, kShortWaitMs, waiterWrapper);
    QVERIFY2(busy.verdict.startsWith(QLatin1String("refused: ")), qPrintable(busy.verdict));
    if (waitError.isEmpty()) {
        QVERIFY2(busy.verdict.contains(QLatin1String("still held")), qPrintable(busy.verdict));
    } else {
        const int error = waitError == u"EBADF" ? EBADF : ENOLCK;
        QVERIFY2(busy.verdict.contains(QLatin1String("was held by another copy, and ")) &&
                     busy.verdict.endsWith(QString::fromLocal8Bit(std::strerror(error))),
                 qPrintable(busy.verdict));
    }
    QCOMPARE(busy.sync, QString());
    if (signalsBlocked)
        QVERIFY2(busy.blocked > SIGRTMAX - SIGRTMIN, qPrintable(QString::number(busy.blocked)));
    // Its add fails with the store-write error and changes nothing.
    const QString storeAsNamed = meeting.second + QStringLiteral("/setings.ini");
    const QByteArray before = Contents(meeting.StorePath());
    const AddOutcome refused = AddInWorker(meeting.second, kShortWaitMs, waiterWrapper);
    QVERIFY2(refused.exitCode == 3, qPrintable(refused.output));
    QCOMPARE(refused.output, QStringLiteral("error: Unable to write to ") + storeAsNamed);
    QCOMPARE(Contents(meeting.StorePath()), before);

    // Once the holder lets go, the same copy gets the store, and its add goes in.
    if (holderStopped)
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGCONT), 0);
    holder.write("go\n");
    QVERIFY(FinishedSoon(holder));
    reaper.Ended();
    const LockOutcome free = LockInWorker(meeting.second, kGenerousWaitMs, waiterWrapper);
    QCOMPARE(free.verdict, QStringLiteral("writes"));
    QCOMPARE(free.sync, QStringLiteral("sync ok"));
    const AddOutcome added = AddInWorker(meeting.second, kGenerousWaitMs, waiterWrapper);
    QVERIFY2(added.exitCode == 0, qPrintable(added.output));
    QCOMPARE(StoreAt(meeting.StorePath()).ReadPair(1), NumberedPair(1));
}

// Only those who may write the store may hold it. Another account that may only read the
// store's folder (a copy unpacked by root into a folder of 0755, as tar makes it) tries
// to hold it with flock(1) while root adds a pair, without waiting: the add goes in.
void KillAndCopies::readerOfTheFolder_cannotHoldTheStore_data()
{
    QTest::addColumn<QString>("held"); // what the reader flocks, in the store's folder
    QTest::newRow("the folder") << QString();
    QTest::newRow("the lock file") << QStringLiteral("setings.ini.lock");
}

void KillAndCopies::readerOfTheFolder_cannotHoldTheStore()
{
    QFETCH(QString, held);
    if (::geteuid() != 0)
        QSKIP("needs root: the store's writer and the reader of its folder are two accounts");
    QString whyNot;
    const std::optional<frazobor::test::OrdinaryUser> user =
        frazobor::test::FindOrdinaryUser(&whyNot);
    if (!user)
        QSKIP(qPrintable(QStringLiteral("needs an ordinary user: ") + whyNot));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString store = dir.filePath(QStringLiteral("setings.ini"));
    FillNumbered(store, 3); // root's store, and its lock file
    const QString target = held.isEmpty() ? dir.path() : dir.filePath(held);

    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList command = frazobor::test::AsUser(
        *user, QStringLiteral("flock"),
        {QStringLiteral("--exclusive"), QStringLiteral("--nonblock"), target, QStringLiteral("sh"),
         QStringLiteral("-c"), QStringLiteral("echo held; exec cat")});
    reader.start(command.first(), command.mid(1));
    QVERIFY(reader.waitForStarted(kStuckMs));
    // The reader either holds what it flocked (the folder) or cannot open it (the lock
    // file): either way it says so, or ends.
    const QString said = NextLine(reader);
    if (said != u"held") {
        QVERIFY2(reader.waitForFinished(kStuckMs), qPrintable(said));
        QVERIFY2(reader.exitCode() != 0, qPrintable(said));
        QVERIFY2(said.contains(QString::fromLocal8Bit(std::strerror(EACCES))), qPrintable(said));
    }
    QVERIFY2(said == u"held" || !held.isEmpty(), qPrintable(said));

    // Root's add takes the store at once: a try that found it held would wait out its
    // short wait and fail.
    const AddOutcome added = AddInWorker(dir.path(), kShortWaitMs);
    reader.closeWriteChannel();
    if (reader.state() != QProcess::NotRunning && !reader.waitForFinished(kStuckMs)) {
        reader.kill();
        QFAIL("the reader went on holding after its input ended");
    }
    QVERIFY2(added.exitCode == 0, qPrintable(added.output));
    QCOMPARE(StoreAt(store).ReadCount(), 4);
    QCOMPARE(StoreAt(store).ReadPair(4), NumberedPair(4));
}

// While another copy holds the store, a waiting command tries it again every 50 ms at
// most, after a few shorter pauses: a copy that holds it for a second then costs the
// waiter no more than 50 ms past the moment it lets go. strace counts the tries of a wait
// of 3 s: some 60 of them with the pause capped, 13 where it keeps doubling; fewer than
// 30 is a pause grown past 50 ms (a loaded machine may stretch each a little).
void KillAndCopies::heldStore_isTriedAgainAtLeastEvery50ms()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FolderHolder holder(dir.path());
    QVERIFY(holder.Held());
    QTemporaryDir logDir;
    const QString log = logDir.filePath(QStringLiteral("trace"));
    const LockOutcome busy = LockInWorker(dir.path(), 3000,
                                          {QStringLiteral("strace"), QStringLiteral("-f"),
                                           QStringLiteral("-qq"), QStringLiteral("-o"), log,
                                           QStringLiteral("-e"), QStringLiteral("trace=flock")});
    QVERIFY2(busy.verdict.contains(QLatin1String("still held")), qPrintable(busy.verdict));
    const qsizetype tries =
        QString::fromUtf8(Contents(log)).count(QStringLiteral("LOCK_EX|LOCK_NB"));
    QVERIFY2(tries >= 30, qPrintable(QStringLiteral("%1 tries in a wait of 3 s").arg(tries)));
}

// Something at the store's path that no command can open without waiting for it: a FIFO,
// which a read would wait on for a writer that never comes. Every command still ends
// within its own wait; the bound here is only how long the test waits for a copy stuck on
// the FIFO before it fails, far below the test runner's own limit.
void KillAndCopies::fifoAtTheStore_everyCommandEnds_data()
{
    QTest::addColumn<QStringList>("args"); // after the folder
    QTest::addColumn<QString>("expected"); // the copy's last line
    QTest::newRow("the lock alone")
        << QStringList{QStringLiteral("lock"), QStringLiteral("200")} << QStringLiteral("sync ok");
    QTest::newRow("start-up and an add")
        << QStringList{QStringLiteral("once"), QStringLiteral("add"), QStringLiteral("200")}
        << QStringLiteral("new she-line kept");
}

void KillAndCopies::fifoAtTheStore_everyCommandEnds()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString store = dir.filePath(QStringLiteral("setings.ini"));
    QCOMPARE(::mkfifo(QFile::encodeName(store).constData(), 0600), 0);
    args.insert(1, dir.path());
    QProcess worker;
    worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    worker.start(kWorker, args);
    if (!worker.waitForFinished(kStuckMs)) {
        worker.kill();
        worker.waitForFinished(30000);
        QFAIL("the copy was still running after 20 s: it waits on the FIFO");
    }
    const QStringList lines =
        QString::fromUtf8(worker.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty() && lines.last() == expected, qPrintable(lines.join(u'|')));
    // The FIFO is still there, untouched.
    struct stat info {};
    QCOMPARE(::lstat(QFile::encodeName(store).constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
}

void KillAndCopies::linkedStore_syncsTheFolderItReallyLivesIn_data()
{
    // After a store written through a link is renamed into place, the folder synced must
    // be the one the rename happened in: the target's. A failed sync there fails the
    // write; one that the link's folder would fail goes unnoticed, as it is never synced.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("faultInTarget");
    QTest::newRow("an add, the target's folder fails to sync") << "once" << true;
    QTest::newRow("an add, the link's folder would fail to sync") << "once" << false;
    QTest::newRow("the lock's sync, the target's folder fails") << "lock" << true;
    QTest::newRow("the lock's sync, the link's folder would fail") << "lock" << false;
}

void KillAndCopies::linkedStore_syncsTheFolderItReallyLivesIn()
{
    QFETCH(QString, mode);
    QFETCH(bool, faultInTarget);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const Meeting meeting = MeetIn(root.path(), true);
    FillNumbered(meeting.StorePath(), 3);
    const QByteArray before = Contents(meeting.StorePath());
    const QString log = root.filePath(QStringLiteral("trace"));
    const QString faulty =
        QFileInfo(faultInTarget ? meeting.storeDir : meeting.first).canonicalFilePath();
    const QStringList strace = {QStringLiteral("strace"),
                                QStringLiteral("-f"),
                                QStringLiteral("-qq"),
                                QStringLiteral("-o"),
                                log,
                                QStringLiteral("--seccomp-bpf"),
                                QStringLiteral("-P"),
                                faulty,
                                QStringLiteral("-e"),
                                QStringLiteral("trace=fsync"),
                                QStringLiteral("-e"),
                                QStringLiteral("inject=fsync:error=EIO")};
    QStringList args{mode, meeting.first};
    args.append(mode == u"once" ? QStringLiteral("add") : QString::number(kShortWaitMs));
    QProcess worker;
    QVERIFY(StartWorker(worker, args, strace));
    const bool finished = worker.waitForFinished(kStuckMs);
    const QString output = QString::fromUtf8(worker.readAllStandardOutput());
    QVERIFY2(finished, qPrintable(QStringLiteral("still running; printed: ") + output));
    const bool injected = Contents(log).contains("(INJECTED)");
    QCOMPARE(injected, faultInTarget);
    if (mode == u"once") {
        // The write failed only for the sync after the rename: the new store is in place.
        QCOMPARE(worker.exitCode(), faultInTarget ? 3 : 0);
        QCOMPARE(StoreAt(meeting.StorePath()).ReadCount(), 4);
    } else {
        QVERIFY2(output.contains(faultInTarget ? QStringLiteral("sync failed: Input/output error")
                                               : QStringLiteral("sync ok")),
                 qPrintable(output));
        QCOMPARE(Contents(meeting.StorePath()), before);
    }
    QVERIFY(QFileInfo(meeting.first + QStringLiteral("/setings.ini")).isSymLink());
}

void KillAndCopies::copyHeldUpInItsWrite_othersWaitForIt_data()
{
    // B stops (SIGSTOP) once its first write has synced its new file, before the rename,
    // holding the store. Then either A tries while B is stopped (the add waits out its
    // wait, fails and changes nothing) and B goes on, or B is killed there (the kernel lets
    // the lock and B's unnamed new file go with it). A's next add goes in after whatever
    // B stored.
    QTest::addColumn<bool>("killed");
    QTest::newRow("stopped, then goes on") << false;
    QTest::newRow("killed there") << true;
}

void KillAndCopies::copyHeldUpInItsWrite_othersWaitForIt()
{
    QFETCH(bool, killed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("setings.ini"));
    FillNumbered(path, 3);
    const QByteArray before = Contents(path);

    QProcess b;
    const qint64 pid = StartWorker(
        b, {QStringLiteral("add"), dir.path(), QStringLiteral("1"), QStringLiteral("B")},
        HeldUp(QStringLiteral("inject=fdatasync:signal=SIGSTOP:when=1")));
    QVERIFY(pid > 0);
    KillAtEnd reaper(pid);
    Go({&b});
    QVERIFY(WaitUntilHeld(dir.path()));
    if (killed) {
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
        QVERIFY(b.waitForFinished(30000));
        reaper.Ended();
        QCOMPARE(TryLockDirectory(dir.path()), 0);
        QCOMPARE(Entries(dir.path()),
                 (QStringList{QStringLiteral("setings.ini"), QStringLiteral("setings.ini.lock")}));
        QCOMPARE(Contents(path), before);
    }

    // A starts up, at once (reading takes no lock).
    MemoryView view;
    Trainer a(view, std::chrono::milliseconds(kShortWaitMs));
    a.StartUp(dir.path() + u'/');
    QCOMPARE(view.totalCaption, QStringLiteral("Всего: 3"));
    const PhrasePair mine = TaggedPair(QStringLiteral("A"), 0);
    view[TextBox::NewSheLine] = mine.she;
    view[TextBox::NewAnswer] = mine.he;
    if (!killed) {
        QVERIFY_THROWS_EXCEPTION(StoreWriteError, a.AddPair());
        QCOMPARE(Contents(path), before);
        QCOMPARE(view[TextBox::NewSheLine], mine.she); // kept for another press
        QCOMPARE(view.totalCaption, QStringLiteral("Всего: 3"));
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGCONT), 0);
        QVERIFY(FinishedSoon(b));
        reaper.Ended();
    }
    a.AddPair(); // throws if it found the store still held

    QList<PhrasePair> expected;
    for (qint32 id = 1; id <= 3; ++id)
        expected.append(NumberedPair(id));
    if (!killed)
        expected.append(TaggedPair(QStringLiteral("B"), 0));
    expected.append(mine);
    PhraseStore store = StoreAt(path);
    QCOMPARE(store.ReadCount(), expected.size());
    for (qint32 id = 1; id <= expected.size(); ++id)
        QCOMPARE(store.ReadPair(id), expected[id - 1]);
    QCOMPARE(Entries(dir.path()),
             (QStringList{QStringLiteral("setings.ini"), QStringLiteral("setings.ini.lock")}));
}

QTEST_GUILESS_MAIN(KillAndCopies)
#include "tst_killandcopies.moc"
