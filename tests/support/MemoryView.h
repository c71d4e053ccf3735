// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "trainer/TrainerView.h"

#include <QString>

#include <array>
#include <functional>

// The trainer view without a window: the tests of the commands, the store fuzzer and the
// benchmarks run the trainer against it.

// Holds the texts the commands show. `onNewSheLineRead` runs when a command reads the
// entered she-line, which "add" does after it has read the store and before it writes.
class MemoryView : public frazobor::TrainerView {
public:
    QString Text(frazobor::TextBox box) const override
    {
        if (box == frazobor::TextBox::NewSheLine && onNewSheLineRead)
            onNewSheLineRead();
        return texts[Index(box)];
    }
    void SetText(frazobor::TextBox box, const QString& text) override { texts[Index(box)] = text; }
    void SetAnswerVisible(bool visible) override { answerVisible = visible; }
    void SetTotalCaption(const QString& caption) override { totalCaption = caption; }

    QString& operator[](frazobor::TextBox box) { return texts[Index(box)]; }

    std::array<QString, 4> texts;
    bool answerVisible = false;
    QString totalCaption;
    std::function<void()> onNewSheLineRead;

private:
    static std::size_t Index(frazobor::TextBox box) { return static_cast<std::size_t>(box); }
};
