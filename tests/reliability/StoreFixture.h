// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MemoryView.h"
#include "StoreAt.h"
#include "StoreFiles.h"

// What the reliability tests share besides the view and the file helpers: the pairs
// their workers store, so a reader can tell a whole pair from a torn one.

#include "store/PhraseStore.h"
#include "trainer/Trainer.h"

#include <QTemporaryDir>

// The pair a worker stores under `id` when it is the only one adding, so that whoever
// reads the store can tell a whole pair from a torn one.
inline frazobor::PhrasePair NumberedPair(qint32 id)
{
    return {QStringLiteral("Фраза №%1\r\n\"вторая\" строка #1").arg(id),
            QStringLiteral(" ответ %1 ").arg(id)};
}

// The pair a worker tagged `tag` stores as its n-th, when two workers add at once.
inline frazobor::PhrasePair TaggedPair(const QString& tag, int n)
{
    return {tag + QStringLiteral(":%1 она").arg(n), tag + QStringLiteral(":%1 ты").arg(n)};
}

// The paths store_worker's "once" mode probes just before and just after its command.
inline constexpr char kCommandBegins[] = "/nonexistent/frazobor-command-begins";
inline constexpr char kCommandEnds[] = "/nonexistent/frazobor-command-ends";

// The three commands that write.
enum class Command { Add, Next, Reset };

inline void RunCommand(frazobor::Trainer& trainer, Command command)
{
    switch (command) {
    case Command::Add:
        trainer.AddPair();
        break;
    case Command::Next:
        trainer.ShowNextInOrder();
        break;
    case Command::Reset:
        trainer.ResetWalk();
        break;
    }
}

// The store a command leaves when nothing goes wrong: the real command, run on a twin of
// `before` in a folder of its own, an add entering `added`. A test of a fault holds the
// store the faulty run left against this, so it never restates what a command writes.
inline QByteArray StoreAfter(const QByteArray& before, Command command,
                             const frazobor::PhrasePair& added = {})
{
    const QTemporaryDir twin;
    const QString store = twin.filePath(QStringLiteral("setings.ini"));
    if (!twin.isValid() || !Put(store, before))
        return QByteArray();
    MemoryView view;
    frazobor::Trainer trainer(view);
    trainer.StartUp(twin.path() + u'/');
    view[frazobor::TextBox::NewSheLine] = added.she;
    view[frazobor::TextBox::NewAnswer] = added.he;
    RunCommand(trainer, command);
    return Contents(store);
}
