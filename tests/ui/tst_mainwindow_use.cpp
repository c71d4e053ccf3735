// SPDX-License-Identifier: GPL-3.0-or-later
// The main window in use: typed pairs reaching the store file and coming back, the
// error box of a store that cannot be written, the links, and long lines.

#include "WindowFixture.h"
#include "ui/LinkLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextLayout>
#include <QtTest>

using namespace frazobor;

namespace {

// The macro must expand to a plain string literal for QStringLiteral() to take it. The link test
// appends "index.php?..." directly to this base, so any separator has to be part of the base.
const QString kForumBase = QStringLiteral(FRAZOBOR_FORUM_BASE_URL);

// Opens nothing: records the addresses the window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // In order of arrival. The link test compares the whole list, so a second address from one
    // click fails it too.
    QList<QUrl> urls;
public slots:
    // setUrlHandler() finds this slot by the name "Open" at run time. A renamed slot or a changed
    // parameter still compiles, but no address arrives here.
    void Open(const QUrl& url) { urls.append(url); }
};

// Everything a user can see of the window, and the store on disk.
struct WindowState {
    // Texts of the named text boxes, labels and buttons, in the order findChildren() returns them.
    QStringList texts;
    // One entry for each named widget of whatever kind, so its indexes don't match those of texts.
    QList<bool> hidden;
    // -1 is what a tab widget reports when it has no page; StateOf() overwrites it.
    int tab = -1;
    QByteArray store;

    // Compares every member in turn, so a field added above takes part without a change here.
    friend bool operator==(const WindowState&, const WindowState&) = default;
};

// Takes a snapshot to be compared with another of the same form. The entries carry no widget
// names: a widget added or removed in between shifts the lists and makes the snapshots differ.
WindowState StateOf(TForm1& form, const WindowFixture& fixture)
{
    const FormControls ui(form);
    WindowState state;
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        // Unnamed widgets are skipped, so a change in one of them does not count as a change of
        // the window.
        if (widget->objectName().isEmpty())
            continue;
        // isHidden() is the widget's own flag and ignores its parents. On a page that is not in
        // front, isVisible() is false for every widget, so it could not tell whether the answer
        // box there is open.
        state.hidden << widget->isHidden();
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
            state.texts << Lines(memo);
        else if (auto* label = qobject_cast<QLabel*>(widget))
            state.texts << label->text();
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            state.texts << button->text();
    }
    state.tab = ui.PageControl1->currentIndex();
    state.store = fixture.StoreBytes();
    return state;
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot once for each row of its "_data"
// partner, matched by name. Each test builds its own WindowFixture, so no row works on the window
// of another.
class MainWindowUseTest : public QObject {
    Q_OBJECT

private slots:
    void typedPair_isStoredThenShownInOrderThenRevealed_data();
    void typedPair_isStoredThenShownInOrderThenRevealed();
    void randomPair_landsHiddenIsRevealedAndHiddenAgain();
    void inOrderStep_fromStoredSave_showsPairAndWritesPosition_data();
    void inOrderStep_fromStoredSave_showsPairAndWritesPosition();
    void linkClick_asksDesktopToOpenPageAndChangesNothing_data();
    void linkClick_asksDesktopToOpenPageAndChangesNothing();
    void linkPressReleasedElsewhere_opensNothing();
    void longSheLine_wrapsInItsBoxAndScrolls_data();
    void longSheLine_wrapsInItsBoxAndScrolls();
};

