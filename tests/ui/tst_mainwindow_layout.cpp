// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as it opens: its controls, captions, fonts, keyboard order and
// accessible names.

#include "EnvironmentVariable.h"
#include "WindowFixture.h"
#include "ui/FormFont.h"
#include "ui/LinkLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace frazobor;

namespace {

// The designed name of the nearest designed ancestor ("Form1" for the window itself);
// Qt puts the tab pages inside a stack of its own, which this looks through.
QString DesignedParent(const QWidget* widget, const QWidget* form)
{
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (up == form)
            return form->objectName();
        if (!up->objectName().startsWith(QLatin1String("qt_")))
            return up->objectName();
    }
    return QString();
}

QString Caption(const QWidget* widget)
{
    if (const auto* button = qobject_cast<const QPushButton*>(widget))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    return QString();
}

// What is wrong with the captions when drawn in the given font: a button's caption
// must fit inside its frame, a label must fit inside its parent from where it stands,
// the tabs must fit the tab control. The positions and sizes are the window's own, so
// it must have been shown.
QStringList CaptionsThatDoNotFit(TForm1& form, const QFont& font)
{
    const FormControls ui(form);
    QStringList problems;
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics regular(font);
    const QFontMetrics heavy(bold);

    for (QPushButton* button : form.findChildren<QPushButton*>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int need = regular.horizontalAdvance(button->text());
        if (need > room.width() || regular.height() > room.height())
            problems << QStringLiteral("%1 needs %2 px, has %3 x %4")
                            .arg(button->objectName())
                            .arg(need)
                            .arg(room.width())
                            .arg(room.height());
    }
    for (QLabel* label : form.findChildren<QLabel*>()) {
        if (label->objectName().isEmpty())
            continue;
        const QFontMetrics& metrics = label->font().bold() ? heavy : regular;
        // A tab page that is not current keeps a stale size: the current one has the
        // size every page gets.
        const bool onPage = ui.PageControl1->indexOf(label->parentWidget()) >= 0;
        const QRect room =
            onPage ? ui.PageControl1->currentWidget()->rect() : label->parentWidget()->rect();
        const QRect need(label->pos(), metrics.size(0, label->text()));
        if (!room.contains(need))
            problems << QStringLiteral("%1 runs out of its parent: %2 x %3 at %4,%5")
                            .arg(label->objectName())
                            .arg(need.width())
                            .arg(need.height())
                            .arg(need.x())
                            .arg(need.y());
    }
    QTabBar tabs;
    tabs.setFont(font);
    for (int i = 0; i < ui.PageControl1->count(); ++i)
        tabs.addTab(ui.PageControl1->tabText(i));
    if (tabs.sizeHint().width() > ui.PageControl1->width())
        problems << QStringLiteral("the tabs need %1 px").arg(tabs.sizeHint().width());
    return problems;
}

} // namespace

class MainWindowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void controls_matchDesign_data();
    void controls_matchDesign();
    void controls_areExactlyTheDesignedOnes();
    void startUp_opensAsDesigned_data();
    void startUp_opensAsDesigned();
    void windowFont_isAFallbackAt11Pixels();
    void fallbackFamilies_fitEveryCaption_data();
    void fallbackFamilies_fitEveryCaption();
    void shownWindow_showsEveryCaptionWhole();
    void windowBackground_isTheButtonFace();
    void tabKey_walksTheDesignedOrder_data();
    void tabKey_walksTheDesignedOrder();
    void totalCaption_isReadOutWithItsNumber();
    void linkLabels_lookLikeTextUnderAHand();
};

