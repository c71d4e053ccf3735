// SPDX-License-Identifier: GPL-3.0-or-later
// The main window from the keyboard alone: a button reached with Tab is pressed by
// Return or keypad Enter as well as by Space, while Enter in a text box stays a new line.

#include "ErrorBoxes.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QtTest>

using namespace frazobor;

namespace {

// A store of two pairs whose in-order walk stands at the first.
const QByteArray kTwoPairs = "[Count]\r\ncount=2\r\nsave=1\r\n"
                             "[id1]\r\nshe=Первая\r\nhe=Ответ один\r\n"
                             "[id2]\r\nshe=Вторая\r\nhe=Ответ два\r\n";
// One pair, so that the random pick has only one to show.
const QByteArray kOnePair = "[Count]\r\ncount=1\r\n[id1]\r\nshe=Одна\r\nhe=Её ответ\r\n";

// What is typed into an entry box when the keyboard passes through it.
QString TypedInto(const QString& memo)
{
    return memo == u"Memo1" ? QStringLiteral("Она") : QStringLiteral("Ты");
}

// A key pressed and released on the window, which hands it to the focused widget as the
// platform would.
void Press(TForm1& form, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(form.windowHandle(), key, modifiers);
}

QString Focused(TForm1& form)
{
    const FormControls ui(form);
    const QWidget* widget = QApplication::focusWidget();
    if (!widget)
        return QStringLiteral("(nothing)");
    return widget == ui.PageControl1->tabBar() ? ui.PageControl1->objectName()
                                               : widget->objectName();
}

// Opens the tab, puts the focus on the tab bar (the start of every tab's keyboard
// order) and walks `path` with Tab, typing into the entry boxes on the way. False, with
// the place it went astray, if the focus did not follow the path.
bool TabAlong(TForm1& form, int tab, const QStringList& path, QString* astray)
{
    const FormControls ui(form);
    ClickTab(ui.PageControl1, tab);
    ui.PageControl1->setFocus(Qt::OtherFocusReason);
    for (const QString& expected : path) {
        Press(form, Qt::Key_Tab);
        const QString focused = Focused(form);
        if (focused != expected) {
            *astray = QStringLiteral("expected %1, focus on %2").arg(expected, focused);
            return false;
        }
        if (focused == u"Memo1" || focused == u"Memo2")
            Type(QApplication::focusWidget(), TypedInto(focused));
    }
    return true;
}

} // namespace

class MainWindowKeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void enterOnFocusedButton_pressesItUnlessModified_data();
    void enterOnFocusedButton_pressesItUnlessModified();
    void enterInTextBox_makesNewLineAndPressesNothing_data();
    void enterInTextBox_makesNewLineAndPressesNothing();
    void heldEnter_pressesOnce();
    void enterOnButton_failedWrite_showsErrorBoxAndWindowGoesOn();
};