void MainWindowUseTest::typedPair_isStoredThenShownInOrderThenRevealed_data()
{
    QTest::addColumn<QString>("she");    // typed; "\n" is the Enter key
    QTest::addColumn<QString>("answer"); // typed
    QTest::addColumn<QByteArray>("storedShe");
    QTest::addColumn<QByteArray>("storedAnswer");

    // clang-format off
    QTest::newRow("two lines") << QStringLiteral("Привет!\nКак дела?") << QStringLiteral("Отлично, а у тебя?") << QByteArray("Привет!#13#10Как дела?") << QByteArray("Отлично, а у тебя?");
    // Three breaks make four lines, the last one empty: the break at the end must survive both
    // storing and showing.
    QTest::newRow("blank middle line and a line break at the end") << QStringLiteral("Я\n\nтут\n") << QStringLiteral("Вижу") << QByteArray("Я#13#10#13#10тут#13#10") << QByteArray("Вижу");
    // The literal is split after \xA0 because a hex escape takes in every hex digit that follows,
    // and the zeros of "000" would become part of it.
    QTest::newRow("no-break space") << QStringLiteral("10\u00A0000 рублей") << QStringLiteral("Ого\nЕщё бы") << QByteArray("10\xC2\xA0" "000 рублей") << QByteArray("Ого#13#10Ещё бы");
    // An empty pair still counts: the test expects "[id1]" with nothing after "she=" and "he=",
    // and a total of 1.
    QTest::newRow("both empty") << QString() << QString() << QByteArray() << QByteArray();
    // clang-format on
}

void MainWindowUseTest::typedPair_isStoredThenShownInOrderThenRevealed()
{
    QFETCH(QString, she);
    QFETCH(QString, answer);
    QFETCH(QByteArray, storedShe);
    QFETCH(QByteArray, storedAnswer);

    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    // No store is written first, so the typed pair is expected to become number 1.
    QVERIFY(fixture.CreateShown());
    const FormControls& ui = fixture.Ui();

    // Add: type both lines on "Добавить" and press the button.
    ClickTab(ui.PageControl1, 1);
    QCOMPARE(ui.PageControl1->currentWidget(), ui.TabSheet2);
    ClickInto(ui.Memo1);
    QCOMPARE(QApplication::focusWidget(), ui.Memo1);
    Type(ui.Memo1, she);
    ClickInto(ui.Memo2);
    Type(ui.Memo2, answer);
    // Read back before the button is pressed, since adding the pair empties both boxes.
    QCOMPARE(Lines(ui.Memo1), she);
    QCOMPARE(Lines(ui.Memo2), answer);
    Click(ui.Button1);

    QVERIFY(ui.Memo1->document()->isEmpty());
    QVERIFY(ui.Memo2->document()->isEmpty());
    QCOMPARE(ui.Label5->text(), QStringLiteral("Всего: 1"));
    // contains() compares whole lines, so "count=10" would not pass for "count=1". On failure the
    // entire store is printed.
    QList<QByteArray> lines = fixture.StoreLines();
    QVERIFY2(lines.contains("count=1"), fixture.StoreBytes().constData());
    QVERIFY2(lines.contains("[id1]"), fixture.StoreBytes().constData());
    QVERIFY2(lines.contains("she=" + storedShe), fixture.StoreBytes().constData());
    QVERIFY2(lines.contains("he=" + storedAnswer), fixture.StoreBytes().constData());

    // In order: the she-line comes back line for line, the answer stays hidden.
    ClickTab(ui.PageControl1, 0);
    Click(ui.Button4);
    QCOMPARE(Lines(ui.Memo3), she);
    // Each line must be a block of its own: "Я\n\nтут\n" has three breaks and needs four blocks. A
    // line separator kept inside a block would not raise this count.
    QCOMPARE(ui.Memo3->document()->blockCount(), she.count(u'\n') + 1);
    // This check means something only because page 0 is in front; on a page behind, the box would
    // be invisible anyway.
    QVERIFY(!ui.Memo4->isVisible());
    QVERIFY(!ui.Label4->isVisible());
    QVERIFY(fixture.StoreLines().contains("save=1"));

    // Reveal.
    Click(ui.Button3);
    QVERIFY(ui.Memo4->isVisible());
    QVERIFY(ui.Label4->isVisible());
    QCOMPARE(Lines(ui.Memo4), answer);
    QCOMPARE(ui.Label5->text(), QStringLiteral("Всего: 1"));

    // A second step runs past the only pair: empty texts, answer hidden again.
    Click(ui.Button4);
    QVERIFY(ui.Memo3->document()->isEmpty());
    QVERIFY(!ui.Memo4->isVisible());
    // The position moves from 1 to 2 although no pair 2 exists: a step is written whether or not
    // it finds a pair.
    QVERIFY(fixture.StoreLines().contains("save=2"));
}

