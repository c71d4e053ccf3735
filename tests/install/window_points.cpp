// SPDX-License-Identifier: GPL-3.0-or-later
// Prints where drive-window.sh clicks, in the window's own pixels, from a copy of the
// window laid out in this process with the same style and fonts (it never reaches the
// screen). The tab bar's height comes from the style and the font, so only a laid-out
// window knows where a tab page, and so each control on it, begins.
//
//   window_points        one "name x y" line each, after a "size width height" line
//
// Run with QT_QPA_PLATFORM=offscreen; the controls are found by their object names.

#include "ui/TForm1.h"

#include <QApplication>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir scratch; // an empty program folder: the copy reads no one's store
    if (!scratch.isValid()) {
        std::fputs("window_points: no scratch folder\n", stderr);
        return 1;
    }
    frazobor::TForm1 layout(scratch.path() + u'/');
    layout.setAttribute(Qt::WA_DontShowOnScreen);
    layout.show();

    QTextStream out(stdout);
    out << "size " << layout.width() << ' ' << layout.height() << '\n';
    const auto print = [&](const char* name, const QWidget* widget, QPoint centre) {
        const QPoint at = widget->mapTo(&layout, centre);
        out << name << ' ' << at.x() << ' ' << at.y() << '\n';
    };
    auto* tabs = layout.findChild<QTabBar*>();
    if (!tabs || tabs->count() < 2) {
        std::fputs("window_points: the window has no tab bar with an add tab\n", stderr);
        return 1;
    }
    // The controls drive-window.sh uses, by the names the window gives them, each found
    // with its tab shown: only the shown page is laid out.
    const struct {
        const char* point;
        int tab;
        const char* objectName;
    } controls[] = {
        {"in-order", 0, "Button4"}, {"she", 1, "Memo1"}, {"he", 1, "Memo2"}, {"add", 1, "Button1"}};
    print("add-tab", tabs, tabs->tabRect(1).center());
    for (const auto& control : controls) {
        tabs->setCurrentIndex(control.tab);
        const auto* widget = layout.findChild<QWidget*>(QLatin1String(control.objectName));
        if (!widget) {
            std::fprintf(stderr, "window_points: no control %s\n", control.objectName);
            return 1;
        }
        print(control.point, widget, widget->rect().center());
    }
    return 0;
}
