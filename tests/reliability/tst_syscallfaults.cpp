// Every system call of a write, made to fail for real, once, in a real copy of the
// program: strace injects the error into one call of store_worker's command, picked
// from a trace of the same command run cleanly. Taking the lock, creating the new file,
// writing it, syncing it, naming it, renaming it over the store and syncing the folder:
// each failure must raise the store-write error, leave the store as it was before that
// write (or, once the new file is in place, as the write made it), leave nothing beside
// the store, and let the next command work.
#include "StoreFixture.h"
#include "store/IniFile.h"
#include "store/LineBreaks.h"
#include "store/PhraseStore.h"

#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace frazobor;

namespace {

const QString kWorker = QStringLiteral(FRAZOBOR_STORE_WORKER);
const QStringList kTraced = {QStringLiteral("openat"),    QStringLiteral("flock"),
                             QStringLiteral("write"),     QStringLiteral("fdatasync"),
                             QStringLiteral("fsync"),     QStringLiteral("linkat"),
                             QStringLiteral("rename"),    QStringLiteral("renameat"),
                             QStringLiteral("renameat2"), QStringLiteral("access")};

enum class Step { Lock, Create, Write, Sync, Name, Rename, SyncFolder };

const char* StepName(Step step)
{
    switch (step) {
    case Step::Lock:
        return "lock";
    case Step::Create:
        return "create";
    case Step::Write:
        return "write";
    case Step::Sync:
        return "sync";
    case Step::Name:
        return "name";
    case Step::Rename:
        return "rename";
    case Step::SyncFolder:
        return "sync folder";
    }
    return "?";
}

// One system call of the command, as a clean run traced it.
struct Call {
    Step step;
    int storeWrite; // which of the command's store writes it serves, from 0
    QString name;   // the system call
    int nth;        // the how-manieth call of that name in the process, from 1
    QString text;   // the call as strace shows it, without its result
};

QByteArray InitialStore()
{
    return "[Count]\r\ncount=3\r\nsave=2\r\n[id1]\r\nshe=раз#13#10два\r\nhe=one\r\n"
           "[id2]\r\nshe=два\r\nhe=two\r\n[id3]\r\nshe=три\r\nhe=three\r\n";
}

// The store after the first `writes` writes of the command, made on a twin without a
// fault.
QByteArray StoreAfter(const QString& command, int writes, const QString& scratch)
{
    const QString path = scratch + QStringLiteral("/twin.ini");
    Put(path, InitialStore());
    IniFile ini(path);
    if (command == QLatin1String("add")) {
        const PhrasePair pair = NumberedPair(4);
        if (writes > 0)
            ini.WriteInteger(u"Count", u"count", 4);
        if (writes > 1)
            ini.WriteString(u"id4", u"she", EncodeLineBreaks(pair.she));
        if (writes > 2)
            ini.WriteString(u"id4", u"he", EncodeLineBreaks(pair.he));
    } else if (writes > 0) {
        ini.WriteInteger(u"Count", u"save", command == QLatin1String("next") ? 3 : 0);
    }
    return Contents(path);
}

int StoreWrites(const QString& command)
{
    return command == QLatin1String("add") ? 3 : 1;
}

// The folders and temporary names differ from run to run; the call is the same call.
QString Normalised(QString text, const QString& dir)
{
    static const QRegularExpression temporary(QStringLiteral(R"(setings\.ini\.\w+)"));
    return text.replace(dir, QStringLiteral("DIR"))
        .replace(temporary, QStringLiteral("setings.ini.TEMP"));
}

struct Run {
    int exitCode = -1;
    QString output;
    QString errors;
    QStringList trace;
};

// store_worker's "once" under strace; `inject` is strace's -e inject= argument or empty.
Run RunTraced(const QString& dir, const QString& command, const QString& inject)
{
    QTemporaryDir logDir;
    const QString log = logDir.filePath(QStringLiteral("trace"));
    QStringList args = {QStringLiteral("-qq"), QStringLiteral("-o"), log, QStringLiteral("-e"),
                        QStringLiteral("trace=") + kTraced.join(u',')};
    if (!inject.isEmpty())
        args << QStringLiteral("-e") << QStringLiteral("inject=") + inject;
    args << kWorker << QStringLiteral("once") << dir << command;
    QProcess strace;
    strace.start(QStringLiteral("strace"), args);
    Run run;
    if (!strace.waitForFinished(120000))
        return run;
    run.exitCode = strace.exitStatus() == QProcess::NormalExit ? strace.exitCode() : -1;
    run.output = QString::fromUtf8(strace.readAllStandardOutput());
    run.errors = QString::fromUtf8(strace.readAllStandardError());
    run.trace = QString::fromUtf8(Contents(log)).split(u'\n', Qt::SkipEmptyParts);
    return run;
}

QString CallName(const QString& line)
{
    return line.left(line.indexOf(u'('));
}

// The call without its result.
QString CallText(const QString& line, const QString& dir)
{
    static const QRegularExpression result(QStringLiteral(R"(\s+= [^=]*$)"));
    return Normalised(QString(line).remove(result), dir);
}

int ResultOf(const QString& line)
{
    return line.section(QStringLiteral(" = "), -1).section(u' ', 0, 0).toInt();
}

int FirstArgument(const QString& line)
{
    return line.section(u'(', 1).section(u',', 0, 0).section(u')', 0, 0).toInt();
}

// The write path's calls of the command, each with its place in the process's calls.
QList<Call> WritePathCalls(const QStringList& trace, const QString& dir)
{
    QList<Call> calls;
    QHash<QString, int> seen;
    bool inCommand = false;
    int storeWrite = -1;
    int folder = -1, newFile = -1;
    for (const QString& line : trace) {
        const QString name = CallName(line);
        if (!kTraced.contains(name))
            continue;
        const int nth = ++seen[name];
        if (line.contains(QLatin1String(kCommandBegins))) {
            inCommand = true;
            continue;
        }
        if (line.contains(QLatin1String(kCommandEnds)))
            break;
        if (!inCommand)
            continue;
        std::optional<Step> step;
        const int fd = FirstArgument(line);
        if (name == u"openat" && line.contains(QLatin1String("O_DIRECTORY"))) {
            folder = ResultOf(line);
            step = Step::Lock;
        } else if (name == u"flock" && line.contains(QLatin1String("LOCK_EX"))) {
            step = Step::Lock;
        } else if (name == u"openat" && line.contains(QLatin1String("O_TMPFILE"))) {
            newFile = ResultOf(line);
            ++storeWrite;
            step = Step::Create;
        } else if (name == u"write" && fd == newFile) {
            step = Step::Write;
        } else if ((name == u"fdatasync" || name == u"fsync") && fd == newFile) {
            step = Step::Sync;
            newFile = -1;
        } else if (name == u"linkat") {
            step = Step::Name;
        } else if (name.startsWith(QLatin1String("rename"))) {
            step = Step::Rename;
        } else if (name == u"fsync" && fd == folder) {
            step = Step::SyncFolder;
        }
        if (step)
            calls.append({*step, std::max(storeWrite, 0), name, nth, CallText(line, dir)});
    }
    return calls;
}

// The traced calls of a clean run of each command, made once.
const QList<Call>& CleanCalls(const QString& command)
{
    static QHash<QString, QList<Call>> cache;
    if (!cache.contains(command)) {
        QTemporaryDir dir;
        Put(dir.filePath(QStringLiteral("setings.ini")), InitialStore());
        const Run clean = RunTraced(dir.path(), command, QString());
        cache.insert(command,
                     clean.exitCode == 0 ? WritePathCalls(clean.trace, dir.path()) : QList<Call>());
    }
    return cache[command];
}

bool StraceWorks()
{
    return !QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty();
}

} // namespace

class SyscallFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyCallOfTheWritePath_failsOnce_data();
    void everyCallOfTheWritePath_failsOnce();
    void fileSystemWithoutLocks_goesOnWithoutTheLock_data();
    void fileSystemWithoutLocks_goesOnWithoutTheLock();
};

void SyscallFaults::initTestCase()
{
    QVERIFY2(StraceWorks(), "strace is needed to inject the faults (Debian package strace)");
    // The clean traces must show every step, or the rows below would test nothing.
    for (const QString& command :
         {QStringLiteral("add"), QStringLiteral("next"), QStringLiteral("reset")}) {
        const QList<Call>& calls = CleanCalls(command);
        QVERIFY2(!calls.isEmpty(), qPrintable(command));
        for (const Step step : {Step::Lock, Step::Create, Step::Write, Step::Sync, Step::Name,
                                Step::Rename, Step::SyncFolder}) {
            const bool found = std::any_of(calls.begin(), calls.end(),
                                           [step](const Call& call) { return call.step == step; });
            QVERIFY2(found,
                     qPrintable(command + QStringLiteral(": no ") + QLatin1String(StepName(step))));
        }
    }
}

void SyscallFaults::everyCallOfTheWritePath_failsOnce_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<Step>("step");
    for (const char* command : {"add", "next", "reset"}) {
        for (const Step step : {Step::Lock, Step::Create, Step::Write, Step::Sync, Step::Name,
                                Step::Rename, Step::SyncFolder})
            QTest::addRow("%s: %s", command, StepName(step))
                << QString::fromLatin1(command) << step;
    }
}

