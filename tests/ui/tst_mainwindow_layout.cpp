// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as it opens: its controls, captions, fonts, keyboard order and
// accessible names.

#include "WindowFixture.h"
#include "ui/FormFont.h"
#include "ui/LinkLabel.h"
#include "ui/Translations.h"

#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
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

// The designed controls: name, kind, the designed parent, caption, place (and size where
// it is fixed), hidden at start, bold. Start-up has already replaced the total's designed
// "Всего:".
struct Designed {
    const char* name;
    const char* kind;
    const char* parent;
    const char* caption;
    QRect geometry;
    bool hidden = false;
    bool bold = false;
};

// clang-format off
const Designed kDesign[] = {
    {"PageControl1", "QTabWidget", "Form1", "", QRect(0, 0, 449, 361)},
    {"TabSheet1", "QWidget", "PageControl1", "Проверка", QRect()},
    {"Button2", "QPushButton", "TabSheet1", "Показать рандомную фразу", QRect(8, 8, 201, 25)},
    {"GroupBox1", "QGroupBox", "TabSheet1", "", QRect(224, 0, 209, 41)},
    {"Button4", "QPushButton", "GroupBox1", "По очереди", QRect(8, 10, 137, 25)},
    {"Button5", "QPushButton", "GroupBox1", "Сброс", QRect(152, 10, 49, 25)},
    {"Label3", "QLabel", "TabSheet1", "Она:", QRect(8, 40, 0, 0)},
    {"Memo3", "QPlainTextEdit", "TabSheet1", "", QRect(8, 64, 425, 89)},
    {"Button3", "QPushButton", "TabSheet1", "Показать пример ответа", QRect(8, 176, 425, 25)},
    {"Label4", "QLabel", "TabSheet1", "Ты:", QRect(8, 208, 0, 0), true},
    {"Memo4", "QPlainTextEdit", "TabSheet1", "", QRect(8, 232, 425, 89), true},
    {"TabSheet2", "QWidget", "PageControl1", "Добавить", QRect()},
    {"Label1", "QLabel", "TabSheet2", "Она:", QRect(8, 8, 0, 0)},
    {"Memo1", "QPlainTextEdit", "TabSheet2", "", QRect(8, 32, 425, 89)},
    {"Label2", "QLabel", "TabSheet2", "Ты:", QRect(8, 128, 0, 0)},
    {"Memo2", "QPlainTextEdit", "TabSheet2", "", QRect(8, 152, 425, 89)},
    {"Button1", "QPushButton", "TabSheet2", "Добавить", QRect(176, 256, 75, 25)},
    {"TabSheet3", "QWidget", "PageControl1", "О программе", QRect()},
    {"Label7", "frazobor::LinkLabel", "TabSheet3", "Все взято из этой темы (закрыта)", QRect(256, 64, 0, 0)},
    {"Label8", "frazobor::LinkLabel", "TabSheet3", "Новая тема", QRect(370, 83, 0, 0)},
    {"Label9", "frazobor::LinkLabel", "TabSheet3", "Тема с программой", QRect(168, 256, 0, 0)},
    {"Label5", "QLabel", "Form1", "Всего: 0", QRect(8, 368, 0, 0), false, true},
    {"Label6", "QLabel", "Form1", "© ФБ", QRect(408, 368, 0, 0), false, true},
};
// clang-format on

QStringList DesignedNames()
{
    QStringList names;
    for (const Designed& control : kDesign)
        names << QString::fromLatin1(control.name);
    return names;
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
    void initTestCase() { QVERIFY(InstallRussianTranslations(*qApp)); }

    void controls_matchDesign_data();
    void controls_matchDesign();
    void controls_areExactlyTheDesignedOnes();
    void startUp_opensAsDesigned_data();
    void startUp_opensAsDesigned();
    void windowFont_isAFallbackAt11Pixels();
    void fallbackFamilies_fitEveryCaption_data();
    void fallbackFamilies_fitEveryCaption();
    void shownWindow_showsEveryCaptionWhole();
    void tabKey_walksTheDesignedOrder_data();
    void tabKey_walksTheDesignedOrder();
    void everyControl_hasAnAccessibleName_data();
    void everyControl_hasAnAccessibleName();
    void totalCaption_isReadOutWithItsNumber();
    void linkLabels_drawInTheLinkColourUnderAHand();
    void textBoxContextMenu_readsInRussian();
};

void MainWindowLayoutTest::controls_matchDesign_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("caption");
    // Labels size themselves to their captions: only their place is fixed.
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("hiddenAtStart");
    QTest::addColumn<bool>("bold");

    for (const Designed& control : kDesign)
        QTest::newRow(control.name)
            << QString::fromLatin1(control.name) << QString::fromLatin1(control.kind)
            << QString::fromLatin1(control.parent) << QString::fromUtf8(control.caption)
            << control.geometry << control.hidden << control.bold;
}

