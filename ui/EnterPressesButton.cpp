// SPDX-License-Identifier: GPL-3.0-or-later
#include "EnterPressesButton.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace frazobor {

EnterPressesButton::EnterPressesButton(QAbstractButton* button)
    : QObject(button)
    , m_button(button)
{
    button->installEventFilter(this);
}

bool EnterPressesButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_button || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // Keypad Enter carries KeypadModifier; any other modifier makes a different key.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // The repeats of a held key are swallowed too, so that holding Enter on "Добавить"
    // does not add the same pair over and over.
    if (!key->isAutoRepeat())
        m_button->click();
    return true;
}

} // namespace frazobor