void MainWindowUseTest::randomPair_landsHiddenIsRevealedAndHiddenAgain()
{
    // Three pairs whose answers tell which she-line they belong to; the first spans lines.
    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    const QByteArray store = "[Count]\r\ncount=3\r\nsave=0\r\n"
                             "[id1]\r\nshe=Раз#13#10и два\r\nhe=Ответ на раз\r\n"
                             "[id2]\r\nshe=Два\r\nhe=Ответ на Два\r\n"
                             "[id3]\r\nshe=Три\r\nhe=Ответ на Три\r\n";
    QVERIFY(fixture.WriteStore(store));
    QVERIFY(fixture.CreateShown());
    const FormControls& ui = fixture.Ui();
    // Keyed by the she-text as the box shows it, so the stored "#13#10" of the first pair is "\n"
    // here.
    const QMap<QString, QString> answers = {
        {QStringLiteral("Раз\nи два"), QStringLiteral("Ответ на раз")},
        {QStringLiteral("Два"), QStringLiteral("Ответ на Два")},
        {QStringLiteral("Три"), QStringLiteral("Ответ на Три")}};
    // Accepts any of the three pairs, so the outcome does not depend on the draw, but the answer
    // must belong to the line shown. A failed check returns from the lambda only: the failure is
    // recorded and the test goes on.
    const auto checkShownPair = [&] {
        QVERIFY2(answers.contains(Lines(ui.Memo3)), qPrintable(Lines(ui.Memo3)));
        QCOMPARE(Lines(ui.Memo4), answers.value(Lines(ui.Memo3)));
    };

    Click(ui.Button2);
    // Runs before the reveal as well: the answer is already in its box while that box is hidden.
    checkShownPair();
    QVERIFY(ui.Memo3->isVisible());
    QVERIFY(!ui.Memo4->isVisible());
    QVERIFY(!ui.Label4->isVisible());

    Click(ui.Button3);
    QVERIFY(ui.Memo4->isVisible());
    QVERIFY(ui.Label4->isVisible());
    checkShownPair();

    // The answer box is open at this point, so this draw has to close it. The same pair may come
    // up again, which is why no change of text is demanded.
    Click(ui.Button2);
    checkShownPair();
    QVERIFY(!ui.Memo4->isVisible());
    QVERIFY(!ui.Label4->isVisible());

    // Showing at random moves nothing: the file stays as it was, and the walk goes on
    // from where it stood, the first pair.
    QCOMPARE(fixture.StoreBytes(), store);
    Click(ui.Button4);
    QCOMPARE(Lines(ui.Memo3), QStringLiteral("Раз\nи два"));
    QVERIFY(fixture.StoreLines().contains("save=1"));
}

// A step adds one to the stored position, shows the pair under the new number and writes that
// number back. The count stays 1 in all rows, so it sets no limit on the walk: "-5" leads to -4,
// and the text comes from "[id-4]" if there is such a section, else both boxes are empty.
void MainWindowUseTest::inOrderStep_fromStoredSave_showsPairAndWritesPosition_data()
{
    QTest::addColumn<QByteArray>("save");  // as stored before the step
    QTest::addColumn<QByteArray>("pairs"); // sections after [Count]
    QTest::addColumn<QString>("she");      // shown after one step
    QTest::addColumn<QString>("he");
    // The column type must match the streamed values exactly; INT32_MIN and the small literals are
    // int, which is what qint32 stands for.
    QTest::addColumn<qint32>("next"); // the position the step writes
    QTest::addColumn<qint32>("then"); // the position the step after it writes

    const QByteArray first = "[id1]\r\nshe=Первая\r\nhe=Да\r\n";
    // clang-format off
    QTest::newRow("32-bit limit wraps to the lowest id") << QByteArray("2147483647") << first + "[id-2147483648]\r\nshe=Нижняя\r\nhe=Нет\r\n" << QStringLiteral("Нижняя") << QStringLiteral("Нет") << INT32_MIN << INT32_MIN + 1;
    QTest::newRow("32-bit limit, no pair there") << QByteArray("2147483647") << first << QString() << QString() << INT32_MIN << INT32_MIN + 1;
    QTest::newRow("negative, no pair there") << QByteArray("-5") << first << QString() << QString() << -4 << -3;
    QTest::newRow("negative, pair stored under it") << QByteArray("-5") << first + "[id-4]\r\nshe=Минус четыре\r\nhe=Так\r\n" << QStringLiteral("Минус четыре") << QStringLiteral("Так") << -4 << -3;
    QTest::newRow("-1 steps to pair 0") << QByteArray("-1") << first << QString() << QString() << 0 << 1;
    QTest::newRow("lowest id steps up") << QByteArray("-2147483648") << first << QString() << QString() << INT32_MIN + 1 << INT32_MIN + 2;
    // clang-format on
}

