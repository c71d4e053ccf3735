// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/LinkLabel.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <QtGlobal>

// The main window's controls, found by the object names they carry (the names drawn in
// ui/TForm1.ui), as a screen reader or a test tool finds them; the window keeps its own
// pointers private.
// A control that is missing, or is not of its designed kind, ends the test program with
// its name: every test below would otherwise dereference nothing.
class FormControls {
    // Declared first, so that it is set before the controls below are looked up.
    const QWidget& m_form;

public:
    explicit FormControls(const QWidget& form)
        : m_form(form)
    {
    }

    QTabWidget* const PageControl1 = Find<QTabWidget>("PageControl1");
    QWidget* const TabSheet1 = Find<QWidget>("TabSheet1");
    QWidget* const TabSheet2 = Find<QWidget>("TabSheet2");
    QWidget* const TabSheet3 = Find<QWidget>("TabSheet3");
    QGroupBox* const GroupBox1 = Find<QGroupBox>("GroupBox1");
    QPushButton* const Button1 = Find<QPushButton>("Button1"); // "Добавить"
    QPushButton* const Button2 = Find<QPushButton>("Button2"); // "Показать рандомную фразу"
    QPushButton* const Button3 = Find<QPushButton>("Button3"); // "Показать пример ответа"
    QPushButton* const Button4 = Find<QPushButton>("Button4");   // "По очереди"
    QPushButton* const Button5 = Find<QPushButton>("Button5");   // "Сброс"
    QPlainTextEdit* const Memo1 = Find<QPlainTextEdit>("Memo1"); // new she-line
    QPlainTextEdit* const Memo2 = Find<QPlainTextEdit>("Memo2"); // new answer
    QPlainTextEdit* const Memo3 = Find<QPlainTextEdit>("Memo3"); // she-line on show
    QPlainTextEdit* const Memo4 = Find<QPlainTextEdit>("Memo4"); // answer on show
    QLabel* const Label1 = Find<QLabel>("Label1");
    QLabel* const Label2 = Find<QLabel>("Label2");
    QLabel* const Label3 = Find<QLabel>("Label3");
    QLabel* const Label4 = Find<QLabel>("Label4");
    QLabel* const Label5 = Find<QLabel>("Label5"); // the total caption
    QLabel* const Label6 = Find<QLabel>("Label6");
    frazobor::LinkLabel* const Label7 = Find<frazobor::LinkLabel>("Label7");
    frazobor::LinkLabel* const Label8 = Find<frazobor::LinkLabel>("Label8");
    frazobor::LinkLabel* const Label9 = Find<frazobor::LinkLabel>("Label9");

private:
    template <class Control> Control* Find(const char* name) const
    {
        const QList<Control*> found = m_form.findChildren<Control*>(QLatin1String(name));
        if (found.size() != 1)
            qFatal("the window has %d controls of kind %s named %s", int(found.size()),
                   Control::staticMetaObject.className(), name);
        return found.front();
    }
};
