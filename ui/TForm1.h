// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "trainer/Trainer.h"
#include "trainer/TrainerView.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace frazobor {

class LinkLabel;

// The main window: three tabs ("Проверка", "Добавить", "О программе") over the total
// caption. Controls keep the numbered names of the original form, which are also their
// object names (findChild() finds them by those, as tests and accessibility tools do);
// the text boxes' accessible names are the captions above them.
//
// Every handler runs through one guard: an error a command raises (a store that cannot
// be written) ends that command and shows in an error box; the window goes on.
class TForm1 : public QWidget, public TrainerView {
    Q_OBJECT
public:
    // Builds the controls, then runs FormCreate with the store in appDir.
    explicit TForm1(const QString& appDir = AppDir(), QWidget* parent = nullptr);

    const frazobor::Trainer& Trainer() const { return m_trainer; }

    // TrainerView
    QString Text(TextBox box) const override;
    void SetText(TextBox box, const QString& text) override;
    void SetAnswerVisible(bool visible) override;
    void SetTotalCaption(const QString& caption) override;

private:
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QGroupBox* GroupBox1;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;
    QPlainTextEdit* Memo1;
    QPlainTextEdit* Memo2;
    QPlainTextEdit* Memo3;
    QPlainTextEdit* Memo4;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    LinkLabel* Label7;
    LinkLabel* Label8;
    LinkLabel* Label9;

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

    void BuildControls();
    void BindEvents();
    // Runs one handler; an exception it raises is reported here and goes no further.
    void Guarded(void (TForm1::*handler)());
    QPlainTextEdit* Memo(TextBox box) const;

    QString m_appDir;
    frazobor::Trainer m_trainer;
};

} // namespace frazobor
