// A copy of the program without its window, for the tests that kill it or run two at
// once. It runs the trainer's commands on the store in <dir>:
//   store_worker loop <dir>           adds numbered pairs and steps the walk, forever
//   store_worker add <dir> <n> <tag>  adds n pairs tagged <tag>
//   store_worker walk <dir> <n> [tag] steps the walk n times, checking what it shows
//   store_worker once <dir> <command> runs one command (add, next or reset) at once
// It prints "ready <pid>" once started up; "add" and "walk" then wait for a line on their
// input, so that two copies can be let go at once. It exits 1 when the walk shows a pair
// that is neither the one stored for its position (numbered, or tagged when a tag is
// given) nor empty, and 3 when a command fails, printing the error on its output.
//
// "once" brackets its command between two probes of paths that never exist,
// kCommandBegins and kCommandEnds, so that a system call trace shows which calls the
// command made.
#include "StoreFixture.h"
#include "store/PhraseStore.h"
#include "trainer/Trainer.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <unistd.h>

using namespace frazobor;

namespace {

int Run(int argc, char* argv[]);

} // namespace

int main(int argc, char* argv[])
{
    // A command that fails ends the copy with its own code, never mistaken for a kill.
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::printf("error: %s\n", error.what());
        return 3;
    }
}

namespace {

int Run(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3)
        return 2;
    const QString& mode = args[1];
    const QString dir = args[2] + u'/';
    const int n = args.size() > 3 ? args[3].toInt() : 0;

    MemoryView view;
    Trainer trainer(view);
    trainer.StartUp(dir);
    std::printf("ready %d\n", int(::getpid()));
    std::fflush(stdout);
    if (mode == QLatin1String("once")) {
        const QString& command = args.value(3);
        const PhrasePair pair = NumberedPair(PhraseStore(trainer.IniPath()).ReadCount() + 1);
        view[TextBox::NewSheLine] = pair.she;
        view[TextBox::NewAnswer] = pair.he;
        (void)::access(kCommandBegins, F_OK);
        if (command == QLatin1String("add"))
            trainer.AddPair();
        else if (command == QLatin1String("next"))
            trainer.ShowNextInOrder();
        else if (command == QLatin1String("reset"))
            trainer.ResetWalk();
        else
            return 2;
        (void)::access(kCommandEnds, F_OK);
        return 0;
    }
    if (mode != QLatin1String("loop"))
        (void)std::getchar();
    const QString tag = args.value(4);

    const auto stepChecked = [&] {
        trainer.ShowNextInOrder();
        const PhrasePair shown{view[TextBox::ShownSheLine], view[TextBox::ShownAnswer]};
        const qint32 pos = trainer.SavePos();
        const PhrasePair stored = tag.isEmpty() ? NumberedPair(pos) : TaggedPair(tag, pos - 1);
        return shown == stored || shown == PhrasePair{};
    };

    if (mode == QLatin1String("loop")) {
        for (;;) {
            const PhrasePair pair = NumberedPair(PhraseStore(trainer.IniPath()).ReadCount() + 1);
            view[TextBox::NewSheLine] = pair.she;
            view[TextBox::NewAnswer] = pair.he;
            trainer.AddPair();
            trainer.ShowNextInOrder(); // the store is checked by whoever kills this copy
        }
    }
    if (mode == QLatin1String("add")) {
        for (int i = 0; i < n; ++i) {
            const PhrasePair pair = TaggedPair(tag, i);
            view[TextBox::NewSheLine] = pair.she;
            view[TextBox::NewAnswer] = pair.he;
            trainer.AddPair();
        }
        return 0;
    }
    if (mode == QLatin1String("walk")) {
        for (int i = 0; i < n; ++i) {
            if (!stepChecked())
                return 1;
        }
        return 0;
    }
    return 2;
}

} // namespace
