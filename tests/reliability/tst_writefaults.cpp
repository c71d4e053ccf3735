// SPDX-License-Identifier: GPL-3.0-or-later
// The write of every command, made to fail for real: the directory is gone when the new
// file is made, the disk fills part-way through it (RLIMIT_FSIZE), the store's path holds
// a directory the new file cannot replace, or no file descriptor is left. After each, the
// store is byte for byte what it was before the command, the error names the store, no
// temporary file is left, and the command or the window can carry on: a failed add keeps
// its texts in the boxes, and pressing again stores the pair under the id it would have
// had.
#include "ErrorBoxes.h"
#include "StoreFixture.h"
#include "store/PhraseStore.h"
#include "store/StoreWriteError.h"
#include "trainer/Trainer.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace frazobor;

namespace {

using Step = Command;
enum class Fault { DirectoryGone, DiskFull, StoreIsDirectory, NoDescriptor };

const QString kShe = QStringLiteral("Ты сегодня поздно.\r\nОпять работа?");
const QString kHe = QStringLiteral(" \"Да\", но я рад тебя видеть ");
constexpr qint32 kPairs = 9; // the next pair takes one more digit, so each write grows
constexpr qint32 kSave = 8;  // the next in-order step shows the last pair

QByteArray InitialStore()
{
    QByteArray bytes = "; the user's phrases\n[Count]\ncount=9\nsave=8\n";
    for (int id = 1; id <= kPairs; ++id) {
        bytes += "[id" + QByteArray::number(id) +
                 "]\nshe=" + QStringLiteral("Фраза %1#13#10вторая строка").arg(id).toUtf8() +
                 "\nhe=" + QStringLiteral("Ответ %1").arg(id).toUtf8() + "\n";
    }
    return bytes;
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
    QString appDir;
    QString store = appDir + QStringLiteral("setings.ini");
    QString movedDir = root.path() + QStringLiteral("/moved/");
    QString stash = root.path() + QStringLiteral("/stash.ini");
    std::optional<DescriptorsUsedUp> noDescriptors;

    explicit Setup(const QString& folder = QStringLiteral("app"))
        : appDir(root.path() + u'/' + folder + u'/')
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

    // Everything beside the store and its lock file, which must be nothing: no temporary
    // file.
    QStringList Strays(Fault fault) const
    {
        QStringList found = Entries(fault == Fault::DirectoryGone ? movedDir : appDir);
        found.removeOne(QStringLiteral("setings.ini"));
        found.removeOne(QStringLiteral("setings.ini.lock"));
        if (fault == Fault::StoreIsDirectory &&
            Entries(store) != QStringList{QStringLiteral("inside")})
            found << QStringLiteral("setings.ini/") + Entries(store).join(u',');
        if (fault == Fault::DirectoryGone && QDir(appDir).exists())
            found << QStringLiteral("app/");
        return found;
    }
};

QString ButtonFor(Step step)
{
    switch (step) {
    case Step::Next:
        return QStringLiteral("Button4");
    case Step::Reset:
        return QStringLiteral("Button5");
    case Step::Add:
        break;
    }
    return QStringLiteral("Button1");
}

void AddRows(bool window)
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("folder"); // the program's
    const std::pair<Step, const char*> steps[] = {
        {Step::Add, "add"}, {Step::Next, "in order"}, {Step::Reset, "reset"}};
    const std::pair<Fault, const char*> faults[] = {
        {Fault::DirectoryGone, "directory gone"},
        {Fault::DiskFull, "disk full part-way"},
        {Fault::StoreIsDirectory, "store path is a directory"},
        {Fault::NoDescriptor, "no file descriptor left"}};
    for (const auto& [step, stepName] : steps) {
        for (const auto& [fault, faultName] : faults) {
            // A window with no file descriptor cannot show its error box.
            if (window && fault == Fault::NoDescriptor)
                continue;
            QTest::addRow("%s, %s", stepName, faultName) << step << fault << QStringLiteral("app");
        }
    }
    // The error box shows the path as it is, never as markup (a bold "x/b>").
    if (window)
        QTest::addRow("add, disk full part-way, program folder <b>x</b>")
            << Step::Add << Fault::DiskFull << QStringLiteral("<b>x</b>");
}

template <class Widget> Widget* Control(const QWidget& form, const char* name)
{
    return form.findChild<Widget*>(QLatin1String(name));
}

} // namespace

class WriteFaults : public QObject {
    Q_OBJECT
private slots:
    void command_failedWrite_leavesStoreAsBefore_data() { AddRows(false); }
    void command_failedWrite_leavesStoreAsBefore();
    void window_failedWrite_showsErrorBox_andStaysUsable_data() { AddRows(true); }
    void window_failedWrite_showsErrorBox_andStaysUsable();
    void failedWrite_logsTheSystemsReason_withQtInRussian();
};