void MainWindowLayoutTest::controls_matchDesign_data()
{
    QTest::addColumn<QString>("className");
    // The designed parent's name; "Form1" is the window itself.
    QTest::addColumn<QString>("parent");
    // A page's is its tab's; the total's is the designed "Всего:" with the number
    // start-up puts after it.
    QTest::addColumn<QString>("caption");
    // In the parent's pixels. A label sizes itself to its caption, so only its place
    // counts (its size here is empty); a page is placed by the tabs.
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("page"); // a page's tab; -1 for any other control
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("bold");

    // The window as it was designed, written out here and nowhere else the window reads.
    // clang-format off
    QTest::newRow("PageControl1") << "QTabWidget"          << "Form1"        << ""                                 << QRect(0, 0, 449, 361)   << -1 << "Вкладки"                          << false << false;
    // "Проверка": practice.
    QTest::newRow("TabSheet1")    << "QWidget"             << "PageControl1" << "Проверка"                         << QRect()                 << 0  << "Проверка"                         << false << false;
    QTest::newRow("Button2")      << "QPushButton"         << "TabSheet1"    << "Показать рандомную фразу"         << QRect(8, 8, 201, 25)    << -1 << "Показать рандомную фразу"         << false << false;
    QTest::newRow("GroupBox1")    << "QGroupBox"           << "TabSheet1"    << ""                                 << QRect(224, 0, 209, 41)  << -1 << "По очереди"                       << false << false;
    QTest::newRow("Button4")      << "QPushButton"         << "GroupBox1"    << "По очереди"                       << QRect(8, 10, 137, 25)   << -1 << "По очереди"                       << false << false;
    QTest::newRow("Button5")      << "QPushButton"         << "GroupBox1"    << "Сброс"                            << QRect(152, 10, 49, 25)  << -1 << "Сброс"                            << false << false;
    QTest::newRow("Label3")       << "QLabel"              << "TabSheet1"    << "Она:"                             << QRect(8, 40, 0, 0)      << -1 << "Она:"                             << false << false;
    QTest::newRow("Memo3")        << "QPlainTextEdit"      << "TabSheet1"    << ""                                 << QRect(8, 64, 425, 89)   << -1 << "Она:"                             << false << false;
    QTest::newRow("Button3")      << "QPushButton"         << "TabSheet1"    << "Показать пример ответа"           << QRect(8, 176, 425, 25)  << -1 << "Показать пример ответа"           << false << false;
    QTest::newRow("Label4")       << "QLabel"              << "TabSheet1"    << "Ты:"                              << QRect(8, 208, 0, 0)     << -1 << "Ты:"                              << true  << false;
    QTest::newRow("Memo4")        << "QPlainTextEdit"      << "TabSheet1"    << ""                                 << QRect(8, 232, 425, 89)  << -1 << "Ты:"                              << true  << false;
    // "Добавить": entering new pairs.
    QTest::newRow("TabSheet2")    << "QWidget"             << "PageControl1" << "Добавить"                         << QRect()                 << 1  << "Добавить"                         << false << false;
    QTest::newRow("Label1")       << "QLabel"              << "TabSheet2"    << "Она:"                             << QRect(8, 8, 0, 0)       << -1 << "Она:"                             << false << false;
    QTest::newRow("Memo1")        << "QPlainTextEdit"      << "TabSheet2"    << ""                                 << QRect(8, 32, 425, 89)   << -1 << "Она:"                             << false << false;
    QTest::newRow("Label2")       << "QLabel"              << "TabSheet2"    << "Ты:"                              << QRect(8, 128, 0, 0)     << -1 << "Ты:"                              << false << false;
    QTest::newRow("Memo2")        << "QPlainTextEdit"      << "TabSheet2"    << ""                                 << QRect(8, 152, 425, 89)  << -1 << "Ты:"                              << false << false;
    QTest::newRow("Button1")      << "QPushButton"         << "TabSheet2"    << "Добавить"                         << QRect(176, 256, 75, 25) << -1 << "Добавить"                         << false << false;
    // "О программе": where the phrases come from.
    QTest::newRow("TabSheet3")    << "QWidget"             << "PageControl1" << "О программе"                      << QRect()                 << 2  << "О программе"                      << false << false;
    QTest::newRow("Label7")       << "frazobor::LinkLabel" << "TabSheet3"    << "Все взято из этой темы (закрыта)" << QRect(256, 64, 0, 0)    << -1 << "Все взято из этой темы (закрыта)" << false << false;
    QTest::newRow("Label8")       << "frazobor::LinkLabel" << "TabSheet3"    << "Новая тема"                       << QRect(370, 83, 0, 0)    << -1 << "Новая тема"                       << false << false;
    QTest::newRow("Label9")       << "frazobor::LinkLabel" << "TabSheet3"    << "Тема с программой"                << QRect(168, 256, 0, 0)   << -1 << "Тема с программой"                << false << false;
    // Under the tabs. The total has no name of its own: its text, number and all, is
    // what a screen reader says.
    QTest::newRow("Label5")       << "QLabel"              << "Form1"        << "Всего: 0"                         << QRect(8, 368, 0, 0)     << -1 << "Всего: 0"                         << false << true;
    QTest::newRow("Label6")       << "QLabel"              << "Form1"        << "© ФБ"                             << QRect(408, 368, 0, 0)   << -1 << "Подпись"                          << false << true;
    // clang-format on
}

