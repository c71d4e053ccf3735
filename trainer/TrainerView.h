// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What the trainer commands read from and show on the main window, kept apart from the
// window so that the commands run without one. A text goes in and out with CR LF
// between its lines, as the store's line-break codec expects.

namespace frazobor {

enum class TextBox {
    NewSheLine,   // Memo1: the she-line being entered (tab "Добавить")
    NewAnswer,    // Memo2: the answer being entered (tab "Добавить")
    ShownSheLine, // Memo3: the she-line on show (tab "Проверка")
    ShownAnswer,  // Memo4: its answer, hidden until revealed (tab "Проверка")
};

class TrainerView {
public:
    virtual ~TrainerView() = default;

    virtual QString Text(TextBox box) const = 0;
    virtual void SetText(TextBox box, const QString& text) = 0;

    // Shows or hides the answer box together with its caption (Memo4 and Label4).
    virtual void SetAnswerVisible(bool visible) = 0;

    // The caption under the tabs that counts the pairs (Label5).
    virtual void SetTotalCaption(const QString& caption) = 0;

protected:
    TrainerView() = default;
    TrainerView(const TrainerView&) = default;
    TrainerView& operator=(const TrainerView&) = default;
};

} // namespace frazobor
