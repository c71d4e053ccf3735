// The store under a copy of the program that is killed at any instant, and under two
// copies working at once. The copies are store_worker processes (see store_worker.cpp).
#include "IniFile.h"
#include "IniText.h"
#include "PhraseStore.h"
#include "StoreFixture.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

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

bool FinishWorker(QProcess& process)
{
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

std::optional<qint32> StoredInteger(const QByteArray& bytes, QStringView key)
{
    const std::optional<QString> text = IniText(bytes).value(u"Count", key);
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
    int emptyLocks = 0;
    qint32 lastCount = 0;
    QList<PhrasePair> stored; // stored[id - 1] as first seen; it must never change
    for (int kill = 0; kill < kKills; ++kill) {
        QProcess worker;
        QVERIFY(StartWorker(worker, {QStringLiteral("loop"), dir.path()}));
        QTest::qSleep(static_cast<int>(random.bounded(25)));
        worker.kill(); // SIGKILL
        QVERIFY(worker.waitForFinished(30000));
        QCOMPARE(worker.exitStatus(), QProcess::CrashExit); // it was still running
        // A copy killed between creating its lock file and writing its process id into it
        // leaves an empty lock that Qt cannot tell from a live one: the next copies each
        // wait it out (5 s) and go on without the lock until it is 30 s old. That costs
        // time, not data; clear it so that the test stays short.
        const QString lock = path + QStringLiteral(".lock");
        if (QFileInfo(lock).exists() && QFileInfo(lock).size() == 0) {
            ++emptyLocks;
            QFile::remove(lock);
        }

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
        QVERIFY(!IniText(bytes).value(PhraseStore::PairSection(count + 1), u"she"));
        const qint32 save = StoredInteger(bytes, u"save").value_or(0);
        QVERIFY2(save >= 0 && save <= count, qPrintable(QString::number(save)));

        // A kill between linking the new file in and renaming it over the store can leave
        // it beside the store; the store itself is never the worse for it.
        QStringList strays = Entries(dir.path());
        strays.removeOne(QStringLiteral("setings.ini"));
        strays.removeOne(QStringLiteral("setings.ini.lock")); // a killed copy's stale lock
        strayFiles += int(strays.size());
        for (const QString& stray : strays)
            QFile::remove(dir.filePath(stray));
    }
    QVERIFY2(lastCount > 0, "no worker got as far as its first write");
    qInfo("%d kills survived; the store reached %d pairs; %d stray new files, %d empty locks",
          kKills, lastCount, strayFiles, emptyLocks);
}

void KillAndCopies::twoCopiesAdding_keepEveryPair()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    constexpr int kEach = 500;
    QProcess a, b;
    QVERIFY(StartWorker(a, {QStringLiteral("add"), dir.path(), QString::number(kEach), "A"}));
    QVERIFY(StartWorker(b, {QStringLiteral("add"), dir.path(), QString::number(kEach), "B"}));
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
    QVERIFY(StartWorker(adder, {QStringLiteral("add"), dir.path(), QString::number(kEach), "A"}));
    QVERIFY(StartWorker(walker, {QStringLiteral("walk"), dir.path(), QString::number(kEach), "A"}));
    Go({&adder, &walker});
    QVERIFY(FinishWorker(adder));
    QVERIFY(FinishWorker(walker));
    PhraseStore store(dir.filePath(QStringLiteral("setings.ini")));
    QCOMPARE(store.ReadCount(), kEach);
    QCOMPARE(store.ReadSavePos(-1), kEach);
    for (qint32 id = 1; id <= kEach; ++id)
        QCOMPARE(store.ReadPair(id), TaggedPair(QStringLiteral("A"), id - 1));
}

QTEST_GUILESS_MAIN(KillAndCopies)
#include "tst_killandcopies.moc"