void MainWindowLayoutTest::controls_matchDesign()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    QFETCH(bool, hiddenAtStart);
    QFETCH(bool, bold);

    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    TForm1& form = fixture.Create();
    const FormControls& ui = fixture.Ui();

    const QList<QWidget*> found = form.findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);
    QWidget* widget = found.first();
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    QCOMPARE(DesignedParent(widget, &form), parent);
    QCOMPARE(widget->font().bold(), bold);
    QVERIFY(widget->toolTip().isEmpty());

    if (kind == QLatin1String("QWidget")) { // a tab page: shown while its tab is current
        const int index = ui.PageControl1->indexOf(widget);
        QCOMPARE(index, name.right(1).toInt() - 1);
        QCOMPARE(ui.PageControl1->tabText(index), caption);
        return;
    }
    QCOMPARE(widget->isHidden(), hiddenAtStart);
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
    QStringList expected = DesignedNames();
    expected.sort();
    QCOMPARE(named, expected);
}

void MainWindowLayoutTest::startUp_opensAsDesigned_data()
{
    QTest::addColumn<QByteArray>("store");
    QTest::addColumn<QString>("total");

    // clang-format off
    QTest::newRow("no store") << QByteArray() << QStringLiteral("Всего: 0");
    QTest::newRow("five pairs") << QByteArray("[Count]\r\ncount=5\r\nsave=3\r\n") << QStringLiteral("Всего: 5");
    // clang-format on
}

void MainWindowLayoutTest::startUp_opensAsDesigned()
{
    QFETCH(QByteArray, store);
    QFETCH(QString, total);

    WindowFixture fixture;
    QVERIFY(fixture.IsValid());
    if (!store.isEmpty())
        QVERIFY(fixture.WriteStore(store));
    QVERIFY(fixture.CreateShown());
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
    QVERIFY(ui.Label7->font().underline());
}

void MainWindowLayoutTest::fallbackFamilies_fitEveryCaption_data()
{
    QTest::addColumn<QString>("family");
    for (const QString& family : FormFontFamilies())
        QTest::newRow(qPrintable(family)) << family;
}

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

    const QStringList problems = CaptionsThatDoNotFit(form, font);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1String("; "))));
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

void MainWindowLayoutTest::everyControl_hasAnAccessibleName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessibleName");

    const auto row = [](const char* name, const char* spoken) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(spoken);
    };
    row("PageControl1", "Вкладки");
    row("TabSheet1", "Проверка");
    row("TabSheet2", "Добавить");
    row("TabSheet3", "О программе");
    row("GroupBox1", "По очереди");
    row("Button1", "Добавить");
    row("Button2", "Показать рандомную фразу");
    row("Button3", "Показать пример ответа");
    row("Button4", "По очереди");
    row("Button5", "Сброс");
    row("Memo1", "Она:");
    row("Memo2", "Ты:");
    row("Memo3", "Она:");
    row("Memo4", "Ты:");
    row("Label1", "Она:");
    row("Label2", "Ты:");
    row("Label3", "Она:");
    row("Label4", "Ты:");
    row("Label5", "Всего: 0");
    row("Label6", "Подпись");
    row("Label7", "Все взято из этой темы (закрыта)");
    row("Label8", "Новая тема");
    row("Label9", "Тема с программой");
}

void MainWindowLayoutTest::everyControl_hasAnAccessibleName()
{
    QFETCH(QString, name);
    QFETCH(QString, accessibleName);

    WindowFixture fixture;
    TForm1& form = fixture.Create();
    auto* widget = form.findChild<QWidget*>(name);
    QVERIFY(widget);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), accessibleName);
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

void MainWindowLayoutTest::linkLabels_drawInTheLinkColourUnderAHand()
{
    WindowFixture fixture;
    QVERIFY(fixture.CreateShown());
    const FormControls& ui = fixture.Ui();
    ClickTab(ui.PageControl1, 2);

    for (LinkLabel* link : {ui.Label7, ui.Label8, ui.Label9}) {
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        const QColor linkColour = link->palette().color(QPalette::Link);
        const QColor textColour = ui.Label1->palette().color(ui.Label1->foregroundRole());
        QVERIFY(linkColour != textColour);
        const QImage image = link->grab().toImage();
        int inLinkColour = 0;
        int inTextColour = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                inLinkColour += pixel == linkColour.rgb();
                inTextColour += pixel == textColour.rgb();
            }
        }
        QVERIFY2(inLinkColour > 0, qPrintable(link->objectName()));
        QCOMPARE(inTextColour, 0);
    }
}

void MainWindowLayoutTest::textBoxContextMenu_readsInRussian()
{
    WindowFixture fixture;
    fixture.Create();
    const FormControls& ui = fixture.Ui();
    std::unique_ptr<QMenu> menu(ui.Memo1->createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text().section(u'\t', 0, 0); // without the shortcut
    QVERIFY2(texts.contains(QStringLiteral("Выделить всё")), qPrintable(texts.join(u'|')));
    QVERIFY2(texts.contains(QStringLiteral("&Копировать")), qPrintable(texts.join(u'|')));
    for (const QString& text : texts)
        QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(text));
}

QTEST_MAIN(MainWindowLayoutTest)
#include "tst_mainwindow_layout.moc"
