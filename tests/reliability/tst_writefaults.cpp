// Every write of every command, made to fail for real: the directory is gone when the new
// file is made, the disk fills part-way through it (RLIMIT_FSIZE), the store's path holds
// a directory the new file cannot replace, or no file descriptor is left. After each, the
// store is byte for byte what it was before that write, the error names the store, no
// temporary file is left, and the command or the window can carry on.
#include "ErrorBoxes.h"
#include "StoreFixture.h"
#include "store/IniFile.h"
#include "store/LineBreaks.h"
#include "store/PhraseStore.h"
#include "store/StoreWriteError.h"
#include "trainer/Trainer.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace frazobor;

namespace {

enum class Step { AddCount, AddShe, AddHe, NextSave, ResetSave };
enum class Fault { DirectoryGone, DiskFull, StoreIsDirectory, NoDescriptor };

const QString kShe = QStringLiteral("Ты сегодня поздно.\r\nОпять работа?");
const QString kHe = QStringLiteral(" \"Да\", но я рад тебя видеть ");
constexpr qint32 kPairs = 9; // the next pair takes one more digit, so each write grows

QByteArray InitialStore()
{
    QByteArray bytes = "; the user's phrases\n[Count]\ncount=9\nsave=9\n";
    for (int id = 1; id <= kPairs; ++id) {
        bytes += "[id" + QByteArray::number(id) +
                 "]\nshe=" + QStringLiteral("Фраза %1#13#10вторая строка").arg(id).toUtf8() +
                 "\nhe=" + QStringLiteral("Ответ %1").arg(id).toUtf8() + "\n";
    }
    return bytes;
}

// The store as it is before `step` (before == true) or after it, made by doing the
// writes that come first on a copy, without a fault.
QByteArray StoreAround(Step step, bool after, const QString& scratchDir)
{
    const QString path = scratchDir + QStringLiteral("/twin.ini");
    Put(path, InitialStore());
    IniFile ini(path);
    const QString section = PhraseStore::PairSection(kPairs + 1);
    const int writes = (step == Step::AddShe ? 1 : step == Step::AddHe ? 2 : 0) + (after ? 1 : 0);
    if (step == Step::NextSave || step == Step::ResetSave) {
        if (after)
            ini.WriteInteger(u"Count", u"save", step == Step::NextSave ? 1 : 0);
    } else {
        if (writes > 0)
            ini.WriteInteger(u"Count", u"count", kPairs + 1);
        if (writes > 1)
            ini.WriteString(section, u"she", EncodeLineBreaks(kShe));
        if (writes > 2)
            ini.WriteString(section, u"he", EncodeLineBreaks(kHe));
    }
    return Contents(path);
}

// Uses up every free file descriptor until released; opening anything then fails.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp()
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit low = m_saved;
        low.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, 1024);
        setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_fds.push_back(fd);
    }
    ~DescriptorsUsedUp() { Release(); }
    void Release()
    {
        for (const int fd : m_fds)
            ::close(fd);
        m_fds.clear();
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

private:
    rlimit m_saved{};
    std::vector<int> m_fds;
};

// One store in <root>/app, and the ways to break the ground under it.
struct Setup {
    QTemporaryDir root;
    QString appDir = root.path() + QStringLiteral("/app/");
    QString store = appDir + QStringLiteral("setings.ini");
    QString movedDir = root.path() + QStringLiteral("/moved/");
    QString stash = root.path() + QStringLiteral("/stash.ini");
    std::optional<DescriptorsUsedUp> noDescriptors;

    Setup()
    {
        QDir().mkpath(appDir);
        Put(store, InitialStore());
    }

    void BreakGround(Fault fault)
    {
        switch (fault) {
        case Fault::DirectoryGone: // the new file has nowhere to go
            QDir().rename(appDir, movedDir);
            break;
        case Fault::StoreIsDirectory:
            QFile::rename(store, stash);
            QDir().mkpath(store);
            Put(store + QStringLiteral("/inside"), "kept");
            break;
        case Fault::NoDescriptor:
            noDescriptors.emplace();
            break;
        case Fault::DiskFull:
            break;
        }
    }

    void MendGround(Fault fault)
    {
        switch (fault) {
        case Fault::DirectoryGone:
            QDir().rename(movedDir, appDir);
            break;
        case Fault::StoreIsDirectory:
            QDir(store).removeRecursively();
            QFile::rename(stash, store);
            break;
        case Fault::NoDescriptor:
            noDescriptors.reset();
            break;
        case Fault::DiskFull:
            break;
        }
    }

