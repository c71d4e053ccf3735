// SPDX-License-Identifier: GPL-3.0-or-later
// Line breaks in the window's text boxes: every way a user can make one (Enter,
// Shift+Enter, keypad Enter, a pasted LF, CR LF, lone CR, U+2028 or U+2029) reaches the
// store as "#13#10" and reads back as a line break, and a Windows-1251 store stays
// Windows-1251. Every break a store already holds shows as a line of its own.

#include "WindowFixture.h"
#include "ui/WindowsLineBreaks.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QtTest>

using namespace frazobor;

namespace {

// The words the tests type, as each store encoding holds them.
struct Words {
    QByteArray ona;  // "Она"
    QByteArray tut;  // "тут"
    QByteArray da;   // "да"
    QByteArray net;  // "нет"
    QByteArray head; // the store before the test: one pair, the walk standing on it
};

const Words& WordsIn(bool cp1251)
{
    static const Words utf8{"Она", "тут", "да", "нет",
                            "[Count]\r\ncount=1\r\nsave=1\r\n[id1]\r\nshe=Привет\r\nhe=Пока\r\n"};
    // Written byte by byte: not valid UTF-8 and no byte-order mark, as the Windows
    // program left its files.
    static const Words windows1251{
        "\xCE\xED\xE0", "\xF2\xF3\xF2", "\xE4\xE0", "\xED\xE5\xF2",
        "[Count]\r\ncount=1\r\nsave=1\r\n[id1]\r\nshe=\xCF\xF0\xE8\xE2\xE5\xF2\r\n"
        "he=\xCF\xEE\xEA\xE0\r\n"};
    return cp1251 ? windows1251 : utf8;
}

// The store after one more pair was added to WordsIn().head: the count steps, every other
// byte stays, and the new section follows with the file's own line ends.
QByteArray StoreWithSecondPair(bool cp1251, const QByteArray& she, const QByteArray& he)
{
    QByteArray store = WordsIn(cp1251).head;
    store.replace("count=1\r\n", "count=2\r\n");
    return store + "[id2]\r\nshe=" + she + "\r\nhe=" + he + "\r\n";
}

QByteArray Breaks(int n)
{
    return QByteArray("#13#10").repeated(n);
}

// Checks that the store kept its encoding: the bytes expected, no byte-order mark and no
// UTF-16 code units (every ASCII character would bring a NUL byte).
void CheckStore(const WindowFixture& fixture, const QByteArray& expected)
{
    const QByteArray bytes = fixture.StoreBytes();
    QVERIFY2(!bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xEF\xBB\xBF"),
             "no byte-order mark");
    QVERIFY2(!bytes.contains('\0'), "not UTF-16");
    QCOMPARE(bytes, expected);
}

// Types `pattern` into the focused text box: "|" is the break key under test, "\n" a
// plain Return, anything else the character itself.
void TypeWithBreakKey(QWidget* memo, const QString& pattern, Qt::Key key,
                      Qt::KeyboardModifiers modifiers)
{
    const QStringList pieces = pattern.split(u'|');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            QTest::keyClick(memo, key, modifiers);
        Type(memo, pieces[i]);
    }
}

void PasteInto(QPlainTextEdit* memo, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    ClickInto(memo);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
}

// Steps the walk onto the new pair and checks that each text comes back as its lines.
void CheckShownAsLines(TForm1& form, const QString& she, const QString& he)
{
    const FormControls ui(form);
    ClickTab(ui.PageControl1, 0);
    Click(ui.Button4);
    Click(ui.Button3);
    QCOMPARE(Lines(ui.Memo3), she);
    QCOMPARE(ui.Memo3->document()->blockCount(), she.count(u'\n') + 1);
    QCOMPARE(Lines(ui.Memo4), he);
    QCOMPARE(ui.Memo4->document()->blockCount(), he.count(u'\n') + 1);
}

} // namespace

class MainWindowLineBreaksTest : public QObject {
    Q_OBJECT

private slots:
    void withWindowsLineBreaks_data();
    void withWindowsLineBreaks();
    void typedBreak_isStoredAsCrLf_data();
    void typedBreak_isStoredAsCrLf();
    void pastedBreak_isStoredAsCrLf_data();
    void pastedBreak_isStoredAsCrLf();
    void storedBreak_isShownAsItsLines_data();
    void storedBreak_isShownAsItsLines();
};