// Each control is in the window as designed: its class, parent, caption, place, weight,
// visibility and the name a screen reader says.
void MainWindowLayoutTest::controls_matchDesign()
{
    QFETCH(QString, className);
    QFETCH(QString, parent);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    QFETCH(int, page);
    QFETCH(QString, accessibleName);
    QFETCH(bool, hidden);
    QFETCH(bool, bold);
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    TForm1& form = fixture.Create();
    const FormControls& ui = fixture.Ui();

    const QList<QWidget*> found = form.findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);
    QWidget* widget = found.first();
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(DesignedParent(widget, &form), parent);
    QCOMPARE(widget->font().bold(), bold);
    QVERIFY(widget->toolTip().isEmpty());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), accessibleName);

    if (page >= 0) { // shown while its tab is current
        QCOMPARE(ui.PageControl1->indexOf(widget), page);
        QCOMPARE(ui.PageControl1->tabText(page), caption);
        return;
    }
    QCOMPARE(widget->isHidden(), hidden);
    QCOMPARE(Caption(widget), caption);
    QVERIFY2(!caption.contains(u'&'), "no caption carries a keyboard accelerator");
    if (qobject_cast<QLabel*>(widget)) {
        QCOMPARE(widget->pos(), geometry.topLeft());
        QCOMPARE(widget->size(), widget->sizeHint());
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }
}

// The window holds exactly the designed controls, each under its own name: a control
// added, left out or named after another shows here. Controls are named as the original
// form named them, a kind and a number ("Button4"); Qt names the parts it adds inside
// its own widgets otherwise ("qt_tabwidget_tabbar", "ScrollLeftButton").
void MainWindowLayoutTest::controls_areExactlyTheDesignedOnes()
{
    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    TForm1& form = fixture.Create();
    QCOMPARE(form.objectName(), QStringLiteral("Form1"));

    const QRegularExpression designedName(QStringLiteral("^[A-Z][A-Za-z]*[0-9]+$"));
    QStringList named;
    for (const QWidget* widget : form.findChildren<QWidget*>())
        if (designedName.match(widget->objectName()).hasMatch())
            named << widget->objectName();
    named.sort();
    const QStringList expected =
        QStringLiteral("Button1 Button2 Button3 Button4 Button5 GroupBox1 Label1 Label2 Label3 "
                       "Label4 Label5 Label6 Label7 Label8 Label9 Memo1 Memo2 Memo3 Memo4 "
                       "PageControl1 TabSheet1 TabSheet2 TabSheet3")
            .split(u' ');
    QCOMPARE(named, expected);
}

void MainWindowLayoutTest::startUp_opensAsDesigned_data()
{
    QTest::addColumn<QByteArray>("store"); // beside the program
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<QString>("total");

    // A packaged program (main() says so) reads the user's own store, which holds two
    // pairs here, and never the one beside it.
    // clang-format off
    QTest::newRow("no store") << QByteArray() << false << QStringLiteral("Всего: 0");
    QTest::newRow("five pairs") << QByteArray("[Count]\r\ncount=5\r\nsave=3\r\n") << false << QStringLiteral("Всего: 5");
    QTest::newRow("packaged, five pairs beside it") << QByteArray("[Count]\r\ncount=5\r\nsave=3\r\n") << true << QStringLiteral("Всего: 2");
    // clang-format on
}