void MainWindowKeyboardTest::enterOnFocusedButton_pressesItUnlessModified_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QStringList>("path"); // Tab by Tab from the tab bar to the button
    QTest::addColumn<QByteArray>("storeBefore");
    QTest::addColumn<QByteArrayList>("storeLines"); // must be in it after; none: untouched
    QTest::addColumn<QString>("shown");             // the she-line box after
    QTest::addColumn<bool>("answerShown");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("entries"); // the new she-line and answer boxes after

    // What a press of each button does, and how the window stood before it. Texts are
    // UTF-8; the path goes Tab by Tab from the tab bar to the button.
    struct Press {
        const char* button;
        int tab;
        const char* path;
        QByteArray storeBefore;
        QByteArrayList storeLines;
        const char* shown;
        bool answerShown;
        const char* caption;
        const char* captionBefore;
    };
    const char* const practice = "Memo3 Button2 Button3 Button4 Button5";
    // clang-format off
    const QList<Press> presses = {
        {"random phrase", 0, "Memo3 Button2", kOnePair, {}, "Одна", false, "Всего: 1", "Всего: 1"},
        {"example answer", 0, "Memo3 Button2 Button3", kTwoPairs, {}, "", true, "Всего: 2", "Всего: 2"},
        {"in order", 0, "Memo3 Button2 Button3 Button4", kTwoPairs, {"save=2"}, "Вторая", false, "Всего: 2", "Всего: 2"},
        {"reset", 0, practice, kTwoPairs, {"save=0"}, "", false, "Всего: 2", "Всего: 2"},
        {"add", 1, "Memo2 Memo1 Button1", kTwoPairs, {"count=3", "[id3]", "she=Она", "he=Ты"}, "", false, "Всего: 3", "Всего: 2"},
    };
    // clang-format on
    // Keypad Enter carries the keypad modifier of its own. With Ctrl, Shift or Alt held,
    // Enter is another key: the button stays unpressed (Shift+Enter on "Сброс" must not
    // reset the walk).
    const QList<std::tuple<const char*, Qt::Key, Qt::KeyboardModifiers, bool>> keys = {
        {"Return", Qt::Key_Return, Qt::NoModifier, true},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, false},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, false},
        {"Alt+Return", Qt::Key_Return, Qt::AltModifier, false},
        {"Ctrl+keypad Enter", Qt::Key_Enter, Qt::KeypadModifier | Qt::ControlModifier, false},
        {"Shift+keypad Enter", Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier, false},
        {"Alt+keypad Enter", Qt::Key_Enter, Qt::KeypadModifier | Qt::AltModifier, false},
    };
    for (const auto& [keyName, key, modifiers, pressed] : keys) {
        for (const Press& press : presses) {
            // What was typed on the way stays unless "Добавить" stored it.
            const bool typedOnTheWay = press.tab == 1;
            QStringList entries{QString(), QString()};
            if (typedOnTheWay && !pressed)
                entries = {TypedInto(QStringLiteral("Memo1")), TypedInto(QStringLiteral("Memo2"))};
            QTest::addRow("%s, %s", press.button, keyName)
                << key << modifiers << press.tab << QString::fromLatin1(press.path).split(u' ')
                << press.storeBefore << (pressed ? press.storeLines : QByteArrayList{})
                << (pressed ? QString::fromUtf8(press.shown) : QString())
                << (pressed && press.answerShown)
                << QString::fromUtf8(pressed ? press.caption : press.captionBefore) << entries;
        }
    }
}

void MainWindowKeyboardTest::enterOnFocusedButton_pressesItUnlessModified()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, tab);
    QFETCH(QStringList, path);
    QFETCH(QByteArray, storeBefore);
    QFETCH(QByteArrayList, storeLines);
    QFETCH(QString, shown);
    QFETCH(bool, answerShown);
    QFETCH(QString, caption);
    QFETCH(QStringList, entries);

    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    QVERIFY(fixture.WriteStore(storeBefore));
    QVERIFY(fixture.CreateShown());
    TForm1& form = fixture.Form();
    const FormControls& ui = fixture.Ui();
    QString astray;
    QVERIFY2(TabAlong(form, tab, path, &astray), qPrintable(astray));
    QVERIFY(qobject_cast<QPushButton*>(QApplication::focusWidget()));

    Press(form, key, modifiers);

    if (storeLines.isEmpty())
        QCOMPARE(fixture.StoreBytes(), storeBefore);
    for (const QByteArray& line : storeLines)
        QVERIFY2(fixture.StoreLines().contains(line), fixture.StoreBytes().constData());
    QCOMPARE(Lines(ui.Memo3), shown);
    QCOMPARE(ui.Memo4->isVisible(), answerShown);
    QCOMPARE(ui.Label5->text(), caption);
    // "Добавить" clears what was typed once the pair is stored; nothing else types.
    QCOMPARE(Lines(ui.Memo1), entries.at(0));
    QCOMPARE(Lines(ui.Memo2), entries.at(1));
    // The button keeps the focus, so Enter again repeats the command.
    QCOMPARE(Focused(form), path.last());
}

