// The store under a copy of the program that is killed at any instant, and under two
// copies working at once. The copies are store_worker processes (see store_worker.cpp).
#include "StoreFixture.h"
#include "store/IniFile.h"
#include "store/IniText.h"
#include "store/PhraseStore.h"
#include "store/StoreWriteError.h"
#include "trainer/Trainer.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace frazobor;

namespace {

const QString kWorker = QStringLiteral(FRAZOBOR_STORE_WORKER);

// Starts a worker and waits until it has started up.
bool StartWorker(QProcess& process, const QStringList& args)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(kWorker, args);
    return process.waitForStarted(30000) && process.waitForReadyRead(30000);
}

// Lets started workers go at the same moment.
void Go(std::initializer_list<QProcess*> workers)
{
    for (QProcess* worker : workers)
        worker->write("go\n");
    for (QProcess* worker : workers)
        worker->waitForBytesWritten(30000);
}

// Starts a worker under strace, which holds up one of its system calls as `inject` says
// (a copy stopped with Ctrl+Z, swapped out or on a slow disk), and waits until it has
// started up. Gives the worker's process id, 0 when it did not start.
qint64 StartHeldUpWorker(QProcess& process, const QString& inject, const QStringList& args)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("strace"),
                  QStringList{QStringLiteral("-qq"), QStringLiteral("-o"),
                              QStringLiteral("/dev/null"), QStringLiteral("-e"), inject, kWorker} +
                      args);
    if (!process.waitForStarted(30000))
        return 0;
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            return 0;
    }
    return QString::fromUtf8(process.readLine()).section(u' ', 1).trimmed().toLongLong();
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

bool FinishWorker(QProcess& process)
{
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

std::optional<qint32> StoredInteger(const QByteArray& bytes, QStringView key)
{
    const std::optional<QString> text = IniText(bytes).Value(u"Count", key);
    return text ? ParseProfileInteger(*text) : std::nullopt;
}

void FillNumbered(const QString& path, qint32 pairs)
{
    PhraseStore store(path);
    for (qint32 id = 1; id <= pairs; ++id)
        store.WritePair(id, NumberedPair(id));
    store.WriteCount(pairs);
}

} // namespace

class KillAndCopies : public QObject {
    Q_OBJECT
private slots:
    void killedAtRandomMoments_storeStaysWhole();
    void twoCopiesAdding_keepEveryPair();
    void twoCopiesWalking_loseNoStep();
    void oneAddingOneWalking_loseNothing();
    void copyHeldUpInItsWrite_othersWritesFail_andChangeNothing();
    void copyKilledInItsWrite_nextCommandGetsTheStore_andNothingIsLeft();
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
        PhraseStore store(path);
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
        QVERIFY(!IniText(bytes).Value(PhraseStore::PairSection(count + 1), u"she"));
        const qint32 save = StoredInteger(bytes, u"save").value_or(0);
        QVERIFY2(save >= 0 && save <= count, qPrintable(QString::number(save)));

        // A kill between linking the new file in and renaming it over the store can leave
        // it beside the store; the store itself is never the worse for it.
        QStringList strays = Entries(dir.path());
        strays.removeOne(QStringLiteral("setings.ini"));
        strayFiles += int(strays.size());
        for (const QString& stray : strays)
            QFile::remove(dir.filePath(stray));
    }
    QVERIFY2(lastCount > 0, "no worker got as far as its first write");
    qInfo("%d kills survived; the store reached %d pairs; %d stray new files", kKills, lastCount,
          strayFiles);
}

