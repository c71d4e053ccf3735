// SPDX-License-Identifier: GPL-3.0-or-later
// A copy of the program without its window, for the tests that kill it or run two at
// once. It runs the trainer's commands on the store in <dir>:
//   store_worker loop <dir>           adds numbered pairs and steps the walk, forever
//   store_worker add <dir> <n> <tag>  adds n pairs tagged <tag>
//   store_worker walk <dir> <n> [tag] steps the walk n times, checking what it shows
//   store_worker once <dir> <command> [waitMs]
//                                     runs one command (add, next or reset) at once,
//                                     waiting up to waitMs (else the program's wait) for
//                                     a store another copy holds
//   store_worker hold <dir>           takes the store's lock as a writing command does,
//                                     prints "held <verdict>" and keeps it until its input
//                                     ends or gives a line
//   store_worker lock <dir> <waitMs>  takes the lock waiting up to waitMs, prints
//                                     "lock <signals blocked> <verdict>" and, when it may
//                                     write, syncs the store's folder as a write ends and
//                                     prints "sync ok" or "sync failed: <reason>"
// It prints "ready <pid>" once started up; "add" and "walk" then wait for a line on their
// input, so that two copies can be let go at once; those two wait up to a minute for the
// store where the program waits 5 s. It exits 1 when the walk shows a pair
// that is neither the one stored for its position (numbered, or tagged when a tag is
// given) nor empty, and 3 when a command fails, printing the error on its output. A lock's
// verdict is "writes" when the command may write, else "refused: <why>".
//
// "once" then prints "total <caption>" and "new she-line cleared" or "kept": what the
// window would show after the command, failed or not.
//
// "once" brackets its command between two probes of paths that never exist,
// kCommandBegins and kCommandEnds, so that a system call trace shows which calls the
// command made.
#include "StoreFixture.h"
#include "store/FileSystem.h"
#include "store/PhraseStore.h"
#include "store/StoreLock.h"
#include "store/StoreWriteError.h"
#include "trainer/Trainer.h"

#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <pthread.h>
#include <unistd.h>

using namespace frazobor;

namespace {

int Run(int argc, char* argv[]);

// What a command that took the lock may do: "writes", or "refused: <why>".
QByteArray Verdict(const StoreLock& lock)
{
    return lock.AllowsWrites() ? QByteArrayLiteral("writes")
                               : QByteArrayLiteral("refused: ") + lock.Reason().toUtf8();
}

// How many signals this thread has blocked, so a test can see the mask it was started with.
int BlockedSignals()
{
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    int blocked = 0;
    for (int signal = 1; signal <= SIGRTMAX; ++signal)
        blocked += sigismember(&mask, signal) == 1 ? 1 : 0;
    return blocked;
}

// The lock modes: the store's lock alone, without the trainer's start-up, which reads
// the store and must not be what a test of the lock waits on.
int RunLock(const QString& mode, const QString& path, int waitMs)
{
    std::printf("ready %d\n", int(::getpid()));
    std::fflush(stdout);
    // Where a command would lock: the store's own file, its links followed.
    const QString placed = FollowLinks(path);
    if (mode == QLatin1String("hold")) {
        const StoreLock lock(placed, Trainer::kStoreWait);
        std::printf("held %s\n", Verdict(lock).constData());
        std::fflush(stdout);
        (void)std::getchar();
        return 0;
    }
    const StoreLock lock(placed, std::chrono::milliseconds(waitMs));
    std::printf("lock %d %s\n", BlockedSignals(), Verdict(lock).constData());
    if (lock.AllowsWrites()) {
        if (lock.SyncDirectory())
            std::printf("sync ok\n");
        else
            std::printf("sync failed: %s\n", std::strerror(errno));
    }
    return 0;
}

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
    if (mode == QLatin1String("hold") || mode == QLatin1String("lock"))
        return RunLock(mode, dir + QStringLiteral("setings.ini"), n);

    // Two copies that add or walk at once wait for each other as long as one command could
    // possibly take, so that a slow disk slows them and never fails them; alone, a copy
    // waits as the program does.
    const bool together = mode == QLatin1String("add") || mode == QLatin1String("walk");
    std::chrono::milliseconds wait = together ? std::chrono::minutes(1) : Trainer::kStoreWait;
    if (mode == QLatin1String("once") && args.size() > 4)
        wait = std::chrono::milliseconds(args[4].toInt());
    MemoryView view;
    Trainer trainer(view, wait);
    trainer.StartUp(dir, false); // a portable copy's store, in <dir>
    const StoreLocation store = trainer.Location();
    // Where this copy's walk stands: start-up restored it from the store, which no copy
    // writes before every copy is ready; each step of this copy's moves it on.
    qint32 walk = PhraseStore(store).ReadSavePos(0);
    std::printf("ready %d\n", int(::getpid()));
    std::fflush(stdout);
    if (mode == QLatin1String("once")) {
        const QString& command = args.value(3);
        const PhrasePair pair = NumberedPair(PhraseStore(store).ReadCount() + 1);
        view[TextBox::NewSheLine] = pair.she;
        view[TextBox::NewAnswer] = pair.he;
        (void)::access(kCommandBegins, F_OK);
        int result = 0;
        try {
            if (command == QLatin1String("add"))
                trainer.AddPair();
            else if (command == QLatin1String("next"))
                trainer.ShowNextInOrder();
            else if (command == QLatin1String("reset"))
                trainer.ResetWalk();
            else
                return 2;
        } catch (const StoreWriteError& error) {
            std::printf("error: %s\n", error.what());
            result = 3;
        }
        (void)::access(kCommandEnds, F_OK);
        // What the window would show after the command, failed or not.
        std::printf("total %s\nnew she-line %s\n", view.totalCaption.toUtf8().constData(),
                    view[TextBox::NewSheLine].isEmpty() ? "cleared" : "kept");
        return result;
    }
    if (mode != QLatin1String("loop"))
        (void)std::getchar();
    const QString tag = args.value(4);

    const auto stepChecked = [&] {
        trainer.ShowNextInOrder();
        const PhrasePair shown{view[TextBox::ShownSheLine], view[TextBox::ShownAnswer]};
        const qint32 pos = walk = NextId(walk);
        const PhrasePair stored = tag.isEmpty() ? NumberedPair(pos) : TaggedPair(tag, pos - 1);
        return shown == stored || shown == PhrasePair{};
    };

    if (mode == QLatin1String("loop")) {
        for (;;) {
            const PhrasePair pair = NumberedPair(PhraseStore(store).ReadCount() + 1);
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
