// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ErrorBoxes.h"
#include "FormControls.h"
#include "ui/TForm1.h"

#include <QByteArray>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <memory>
#include <optional>

// A main window whose store lives in a fresh temporary directory, with helpers that
// drive it the way a user does: clicks and key presses, never direct calls.
//
// Every error box that comes up while the fixture lives is read and closed. The box is
// modal: unanswered, it would hold a test until its time-out. A box the test did not ask
// for with ExpectBoxes() fails the test when the fixture goes.
class WindowFixture {
public:
    WindowFixture() = default;
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;
    ~WindowFixture()
    {
        if (!m_boxesExpected && !m_boxes.Texts().isEmpty()) {
            const QByteArray shown = m_boxes.Texts().join(u'\n').toUtf8();
            QTest::qFail(("an error box no one expected: " + shown).constData(), __FILE__,
                         __LINE__);
        }
    }

    // The error boxes the test means to bring up; it checks them itself.
    ErrorBoxCloser& ExpectBoxes()
    {
        m_boxesExpected = true;
        return m_boxes;
    }

    bool IsValid() const { return m_dir.isValid(); }
    QString AppDir() const { return m_dir.path() + u'/'; }
    QString StorePath() const { return AppDir() + QStringLiteral("setings.ini"); }

    bool WriteStore(const QByteArray& bytes) const
    {
        QFile file(StorePath());
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    QByteArray StoreBytes() const
    {
        QFile file(StorePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The store's lines without their line ends.
    QList<QByteArray> StoreLines() const
    {
        QList<QByteArray> lines = StoreBytes().split('\n');
        for (QByteArray& line : lines)
            if (line.endsWith('\r'))
                line.chop(1);
        return lines;
    }

    // Builds the window (start-up runs), as a packaged program's where `packaged`; it is
    // not shown.
    frazobor::TForm1& Create(const QString& appDir, bool packaged = false)
    {
        m_controls.reset();
        m_form = std::make_unique<frazobor::TForm1>(appDir, packaged);
        m_controls.emplace(*m_form);
        return *m_form;
    }
    frazobor::TForm1& Create() { return Create(AppDir()); }

    // Builds, shows and activates the window, so that clicks and keys reach it.
    [[nodiscard]] bool CreateShown(bool packaged = false)
    {
        Create(AppDir(), packaged);
        m_form->show();
        m_form->activateWindow();
        return QTest::qWaitForWindowActive(m_form.get());
    }

    frazobor::TForm1& Form() { return *m_form; }
    // The window's controls, by their object names.
    const FormControls& Ui() const { return *m_controls; }

private:
    ErrorBoxCloser m_boxes;
    bool m_boxesExpected = false;
    QTemporaryDir m_dir;
    std::unique_ptr<frazobor::TForm1> m_form;
    std::optional<FormControls> m_controls;
};

// Clicks a widget in its middle, as the mouse does.
inline void Click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// Clicks the tab with the given index.
inline void ClickTab(QTabWidget* tabs, int index)
{
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
}

// Clicks into a text box, which gives it the keyboard focus.
inline void ClickInto(QPlainTextEdit* memo)
{
    QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier,
                      memo->viewport()->rect().center());
}

// Types text into the focused widget key by key; "\n" is the Enter key. QTest::keyClicks
// passes each character through toLatin1(), which loses Cyrillic, so every character is
// sent as the key event a keyboard with that layout gives.
inline void Type(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c == u'\n')
            QTest::keyClick(widget, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(c.toUpper().unicode()), QString(c),
                                Qt::NoModifier);
    }
}

// A text box's lines exactly as it holds them, joined by "\n" (toPlainText() would
// turn no-break spaces into spaces).
inline QString Lines(const QPlainTextEdit* memo)
{
    QStringList lines;
    for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines.join(u'\n');
}