    // The store as the failed write left it, wherever the fault put it.
    QByteArray StoreNow(Fault fault) const
    {
        switch (fault) {
        case Fault::DirectoryGone:
            return Contents(movedDir + QStringLiteral("setings.ini"));
        case Fault::StoreIsDirectory:
            return Contents(stash);
        default:
            return Contents(store);
        }
    }

    // Everything beside the store, which must be nothing: no temporary file.
    QStringList Strays(Fault fault) const
    {
        QStringList found = Entries(fault == Fault::DirectoryGone ? movedDir : appDir);
        found.removeOne(QStringLiteral("setings.ini"));
        if (fault == Fault::StoreIsDirectory &&
            Entries(store) != QStringList{QStringLiteral("inside")})
            found << QStringLiteral("setings.ini/") + Entries(store).join(u',');
        if (fault == Fault::DirectoryGone && QDir(appDir).exists())
            found << QStringLiteral("app/");
        return found;
    }
};

void RunCommand(Trainer& trainer, Step step)
{
    switch (step) {
    case Step::AddCount:
    case Step::AddShe:
    case Step::AddHe:
        trainer.AddPair();
        break;
    case Step::NextSave:
        trainer.ShowNextInOrder();
        break;
    case Step::ResetSave:
        trainer.ResetWalk();
        break;
    }
}

QPushButton* ButtonFor(TForm1& form, Step step)
{
    switch (step) {
    case Step::NextSave:
        return form.findChild<QPushButton*>(QStringLiteral("Button4"));
    case Step::ResetSave:
        return form.findChild<QPushButton*>(QStringLiteral("Button5"));
    default:
        return form.findChild<QPushButton*>(QStringLiteral("Button1"));
    }
}

void AddRows(bool window)
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<Fault>("fault");
    const std::pair<Step, const char*> steps[] = {{Step::AddCount, "add: count write"},
                                                  {Step::AddShe, "add: she write"},
                                                  {Step::AddHe, "add: he write"},
                                                  {Step::NextSave, "in order: save write"},
                                                  {Step::ResetSave, "reset: save write"}};
    const std::pair<Fault, const char*> faults[] = {
        {Fault::DirectoryGone, "directory gone"},
        {Fault::DiskFull, "disk full part-way"},
        {Fault::StoreIsDirectory, "store path is a directory"},
        {Fault::NoDescriptor, "no file descriptor left"}};
    for (const auto& [step, stepName] : steps) {
        for (const auto& [fault, faultName] : faults) {
            // Only the size cap can strike between the she and the he write: no other
            // fault of the machine can be timed to that point. The window has no hook
            // between the count and the she write either, and a window with no file
            // descriptor cannot show its error box.
            const bool midAdd = step == Step::AddShe || step == Step::AddHe;
            if (fault != Fault::DiskFull && (step == Step::AddHe || (window && midAdd)))
                continue;
            if (window && fault == Fault::NoDescriptor)
                continue;
            QTest::addRow("%s, %s", stepName, faultName) << step << fault;
        }
    }
}

} // namespace

class WriteFaults : public QObject {
    Q_OBJECT
private slots:
    void command_failedWrite_leavesStoreAsBefore_data() { AddRows(false); }
    void command_failedWrite_leavesStoreAsBefore();
    void window_failedWrite_showsErrorBox_andStaysUsable_data() { AddRows(true); }
    void window_failedWrite_showsErrorBox_andStaysUsable();
};

