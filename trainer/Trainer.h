// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TrainerView.h"
#include "store/StoreLocation.h"

#include <QString>

#include <chrono>

// The trainer: start-up and the five commands of the main window. Each command opens
// the phrase store, reads and writes in a fixed order, updates the view and lets the
// store go before it returns. A store write that fails throws StoreWriteError; the
// command stops right there, and what it wrote or showed before stays.

namespace frazobor {

// "Всего: " followed by the number of pairs.
QString TotalCaption(qint32 count);

// The pair id after `id`: "add" takes it for the new pair and "in order" steps to it. It
// wraps from the largest 32-bit value to the smallest, as the stored files expect, and
// never makes the arithmetic undefined.
qint32 NextId(qint32 id);

class Trainer {
public:
    // How long a command that writes waits for another copy of the program to let the
    // store go before it fails. A copy holds the store for one command, a few
    // milliseconds; one that holds it longer is stopped or hung, and waiting on it would
    // hang this copy too.
    static constexpr std::chrono::milliseconds kStoreWait{5000};

    explicit Trainer(TrainerView& view, std::chrono::milliseconds storeWait = kStoreWait);

    // Start-up: the store is "setings.ini" in appDir, or the user's own where they
    // cannot write there or appDir is empty (a folder that cannot be named), and always
    // with `packaged` (a program installed by a system package); restores the in-order
    // position and shows the number of pairs. Only reads: creates no file or folder,
    // cannot fail. The choice holds for the run.
    void StartUp(const QString& appDir, bool packaged = false);

    // Where the commands read and write, as StartUp() chose it.
    const StoreLocation& Location() const { return m_location; }

    // "Добавить": counts one more pair and stores the two entered texts as that pair,
    // in one write, then clears the entry boxes and shows the new total. A failed write
    // changes nothing, on disk or in the boxes; a write that put the pair in place and
    // only failed to make it last shows the pair as stored, then throws.
    void AddPair();

    // "Показать рандомную фразу": hides the answer and shows a random pair's she-line,
    // with its answer in the hidden box.
    void ShowRandomPhrase();

    // "Показать пример ответа": shows the answer box and its caption.
    void RevealAnswer();

    // "По очереди": hides the answer, steps the in-order position, shows that pair and
    // stores the position. Past the last pair it shows empty texts and keeps stepping.
    void ShowNextInOrder();

    // "Сброс": the next in-order step shows pair 1 again.
    void ResetWalk();

private:
    TrainerView& m_view;
    std::chrono::milliseconds m_storeWait;
    StoreLocation m_location;
    // The pair id last shown by the in-order walk; 0 starts again at pair 1.
    qint32 m_savePos = 0;
};

} // namespace frazobor
