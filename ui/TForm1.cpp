// SPDX-License-Identifier: GPL-3.0-or-later
#include "TForm1.h"

#include "EnterPressesButton.h"
#include "ErrorReport.h"
#include "FormFont.h"
#include "FormLayout.h"
#include "LinkLabel.h"
#include "WindowsLineBreaks.h"
#include "store/StoreWriteError.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>
#include <QUrl>

#include <exception>
#include <type_traits>

namespace frazobor {

namespace {

// The window's client area; the controls are placed in absolute pixels within it.
constexpr QSize kClientSize(449, 381);

// The forum the about tab links to; its address is a build setting.
QUrl ForumPage(const char* path)
{
    return QUrl(QStringLiteral(FRAZOBOR_FORUM_BASE_URL) + QLatin1String(path));
}

QPlainTextEdit* MakeMemo(QWidget* parent)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setTabChangesFocus(true); // Tab moves on; Enter makes a new line
    return memo;
}

QPushButton* MakeButton(QWidget* parent, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setAutoDefault(false);
    new EnterPressesButton(button); // Enter presses it too; it stays drawn as it is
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
    QHash<QByteArray, QWidget*> built{{QByteArrayLiteral("Form1"), this}};
    for (const ControlLayout& control : kFormLayout) {
        QWidget* parent = built.value(QByteArray(control.parent));
        const QString caption = QString::fromUtf8(control.caption);
        QWidget* widget = nullptr;
        switch (control.kind) {
        case ControlKind::Tabs:
            widget = new QTabWidget(parent);
            break;
        case ControlKind::Page:
            widget = new QWidget;
            qobject_cast<QTabWidget*>(parent)->addTab(widget, caption);
            break;
        case ControlKind::Group:
            widget = new QGroupBox(parent);
            break;
        case ControlKind::Button:
            widget = MakeButton(parent, caption);
            break;
        case ControlKind::Label:
            widget = new QLabel(caption, parent);
            break;
        case ControlKind::Link:
            widget = new LinkLabel(caption, parent);
            break;
        case ControlKind::TextBox:
            widget = MakeMemo(parent);
            break;
        }
        widget->setObjectName(QLatin1String(control.name));
        if (control.accessibleName)
            widget->setAccessibleName(QString::fromUtf8(control.accessibleName));
        if (control.bold)
            widget->setFont(Bold());
        if (control.kind != ControlKind::Page)
            widget->setGeometry(control.geometry);
        if (auto* label = qobject_cast<QLabel*>(widget))
            label->adjustSize(); // labels size themselves to their captions
        if (control.hiddenAtStart)
            widget->hide();
        built.insert(QByteArray(control.name), widget);
    }
    const auto find = [&built](auto*& member, const char* name) {
        member =
            qobject_cast<std::remove_reference_t<decltype(member)>>(built.value(QByteArray(name)));
        Q_ASSERT(member);
    };
    find(PageControl1, "PageControl1");
    find(TabSheet1, "TabSheet1");
    find(TabSheet2, "TabSheet2");
    find(TabSheet3, "TabSheet3");
    find(GroupBox1, "GroupBox1");
    find(Button1, "Button1");
    find(Button2, "Button2");
    find(Button3, "Button3");
    find(Button4, "Button4");
    find(Button5, "Button5");
    find(Memo1, "Memo1");
    find(Memo2, "Memo2");
    find(Memo3, "Memo3");
    find(Memo4, "Memo4");
    find(Label1, "Label1");
    find(Label2, "Label2");
    find(Label3, "Label3");
    find(Label4, "Label4");
    find(Label5, "Label5");
    find(Label6, "Label6");
    find(Label7, "Label7");
    find(Label8, "Label8");
    find(Label9, "Label9");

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
