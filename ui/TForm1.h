// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "trainer/Trainer.h"
#include "trainer/TrainerView.h"

#include <QWidget>

#include <memory>

class QPlainTextEdit;

namespace frazobor {

namespace Ui {
class TForm1;
}

// The main window: three tabs ("Проверка", "Добавить", "О программе") over the total
// caption. The controls, their places, captions, weights, keyboard order and accessible
// names are drawn in TForm1.ui (Qt Designer); they keep the numbered names of the
// original form, which are also their object names (findChild() finds them by those, as
// tests and accessibility tools do). What a form file cannot say is done here: the
// window's 11-pixel font and button-face background, labels sized to their captions,
// Enter on a focused button, the links' pages, and the line breaks of the text boxes.
//
// Every handler runs through one guard: an error a command raises (a store that cannot
// be written) ends that command and shows in an error box; the window goes on.
class TForm1 : public QWidget, public TrainerView {
    Q_OBJECT
public:
    // Builds the controls, then runs FormCreate with the store in appDir (AppDir(), for
    // the program), or the user's own with `packaged` (Trainer::StartUp).
    explicit TForm1(const QString& appDir, bool packaged = false, QWidget* parent = nullptr);
    // A parent in the place of `packaged` would be taken for true.
    TForm1(const QString& appDir, QWidget* parent) = delete;
    ~TForm1() override;

    // TrainerView
    QString Text(TextBox box) const override;
    void SetText(TextBox box, const QString& text) override;
    void SetAnswerVisible(bool visible) override;
    void SetTotalCaption(const QString& caption) override;

private:
    // The handlers. They run only through Guarded(), from the constructor and from the
    // controls' signals: called from anywhere else, an error would escape the box.
    // Start-up: restores the in-order position and shows the number of pairs.
    void FormCreate();
    void Button1Click(); // "Добавить"
    void Button2Click(); // "Показать рандомную фразу"
    void Button3Click(); // "Показать пример ответа"
    void Button4Click(); // "По очереди"
    void Button5Click(); // "Сброс"
    void Label7Click();  // the thread everything is taken from
    void Label8Click();  // the new thread
    void Label9Click();  // the thread about the program

    // Gives every control what the form file cannot: see the class comment.
    void FinishControls();
    void BindEvents();
    // Runs one handler; an exception it raises is reported here and goes no further.
    void Guarded(void (TForm1::*handler)());
    QPlainTextEdit* Memo(TextBox box) const;

    std::unique_ptr<Ui::TForm1> m_ui;
    QString m_appDir;
    bool m_packaged;
    frazobor::Trainer m_trainer;
};

} // namespace frazobor