void MainWindowLineBreaksTest::withWindowsLineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // clang-format off
    QTest::newRow("no break") << QStringLiteral("a b\tc") << QStringLiteral("a b\tc");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("LF") << QStringLiteral("a\nb") << QStringLiteral("a\r\nb");
    QTest::newRow("CR LF is one break") << QStringLiteral("a\r\nb") << QStringLiteral("a\r\nb");
    QTest::newRow("lone CR") << QStringLiteral("a\rb") << QStringLiteral("a\r\nb");
    QTest::newRow("CR then CR LF") << QStringLiteral("a\r\r\nb") << QStringLiteral("a\r\n\r\nb");
    QTest::newRow("LF CR is two breaks") << QStringLiteral("a\n\rb") << QStringLiteral("a\r\n\r\nb");
    QTest::newRow("U+2028") << QStringLiteral("a\u2028b") << QStringLiteral("a\r\nb");
    QTest::newRow("U+2029") << QStringLiteral("a\u2029b") << QStringLiteral("a\r\nb");
    QTest::newRow("U+2028 then LF") << QStringLiteral("a\u2028\nb") << QStringLiteral("a\r\n\r\nb");
    QTest::newRow("breaks at both ends") << QStringLiteral("\u2028a\r") << QStringLiteral("\r\na\r\n");
    QTest::newRow("no-break space and NEL kept") << QStringLiteral("1\u00A0000\u0085") << QStringLiteral("1\u00A0000\u0085");
    // clang-format on
}

void MainWindowLineBreaksTest::withWindowsLineBreaks()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(WithWindowsLineBreaks(text), expected);
}

void MainWindowLineBreaksTest::typedBreak_isStoredAsCrLf_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("cp1251"); // else the store is UTF-8

    const int shift = Qt::ShiftModifier;
    const int keypad = Qt::KeypadModifier;
    // clang-format off
    QTest::newRow("Shift+Return, UTF-8") << int(Qt::Key_Return) << shift << false;
    QTest::newRow("Shift+Return, Windows-1251") << int(Qt::Key_Return) << shift << true;
    QTest::newRow("Shift+keypad Enter, UTF-8") << int(Qt::Key_Enter) << (shift | keypad) << false;
    QTest::newRow("Shift+keypad Enter, Windows-1251") << int(Qt::Key_Enter) << (shift | keypad) << true;
    QTest::newRow("Return, UTF-8") << int(Qt::Key_Return) << 0 << false;
    QTest::newRow("Return, Windows-1251") << int(Qt::Key_Return) << 0 << true;
    QTest::newRow("keypad Enter, UTF-8") << int(Qt::Key_Enter) << keypad << false;
    QTest::newRow("keypad Enter, Windows-1251") << int(Qt::Key_Enter) << keypad << true;
    // clang-format on
}

void MainWindowLineBreaksTest::typedBreak_isStoredAsCrLf()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, cp1251);
    const auto breakKey = static_cast<Qt::Key>(key);
    const auto breakModifiers = Qt::KeyboardModifiers(modifiers);
    const Words& w = WordsIn(cp1251);

    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    QVERIFY(fixture.WriteStore(w.head));
    QVERIFY(fixture.CreateShown());
    TForm1& form = fixture.Form();
    const FormControls& ui = fixture.Ui();

    ClickTab(ui.PageControl1, 1);
    ClickInto(ui.Memo1);
    TypeWithBreakKey(ui.Memo1, QStringLiteral("Она|тут"), breakKey, breakModifiers);
    ClickInto(ui.Memo2);
    // The key under test and a plain Return next to each other: two breaks, not one.
    TypeWithBreakKey(ui.Memo2, QStringLiteral("да|\nнет"), breakKey, breakModifiers);
    Click(ui.Button1);
    QCOMPARE(ui.Label5->text(), QStringLiteral("Всего: 2"));

    CheckStore(fixture,
               StoreWithSecondPair(cp1251, w.ona + Breaks(1) + w.tut, w.da + Breaks(2) + w.net));
    if (QTest::currentTestFailed())
        return;
    CheckShownAsLines(form, QStringLiteral("Она\nтут"), QStringLiteral("да\n\nнет"));
}

