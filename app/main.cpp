// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/StartUp.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QIcon>

#include <csignal>

namespace {

// A build for a system package (FRAZOBOR_PACKAGED, app/CMakeLists.txt) keeps every user's
// store in their own data folder, even where its user could write beside the program.
constexpr bool kPackaged = FRAZOBOR_PACKAGED != 0;

} // namespace

int main(int argc, char* argv[])
{
    // Under a file-size limit (ulimit -f, a unit's LimitFSIZE) a write past it raises
    // SIGXFSZ, which would end the program with the texts typed into it. Ignored, the
    // write fails with EFBIG instead, and the store reports it as any failed write. Set
    // first, before anything can write.
    std::signal(SIGXFSZ, SIG_IGN);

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

    frazobor::TForm1 form(frazobor::AppDir(), kPackaged); // runs FormCreate before it is shown
    form.show();
    return QApplication::exec();
}
