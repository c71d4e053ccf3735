// SPDX-License-Identifier: GPL-3.0-or-later
// The built program, unchanged, as a user starts it: a probe loaded into it (LD_PRELOAD,
// ProgramProbe.cpp) reports what its window and Qt show once it runs, on Qt's offscreen
// platform. What only main() sets up is seen here: Qt's own texts in Russian, a command
// line that Qt never reads, a file-size limit that fails a write instead of ending the
// program, and the program's folder as main() names it.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the probe saw, by key, and what the program wrote on its output; `problem` is
// empty when the program ran to the report and ended normally.
struct Report {
    QMap<QString, QString> values;
    QString problem;
    QString output;
};

// How the copy of the program is started.
struct Launch {
    QStringList arguments;
    // The name of the folder the copy lies in, as bytes: it need not be text.
    QByteArray folder = "program";
    // What lies beside the copy as "setings.ini", and in the user's own data folder;
    // nothing where null.
    QByteArray beside;
    QByteArray own;
    // The pair the probe adds ("she|he"); none where null.
    QString add;
    // RLIMIT_FSIZE for the program, as a shell's `ulimit -f` sets it; none where 0.
    rlim_t fileSizeLimit = 0;
};

// A copy of the built program in a fresh folder of its own, with a home and a data
// folder of its own, started with the probe inside it.
class ProgramCopy {
public:
    // Empty when set up, else why not.
    QString SetUp(const Launch& launch)
    {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        // The folder is made and filled by its bytes; a link with a name that is text
        // leads to the program in it, for QProcess to start.
        m_folder = QFile::encodeName(m_dir.path()) + '/' + launch.folder;
        if (::mkdir(m_folder.constData(), 0755) != 0 || !QDir().mkpath(Own().section(u'/', 0, -2)))
            return QStringLiteral("cannot make the folders");
        const QByteArray program = Contents(QStringLiteral(FRAZOBOR_EXECUTABLE));
        if (program.isEmpty() || !PutBytes(m_folder + "/frazobor", program, 0755) ||
            ::symlink((m_folder + "/frazobor").constData(),
                      QFile::encodeName(Started()).constData()) != 0)
            return QStringLiteral("cannot copy the program");
        if (!launch.beside.isNull() && !PutBytes(Beside(), launch.beside, 0644))
            return QStringLiteral("cannot write the store beside the program");
        if (!launch.own.isNull() && !PutBytes(QFile::encodeName(Own()), launch.own, 0644))
            return QStringLiteral("cannot write the user's own store");
        return QString();
    }
    ~ProgramCopy()
    {
        // QTemporaryDir cannot remove what it cannot name.
        for (const char* file : {"/frazobor", "/setings.ini"})
            ::unlink((m_folder + file).constData());
        ::rmdir(m_folder.constData());
    }

