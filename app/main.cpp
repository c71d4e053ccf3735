#include "ui/TForm1.h"
#include "ui/Translations.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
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
