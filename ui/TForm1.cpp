// SPDX-License-Identifier: GPL-3.0-or-later
#include "TForm1.h"

#include "EnterPressesButton.h"
#include "ErrorReport.h"
#include "FormFont.h"
#include "LinkLabel.h"
#include "WindowsLineBreaks.h"
#include "store/StoreWriteError.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>
#include <QUrl>

#include <exception>

namespace frazobor {

namespace {

// The window's client area; the controls are placed in absolute pixels within it.
constexpr QSize kClientSize(449, 381);

// The forum the about tab links to; its address is a build setting.
QUrl ForumPage(const char* path)
{
    return QUrl(QStringLiteral(FRAZOBOR_FORUM_BASE_URL) + QLatin1String(path));
}

template <class Widget> Widget* Place(Widget* widget, const char* name, QRect geometry)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

template <class Label>
Label* MakeLabel(Label* label, const char* name, QPoint at, const QString& accessibleName)
{
    Place(label, name, QRect(at, QSize()));
    label->setAccessibleName(accessibleName);
    label->adjustSize(); // labels size themselves to their captions
    return label;
}

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, QRect geometry,
                         const QString& accessibleName)
{
    auto* memo = Place(new QPlainTextEdit(parent), name, geometry);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setTabChangesFocus(true); // Tab moves on; Enter makes a new line
    memo->setAccessibleName(accessibleName);
    return memo;
}

QPushButton* MakeButton(QWidget* parent, const char* name, QRect geometry, const QString& caption)
{
    auto* button = Place(new QPushButton(caption, parent), name, geometry);
    button->setAutoDefault(false);
    new EnterPressesButton(button); // Enter presses it too; it stays drawn as it is
    button->setAccessibleName(caption);
    return button;
}

// Only the weight is set: family and size keep following the window's font.
QFont Bold()
{
    QFont font;
    font.setBold(true);
    return font;
}

} // namespace

TForm1::TForm1(const QString& appDir, QWidget* parent)
    : QWidget(parent)
    , m_appDir(appDir)
    , m_trainer(*this)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Фразобор =)"));
    setFont(FormFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    BuildControls();
    BindEvents();
    setFixedSize(kClientSize);
    // Centred on the desktop. move() would place the frame's corner where the client
    // area's should go, off by the frame; setGeometry() places the client area itself.
    if (const QScreen* screen = this->screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, kClientSize,
                                        screen->availableGeometry()));
    Guarded(&TForm1::FormCreate);
}