void MainWindowUseTest::inOrderStep_fromStoredSave_showsPairAndWritesPosition()
{
    QFETCH(QByteArray, save);
    QFETCH(QByteArray, pairs);
    QFETCH(QString, she);
    QFETCH(QString, he);
    QFETCH(qint32, next);
    QFETCH(qint32, then);

    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    const QByteArray head = "[Count]\r\ncount=1\r\nsave=";
    QVERIFY(fixture.WriteStore(head + save + "\r\n" + pairs));
    QVERIFY(fixture.CreateShown());
    const FormControls& ui = fixture.Ui();

    Click(ui.Button3); // the answer box is open before the step
    Click(ui.Button4);
    QVERIFY(!ui.Memo4->isVisible());
    QVERIFY(!ui.Label4->isVisible());
    QCOMPARE(Lines(ui.Memo3), she);
    // The text is compared while the box is hidden: the step loads the answer without showing it.
    QCOMPARE(Lines(ui.Memo4), he);
    // Only the position changed on disk.
    QCOMPARE(fixture.StoreBytes(), head + QByteArray::number(next) + "\r\n" + pairs);

    // The next step goes on from there.
    Click(ui.Button4);
    QCOMPARE(fixture.StoreBytes(), head + QByteArray::number(then) + "\r\n" + pairs);
    QCOMPARE(ui.Label5->text(), QStringLiteral("Всего: 1"));
}

void MainWindowUseTest::linkClick_asksDesktopToOpenPageAndChangesNothing_data()
{
    // The object name by which the test finds the label in the form.
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("page");

    // clang-format off
    QTest::newRow("Label7") << QStringLiteral("Label7") << QStringLiteral("index.php?showtopic=6338");
    QTest::newRow("Label8") << QStringLiteral("Label8") << QStringLiteral("index.php?showtopic=141376");
    QTest::newRow("Label9") << QStringLiteral("Label9") << QStringLiteral("index.php?showtopic=144665");
    // clang-format on
}

void MainWindowUseTest::linkClick_asksDesktopToOpenPageAndChangesNothing()
{
    QFETCH(QString, link);
    QFETCH(QString, page);

    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    QVERIFY(fixture.WriteStore("[Count]\r\ncount=1\r\n[id1]\r\nshe=Она\r\nhe=Ты\r\n"));
    QVERIFY(fixture.CreateShown());
    TForm1& form = fixture.Form();
    const FormControls& ui = fixture.Ui();
    // Some state to keep: a pair on show, its answer revealed, a half-typed line.
    Click(ui.Button4);
    Click(ui.Button3);
    ClickTab(ui.PageControl1, 1);
    ClickInto(ui.Memo1);
    Type(ui.Memo1, QStringLiteral("черновик"));
    ClickTab(ui.PageControl1, 2);

    // Declared before the guard below, and so destroyed after it: the handler is unset while the
    // catcher still exists.
    UrlCatcher catcher;
    // Handlers are registered per scheme, so it is taken from the base address; with another
    // scheme the click would go to the real desktop.
    const QString scheme = QUrl(kForumBase).scheme();
    QDesktopServices::setUrlHandler(scheme, &catcher, "Open");
    // The handler belongs to the whole process and a failed check returns early, so the guard
    // removes it on every way out. It holds scheme by reference, which therefore has to be
    // declared first.
    const auto unset = qScopeGuard([&scheme] { QDesktopServices::unsetUrlHandler(scheme); });

    auto* label = form.findChild<LinkLabel*>(link);
    QVERIFY(label);
    // Taken after the last tab change, so only the click on the link can make a difference.
    const WindowState before = StateOf(form, fixture);
    Click(label);
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl(kForumBase + page)});
    QVERIFY(catcher.urls.first().isValid());
    QVERIFY(StateOf(form, fixture) == before);
}

