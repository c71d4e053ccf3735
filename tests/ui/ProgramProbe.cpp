// SPDX-License-Identifier: GPL-3.0-or-later
// Loaded into the built program (LD_PRELOAD) by tst_builtprogram, to see the program from
// inside as it runs unchanged: once its event loop has started, the probe writes what
// the window and Qt show to the file named by FRAZOBOR_PROBE_REPORT, one "key=value" a
// line, and ends the program.
//
// With FRAZOBOR_PROBE_ADD set to "<she-line>|<answer>", it first types the two texts into
// the "Добавить" tab's boxes and clicks "Добавить", as a user does; each error box that
// comes up is read ("boxes", joined by "|") and closed with its OK button. The report then
// also gives what the entry boxes hold ("she", "he").

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

QWidget* MainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == u"Form1" && widget->isVisible())
            return widget;
    return nullptr;
}

QString Direction(Qt::LayoutDirection direction)
{
    return direction == Qt::RightToLeft ? QStringLiteral("right-to-left")
                                        : QStringLiteral("left-to-right");
}

// Types the pair into the entry boxes and clicks "Добавить"; returns the texts of the error
// boxes that came up, each closed with OK.
QStringList Add(QWidget* window, const QString& pair)
{
    auto* she = window->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    auto* he = window->findChild<QPlainTextEdit*>(QStringLiteral("Memo2"));
    auto* add = window->findChild<QPushButton*>(QStringLiteral("Button1"));
    if (!she || !he || !add)
        return {QStringLiteral("(no entry boxes or button)")};
    she->setPlainText(pair.section(u'|', 0, 0));
    he->setPlainText(pair.section(u'|', 1));
    QStringList boxes;
    // A box is modal: it runs an event loop of its own, which runs this timer.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&boxes] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        boxes << box->text();
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    });
    poll.start(10);
    add->click();
    return boxes;
}

void Report()
{
    QWidget* window = MainWindow();
    if (!window) { // not shown yet: look again once it is
        QTimer::singleShot(10, qApp, &Report);
        return;
    }
    QStringList lines;
    if (qEnvironmentVariableIsSet("FRAZOBOR_PROBE_ADD")) {
        lines << QStringLiteral("boxes=") +
                     Add(window, qEnvironmentVariable("FRAZOBOR_PROBE_ADD")).join(u'|');
        for (const auto& [key, name] : {std::pair{"she", "Memo1"}, std::pair{"he", "Memo2"}})
            if (auto* memo = window->findChild<QPlainTextEdit*>(QLatin1String(name)))
                lines << QLatin1String(key) + u'=' + memo->toPlainText();
    }
    if (auto* total = window->findChild<QLabel*>(QStringLiteral("Label5")))
        lines << QStringLiteral("total=") + total->text();
    lines << QStringLiteral("title=") + window->windowTitle()
          << QStringLiteral("direction=") + Direction(QGuiApplication::layoutDirection())
          << QStringLiteral("window direction=") + Direction(window->layoutDirection())
          << QStringLiteral("style=") + QApplication::style()->name()
          << QStringLiteral("platform=") + QGuiApplication::platformName();
    // The entries of a text box's own context menu, without their shortcuts.
    if (auto* memo = window->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))) {
        const std::unique_ptr<QMenu> menu(memo->createStandardContextMenu());
        QStringList entries;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                entries << action->text().section(u'\t', 0, 0);
        lines << QStringLiteral("menu=") + entries.join(u'|');
    }
    QFile out(qEnvironmentVariable("FRAZOBOR_PROBE_REPORT"));
    if (out.open(QIODevice::WriteOnly))
        out.write((lines.join(u'\n') + u'\n').toUtf8());
    QCoreApplication::exit(out.error() == QFileDevice::NoError ? 0 : 3);
}

// Runs while QApplication is being built, before main() goes on: the report waits for the
// event loop, by which time main() has set the program up and shown its window.
void Start()
{
    QTimer::singleShot(0, qApp, &Report);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
