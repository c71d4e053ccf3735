// SPDX-License-Identifier: GPL-3.0-or-later
// The built program, unchanged, as a user starts it: a probe loaded into it (LD_PRELOAD,
// ProgramProbe.cpp) reports what its window and Qt show once it runs, on Qt's offscreen
// platform. What only main() sets up is seen here: Qt's own texts in Russian, and a
// command line that Qt never reads.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What the probe saw, by key; empty when the program did not run to the report.
struct Report {
    QMap<QString, QString> values;
    QString problem;
};

Report RunProgram(const QStringList& arguments)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return {{}, QStringLiteral("no temporary folder")};
    // A copy of its own, so that the store beside it is a fresh one.
    const QString executable = dir.filePath(QStringLiteral("frazobor"));
    const QString built = QStringLiteral(FRAZOBOR_EXECUTABLE);
    if (!QFile::copy(built, executable) ||
        !QFile::setPermissions(executable, QFile::permissions(built)))
        return {{}, QStringLiteral("cannot copy ") + built};
    const QString report = dir.filePath(QStringLiteral("report"));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FRAZOBOR_PROGRAM_PROBE));
    environment.insert(QStringLiteral("FRAZOBOR_PROBE_REPORT"), report);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // In the sanitized build the probe comes before the sanitizer's runtime, which it
    // would otherwise refuse.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       QStringLiteral("detect_leaks=0:verify_asan_link_order=0"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(dir.path());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(executable, arguments);
    // Only a hang runs into this; sanitized builds start slowly.
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        return {{},
                QStringLiteral("the program did not end: ") +
                    QString::fromLocal8Bit(program.readAll())};
    }
    const QString output = QString::fromLocal8Bit(program.readAll());
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
        return {{}, QStringLiteral("exit %1: %2").arg(program.exitCode()).arg(output)};

    QFile file(report);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("no report: ") + output};
    Report result;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        result.values.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    return result;
}

} // namespace

class BuiltProgramTest : public QObject {
    Q_OBJECT

private slots:
    void textBoxContextMenu_readsInRussian();
    void qtOptionsOnTheCommandLine_changeNothing_data();
    void qtOptionsOnTheCommandLine_changeNothing();
};

// Russian comes from Qt's translations (qt6-translations-l10n), which main() loads
// whatever the locale; the tests run in C.UTF-8.
void BuiltProgramTest::textBoxContextMenu_readsInRussian()
{
    const Report report = RunProgram({});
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

QTEST_MAIN(BuiltProgramTest)
#include "tst_builtprogram.moc"