void MainWindowUseTest::linkPressReleasedElsewhere_opensNothing()
{
    WindowFixture fixture;
    QVERIFY(fixture.CreateShown());
    const FormControls& ui = fixture.Ui();
    ClickTab(ui.PageControl1, 2);

    UrlCatcher catcher;
    const QString scheme = QUrl(kForumBase).scheme();
    QDesktopServices::setUrlHandler(scheme, &catcher, "Open");
    const auto unset = qScopeGuard([&scheme] { QDesktopServices::unsetUrlHandler(scheme); });

    // Both events are sent to the label itself, the release 20 pixels beyond its bottom right
    // corner, as when the pointer is dragged off with the button held.
    QTest::mousePress(ui.Label7, Qt::LeftButton, Qt::NoModifier, ui.Label7->rect().center());
    QTest::mouseRelease(ui.Label7, Qt::LeftButton, Qt::NoModifier,
                        ui.Label7->rect().bottomRight() + QPoint(20, 20));
    // A right click is complete and inside the label, and still must open nothing.
    QTest::mouseClick(ui.Label7, Qt::RightButton, Qt::NoModifier, ui.Label7->rect().center());
    QVERIFY(catcher.urls.isEmpty());
}

void MainWindowUseTest::longSheLine_wrapsInItsBoxAndScrolls_data()
{
    QTest::addColumn<QByteArray>("she");
    QTest::addColumn<bool>("scrolls"); // more lines than the box shows

    // The store drops blanks at the ends of a value, so the sentences end in a full stop.
    const QString sentence = QStringLiteral(" Это очень длинная фраза.");

    // trimmed() removes the blank that starts the first sentence; the store would drop it, and the
    // comparison with the shown text would fail.
    QTest::newRow("sentence") << sentence.repeated(4).trimmed().toUtf8() << false;
    // There is no blank to wrap at, so the box has to break inside the word.
    QTest::newRow("one long word") << QByteArray("а").repeated(200) << false;
    QTest::newRow("many lines") << sentence.repeated(40).trimmed().toUtf8() << true;
}

void MainWindowUseTest::longSheLine_wrapsInItsBoxAndScrolls()
{
    QFETCH(QByteArray, she);
    QFETCH(bool, scrolls);

    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    QVERIFY(fixture.WriteStore("[Count]\r\ncount=1\r\n[id1]\r\nshe=" + she + "\r\nhe=\r\n"));
    QVERIFY(fixture.CreateShown());
    const FormControls& ui = fixture.Ui();
    Click(ui.Button4);

    QPlainTextEdit* memo = ui.Memo3;
    // Wrapping must not split the text: it stays one block, and the lines on screen are counted in
    // that block's layout.
    QCOMPARE(memo->document()->blockCount(), 1);
    QCOMPARE(Lines(memo), QString::fromUtf8(she));
    const QTextLayout* layout = memo->document()->firstBlock().layout();
    QVERIFY2(layout->lineCount() > 1, "the line wraps");
    for (int i = 0; i < layout->lineCount(); ++i)
        QVERIFY(layout->lineAt(i).naturalTextWidth() <= memo->viewport()->width());
    // Nothing is left to scroll sideways, so no part of the text lies beyond the right edge.
    QCOMPARE(memo->horizontalScrollBar()->maximum(), 0);
    // The vertical bar is expected in every row, even when all lines fit; only its range tells
    // whether there is more to see.
    QVERIFY(memo->verticalScrollBar()->isVisible());
    QCOMPARE(memo->verticalScrollBar()->maximum() > 0, scrolls);
}

// The .moc file included after this line holds the meta-objects of both Q_OBJECT classes above,
// since they are declared in a .cpp file and not in a header.
QTEST_MAIN(MainWindowUseTest)
#include "tst_mainwindow_use.moc"