void MainWindowKeyboardTest::enterInTextBox_makesNewLineAndPressesNothing_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("memo");

    for (const auto& [keyName, key, modifiers] :
         {std::tuple{"Return", Qt::Key_Return, Qt::KeyboardModifiers(Qt::NoModifier)},
          std::tuple{"keypad Enter", Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
        QTest::addRow("she-line on show, %s", keyName) << key << modifiers << 0 << "Memo3";
        QTest::addRow("new answer, %s", keyName) << key << modifiers << 1 << "Memo2";
        QTest::addRow("new she-line, %s", keyName) << key << modifiers << 1 << "Memo1";
    }
}

void MainWindowKeyboardTest::enterInTextBox_makesNewLineAndPressesNothing()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, tab);
    QFETCH(QString, memo);

    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    QVERIFY(fixture.WriteStore(kTwoPairs));
    QVERIFY(fixture.CreateShown());
    TForm1& form = fixture.Form();
    const FormControls& ui = fixture.Ui();
    ClickTab(ui.PageControl1, tab);
    auto* box = form.findChild<QPlainTextEdit*>(memo);
    QVERIFY(box);
    ClickInto(box);
    QCOMPARE(QApplication::focusWidget(), box);

    Type(box, QStringLiteral("раз"));
    Press(form, key, modifiers);
    Type(box, QStringLiteral("два"));

    QCOMPARE(Lines(box), QStringLiteral("раз\nдва"));
    QCOMPARE(QApplication::focusWidget(), box);
    // No command ran: the store, the total and the other boxes are as they were.
    QCOMPARE(fixture.StoreBytes(), kTwoPairs);
    QCOMPARE(ui.Label5->text(), QStringLiteral("Всего: 2"));
    QVERIFY(!ui.Memo4->isVisible());
    for (QPlainTextEdit* other : {ui.Memo1, ui.Memo2, ui.Memo3})
        if (other != box)
            QVERIFY2(other->document()->isEmpty(), qPrintable(other->objectName()));
}

// Repeats of a held-down Enter press the button once, as a held Space does: holding it
// on "Добавить" must not store the same pair several times.
void MainWindowKeyboardTest::heldEnter_pressesOnce()
{
    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    QVERIFY(fixture.WriteStore(kTwoPairs));
    QVERIFY(fixture.CreateShown());
    TForm1& form = fixture.Form();
    const FormControls& ui = fixture.Ui();
    QString astray;
    QVERIFY2(TabAlong(form, 1,
                      {QStringLiteral("Memo2"), QStringLiteral("Memo1"), QStringLiteral("Button1")},
                      &astray),
             qPrintable(astray));

    QKeyEvent first(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(ui.Button1, &first);
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                         true);
        QApplication::sendEvent(ui.Button1, &repeat);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(ui.Button1, &release);

    QCOMPARE(ui.Label5->text(), QStringLiteral("Всего: 3"));
    QVERIFY2(fixture.StoreLines().contains("count=3"), fixture.StoreBytes().constData());
    QVERIFY2(!fixture.StoreBytes().contains("[id4]"), fixture.StoreBytes().constData());
}

// Enter goes through the button's own click, so a command that cannot write ends in the
// error box like a mouse click, and the window keeps working.
void MainWindowKeyboardTest::enterOnButton_failedWrite_showsErrorBoxAndWindowGoesOn()
{
    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    // A folder where the store should be: no write can succeed, even for root.
    QVERIFY(QDir().mkdir(fixture.StorePath()));
    QVERIFY(fixture.CreateShown());
    TForm1& form = fixture.Form();
    QString astray;
    QVERIFY2(TabAlong(form, 0,
                      {QStringLiteral("Memo3"), QStringLiteral("Button2"),
                       QStringLiteral("Button3"), QStringLiteral("Button4")},
                      &astray),
             qPrintable(astray));

    const ErrorBoxCloser& boxes = fixture.ExpectBoxes();
    Press(form, Qt::Key_Return);

    QCOMPARE(boxes.Texts(),
             QStringList{QStringLiteral("Unable to write to ") + fixture.StorePath() + u'.'});
    QVERIFY(!QApplication::activeModalWidget());

    // Once the store can be written, Enter on the same button steps the walk: back in
    // the window, the focus is where it was.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(Focused(form), QStringLiteral("Button4"));
    QVERIFY(QDir().rmdir(fixture.StorePath()));
    Press(form, Qt::Key_Return);
    QVERIFY2(fixture.StoreBytes().contains("save="), fixture.StoreBytes().constData());
}

QTEST_MAIN(MainWindowKeyboardTest)
#include "tst_mainwindow_keyboard.moc"
