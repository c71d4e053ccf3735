// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the trainer's commands on the store "setings.ini" in <dir>, as the program beside
// it would, and prints what the window shows after start-up and after each command:
//
//   store_replay <dir> <command>...   command: add, next, reset, random, reveal
//
// "add" enters the texts of the next line of kEntries first. The random pick reads a
// clock that counts on from 0 by one tick a reading, so two builds pick alike. Only the
// trainer's own interface is used, so one source builds against any tree.
#include "store/StoreWriteError.h"
#include "trainer/RandomPick.h"
#include "trainer/Trainer.h"
#include "trainer/TrainerView.h"

#include <QCoreApplication>

#include <array>
#include <cstdio>
#include <map>

namespace {

using namespace frazobor;

class PrintedView final : public TrainerView {
public:
    QString Text(TextBox box) const override
    {
        return m_texts.count(box) ? m_texts.at(box) : QString();
    }
    void SetText(TextBox box, const QString& text) override { m_texts[box] = text; }
    void SetAnswerVisible(bool visible) override { m_answerVisible = visible; }
    void SetTotalCaption(const QString& caption) override { m_total = caption; }

    void Print(const char* after) const
    {
        const auto show = [](const QString& text) {
            return QString(text)
                .replace(u'\\', QStringLiteral("\\\\"))
                .replace(u'\r', QStringLiteral("\\r"))
                .replace(u'\n', QStringLiteral("\\n"))
                .toUtf8();
        };
        std::printf("%s: total=%s answer=%s shown=[%s|%s] new=[%s|%s]\n", after,
                    show(m_total).constData(), m_answerVisible ? "visible" : "hidden",
                    show(Text(TextBox::ShownSheLine)).constData(),
                    show(Text(TextBox::ShownAnswer)).constData(),
                    show(Text(TextBox::NewSheLine)).constData(),
                    show(Text(TextBox::NewAnswer)).constData());
    }

private:
    std::map<TextBox, QString> m_texts;
    bool m_answerVisible = true;
    QString m_total;
};

quint64 g_ticks = 0;
quint64 CountingClock()
{
    return g_ticks++;
}

// Texts that need quoting, Cyrillic, a character Windows-1251 lacks, line breaks.
const std::array<std::pair<const char16_t*, const char16_t*>, 4> kEntries = {{
    {u"Она:\r\nвторая строка #1", u" 'ответ' "},
    {u"Ты где? 😀", u"\"дома\""},
    {u"", u""},
    {u"Привет", u"Пока\r\n\r\n"},
}};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return 2;
    SetReseedClock(CountingClock);
    PrintedView view;
    Trainer trainer(view, std::chrono::milliseconds(200));
    trainer.StartUp(args[1] + u'/', false);
    view.Print("startup");
    std::size_t entry = 0;
    for (const QString& command : args.mid(2)) {
        try {
            if (command == u"add") {
                const auto& [she, he] = kEntries[entry++ % kEntries.size()];
                view.SetText(TextBox::NewSheLine, QString::fromUtf16(she));
                view.SetText(TextBox::NewAnswer, QString::fromUtf16(he));
                trainer.AddPair();
            } else if (command == u"next") {
                trainer.ShowNextInOrder();
            } else if (command == u"reset") {
                trainer.ResetWalk();
            } else if (command == u"random") {
                trainer.ShowRandomPhrase();
            } else if (command == u"reveal") {
                trainer.RevealAnswer();
            } else {
                return 2;
            }
        } catch (const StoreWriteError& error) {
            std::printf("%s: error %s%s\n", qPrintable(command), error.what(),
                        error.Stored() ? " (stored)" : "");
        }
        view.Print(qPrintable(command));
    }
    return 0;
}
