// SPDX-License-Identifier: GPL-3.0-or-later
// Every system call of a command that writes, made to fail for real, once, in a real
// copy of the program: strace injects the error into one call of store_worker's command,
// picked from a trace of the same command run cleanly. Taking the lock, opening,
// examining and reading the store the write is planned on, creating the new file,
// writing it, syncing it, naming it, renaming it over the store and syncing the folder:
// each failure must raise the store-write error, leave the store as it was before the
// command (or, once the new file is in place, as the command made it), leave nothing
// beside the store, and let the next command work.
#include "OrdinaryUser.h"
#include "StoreFixture.h"
#include "store/PhraseStore.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace frazobor;

namespace {

const QString kWorker = QStringLiteral(FRAZOBOR_STORE_WORKER);
const QStringList kTraced = {
    QStringLiteral("openat"),   QStringLiteral("flock"),     QStringLiteral("newfstatat"),
    QStringLiteral("read"),     QStringLiteral("write"),     QStringLiteral("fdatasync"),
    QStringLiteral("fsync"),    QStringLiteral("linkat"),    QStringLiteral("rename"),
    QStringLiteral("renameat"), QStringLiteral("renameat2"), QStringLiteral("access")};

enum class Step {
    Lock,
    OpenStore,
    StatStore,
    ReadStore,
    ReadStoreOn, // the read after one that brought bytes: a short read, then an error
    Create,
    Write,
    Sync,
    Name,
    Rename,
    SyncFolder
};
constexpr Step kSteps[] = {Step::Lock,        Step::OpenStore, Step::StatStore, Step::ReadStore,
                           Step::ReadStoreOn, Step::Create,    Step::Write,     Step::Sync,
                           Step::Name,        Step::Rename,    Step::SyncFolder};

const char* StepName(Step step)
{
    switch (step) {
    case Step::Lock:
        return "lock";
    case Step::OpenStore:
        return "open the store";
    case Step::StatStore:
        return "examine the store";
    case Step::ReadStore:
        return "read the store";
    case Step::ReadStoreOn:
        return "read on in the store";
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

// What a store's folder holds once a command has written: the store and its lock file.
const QStringList kStoreAndLock = {QStringLiteral("setings.ini"),
                                   QStringLiteral("setings.ini.lock")};

// One system call of the command, as a clean run traced it.
struct Call {
    Step step;
    QString name; // the system call
    int nth;      // the how-manieth call of that name in the process, from 1
    QString text; // the call as strace shows it, without its result
};

QByteArray InitialStore()
{
    return "[Count]\r\ncount=3\r\nsave=2\r\n[id1]\r\nshe=раз#13#10два\r\nhe=one\r\n"
           "[id2]\r\nshe=два\r\nhe=two\r\n[id3]\r\nshe=три\r\nhe=three\r\n";
}

// The store after the worker's command without a fault (done == true), or before it.
QByteArray StoreAfter(const QString& command, bool done)
{
    if (!done)
        return InitialStore();
    if (command == u"add")
        return StoreAfter(InitialStore(), Command::Add, NumberedPair(4));
    return StoreAfter(InitialStore(), command == u"next" ? Command::Next : Command::Reset);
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

// The call as far as an injected fault leaves it alike: a call that failed shows the
// address of its buffer where a clean one shows what it read into it.
QString Comparable(const QString& text)
{
    const QString name = CallName(text);
    if (name != u"read" && name != u"newfstatat")
        return text;
    const QStringList arguments = text.mid(name.size() + 1).chopped(1).split(QStringLiteral(", "));
    return name + u'(' + arguments.first() + QStringLiteral(", …, ") + arguments.last() + u')';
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
    int folder = -1, newFile = -1, store = -1;
    int storeReads = 0;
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
        } else if ((name == u"openat" && line.contains(QLatin1String("/setings.ini.lock\""))) ||
                   (name == u"flock" && line.contains(QLatin1String("LOCK_EX")))) {
            step = Step::Lock; // the lock file opened, and locked
        } else if (name == u"openat" && line.contains(QLatin1String("/setings.ini\", O_RDONLY"))) {
            store = ResultOf(line);
            storeReads = 0;
            step = Step::OpenStore;
        } else if (name == u"newfstatat" && fd == store) {
            step = Step::StatStore;
        } else if (name == u"read" && fd == store) {
            step = storeReads++ == 0 ? Step::ReadStore : Step::ReadStoreOn;
        } else if (name == u"openat" && line.contains(QLatin1String("O_TMPFILE"))) {
            newFile = ResultOf(line);
            store = -1; // its number is the new file's now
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
            calls.append({*step, name, nth, CallText(line, dir)});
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

// A folder for a run as an ordinary user, theirs: "program" for the program's folder,
// "data" for their data folder, and the worker copied where they may run it.
struct UserGround {
    UserGround()
    {
        user = frazobor::test::FindOrdinaryUser(&whyNot);
        if (!user)
            return;
        whyNot.clear();
        worker = frazobor::test::CopyForUser(*user, kWorker, &error);
        program = dir.filePath(QStringLiteral("program"));
        data = dir.filePath(QStringLiteral("data"));
        if (worker.isEmpty() || !dir.isValid())
            return;
        if (!QDir().mkpath(program) || !QDir().mkpath(data) ||
            ::chmod(QFile::encodeName(dir.path()).constData(), 0755) != 0)
            error = QStringLiteral("cannot make the folders in ") + dir.path();
        else
            frazobor::test::HandTo(*user, dir.path(), &error);
    }

    std::optional<frazobor::test::OrdinaryUser> user;
    QString whyNot; // why there is no user to run as
    QString error;  // what went wrong making the ground
    QTemporaryDir dir;
    QString worker, program, data;
};

// How store_worker's "once <program> add" went, run as the ground's user with its data
// folder at `dataHome`, under strace tracing `trace`: the command's own calls (between
// its two probes), without strace's process ids.
struct UserRun {
    int exitCode = -1;
    QString output;
    QStringList calls;
};

UserRun AddAsUser(const UserGround& ground, const QString& dataHome, const QString& trace)
{
    QTemporaryDir logDir;
    const QString log = logDir.filePath(QStringLiteral("trace"));
    const QStringList command =
        QStringList{QStringLiteral("strace"),
                    QStringLiteral("-f"),
                    QStringLiteral("-qq"),
                    QStringLiteral("-o"),
                    log,
                    QStringLiteral("-e"),
                    QStringLiteral("trace=") + trace} +
        frazobor::test::AsUser(*ground.user, QStringLiteral("env"),
                               {QStringLiteral("XDG_DATA_HOME=") + dataHome, ground.worker,
                                QStringLiteral("once"), ground.program, QStringLiteral("add")});
    QProcess traced;
    traced.setProcessChannelMode(QProcess::MergedChannels);
    traced.start(command.first(), command.mid(1));
    UserRun run;
    const bool finished = traced.waitForFinished(30000);
    run.output = QString::fromUtf8(traced.readAll());
    if (!finished) {
        traced.kill();
        run.output.prepend(QStringLiteral("(still running after 30 s) "));
        return run;
    }
    run.exitCode = traced.exitStatus() == QProcess::NormalExit ? traced.exitCode() : -1;
    static const QRegularExpression pid(QStringLiteral("^\\d+\\s+"));
    bool inCommand = false;
    for (QString line : QString::fromUtf8(Contents(log)).split(u'\n', Qt::SkipEmptyParts)) {
        line.remove(pid);
        if (line.contains(QLatin1String(kCommandEnds)))
            break;
        if (inCommand)
            run.calls << line;
        if (line.contains(QLatin1String(kCommandBegins)))
            inCommand = true;
    }
    return run;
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
    void fileSystemThatCannotSync_stillWrites_data();
    void fileSystemThatCannotSync_stillWrites();
    void firstAddOfAUser_syncsEachFolderItMakes_data();
    void firstAddOfAUser_syncsEachFolderItMakes();
    void folderItsUserMayNotList_isSyncedWithItsFileSystem();
};

void SyscallFaults::initTestCase()
{
    QVERIFY2(StraceWorks(), "strace is needed to inject the faults (Debian package strace)");
    // The clean traces must show every step, or the rows below would test nothing.
    for (const QString& command :
         {QStringLiteral("add"), QStringLiteral("next"), QStringLiteral("reset")}) {
        const QList<Call>& calls = CleanCalls(command);
        QVERIFY2(!calls.isEmpty(), qPrintable(command));
        for (const Step step : kSteps) {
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
        for (const Step step : kSteps)
            QTest::addRow("%s: %s", command, StepName(step))
                << QString::fromLatin1(command) << step;
    }
}

void SyscallFaults::everyCallOfTheWritePath_failsOnce()
{
    QFETCH(QString, command);
    QFETCH(Step, step);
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
        QCOMPARE(Comparable(CallText(hit.first(), dir.path())), Comparable(call.text));

        QVERIFY2(run.exitCode == 3,
                 qPrintable(what + QStringLiteral(": exit ") + QString::number(run.exitCode)));
        QCOMPARE(run.output.section(u'\n', 1, 1),
                 QStringLiteral("error: Unable to write to ") + store);
        // Once the new file is in place, the window shows the pair as stored (pressing
        // again would store it twice) and still reports that it may not last.
        if (command == u"add") {
            const bool stored = step == Step::SyncFolder;
            QCOMPARE(run.output.section(u'\n', 2, 3),
                     stored ? QStringLiteral("total Всего: 4\nnew she-line cleared")
                            : QStringLiteral("total Всего: 3\nnew she-line kept"));
        }
        // The log tells why, in the system's words.
        QVERIFY2(run.errors.contains(QStringLiteral("Input/output error")), qPrintable(run.errors));
        // Until the new file is in place the store is untouched; after, it is the new file.
        QVERIFY2(Contents(store) == StoreAfter(command, step == Step::SyncFolder),
                 qPrintable(what));
        // The lock file, made unless the fault struck its making, is the one thing beside
        // the store.
        QStringList entries = Entries(dir.path());
        entries.removeOne(QStringLiteral("setings.ini.lock"));
        QCOMPARE(entries, QStringList{QStringLiteral("setings.ini")});

        // The next command works.
        const Run next = RunTraced(dir.path(), command, QString());
        QVERIFY2(next.exitCode == 0,
                 qPrintable(what + QStringLiteral(": ") + next.output + next.errors));
        QVERIFY2(next.errors.isEmpty(),
                 qPrintable(next.errors)); // the log is quiet when all is well
        QCOMPARE(Entries(dir.path()), kStoreAndLock);
        if (command == u"add") {
            const qint32 count = StoreAt(store).ReadCount();
            QCOMPARE(StoreAt(store).ReadPair(count), NumberedPair(count));
        }
        ++injected;
    }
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
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("setings.ini"));
    QVERIFY(Put(store, InitialStore()));
    // Every flock of the run fails, on the folder and on the lock file, as on a share
    // that has no locks at all.
    const Run run =
        RunTraced(dir.path(), QStringLiteral("add"), QStringLiteral("flock:error=%1").arg(error));
    QVERIFY2(run.exitCode == 0, qPrintable(run.output + run.errors));
    QCOMPARE(Contents(store), StoreAfter(QStringLiteral("add"), true));
    QVERIFY2(run.errors.contains(QStringLiteral("cannot lock")), qPrintable(run.errors));
    // The lock file was tried, and is kept.
    QCOMPARE(Entries(dir.path()), kStoreAndLock);
}

void SyscallFaults::fileSystemThatCannotSync_stillWrites_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("add") << "add";
    QTest::newRow("in order") << "next";
    QTest::newRow("reset") << "reset";
}

// Some file systems cannot sync at all and say so with EINVAL: there is nothing more the
// program could do, and its write must land.
void SyscallFaults::fileSystemThatCannotSync_stillWrites()
{
    QFETCH(QString, command);
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("setings.ini"));
    QVERIFY(Put(store, InitialStore()));
    const Run run = RunTraced(dir.path(), command, QStringLiteral("fdatasync,fsync:error=EINVAL"));
    QVERIFY2(!run.trace.filter(QStringLiteral("(INJECTED)")).isEmpty(), "no sync was refused");
    QVERIFY2(run.exitCode == 0, qPrintable(run.output + run.errors));
    QCOMPARE(Contents(store), StoreAfter(command, true));
    QCOMPARE(Entries(dir.path()), kStoreAndLock);
}

void SyscallFaults::firstAddOfAUser_syncsEachFolderItMakes_data()
{
    // Where XDG_DATA_HOME points, below a folder of the user's; the folders the first add
    // makes there, down to the store's own.
    QTest::addColumn<QString>("dataHome");
    QTest::addColumn<QStringList>("made");
    QTest::newRow("the store's folder") << QString() << QStringList{QStringLiteral("/frazobor")};
    QTest::newRow("three folders down")
        << QStringLiteral("/deep/share")
        << QStringList{QStringLiteral("/deep"), QStringLiteral("/deep/share"),
                       QStringLiteral("/deep/share/frazobor")};
}

// A user's first add makes their store's folder, and any folder above it that is missing.
// A new folder is only an entry in its parent until the parent reaches the disk: each is
// synced into its parent (fsync of the parent, after the mkdir) before the command ends,
// so a power cut after the add returned cannot take the folder and the store with it.
void SyscallFaults::firstAddOfAUser_syncsEachFolderItMakes()
{
    QFETCH(QString, dataHome);
    QFETCH(QStringList, made);
    const UserGround ground;
    if (!ground.whyNot.isEmpty())
        QSKIP(qPrintable(ground.whyNot));
    QVERIFY2(ground.error.isEmpty(), qPrintable(ground.error));
    // The program's folder is not its user's to write: the store is their own.
    QCOMPARE(::chmod(QFile::encodeName(ground.program).constData(), 0555), 0);
    const UserRun run = AddAsUser(ground, ground.data + dataHome,
                                  QStringLiteral("mkdir,mkdirat,openat,fsync,access"));
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    const QString store = ground.data + made.last() + QStringLiteral("/setings.ini");
    QCOMPARE(StoreAt(store).ReadPair(1), NumberedPair(1));

    static const QRegularExpression mkdir(
        QStringLiteral(R"re(^mkdir(?:at)?\((?:AT_FDCWD, )?"([^"]+)", 0700\)\s+= 0$)re"));
    static const QRegularExpression openFolder(
        QStringLiteral(R"re(^openat\(AT_FDCWD, "([^"]+)", [^)]*O_DIRECTORY[^)]*\)\s+= (\d+)$)re"));
    static const QRegularExpression fsync(QStringLiteral(R"re(^fsync\((\d+)\)\s+= 0$)re"));
    QStringList events; // "made <path>" and "synced <path>", in order
    QStringList madeNow;
    QHash<int, QString> folders;
    for (const QString& line : run.calls) {
        if (const auto match = mkdir.match(line); match.hasMatch()) {
            events << QStringLiteral("made ") + match.captured(1);
            madeNow << match.captured(1);
        } else if (const auto opened = openFolder.match(line); opened.hasMatch()) {
            folders.insert(opened.captured(2).toInt(), opened.captured(1));
        } else if (const auto synced = fsync.match(line); synced.hasMatch()) {
            events << QStringLiteral("synced ") + folders.value(synced.captured(1).toInt());
        }
    }
    QStringList expected;
    for (const QString& folder : made)
        expected << ground.data + folder;
    QCOMPARE(madeNow, expected);
    for (const QString& folder : expected) {
        const qsizetype at = events.indexOf(QStringLiteral("made ") + folder);
        const QString parent = QFileInfo(folder).path();
        QVERIFY2(events.indexOf(QStringLiteral("synced ") + parent, at) > at,
                 qPrintable(folder + QStringLiteral(" is never synced into ") + parent +
                            QStringLiteral(": ") + events.join(QStringLiteral("; "))));
    }
}

// A folder its user may write and enter but not list (0300) takes the store's writes, and
// cannot be opened to sync it after the rename: its whole file system is synced instead.
void SyscallFaults::folderItsUserMayNotList_isSyncedWithItsFileSystem()
{
    const UserGround ground;
    if (!ground.whyNot.isEmpty())
        QSKIP(qPrintable(ground.whyNot));
    QVERIFY2(ground.error.isEmpty(), qPrintable(ground.error));
    const QString store = ground.program + QStringLiteral("/setings.ini");
    QVERIFY(Put(store, InitialStore()));
    QVERIFY(frazobor::test::HandTo(*ground.user, ground.program));
    QCOMPARE(::chmod(QFile::encodeName(ground.program).constData(), 0300), 0);
    const UserRun run =
        AddAsUser(ground, ground.data, QStringLiteral("rename,renameat,renameat2,syncfs,access"));
    QCOMPARE(::chmod(QFile::encodeName(ground.program).constData(), 0700), 0);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QCOMPARE(Contents(store), StoreAfter(QStringLiteral("add"), true));
    const qsizetype renamed = run.calls.indexOf(QRegularExpression(
        QStringLiteral(R"re(^rename.*"%1".*\s= 0$)re").arg(QRegularExpression::escape(store))));
    QVERIFY2(renamed >= 0, qPrintable(run.calls.join(u'\n')));
    const qsizetype synced = run.calls.indexOf(
        QRegularExpression(QStringLiteral(R"re(^syncfs\(\d+\)\s+= 0$)re")), renamed);
    QVERIFY2(synced > renamed, qPrintable(run.calls.join(u'\n')));
}

QTEST_GUILESS_MAIN(SyscallFaults)
#include "tst_syscallfaults.moc"