void MainWindowLayoutTest::startUp_opensAsDesigned()
{
    QFETCH(QByteArray, store);
    QFETCH(bool, packaged);
    QFETCH(QString, total);

    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    if (!store.isEmpty())
        QVERIFY(fixture.WriteStore(store));
    QTemporaryDir data;
    QVERIFY(data.isValid());
    QVERIFY(QDir(data.path()).mkdir(QStringLiteral("frazobor")));
    QFile own(data.filePath(QStringLiteral("frazobor/setings.ini")));
    QVERIFY(own.open(QIODevice::WriteOnly) && own.write("[Count]\ncount=2\n") == 16);
    own.close();
    const EnvironmentVariable dataHome("XDG_DATA_HOME", data.path());
    QVERIFY(fixture.CreateShown(packaged));
    TForm1& form = fixture.Form();
    const FormControls& ui = fixture.Ui();

    QCOMPARE(form.windowTitle(), QStringLiteral("Фразобор =)"));
    QCOMPARE(form.size(), QSize(449, 381));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    const QPointF offCentre =
        QRectF(form.geometry()).center() - QRectF(form.screen()->availableGeometry()).center();
    QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1,
             "the window opens at the centre of the screen");
    QCOMPARE(ui.PageControl1->currentWidget(), ui.TabSheet1);
    QVERIFY(ui.Memo3->isVisible());
    QVERIFY(ui.Memo3->document()->isEmpty());
    QVERIFY(!ui.Label4->isVisible());
    QVERIFY(!ui.Memo4->isVisible());
    QCOMPARE(ui.Label5->text(), total);
    QCOMPARE(ui.Label5->size(), ui.Label5->sizeHint());
    QCOMPARE(fixture.StoreBytes(), store); // start-up only reads
    for (QPlainTextEdit* memo : {ui.Memo1, ui.Memo2, ui.Memo3, ui.Memo4}) {
        QVERIFY(memo->document()->isEmpty());
        QVERIFY(!memo->isReadOnly());
    }
}

void MainWindowLayoutTest::windowFont_isAFallbackAt11Pixels()
{
    WindowFixture fixture;
    TForm1& form = fixture.Create();
    const FormControls& ui = fixture.Ui();
    const QFontInfo used(form.font());
    QVERIFY2(FormFontFamilies().contains(used.family()), qPrintable(used.family()));
    QCOMPARE(used.pixelSize(), 11);
    QVERIFY(!used.bold());
    // Fonts set on single controls change only what they name.
    QCOMPARE(QFontInfo(ui.Label5->font()).family(), used.family());
    QCOMPARE(QFontInfo(ui.Label7->font()).family(), used.family());
    QCOMPARE(QFontInfo(ui.Label7->font()).pixelSize(), 11);
}

void MainWindowLayoutTest::fallbackFamilies_fitEveryCaption_data()
{
    QTest::addColumn<QString>("family");
    for (const QString& family : FormFontFamilies())
        QTest::newRow(qPrintable(family)) << family;
}

