#include "TForm1.h"
#include "Translations.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("frazobor"));
    QGuiApplication::setDesktopFileName(QStringLiteral("frazobor"));
    InstallRussianTranslations(app);

    TForm1 form; // runs FormCreate before it is first shown
    form.show();
    return QApplication::exec();
}