void TForm1::BuildControls()
{
    PageControl1 = Place(new QTabWidget(this), "PageControl1", QRect(0, 0, 449, 361));
    PageControl1->setAccessibleName(QStringLiteral("Вкладки"));

    // "Проверка": practice.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet1->setAccessibleName(QStringLiteral("Проверка"));
    PageControl1->addTab(TabSheet1, QStringLiteral("Проверка"));
    Button2 = MakeButton(TabSheet1, "Button2", QRect(8, 8, 201, 25),
                         QStringLiteral("Показать рандомную фразу"));
    GroupBox1 = Place(new QGroupBox(TabSheet1), "GroupBox1", QRect(224, 0, 209, 41));
    GroupBox1->setAccessibleName(QStringLiteral("По очереди"));
    Button4 = MakeButton(GroupBox1, "Button4", QRect(8, 10, 137, 25), QStringLiteral("По очереди"));
    Button5 = MakeButton(GroupBox1, "Button5", QRect(152, 10, 49, 25), QStringLiteral("Сброс"));
    Label3 = MakeLabel(new QLabel(QStringLiteral("Она:"), TabSheet1), "Label3", QPoint(8, 40),
                       QStringLiteral("Она:"));
    Memo3 = MakeMemo(TabSheet1, "Memo3", QRect(8, 64, 425, 89), QStringLiteral("Она:"));
    Button3 = MakeButton(TabSheet1, "Button3", QRect(8, 176, 425, 25),
                         QStringLiteral("Показать пример ответа"));
    Label4 = MakeLabel(new QLabel(QStringLiteral("Ты:"), TabSheet1), "Label4", QPoint(8, 208),
                       QStringLiteral("Ты:"));
    Memo4 = MakeMemo(TabSheet1, "Memo4", QRect(8, 232, 425, 89), QStringLiteral("Ты:"));
    Label4->hide();
    Memo4->hide();

    // "Добавить": entering new pairs.
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet2->setAccessibleName(QStringLiteral("Добавить"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Добавить"));
    Label1 = MakeLabel(new QLabel(QStringLiteral("Она:"), TabSheet2), "Label1", QPoint(8, 8),
                       QStringLiteral("Она:"));
    Memo1 = MakeMemo(TabSheet2, "Memo1", QRect(8, 32, 425, 89), QStringLiteral("Она:"));
    Label2 = MakeLabel(new QLabel(QStringLiteral("Ты:"), TabSheet2), "Label2", QPoint(8, 128),
                       QStringLiteral("Ты:"));
    Memo2 = MakeMemo(TabSheet2, "Memo2", QRect(8, 152, 425, 89), QStringLiteral("Ты:"));
    Button1 = MakeButton(TabSheet2, "Button1", QRect(176, 256, 75, 25), QStringLiteral("Добавить"));

    // "О программе": where the phrases come from.
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    TabSheet3->setAccessibleName(QStringLiteral("О программе"));
    PageControl1->addTab(TabSheet3, QStringLiteral("О программе"));
    const QString label7 = QStringLiteral("Все взято из этой темы (закрыта)");
    const QString label8 = QStringLiteral("Новая тема");
    const QString label9 = QStringLiteral("Тема с программой");
    Label7 = MakeLabel(new LinkLabel(label7, TabSheet3), "Label7", QPoint(256, 64), label7);
    Label8 = MakeLabel(new LinkLabel(label8, TabSheet3), "Label8", QPoint(370, 83), label8);
    Label9 = MakeLabel(new LinkLabel(label9, TabSheet3), "Label9", QPoint(168, 256), label9);

    // Under the tabs.
    // The total caption has no fixed accessible name: its text, the number included, is
    // what a screen reader should say.
    Label5 = new QLabel(QStringLiteral("Всего:"), this);
    Label5->setFont(Bold());
    MakeLabel(Label5, "Label5", QPoint(8, 368), QString());
    Label6 = new QLabel(QStringLiteral("© ФБ"), this);
    Label6->setFont(Bold());
    MakeLabel(Label6, "Label6", QPoint(408, 368), QStringLiteral("Подпись"));

    PageControl1->setCurrentWidget(TabSheet1);

    // Keyboard order within each tab, as the original form had it: on "Проверка" the
    // text boxes come first (the hidden answer box is skipped), on "Добавить" the
    // answer box comes before the she-line box.
    setTabOrder(PageControl1, Memo4);
    setTabOrder(Memo4, Memo3);
    setTabOrder(Memo3, Button2);
    setTabOrder(Button2, Button3);
    setTabOrder(Button3, Button4);
    setTabOrder(Button4, Button5);
    setTabOrder(Button5, Memo2);
    setTabOrder(Memo2, Memo1);
    setTabOrder(Memo1, Button1);
}

void TForm1::BindEvents()
{
    const auto bind = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this, [this, handler] { Guarded(handler); });
    };
    bind(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    bind(Button2, &QPushButton::clicked, &TForm1::Button2Click);
    bind(Button3, &QPushButton::clicked, &TForm1::Button3Click);
    bind(Button4, &QPushButton::clicked, &TForm1::Button4Click);
    bind(Button5, &QPushButton::clicked, &TForm1::Button5Click);
    bind(Label7, &LinkLabel::Clicked, &TForm1::Label7Click);
    bind(Label8, &LinkLabel::Clicked, &TForm1::Label8Click);
    bind(Label9, &LinkLabel::Clicked, &TForm1::Label9Click);
}

void TForm1::Guarded(void (TForm1::*handler)())
{
    // Qt's event loop must never see an exception: this is the one place that stops
    // them, and the error report tells the user what went wrong.
    try {
        (this->*handler)();
    } catch (const StoreWriteError& error) {
        ShowErrorReport(this, error.Message());
    } catch (const std::exception& error) {
        ShowErrorReport(this, QString::fromUtf8(error.what()));
    } catch (...) {
        ShowErrorReport(this, QStringLiteral("Unexpected error"));
    }
}

void TForm1::FormCreate()
{
    m_trainer.StartUp(m_appDir);
}

void TForm1::Button1Click()
{
    m_trainer.AddPair();
}

void TForm1::Button2Click()
{
    m_trainer.ShowRandomPhrase();
}

void TForm1::Button3Click()
{
    m_trainer.RevealAnswer();
}

void TForm1::Button4Click()
{
    m_trainer.ShowNextInOrder();
}

void TForm1::Button5Click()
{
    m_trainer.ResetWalk();
}

// The result of opening a page is not looked at: nothing is shown if it fails.
void TForm1::Label7Click()
{
    QDesktopServices::openUrl(ForumPage("index.php?showtopic=6338"));
}

void TForm1::Label8Click()
{
    QDesktopServices::openUrl(ForumPage("index.php?showtopic=141376"));
}

void TForm1::Label9Click()
{
    QDesktopServices::openUrl(ForumPage("index.php?showtopic=144665"));
}

QPlainTextEdit* TForm1::Memo(TextBox box) const
{
    switch (box) {
    case TextBox::NewSheLine:
        return Memo1;
    case TextBox::NewAnswer:
        return Memo2;
    case TextBox::ShownSheLine:
        return Memo3;
    case TextBox::ShownAnswer:
        return Memo4;
    }
    return Memo1;
}

// A text box holds one block per line, and a block may hold line separators of its own
// (Shift+Enter); the trainer speaks CR LF for both. The blocks are read as they are:
// toPlainText() would turn no-break spaces into spaces.
QString TForm1::Text(TextBox box) const
{
    QStringList lines;
    for (QTextBlock block = Memo(box)->document()->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return WithWindowsLineBreaks(lines.join(u'\n'));
}

void TForm1::SetText(TextBox box, const QString& text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(u'\r', u'\n');
    Memo(box)->setPlainText(plain);
}

void TForm1::SetAnswerVisible(bool visible)
{
    Label4->setVisible(visible);
    Memo4->setVisible(visible);
}

void TForm1::SetTotalCaption(const QString& caption)
{
    Label5->setText(caption);
    Label5->adjustSize();
}

} // namespace frazobor