// Every family the window may fall back to draws each caption whole: a button's inside
// its frame, the tabs inside the tab control, every label inside its page, and each label
// as large as its own caption. The labels size themselves in the window's own family, the
// first of FormFontFamilies() this machine has, so a row checks its labels where that is
// its family: tst_mainwindow_layout_lastfallback runs these rows where fontconfig shows the
// window only the last one, DejaVu Sans Condensed, in which the form file's sizes (those
// of Liberation Sans) cut the first link of "О программе" short.
void MainWindowLayoutTest::fallbackFamilies_fitEveryCaption()
{
    QFETCH(QString, family);
    if (!QFontDatabase::hasFamily(family))
        QSKIP("not installed here");

    WindowFixture fixture;
    TForm1& form = fixture.Create();
    form.show(); // lays the tabs out
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The longest total caption there can be.
    form.SetTotalCaption(QStringLiteral("Всего: -2147483648"));
    QFont font = FormFont();
    font.setFamilies({family});
    QVERIFY(QFontInfo(font).family() == family);

    QStringList problems = CaptionsThatDoNotFit(form, font);
    if (QFontInfo(form.font()).family() == family) {
        QFont bold = font;
        bold.setBold(true);
        for (QLabel* label : form.findChildren<QLabel*>()) {
            if (label->objectName().isEmpty())
                continue;
            const QSize need =
                QFontMetrics(label->font().bold() ? bold : font).size(0, label->text());
            if (label->width() < need.width() || label->height() < need.height())
                problems << QStringLiteral("%1 is %2 x %3, its caption needs %4 x %5")
                                .arg(label->objectName())
                                .arg(label->width())
                                .arg(label->height())
                                .arg(need.width())
                                .arg(need.height());
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1String("; "))));
}

// The window paints on the button face, as the original form did: under a theme whose
// window and button colours differ, the strip under the tabs, where no control lies,
// shows the button colour.
void MainWindowLayoutTest::windowBackground_isTheButtonFace()
{
    WindowFixture fixture;
    QVERIFY(fixture.CreateShown());
    TForm1& form = fixture.Form();
    const FormControls& ui = fixture.Ui();
    const QColor window(0x20, 0x40, 0xA0);
    const QColor button(0xC0, 0xA0, 0x30);
    QPalette palette = form.palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Button, button);
    form.setPalette(palette);

    const QPoint bare(ui.Label5->geometry().right() + 20, ui.Label5->geometry().center().y());
    QVERIFY(!form.childAt(bare));
    const QImage drawn = form.grab().toImage();
    QCOMPARE(drawn.pixelColor(bare * drawn.devicePixelRatio()), button);
}

void MainWindowLayoutTest::shownWindow_showsEveryCaptionWhole()
{
    WindowFixture fixture;
    QVERIFY(fixture.CreateShown());
    TForm1& form = fixture.Form();
    const FormControls& ui = fixture.Ui();
    ui.Button3->click(); // shows the answer caption too
    form.SetTotalCaption(QStringLiteral("Всего: -2147483648"));

    for (int tab = 0; tab < ui.PageControl1->count(); ++tab) {
        ClickTab(ui.PageControl1, tab);
        QCOMPARE(ui.PageControl1->currentIndex(), tab);
        QTabBar* bar = ui.PageControl1->tabBar();
        QVERIFY(bar->rect().contains(bar->tabRect(tab)));
        QVERIFY(bar->tabRect(tab).width() >=
                bar->fontMetrics().horizontalAdvance(bar->tabText(tab)));
    }
    const QStringList problems = CaptionsThatDoNotFit(form, form.font());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1String("; "))));
    for (QLabel* label : form.findChildren<QLabel*>()) {
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
        QVERIFY2(label->height() >= label->sizeHint().height(), qPrintable(label->objectName()));
    }
    // The total never runs into the signature.
    QVERIFY(ui.Label5->geometry().right() < ui.Label6->x());
}

void MainWindowLayoutTest::tabKey_walksTheDesignedOrder_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("answerShown");
    QTest::addColumn<QStringList>("order");

    // clang-format off
    QTest::newRow("practice, answer hidden") << 0 << false << QStringList{QStringLiteral("PageControl1"), QStringLiteral("Memo3"), QStringLiteral("Button2"), QStringLiteral("Button3"), QStringLiteral("Button4"), QStringLiteral("Button5")};
    QTest::newRow("practice, answer shown") << 0 << true << QStringList{QStringLiteral("PageControl1"), QStringLiteral("Memo4"), QStringLiteral("Memo3"), QStringLiteral("Button2"), QStringLiteral("Button3"), QStringLiteral("Button4"), QStringLiteral("Button5")};
    QTest::newRow("add") << 1 << false << QStringList{QStringLiteral("PageControl1"), QStringLiteral("Memo2"), QStringLiteral("Memo1"), QStringLiteral("Button1")};
    QTest::newRow("about") << 2 << false << QStringList{QStringLiteral("PageControl1")};
    // clang-format on
}