void WriteFaults::command_failedWrite_leavesStoreAsBefore()
{
    QFETCH(Step, step);
    QFETCH(Fault, fault);
    QFETCH(QString, folder);
    Setup setup(folder);
    QVERIFY(setup.root.isValid());
    const QByteArray before = InitialStore();
    const QByteArray after = StoreAfter(before, step, {kShe, kHe});
    QVERIFY(before != after);

    MemoryView view;
    Trainer trainer(view);
    trainer.StartUp(setup.appDir);
    QCOMPARE(view.totalCaption, QStringLiteral("Всего: 9"));
    view[TextBox::NewSheLine] = kShe;
    view[TextBox::NewAnswer] = kHe;

    std::optional<FileSizeLimit> cap;
    if (fault == Fault::DiskFull)
        cap.emplace(static_cast<rlim_t>(after.size() - 1)); // the write's last byte fails
    else if (step == Step::Add)
        view.onNewSheLineRead = [&] { setup.BreakGround(fault); }; // after the lock and read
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

    // What the command showed before its write stays (the in-order step's position too:
    // the step after the mend goes one further); the add keeps its texts for another press.
    switch (step) {
    case Step::Next:
        // The pair, where the store could still be read.
        QCOMPARE(view[TextBox::ShownSheLine],
                 fault == Fault::DiskFull ? QStringLiteral("Фраза 9\r\nвторая строка") : QString());
        break;
    case Step::Reset:
        break;
    case Step::Add:
        QCOMPARE(view[TextBox::NewSheLine], kShe);
        QCOMPARE(view[TextBox::NewAnswer], kHe);
        QCOMPARE(view.totalCaption, QStringLiteral("Всего: 9"));
        break;
    }

    // With the ground mended, the command works; a failed add handed out no id.
    setup.MendGround(fault);
    QCOMPARE(Contents(setup.store), before);
    if (step != Step::Next) {
        RunCommand(trainer, step);
        QCOMPARE(Contents(setup.store), after);
    } else {
        RunCommand(trainer, step);
        QCOMPARE(StoreAt(setup.store).ReadSavePos(-1), kSave + 2);
    }
    if (step == Step::Add) {
        QCOMPARE(view.totalCaption, QStringLiteral("Всего: 10"));
        QCOMPARE(view[TextBox::NewSheLine], QString());
    }
    QCOMPARE(setup.Strays(Fault::DiskFull), QStringList());
}

void WriteFaults::failedWrite_logsTheSystemsReason_withQtInRussian()
{
    // The program loads Qt's Russian texts, so Qt's words for a failure are Russian;
    // the log must still give the system's reason for a write the disk cut short, which
    // Qt itself reports only as fewer bytes written.
    QTranslator qtTexts;
    QVERIFY(qtTexts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QVERIFY(QCoreApplication::installTranslator(&qtTexts));
    const auto untranslate = qScopeGuard([&] { QCoreApplication::removeTranslator(&qtTexts); });
    QVERIFY(QCoreApplication::translate("QIODevice", "Unknown error") != u"Unknown error");

    Setup setup;
    QVERIFY(setup.root.isValid());
    const QByteArray before = InitialStore();
    const QByteArray after = StoreAfter(before, Step::Add, {kShe, kHe});
    MemoryView view;
    Trainer trainer(view);
    trainer.StartUp(setup.appDir);
    view[TextBox::NewSheLine] = kShe;
    view[TextBox::NewAnswer] = kHe;
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^cannot write .*: ") +
                                            QRegularExpression::escape(reason) + u'$'));
    FileSizeLimit cap(static_cast<rlim_t>(after.size() - 1));
    QVERIFY_THROWS_EXCEPTION(StoreWriteError, RunCommand(trainer, Step::Add));
    QCOMPARE(Contents(setup.store), before);
}

void WriteFaults::window_failedWrite_showsErrorBox_andStaysUsable()
{
    QFETCH(Step, step);
    QFETCH(Fault, fault);
    QFETCH(QString, folder);
    Setup setup(folder);
    QVERIFY(setup.root.isValid());
    const QByteArray before = InitialStore();
    const QByteArray after = StoreAfter(before, step, {kShe, kHe});

    TForm1 form(setup.appDir);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* total = Control<QLabel>(form, "Label5");
    auto* sheBox = Control<QPlainTextEdit>(form, "Memo1");
    auto* button = Control<QPushButton>(form, qPrintable(ButtonFor(step)));
    QVERIFY(total && sheBox && button);
    QCOMPARE(total->text(), QStringLiteral("Всего: 9"));
    form.SetText(TextBox::NewSheLine, kShe);
    form.SetText(TextBox::NewAnswer, kHe);

    ErrorBoxCloser boxes;

    std::optional<FileSizeLimit> cap;
    if (fault == Fault::DiskFull)
        cap.emplace(static_cast<rlim_t>(after.size() - 1));
    else
        setup.BreakGround(fault);
    QTest::mouseClick(button, Qt::LeftButton);
    cap.reset();

    // One error box, the window's own, with the message, an error icon and OK alone.
    QCOMPARE(boxes.Boxes().size(), 1);
    const ErrorBoxCloser::Box& box = boxes.Boxes().front();
    QCOMPARE(box.title, QStringLiteral("Фразобор"));
    QCOMPARE(box.text, QStringLiteral("Unable to write to ") + setup.store + u'.');
    QCOMPARE(box.shown, box.text);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.parent, &form);
    QVERIFY(box.closedByOk);
    QCOMPARE(setup.StoreNow(fault), before);
    QCOMPARE(setup.Strays(fault), QStringList());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    if (step == Step::Add)
        QCOMPARE(form.Text(TextBox::NewSheLine), kShe); // still there to press again

    // The window goes on: the same button, the ground mended, does its work.
    setup.MendGround(fault);
    QVERIFY(form.isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    boxes.Stop();
    QCOMPARE(boxes.Boxes().size(), 1);
    switch (step) {
    case Step::Next:
        QCOMPARE(StoreAt(setup.store).ReadSavePos(-1), kSave + 2);
        break;
    case Step::Reset:
        QCOMPARE(Contents(setup.store), after);
        break;
    case Step::Add:
        QCOMPARE(total->text(), QStringLiteral("Всего: 10"));
        QCOMPARE(sheBox->toPlainText(), QString());
        QCOMPARE(Contents(setup.store), after);
        break;
    }
}

QTEST_MAIN(WriteFaults)
#include "tst_writefaults.moc"
