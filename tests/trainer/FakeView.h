/*
 * Records what the trainer tells its view in public members, which a test can read back or fill in
 * beforehand as input.
 */
#pragma once

#include "TrainerView.h"

#include <QString>

#include <array>

// The trainer view without a window: it holds what the commands show.
class FakeView : public frazobor::TrainerView {
public:
    QString text(frazobor::TextBox box) const override { return texts[Index(box)]; }
    void setText(frazobor::TextBox box, const QString& text) override { texts[Index(box)] = text; }
    void setAnswerVisible(bool visible) override { answerVisible = visible; }
    void setTotalCaption(const QString& caption) override { totalCaption = caption; }

    QString& operator[](frazobor::TextBox box) { return texts[Index(box)]; }

    std::array<QString, 4> texts;
    bool answerVisible = false;
    QString totalCaption = QStringLiteral("Всего:");

private:
    // The enumerator's own value is the index, with no bounds check: it must be 0 to 3 to fit
    // texts.
    static std::size_t Index(frazobor::TextBox box) { return static_cast<std::size_t>(box); }
};