void WriteFaults::command_failedWrite_leavesStoreAsBefore()
{
    QFETCH(Step, step);
    QFETCH(Fault, fault);
    Setup setup;
    QVERIFY(setup.root.isValid());
    QTemporaryDir scratch;
    const QByteArray before = StoreAround(step, false, scratch.path());
    const QByteArray after = StoreAround(step, true, scratch.path());
    QVERIFY(before != after);

    MemoryView view;
    Trainer trainer(view);
    trainer.StartUp(setup.appDir);
    QCOMPARE(view.totalCaption, TotalCaption(kPairs));
    view[TextBox::NewSheLine] = kShe;
    view[TextBox::NewAnswer] = kHe;

    std::optional<FileSizeLimit> cap;
    if (fault == Fault::DiskFull)
        cap.emplace(static_cast<rlim_t>(after.size() - 1)); // the write's last byte fails
    else if (step == Step::AddShe)
        view.onNewSheLineRead = [&] { setup.BreakGround(fault); }; // after the count write
    else
        setup.BreakGround(fault);

    std::optional<QString> error;
    try {
        RunCommand(trainer, step);
    } catch (const StoreWriteError& e) {
        error = e.Message();
    }
    cap.reset();
    setup.noDescriptors.reset();
    view.onNewSheLineRead = nullptr;

    QCOMPARE(error, std::optional<QString>(QStringLiteral("Unable to write to ") + setup.store));
    QCOMPARE(setup.StoreNow(fault), before);
    QCOMPARE(setup.Strays(fault), QStringList());

    // The command stopped right at the failed write.
    if (step == Step::NextSave) {
        QCOMPARE(trainer.SavePos(), kPairs + 1);
        QCOMPARE(view[TextBox::ShownSheLine], QString());
    } else if (step == Step::ResetSave) {
        QCOMPARE(trainer.SavePos(), 0);
    } else {
        QCOMPARE(view[TextBox::NewSheLine], kShe);
        QCOMPARE(view.totalCaption, TotalCaption(kPairs));
    }

    // With the ground mended, the next command works.
    setup.MendGround(fault);
    QCOMPARE(Contents(setup.store), before);
    view[TextBox::NewSheLine] = kShe;
    view[TextBox::NewAnswer] = kHe;
    RunCommand(trainer, step);
    if (step == Step::AddCount || step == Step::AddShe || step == Step::AddHe) {
        // A failed pair write has already raised the count: the next pair takes the id after.
        const qint32 id = step == Step::AddCount ? kPairs + 1 : kPairs + 2;
        QCOMPARE(PhraseStore(setup.store).ReadPair(id), (PhrasePair{kShe, kHe}));
        QCOMPARE(view.totalCaption, TotalCaption(id));
    }
    QCOMPARE(setup.Strays(Fault::DiskFull), QStringList());
}

void WriteFaults::window_failedWrite_showsErrorBox_andStaysUsable()
{
    QFETCH(Step, step);
    QFETCH(Fault, fault);
    Setup setup;
    QVERIFY(setup.root.isValid());
    QTemporaryDir scratch;
    const QByteArray before = StoreAround(step, false, scratch.path());
    const QByteArray after = StoreAround(step, true, scratch.path());

    TForm1 form(setup.appDir);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.findChild<QLabel*>(QStringLiteral("Label5"))->text(), TotalCaption(kPairs));
    form.SetText(TextBox::NewSheLine, kShe);
    form.SetText(TextBox::NewAnswer, kHe);
    if (step == Step::AddShe || step == Step::AddHe)
        QCOMPARE(Contents(setup.store), InitialStore()); // the earlier writes happen in the click

    ErrorBoxCloser boxes;

    std::optional<FileSizeLimit> cap;
    if (fault == Fault::DiskFull)
        cap.emplace(static_cast<rlim_t>(after.size() - 1));
    else
        setup.BreakGround(fault);
    QTest::mouseClick(ButtonFor(form, step), Qt::LeftButton);
    cap.reset();

    QCOMPARE(boxes.Boxes().size(), 1);
    QCOMPARE(boxes.Boxes().front().title, QStringLiteral("Фразобор"));
    QCOMPARE(boxes.Boxes().front().text,
             QStringLiteral("Unable to write to ") + setup.store + u'.');
    QVERIFY(boxes.Boxes().front().closedByOk);
    QCOMPARE(setup.StoreNow(fault), before);
    QCOMPARE(setup.Strays(fault), QStringList());
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // The window goes on: the same button, the ground mended, does its work.
    setup.MendGround(fault);
    QVERIFY(form.isVisible());
    form.SetText(TextBox::NewSheLine, kShe);
    form.SetText(TextBox::NewAnswer, kHe);
    QTest::mouseClick(ButtonFor(form, step), Qt::LeftButton);
    boxes.Stop();
    QCOMPARE(boxes.Boxes().size(), 1);
    switch (step) {
    case Step::NextSave:
        QCOMPARE(form.Trainer().SavePos(), kPairs + 2);
        QCOMPARE(PhraseStore(setup.store).ReadSavePos(-1), kPairs + 2);
        break;
    case Step::ResetSave:
        QCOMPARE(PhraseStore(setup.store).ReadSavePos(-1), 0);
        break;
    default:
        const qint32 id = step == Step::AddCount ? kPairs + 1 : kPairs + 2;
        QCOMPARE(form.findChild<QLabel*>(QStringLiteral("Label5"))->text(), TotalCaption(id));
        QCOMPARE(form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText(),
                 QString());
        QCOMPARE(PhraseStore(setup.store).ReadPair(id), (PhrasePair{kShe, kHe}));
    }
}

QTEST_MAIN(WriteFaults)
#include "tst_writefaults.moc"