void SyscallFaults::everyCallOfTheWritePath_failsOnce()
{
    QFETCH(QString, command);
    QFETCH(Step, step);
    QTemporaryDir scratch;
    int injected = 0;
    for (const Call& call : CleanCalls(command)) {
        if (call.step != step)
            continue;
        const QString what =
            QStringLiteral("%1 #%2 (%3)").arg(call.name).arg(call.nth).arg(call.text);
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("setings.ini"));
        QVERIFY(Put(store, InitialStore()));

        // Qt names the new file with a random name and draws another when that fails, so
        // a naming fault must persist to fail the write; every other fault strikes once.
        const QString when = step == Step::Name ? QStringLiteral("%1+") : QStringLiteral("%1");
        const Run run =
            RunTraced(dir.path(), command,
                      QStringLiteral("%1:error=EIO:when=").arg(call.name) + when.arg(call.nth));
        // The fault struck the call it was meant for.
        const QStringList hit = run.trace.filter(QStringLiteral("(INJECTED)"));
        QVERIFY(step == Step::Name ? !hit.isEmpty() : hit.size() == 1);
        QCOMPARE(CallText(hit.first(), dir.path()), call.text);

        QVERIFY2(run.exitCode == 3,
                 qPrintable(what + QStringLiteral(": exit ") + QString::number(run.exitCode)));
        QCOMPARE(run.output.section(u'\n', 1).trimmed(),
                 QStringLiteral("error: Unable to write to ") + store);
        // The log tells why, in the system's words.
        QVERIFY2(run.errors.contains(QStringLiteral("Input/output error")), qPrintable(run.errors));
        // Until the new file is in place the store is untouched; after, it is the new file.
        const int writesInPlace = call.storeWrite + (step == Step::SyncFolder ? 1 : 0);
        QVERIFY2(Contents(store) == StoreAfter(command, writesInPlace, scratch.path()),
                 qPrintable(what));
        QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("setings.ini")});

        // The next command works.
        const Run next = RunTraced(dir.path(), command, QString());
        QVERIFY2(next.exitCode == 0,
                 qPrintable(what + QStringLiteral(": ") + next.output + next.errors));
        QVERIFY2(next.errors.isEmpty(),
                 qPrintable(next.errors)); // the log is quiet when all is well
        QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("setings.ini")});
        if (command == u"add") {
            const qint32 count = PhraseStore(store).ReadCount();
            QCOMPARE(PhraseStore(store).ReadPair(count), NumberedPair(count));
        }
        ++injected;
    }
    QVERIFY2(injected >= StoreWrites(command) || step == Step::Lock,
             qPrintable(QStringLiteral("only %1 calls").arg(injected)));
    QVERIFY(injected > 0);
}

void SyscallFaults::fileSystemWithoutLocks_goesOnWithoutTheLock_data()
{
    QTest::addColumn<QString>("error");
    QTest::newRow("ENOLCK") << "ENOLCK";
    QTest::newRow("EOPNOTSUPP") << "EOPNOTSUPP";
    QTest::newRow("EBADF") << "EBADF";
}

void SyscallFaults::fileSystemWithoutLocks_goesOnWithoutTheLock()
{
    QFETCH(QString, error);
    QTemporaryDir scratch, dir;
    const QString store = dir.filePath(QStringLiteral("setings.ini"));
    QVERIFY(Put(store, InitialStore()));
    // Every flock of the run fails as on a share that has no locks.
    const Run run =
        RunTraced(dir.path(), QStringLiteral("add"), QStringLiteral("flock:error=%1").arg(error));
    QVERIFY2(run.exitCode == 0, qPrintable(run.output + run.errors));
    QCOMPARE(Contents(store), StoreAfter(QStringLiteral("add"), 3, scratch.path()));
    QVERIFY2(run.errors.contains(QStringLiteral("cannot lock")), qPrintable(run.errors));
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("setings.ini")});
}

QTEST_GUILESS_MAIN(SyscallFaults)
#include "tst_syscallfaults.moc"