void MainWindowLayoutTest::tabKey_walksTheDesignedOrder()
{
    QFETCH(int, tab);
    QFETCH(bool, answerShown);
    QFETCH(QStringList, order);

    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    QVERIFY(fixture.CreateShown());
    const FormControls& ui = fixture.Ui();
    if (answerShown)
        Click(ui.Button3);
    ClickTab(ui.PageControl1, tab);
    QCOMPARE(ui.PageControl1->currentIndex(), tab);

    const auto focused = [&ui]() -> QString {
        QWidget* widget = QApplication::focusWidget();
        if (!widget)
            return QStringLiteral("(nothing)");
        return widget == ui.PageControl1->tabBar() ? ui.PageControl1->objectName()
                                                   : widget->objectName();
    };
    ui.PageControl1->setFocus(Qt::OtherFocusReason);
    QCOMPARE(focused(), order.first());

    // Around once with Tab, back to the tabs; then around once the other way.
    QStringList forward{focused()};
    for (qsizetype i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << focused();
    }
    QCOMPARE(forward, order + QStringList{order.first()});

    QStringList backward{focused()};
    for (qsizetype i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward << focused();
    }
    QStringList reversed{order.first()};
    for (qsizetype i = order.size() - 1; i >= 0; --i)
        reversed << order.at(i);
    QCOMPARE(backward, reversed);
}

void MainWindowLayoutTest::totalCaption_isReadOutWithItsNumber()
{
    WindowFixture fixture;
    QVERIFY(fixture.CreateShown());
    const FormControls& ui = fixture.Ui();
    ClickTab(ui.PageControl1, 1);
    Click(ui.Button1);
    QCOMPARE(ui.Label5->text(), QStringLiteral("Всего: 1"));
    QCOMPARE(QAccessible::queryAccessibleInterface(ui.Label5)->text(QAccessible::Name),
             QStringLiteral("Всего: 1"));
}

// The links of "О программе" are drawn as the form's other captions are, in its font,
// regular, in the window-text colour, and only the hand cursor tells them from a label.
// Each colour a caption could take is a different one here, so the drawing shows which
// one the link took.
void MainWindowLayoutTest::linkLabels_lookLikeTextUnderAHand()
{
    WindowFixture fixture;
    QVERIFY(fixture.CreateShown());
    TForm1& form = fixture.Form();
    const FormControls& ui = fixture.Ui();
    QPalette palette = form.palette();
    palette.setColor(QPalette::WindowText, QColor(0x10, 0x20, 0x30));
    palette.setColor(QPalette::ButtonText, QColor(0x50, 0x10, 0x10));
    palette.setColor(QPalette::Text, QColor(0x10, 0x50, 0x10));
    palette.setColor(QPalette::Link, QColor(0x10, 0x10, 0xC0));
    palette.setColor(QPalette::LinkVisited, QColor(0x80, 0x10, 0x80));
    form.setPalette(palette);
    ClickTab(ui.PageControl1, 2);

    for (LinkLabel* link : {ui.Label7, ui.Label8, ui.Label9}) {
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(link->font(), form.font());
        // A plain label in the link's place, drawn in the given colour role.
        const auto plain = [link](QPalette::ColorRole role) {
            QLabel label(link->text(), link->parentWidget());
            label.setForegroundRole(role);
            label.setGeometry(link->geometry());
            label.show();
            return label.grab().toImage();
        };
        const QImage drawn = link->grab().toImage();
        QCOMPARE(drawn, plain(QPalette::WindowText));
        QVERIFY2(drawn != plain(QPalette::ButtonText), "the colours above are told apart");
    }
}

QTEST_MAIN(MainWindowLayoutTest)
#include "tst_mainwindow_layout.moc"
