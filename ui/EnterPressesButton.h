// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QAbstractButton;

namespace frazobor {

// Makes Return and keypad Enter press the button that has the keyboard focus, as Space
// does, which is how a focused button answers the keyboard on Windows. QPushButton does
// this by itself only as an auto-default button, and styles draw those with room for a
// default-button frame, which would shift the captions in the fixed-pixel layout; so the
// key is taken here and the button's own click() runs, with its clicked() signal and
// whatever handler (and error guard) hangs on it.
//
// Created as a child of the button it serves and installed on it; it goes with the
// button. Enter with Ctrl, Alt, Shift or Meta held is left alone, and a held-down key
// presses the button once, as Space does.
class EnterPressesButton : public QObject {
    Q_OBJECT
public:
    explicit EnterPressesButton(QAbstractButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractButton* m_button;
};

} // namespace frazobor
