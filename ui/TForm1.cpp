// SPDX-License-Identifier: GPL-3.0-or-later
#include "TForm1.h"

#include "EnterPressesButton.h"
#include "ErrorReport.h"
#include "FormFont.h"
#include "LinkLabel.h"
#include "WindowsLineBreaks.h"
#include "store/StoreWriteError.h"
#include "ui_TForm1.h"

#include <QDesktopServices>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QUrl>

#include <exception>
#include <initializer_list>

namespace frazobor {

namespace {

// The forum the about tab links to; its address is a build setting.
QUrl ForumPage(const char* path)
{
    return QUrl(QStringLiteral(FRAZOBOR_FORUM_BASE_URL) + QLatin1String(path));
}

} // namespace

TForm1::TForm1(const QString& appDir, bool packaged, QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::TForm1>())
    , m_appDir(appDir)
    , m_packaged(packaged)
    , m_trainer(*this)
{
    setFont(FormFont());
    // The window paints on the button face, as the original form did; a colour role is
    // not a property, so the form file cannot hold it.
    setBackgroundRole(QPalette::Button);
    m_ui->setupUi(this);
    FinishControls();
    BindEvents();
    // Centred on the desktop. move() would place the frame's corner where the client
    // area's should go, off by the frame; setGeometry() places the client area itself.
    if (const QScreen* screen = this->screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));
    Guarded(&TForm1::FormCreate);
}

TForm1::~TForm1() = default;

void TForm1::FinishControls()
{
    // Labels size themselves to their captions in the window's font, whichever of
    // FormFont()'s families this machine has. The sizes in the form file are those of
    // Liberation Sans; in DejaVu Sans Condensed the first link of "О программе" would be
    // cut short.
    for (QLabel* label : std::initializer_list<QLabel*>{m_ui->Label1, m_ui->Label2, m_ui->Label3,
                                                        m_ui->Label4, m_ui->Label5, m_ui->Label6,
                                                        m_ui->Label7, m_ui->Label8, m_ui->Label9})
        label->adjustSize();
    // Enter presses a focused button too; it stays drawn as it is.
    for (QPushButton* button :
         {m_ui->Button1, m_ui->Button2, m_ui->Button3, m_ui->Button4, m_ui->Button5})
        new EnterPressesButton(button);
}

void TForm1::BindEvents()
{
    const auto bind = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this, [this, handler] { Guarded(handler); });
    };
    bind(m_ui->Button1, &QPushButton::clicked, &TForm1::Button1Click);
    bind(m_ui->Button2, &QPushButton::clicked, &TForm1::Button2Click);
    bind(m_ui->Button3, &QPushButton::clicked, &TForm1::Button3Click);
    bind(m_ui->Button4, &QPushButton::clicked, &TForm1::Button4Click);
    bind(m_ui->Button5, &QPushButton::clicked, &TForm1::Button5Click);
    bind(m_ui->Label7, &LinkLabel::Clicked, &TForm1::Label7Click);
    bind(m_ui->Label8, &LinkLabel::Clicked, &TForm1::Label8Click);
    bind(m_ui->Label9, &LinkLabel::Clicked, &TForm1::Label9Click);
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
    m_trainer.StartUp(m_appDir, m_packaged);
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
        return m_ui->Memo1;
    case TextBox::NewAnswer:
        return m_ui->Memo2;
    case TextBox::ShownSheLine:
        return m_ui->Memo3;
    case TextBox::ShownAnswer:
        return m_ui->Memo4;
    }
    return m_ui->Memo1;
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
    m_ui->Label4->setVisible(visible);
    m_ui->Memo4->setVisible(visible);
}

void TForm1::SetTotalCaption(const QString& caption)
{
    m_ui->Label5->setText(caption);
    m_ui->Label5->adjustSize();
}

} // namespace frazobor
