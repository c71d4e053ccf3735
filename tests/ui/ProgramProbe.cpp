// SPDX-License-Identifier: GPL-3.0-or-later
// Loaded into the built program (LD_PRELOAD) by tst_builtprogram, to see the program from
// inside as it runs unchanged: once its event loop has started, the probe writes what
// the window and Qt show to the file named by FRAZOBOR_PROBE_REPORT, one "key=value" a
// line, and ends the program.

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStringList>
#include <QStyle>
#include <QTimer>

#include <memory>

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

void Report()
{
    QWidget* window = MainWindow();
    if (!window) { // not shown yet: look again once it is
        QTimer::singleShot(10, qApp, &Report);
        return;
    }
    QStringList lines;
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