    Report Run(const Launch& launch) const
    {
        const QString report = m_dir.filePath(QStringLiteral("report"));
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FRAZOBOR_PROGRAM_PROBE));
        environment.insert(QStringLiteral("FRAZOBOR_PROBE_REPORT"), report);
        if (!launch.add.isNull())
            environment.insert(QStringLiteral("FRAZOBOR_PROBE_ADD"), launch.add);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        // In the sanitized build the probe comes before the sanitizer's runtime, which it
        // would otherwise refuse.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           QStringLiteral("detect_leaks=0:verify_asan_link_order=0"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(m_dir.path());
        program.setProcessChannelMode(QProcess::MergedChannels);
        const rlim_t limit = launch.fileSizeLimit;
        program.setChildProcessModifier([limit] {
            // The program meets SIGXFSZ as a shell leaves it, whatever this test does with it.
            std::signal(SIGXFSZ, SIG_DFL);
            sigset_t xfsz;
            sigemptyset(&xfsz);
            sigaddset(&xfsz, SIGXFSZ);
            sigprocmask(SIG_UNBLOCK, &xfsz, nullptr);
            if (limit != 0) {
                rlimit capped{};
                getrlimit(RLIMIT_FSIZE, &capped);
                capped.rlim_cur = limit;
                if (setrlimit(RLIMIT_FSIZE, &capped) != 0)
                    ::_exit(125);
            }
        });
        program.start(Started(), launch.arguments);
        // Only a hang runs into this; sanitized builds start slowly.
        if (!program.waitForFinished(60000)) {
            program.kill();
            program.waitForFinished();
            return {{},
                    QStringLiteral("the program did not end: ") +
                        QString::fromLocal8Bit(program.readAll()),
                    QString()};
        }
        Report result;
        result.output = QString::fromLocal8Bit(program.readAll());
        if (program.exitStatus() != QProcess::NormalExit)
            result.problem = QStringLiteral("the program was killed by signal %1: %2")
                                 .arg(program.exitCode())
                                 .arg(result.output);
        else if (program.exitCode() != 0)
            result.problem =
                QStringLiteral("exit %1: %2").arg(program.exitCode()).arg(result.output);
        QFile file(report);
        if (result.problem.isEmpty() && !file.open(QIODevice::ReadOnly))
            result.problem = QStringLiteral("no report: ") + result.output;
        if (!result.problem.isEmpty())
            return result;
        for (const QString& line :
             QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            result.values.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        return result;
    }

    // The store beside the program, by its bytes.
    QByteArray Beside() const { return m_folder + "/setings.ini"; }
    QString Own() const { return m_dir.filePath(QStringLiteral("data/frazobor/setings.ini")); }
    // The link the program is started by.
    QString Started() const { return m_dir.filePath(QStringLiteral("frazobor")); }
    // Every entry of the program's folder, by their bytes.
    QList<QByteArray> FolderEntries() const
    {
        QList<QByteArray> entries;
        if (DIR* dir = ::opendir(m_folder.constData())) {
            while (const dirent* entry = ::readdir(dir))
                entries << QByteArray(entry->d_name);
            ::closedir(dir);
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }

private:
    static QByteArray Contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static bool PutBytes(const QByteArray& path, const QByteArray& bytes, mode_t mode)
    {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        if (fd < 0)
            return false;
        const bool written =
            ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
        return ::close(fd) == 0 && written;
    }

    QTemporaryDir m_dir;
    QByteArray m_folder;
};

Report RunProgram(const Launch& launch)
{
    ProgramCopy copy;
    const QString problem = copy.SetUp(launch);
    if (!problem.isEmpty())
        return {{}, problem, QString()};
    return copy.Run(launch);
}

Report RunProgram(const QStringList& arguments)
{
    Launch launch;
    launch.arguments = arguments;
    return RunProgram(launch);
}

// A store of `pairs` numbered pairs, as the program writes it.
QByteArray StoreOf(int pairs)
{
    QByteArray store = "[Count]\r\ncount=" + QByteArray::number(pairs) + "\r\n";
    for (int id = 1; id <= pairs; ++id)
        store += "[id" + QByteArray::number(id) + "]\r\nshe=Фраза номер " + QByteArray::number(id) +
                 "\r\nhe=Ответ " + QByteArray::number(id) + "\r\n";
    return store;
}

// Whether this build is a system package's, whose store is always the user's own.
constexpr bool kPackaged = FRAZOBOR_PACKAGED_PROGRAM != 0;

} // namespace

class BuiltProgramTest : public QObject {
    Q_OBJECT

private slots:
    void textBoxContextMenu_readsInRussian();
    void qtOptionsOnTheCommandLine_changeNothing_data();
    void qtOptionsOnTheCommandLine_changeNothing();
    void fileSizeLimit_failsTheAdd_andTheWindowGoesOn();
    void folderNameNotUtf8_storeIsTheUsersOwn();
};

// Russian comes from Qt's translations (qt6-translations-l10n), which main() loads
// whatever the locale; the tests run in C.UTF-8.
void BuiltProgramTest::textBoxContextMenu_readsInRussian()
{
    const Report report = RunProgram(QStringList());
    QVERIFY2(report.problem.isEmpty(), qPrintable(report.problem));
    const QStringList entries = report.values.value(QStringLiteral("menu")).split(u'|');
    QVERIFY2(entries.contains(QStringLiteral("Выделить всё")), qPrintable(entries.join(u'|')));
    QVERIFY2(entries.contains(QStringLiteral("&Копировать")), qPrintable(entries.join(u'|')));
    for (const QString& entry : entries)
        QVERIFY2(!entry.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
                 qPrintable(entry));
}

void BuiltProgramTest::qtOptionsOnTheCommandLine_changeNothing_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("none") << QStringList();
    QTest::newRow("-reverse") << QStringList{QStringLiteral("-reverse")};
    QTest::newRow("-style windows")
        << QStringList{QStringLiteral("-style"), QStringLiteral("windows")};
    QTest::newRow("-platform minimal")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("minimal")};
}

