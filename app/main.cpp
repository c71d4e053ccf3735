// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TForm1.h"
#include "ui/Translations.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    // The program has no command line. Qt reads options of its own from the arguments it
    // is given (-reverse turns the window right-to-left, -style, -platform, ...), so it
    // gets the program's name alone.
    int qtArgc = argc > 0 ? 1 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("frazobor"));
    // FRAZOBOR_APP_ID (app/CMakeLists.txt) names the launcher and the icon: desktops
    // match the window to its menu entry by it, and the icon is built in under it.
    QGuiApplication::setDesktopFileName(QStringLiteral(FRAZOBOR_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/" FRAZOBOR_APP_ID ".svg")));
    frazobor::InstallRussianTranslations(app);

    frazobor::TForm1 form; // runs FormCreate before it is first shown
    form.show();
    return QApplication::exec();
}