void KillAndCopies::twoCopiesAdding_keepEveryPair()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    constexpr int kEach = 500;
    QProcess a, b;
    QVERIFY(StartWorker(
        a, {QStringLiteral("add"), dir.path(), QString::number(kEach), QStringLiteral("A")}));
    QVERIFY(StartWorker(
        b, {QStringLiteral("add"), dir.path(), QString::number(kEach), QStringLiteral("B")}));
    Go({&a, &b});
    QVERIFY(FinishWorker(a));
    QVERIFY(FinishWorker(b));

    QCOMPARE(Entries(dir.path()).join(u' '), QStringLiteral("setings.ini")); // nothing left
    PhraseStore store(dir.filePath(QStringLiteral("setings.ini")));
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
    PhraseStore store(path);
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
    PhraseStore store(dir.filePath(QStringLiteral("setings.ini")));
    QCOMPARE(store.ReadCount(), kEach);
    QCOMPARE(store.ReadSavePos(-1), kEach);
    for (qint32 id = 1; id <= kEach; ++id)
        QCOMPARE(store.ReadPair(id), TaggedPair(QStringLiteral("A"), id - 1));
}

void KillAndCopies::copyHeldUpInItsWrite_othersWritesFail_andChangeNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("setings.ini"));
    FillNumbered(path, 3);
    const QByteArray before = Contents(path);

    // B stops for 20 s in the rename of its first write, holding the store.
    QProcess b;
    QVERIFY(StartHeldUpWorker(
                b, QStringLiteral("inject=rename:delay_enter=20000000:when=1"),
                {QStringLiteral("add"), dir.path(), QStringLiteral("1"), QStringLiteral("B")}) > 0);
    Go({&b});
    QVERIFY(WaitUntilHeld(dir.path()));

    // A starts up and adds meanwhile: it reads after the wait, but may not write.
    MemoryView view;
    Trainer a(view);
    a.StartUp(dir.path() + u'/');
    QCOMPARE(view.totalCaption, TotalCaption(3));
    const PhrasePair mine = TaggedPair(QStringLiteral("A"), 0);
    view[TextBox::NewSheLine] = mine.she;
    view[TextBox::NewAnswer] = mine.he;
    QVERIFY_THROWS_EXCEPTION(StoreWriteError, a.AddPair());
    QCOMPARE(Contents(path), before);
    QCOMPARE(view[TextBox::NewSheLine], mine.she); // kept for another press
    QCOMPARE(view.totalCaption, TotalCaption(3));

    // B goes on and adds its pair; A's next press adds A's after it. Nothing is lost.
    QVERIFY(FinishWorker(b));
    a.AddPair();
    PhraseStore store(path);
    QCOMPARE(store.ReadCount(), 5);
    QCOMPARE(store.ReadPair(4), TaggedPair(QStringLiteral("B"), 0));
    QCOMPARE(store.ReadPair(5), mine);
    for (qint32 id = 1; id <= 3; ++id)
        QCOMPARE(store.ReadPair(id), NumberedPair(id));
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("setings.ini")});
}

void KillAndCopies::copyKilledInItsWrite_nextCommandGetsTheStore_andNothingIsLeft()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("setings.ini"));
    FillNumbered(path, 3);
    const QByteArray before = Contents(path);

    // B stops (SIGSTOP) as its first write syncs its new file, holding the store, and is
    // killed there.
    QProcess b;
    const qint64 pid = StartHeldUpWorker(
        b, QStringLiteral("inject=fdatasync:signal=SIGSTOP:when=1"),
        {QStringLiteral("add"), dir.path(), QStringLiteral("1"), QStringLiteral("B")});
    QVERIFY(pid > 0);
    Go({&b});
    QVERIFY(WaitUntilHeld(dir.path()));
    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    QVERIFY(b.waitForFinished(30000));

    // The kernel let the lock go with B; B's unnamed new file went with it too.
    QCOMPARE(TryLockDirectory(dir.path()), 0);
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("setings.ini")});
    QCOMPARE(Contents(path), before);

    MemoryView view;
    Trainer a(view);
    a.StartUp(dir.path() + u'/');
    const PhrasePair mine = TaggedPair(QStringLiteral("A"), 0);
    view[TextBox::NewSheLine] = mine.she;
    view[TextBox::NewAnswer] = mine.he;
    a.AddPair(); // would throw had it found the store still held
    QCOMPARE(PhraseStore(path).ReadPair(4), mine);
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("setings.ini")});
}

QTEST_GUILESS_MAIN(KillAndCopies)
#include "tst_killandcopies.moc"