void MainWindowLineBreaksTest::pastedBreak_isStoredAsCrLf_data()
{
    QTest::addColumn<QString>("lineBreak"); // pasted between "Она" and "тут"
    QTest::addColumn<int>("breaks");        // line breaks a user sees there
    QTest::addColumn<bool>("cp1251");       // else the store is UTF-8

    // clang-format off
    QTest::newRow("LF, UTF-8") << QStringLiteral("\n") << 1 << false;
    QTest::newRow("LF, Windows-1251") << QStringLiteral("\n") << 1 << true;
    QTest::newRow("CR LF, UTF-8") << QStringLiteral("\r\n") << 1 << false;
    QTest::newRow("CR LF, Windows-1251") << QStringLiteral("\r\n") << 1 << true;
    QTest::newRow("lone CR, UTF-8") << QStringLiteral("\r") << 1 << false;
    QTest::newRow("lone CR, Windows-1251") << QStringLiteral("\r") << 1 << true;
    QTest::newRow("U+2028, UTF-8") << QStringLiteral("\u2028") << 1 << false;
    QTest::newRow("U+2028, Windows-1251") << QStringLiteral("\u2028") << 1 << true;
    QTest::newRow("U+2029, UTF-8") << QStringLiteral("\u2029") << 1 << false;
    QTest::newRow("U+2029, Windows-1251") << QStringLiteral("\u2029") << 1 << true;
    QTest::newRow("CR then CR LF, Windows-1251") << QStringLiteral("\r\r\n") << 2 << true;
    QTest::newRow("LF CR, Windows-1251") << QStringLiteral("\n\r") << 2 << true;
    QTest::newRow("U+2028 U+2029 LF, Windows-1251") << QStringLiteral("\u2028\u2029\n") << 3 << true;
    // clang-format on
}

void MainWindowLineBreaksTest::pastedBreak_isStoredAsCrLf()
{
    QFETCH(QString, lineBreak);
    QFETCH(int, breaks);
    QFETCH(bool, cp1251);
    const Words& w = WordsIn(cp1251);

    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    QVERIFY(fixture.WriteStore(w.head));
    QVERIFY(fixture.CreateShown());
    TForm1& form = fixture.Form();
    const FormControls& ui = fixture.Ui();

    ClickTab(ui.PageControl1, 1);
    PasteInto(ui.Memo1, QStringLiteral("Она") + lineBreak + QStringLiteral("тут"));
    PasteInto(ui.Memo2, QStringLiteral("да") + lineBreak + QStringLiteral("нет") + lineBreak);
    QVERIFY2(!ui.Memo1->document()->isEmpty(), "the paste reached the box");
    Click(ui.Button1);
    QCOMPARE(ui.Label5->text(), QStringLiteral("Всего: 2"));

    CheckStore(fixture, StoreWithSecondPair(cp1251, w.ona + Breaks(breaks) + w.tut,
                                            w.da + Breaks(breaks) + w.net + Breaks(breaks)));
    if (QTest::currentTestFailed())
        return;
    const QString lines = QString(u'\n').repeated(breaks);
    CheckShownAsLines(form, QStringLiteral("Она") + lines + QStringLiteral("тут"),
                      QStringLiteral("да") + lines + QStringLiteral("нет") + lines);
}

void MainWindowLineBreaksTest::storedBreak_isShownAsItsLines_data()
{
    QTest::addColumn<QByteArray>("stored"); // she and he alike, as the store holds them
    QTest::addColumn<QString>("lines");     // the lines the boxes show, joined by "\n"

    // A store from the Windows program can hold any mix of #13 and #10: each #13 or #10
    // is a line break, except that #13#10 is one.
    QTest::newRow("CR LF") << QByteArray("a#13#10b") << QStringLiteral("a\nb");
    QTest::newRow("lone CR") << QByteArray("a#13b") << QStringLiteral("a\nb");
    QTest::newRow("lone LF") << QByteArray("a#10b") << QStringLiteral("a\nb");
    QTest::newRow("CR then CR LF") << QByteArray("a#13#13#10b") << QStringLiteral("a\n\nb");
    QTest::newRow("LF CR") << QByteArray("a#10#13b") << QStringLiteral("a\n\nb");
    QTest::newRow("CR LF CR") << QByteArray("a#13#10#13b") << QStringLiteral("a\n\nb");
    QTest::newRow("CR at the end") << QByteArray("a#13") << QStringLiteral("a\n");
}

void MainWindowLineBreaksTest::storedBreak_isShownAsItsLines()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, lines);

    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    QVERIFY(fixture.WriteStore("[Count]\r\ncount=1\r\n[id1]\r\nshe=" + stored + "\r\nhe=" + stored +
                               "\r\n"));
    QVERIFY(fixture.CreateShown());
    CheckShownAsLines(fixture.Form(), lines, lines);
}

QTEST_MAIN(MainWindowLineBreaksTest)
#include "tst_mainwindow_linebreaks.moc"
