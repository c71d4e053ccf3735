// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start-up and "add" without its window, for the tests that put the
// program where its user cannot write: it finds its store from where it lies, as the
// program does, and as a portable copy (a build for a system package decides in its
// executable alone, which this is not).
//   store_location_worker               starts up
//   store_location_worker add SHE HE    starts up, then adds the pair
// It prints "store <IniPath>" and "total <caption>" after each, and "error <message>"
// and exits 3 when the add fails.
#include "MemoryView.h"
#include "store/StoreLocation.h"
#include "trainer/StartUp.h"
#include "trainer/Trainer.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

using namespace frazobor;

namespace {

void Print(const char* what, const QString& text)
{
    std::printf("%s %s\n", what, text.toUtf8().constData());
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    MemoryView view;
    Trainer trainer(view);
    trainer.StartUp(AppDir(), false);
    Print("store", trainer.Location().path);
    Print("total", view.totalCaption);
    if (args.size() == 4 && args[1] == u"add") {
        view[TextBox::NewSheLine] = args[2];
        view[TextBox::NewAnswer] = args[3];
        try {
            trainer.AddPair();
        } catch (const std::exception& error) {
            Print("error", QString::fromUtf8(error.what()));
            return 3;
        }
        Print("total", view.totalCaption);
    }
    return 0;
}