// The program has no command line: Qt's options (right-to-left layout, another style,
// another platform) must not reach Qt either.
void BuiltProgramTest::qtOptionsOnTheCommandLine_changeNothing()
{
    QFETCH(QStringList, arguments);

    const Report report = RunProgram(arguments);
    QVERIFY2(report.problem.isEmpty(), qPrintable(report.problem));
    QCOMPARE(report.values.value(QStringLiteral("title")), QStringLiteral("Фразобор =)"));
    QCOMPARE(report.values.value(QStringLiteral("direction")), QStringLiteral("left-to-right"));
    QCOMPARE(report.values.value(QStringLiteral("window direction")),
             QStringLiteral("left-to-right"));
    // This test runs on the same Qt with no options: its style is the program's default.
    QCOMPARE(report.values.value(QStringLiteral("style")), QApplication::style()->name());
    QCOMPARE(report.values.value(QStringLiteral("platform")), QStringLiteral("offscreen"));
}

// Under `ulimit -f 20` (20 KiB) the add's write of a 37 KB store runs past the limit. The
// kernel's SIGXFSZ would end the program, and the typed texts with it; the program ignores
// it, so the write fails with EFBIG and says so in its box. The texts stay, the total
// stays, the store and its folder are as they were.
void BuiltProgramTest::fileSizeLimit_failsTheAdd_andTheWindowGoesOn()
{
    const QByteArray store = StoreOf(900);
    QVERIFY(store.size() > 37000);
    Launch launch;
    (kPackaged ? launch.own : launch.beside) = store;
    launch.add = QStringLiteral("Она пишет|Ты отвечаешь");
    launch.fileSizeLimit = rlim_t{20} * 1024; // ulimit -f 20
    ProgramCopy copy;
    const QString setUp = copy.SetUp(launch);
    QVERIFY2(setUp.isEmpty(), qPrintable(setUp));
    const QList<QByteArray> entries = copy.FolderEntries();

    const Report report = copy.Run(launch);
    QVERIFY2(report.problem.isEmpty(), qPrintable(report.problem));
    const QString named = kPackaged ? copy.Own() : QFile::decodeName(copy.Beside());
    QCOMPARE(report.values.value(QStringLiteral("boxes")),
             QStringLiteral("Unable to write to ") + named + u'.');
    QCOMPARE(report.values.value(QStringLiteral("she")), QStringLiteral("Она пишет"));
    QCOMPARE(report.values.value(QStringLiteral("he")), QStringLiteral("Ты отвечаешь"));
    QCOMPARE(report.values.value(QStringLiteral("total")), QStringLiteral("Всего: 900"));
    QFile written(named);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), store);
    // Only the lock file beside the store is new: it is made empty, which no limit refuses.
    QList<QByteArray> expected = entries;
    if (!kPackaged) {
        expected << QByteArrayLiteral("setings.ini.lock");
        std::sort(expected.begin(), expected.end());
    }
    QCOMPARE(copy.FolderEntries(), expected);
}

// A folder unpacked from a Windows-made archive may carry a cp866 name ("Программа"
// here), which is no UTF-8: Qt's own path for it is empty. The program names no store
// beside itself then, never "/setings.ini" nor one in the working folder: its store is the
// user's own (3 pairs), not the 7 beside it, and the log says why, once.
void BuiltProgramTest::folderNameNotUtf8_storeIsTheUsersOwn()
{
    Launch launch;
    launch.folder = "\x8f\xe0\xae\xa3\xe0\xa0\xac\xac\xa0";
    launch.beside = StoreOf(7);
    launch.own = StoreOf(3);
    const Report report = RunProgram(launch);
    QVERIFY2(report.problem.isEmpty(), qPrintable(report.problem));
    QCOMPARE(report.values.value(QStringLiteral("total")), QStringLiteral("Всего: 3"));
    // A packaged program never looks beside itself, and has nothing to say.
    QCOMPARE(report.output.count(QStringLiteral("the program's folder has a name that is not "
                                                "valid UTF-8")),
             kPackaged ? 0 : 1);
}

QTEST_MAIN(BuiltProgramTest)
#include "tst_builtprogram.moc"
