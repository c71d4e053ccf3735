// SPDX-License-Identifier: GPL-3.0-or-later
// The built program started the way a user starts it: from another working directory,
// on a real X server, beside a store that already holds pairs. Runs under xvfb-run.

#include "XSession.h"
#include "ui/TForm1.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Only a hang runs into this; sanitizer builds start slowly.
constexpr int kWaitMs = 30000;

QList<QByteArray> Lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

// Where a button of the window sits, from a copy of the window laid out in this process
// with the same style and fonts (it never reaches the screen).
QPoint ButtonCentre(const QString& button)
{
    QTemporaryDir scratch;
    frazobor::TForm1 layout(scratch.path() + u'/');
    layout.setAttribute(Qt::WA_DontShowOnScreen);
    layout.show();
    const QPushButton* target = layout.findChild<QPushButton*>(button);
    return target ? target->mapTo(&layout, target->rect().center()) : QPoint(-1, -1);
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void startedElsewhere_usesStoreBesideExecutable();
};

void EndToEndTest::startedElsewhere_usesStoreBesideExecutable()
{
    if (FRAZOBOR_PACKAGED_PROGRAM != 0)
        QSKIP("a packaged program keeps no store beside itself");
    XSession x;
    QVERIFY2(x.IsOpen(), "needs an X server (run under xvfb-run)");

    // A copy of the program with its store, and a separate working directory.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString programDir = root.filePath(QStringLiteral("program"));
    const QString workDir = root.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(programDir));
    QVERIFY(QDir().mkpath(workDir));
    const QString built = QStringLiteral(FRAZOBOR_EXECUTABLE);
    const QString executable = programDir + QStringLiteral("/frazobor");
    QVERIFY(QFile::copy(built, executable));
    QVERIFY(QFile::setPermissions(executable, QFile::permissions(built)));
    const QString store = programDir + QStringLiteral("/setings.ini");
    {
        QFile file(store);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Count]\r\ncount=5\r\nsave=3\r\n[id4]\r\nshe=Четвёртая\r\nhe=Ответ\r\n");
    }

    QProcess program;
    program.setProgram(executable);
    program.setWorkingDirectory(workDir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start();
    QVERIFY2(program.waitForStarted(kWaitMs), qPrintable(program.errorString()));
    const auto stop = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(kWaitMs);
        }
    });

    // The window maps, at its size, in the middle of the screen.
    std::optional<XSession::Window> window;
    const auto mapped = [&] {
        window = x.FindMappedWindow("Фразобор =)", static_cast<long>(program.processId()));
        return window || program.state() == QProcess::NotRunning;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(mapped(), "the window maps", kWaitMs);
    QVERIFY2(window, "the program ended before its window mapped");
    QCOMPARE(window->width, 449);
    QCOMPARE(window->height, 381);
    QVERIFY(qAbs(2 * window->x + window->width - x.ScreenWidth()) <= 2);
    QVERIFY(qAbs(2 * window->y + window->height - x.ScreenHeight()) <= 2);

    // "По очереди": start-up read save=3 from the store beside the program, so this step
    // goes to pair 4 and writes save=4 there. A store in the working directory would
    // have started the walk at 1.
    const QPoint inOrder = ButtonCentre(QStringLiteral("Button4"));
    QVERIFY(inOrder.x() >= 0);
    QVERIFY2(x.Click(window->x + inOrder.x(), window->y + inOrder.y()), "XTEST is there");
    QTRY_VERIFY2_WITH_TIMEOUT(Lines(store).contains("save=4"),
                              "the click reaches the store beside the program", kWaitMs);
    QVERIFY(Lines(store).contains("count=5"));
    QCOMPARE(QDir(workDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());

    // Closed as a window manager closes it: the program ends by itself, cleanly.
    x.RequestClose(window->id);
    QVERIFY2(program.waitForFinished(kWaitMs), "the program ends when its window closes");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(Lines(store).contains("save=4"));
    // Nothing else is left beside the program but the store's lock file: no temporary file.
    QCOMPARE(QDir(programDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("frazobor"), QStringLiteral("setings.ini"),
                          QStringLiteral("setings.ini.lock")}));
}

QTEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
