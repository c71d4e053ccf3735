// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>

// Reads and closes every error box that comes up while it lives, as a user does: each
// box is read, then its OK button clicked. The box is modal and runs an event loop of
// its own until it is closed, so this works from a timer that loop runs.
class ErrorBoxCloser {
public:
    // What one box showed, and whether the click on its OK button closed it.
    struct Box {
        QString title;
        QString text;
        // The text as the box draws it, as a screen reader reads it out: markup in the
        // text, if the box took it as such, is gone here.
        QString shown;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        const QWidget* parent = nullptr;
        bool closedByOk = true;
    };

    ErrorBoxCloser()
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] { Poll(); });
        m_poll.start();
    }

    ErrorBoxCloser(const ErrorBoxCloser&) = delete;
    ErrorBoxCloser& operator=(const ErrorBoxCloser&) = delete;

    // Closes no more boxes from now on.
    void Stop() { m_poll.stop(); }

    const QList<Box>& Boxes() const { return m_boxes; }

    QStringList Texts() const
    {
        QStringList texts;
        for (const Box& box : m_boxes)
            texts.append(box.text);
        return texts;
    }

private:
    void Poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (box == m_clicked) { // OK did not close it: close it anyway, the test has failed
            m_boxes.back().closedByOk = false;
            box->reject();
            return;
        }
        m_boxes.append({box->windowTitle(), box->text(), Shown(*box), box->icon(),
                        box->standardButtons(), box->parentWidget(), true});
        // A box without OK stays open until the next tick, which closes it as above.
        m_clicked = box;
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
    }

    static QString Shown(const QMessageBox& box)
    {
        const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        const QAccessibleInterface* accessible =
            label ? QAccessible::queryAccessibleInterface(const_cast<QLabel*>(label)) : nullptr;
        return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("(no label)");
    }

    QTimer m_poll;
    // Tracks the box it clicked; a later box may be built where a closed one was.
    QPointer<QMessageBox> m_clicked;
    QList<Box> m_boxes;
};
