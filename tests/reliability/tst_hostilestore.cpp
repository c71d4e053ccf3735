// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever sits at the store's path, the program starts, shows the count it can read
// (or 0), and every command either works or reports the store-write error: none crashes,
// none hangs, and what could be read before can still be read after.
#include "ErrorBoxes.h"
#include "FormControls.h"
#include "OrdinaryUser.h"
#include "StoreFixture.h"
#include "store/IniDocument.h"
#include "store/PhraseStore.h"
#include "store/StoreWriteError.h"
#include "store/TextEncoding.h"
#include "trainer/Trainer.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace frazobor;

namespace {

// How the commands that write end: all of them work, all fail, or all but the add.
enum class Writes { Work, Fail, AllButTheAdd };

struct Probe {
    const char* section;
    const char* key;
    QString value;
};

// Which store the program writes: the one beside it, or, where its user may not write
// that one, the user's own, which starts from the one beside it.
enum class Store { Beside, UsersOwn };

// Where a row runs: in this test, or in a copy of it started as an ordinary user (root
// reads and writes whatever the permissions say), or in a copy that may take less
// address space than the row's store needs, or in a plain copy, which a command that
// blocks (a FIFO opened to wait for its other end) cannot hold up for longer than the
// test waits for it.
enum class RunIn { ThisTest, OrdinaryUser, SmallAddressSpace, Copy };

// The address space a SmallAddressSpace row's copy may take (the test itself needs a
// few hundred MB of it, its window more); the size of a store it cannot hold, and of
// one it can hold once, beside the test or its window, but not again as UTF-16LE, at
// twice the size. Both are sparse files, which take no room on the disk.
constexpr rlim_t kAddressLimit = rlim_t{1024} * 1024 * 1024;
constexpr qint64 kTooLarge = qint64{3} * 1024 * 1024 * 1024;
constexpr qint64 kFitsOnce = qint64{300} * 1024 * 1024;
// A value the copy can hold as bytes, once, but cannot decode into a text twice its size.
constexpr qint64 kValueTooLarge = qint64{400} * 1024 * 1024;

// A thing at the store's path. `make` builds it in a fresh directory and returns the
// directory the program runs from. `kept` is looked for in the store written.
struct Hostile {
    const char* name;
    std::function<QString(const QString& dir)> make;
    // The total caption after start-up, and once every command has run.
    const char16_t* total;
    const char16_t* totalAfter;
    Writes writes;
    QList<Probe> kept;
    RunIn runIn = RunIn::ThisTest;
    Store store = Store::Beside;
    // Where one in-order step from the stored position goes, when it can write.
    qint32 stepsTo = 1;
    // What start-up must log about the store (a regular expression), if anything.
    const char* startUpLogs = nullptr;
};

QString StoreIn(const QString& dir)
{
    return dir + QStringLiteral("/setings.ini");
}

std::function<QString(const QString&)> File(const QByteArray& bytes)
{
    return [bytes](const QString& dir) {
        Put(StoreIn(dir), bytes);
        return dir;
    };
}

QByteArray Utf16(const QString& text)
{
    return QByteArray("\xFF\xFE", 2) + *EncodeText(FileEncoding::Utf16LE, text);
}

QByteArray Garbage()
{
    QRandomGenerator random(7);
    QByteArray bytes(4096, Qt::Uninitialized);
    for (char& b : bytes)
        b = static_cast<char>(random.bounded(256));
    return bytes;
}

// A pair whose she-line is `n` "[" (pasted in, say), with the count after it, so that
// every lookup of the count, and of any pair after it, reads past that line.
QByteArray LineOfBrackets(int n)
{
    return "[id1]\nshe=" + QByteArray(n, '[') + "\nhe=kept\n[Count]\ncount=1\n";
}

// `head`, then NUL bytes up to `size`, none of them on the disk.
std::function<QString(const QString&)> SparseFile(qint64 size, const QByteArray& head = {})
{
    return [size, head](const QString& dir) {
        QFile file(StoreIn(dir));
        if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size() ||
            !file.resize(size))
            qFatal("cannot make a sparse file of %s bytes in %s", qPrintable(QString::number(size)),
                   qPrintable(dir));
        return dir;
    };
}

// `head`, `hole` NUL bytes that take no room on the disk, then `tail`.
std::function<QString(const QString&)> FileWithHole(const QByteArray& head, qint64 hole,
                                                    const QByteArray& tail)
{
    return [head, hole, tail](const QString& dir) {
        QFile file(StoreIn(dir));
        if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size() ||
            !file.seek(head.size() + hole) || file.write(tail) != tail.size())
            qFatal("cannot make a sparse file in %s", qPrintable(dir));
        return dir;
    };
}

QByteArray ManySections(int n)
{
    QByteArray bytes;
    bytes.reserve(qsizetype{n} * 32);
    for (int id = 1; id <= n; ++id)
        bytes += "[id" + QByteArray::number(id) + "]\nshe=she" + QByteArray::number(id) +
                 "\nhe=he" + QByteArray::number(id) + "\n";
    return bytes + "[Count]\ncount=" + QByteArray::number(n) + "\n";
}

const QList<Hostile>& Rows()
{
    static const QString longValue(5'000'000, QChar(u'ф')); // 10 MB in UTF-8
    static const QList<Hostile> rows = {
        {"empty", File(""), u"Всего: 0", u"Всего: 1", Writes::Work, {}},
        {"binary garbage", File(Garbage()), u"Всего: 0", u"Всего: 1", Writes::Work, {}},
        {"NUL bytes inside",
         File(QByteArray("[Count]\ncount=3\n[id1]\nshe=a\0b\nhe=\0\n", 35)),
         u"Всего: 3",
         u"Всего: 4",
         Writes::Work,
         {{"id1", "she", QString::fromUtf16(u"a\0b", 3)}, {"id1", "he", QString(QChar(0))}}},
        {"invalid UTF-8",
         File("[Count]\ncount=2\n[id1]\nshe=\xC0\xAF\xFF\n"),
         u"Всего: 2",
         u"Всего: 3",
         Writes::Work,
         {{"id1", "she", QStringLiteral("АЇя")}}},
        {"UTF-8 and Windows-1251 mixed",
         File("[Count]\ncount=2\n[id1]\nshe=\xD0\x9F\xD1\x80\xD0\xB8\n[id2]\nshe=\xCF\xF0\xE8\n"),
         u"Всего: 2",
         u"Всего: 3",
         Writes::Work,
         {{"id1", "she", QStringLiteral("РџСЂРё")}, {"id2", "she", QStringLiteral("При")}}},
        {"one line of 10 MB",
         File("[Count]\ncount=1\n[id1]\nshe=" + longValue.toUtf8() + "\nhe=short\n"),
         u"Всего: 1",
         u"Всего: 2",
         Writes::Work,
         {{"id1", "she", longValue}, {"id1", "he", QStringLiteral("short")}}},
        {"100,000 sections",
         File(ManySections(100'000)),
         u"Всего: 100000",
         u"Всего: 100001",
         Writes::Work,
         {{"id1", "she", QStringLiteral("she1")},
          {"id50000", "he", QStringLiteral("he50000")},
          {"id100000", "she", QStringLiteral("she100000")}}},
        {"a line of 200,000 \"[\"",
         File(LineOfBrackets(200'000)),
         u"Всего: 1",
         u"Всего: 2",
         Writes::Work,
         {{"id1", "he", QStringLiteral("kept")}, {"id1", "she", QString(200'000, u'[')}}},
        {"larger than the memory it may use",
         SparseFile(kTooLarge),
         u"Всего: 0",
         u"Всего: 0",
         Writes::Fail,
         {},
         RunIn::SmallAddressSpace,
         Store::Beside,
         1,
         "setings\\.ini cannot be read \\(3221225472 bytes, too large to hold in memory\\)"},
        // A count damaged to 0 gives the add the id of pair 1, whose she-line is too large to
        // read and whose answer is empty: it may hold anything, so the add is refused, as
        // for a pair that holds text. In order and reset write on, and show it empty.
        {"a pair too large to read, under a damaged count",
         FileWithHole("[Count]\ncount=0\n[id1]\nshe=", kValueTooLarge, "\nhe=\n"),
         u"Всего: 0",
         u"Всего: 0",
         Writes::AllButTheAdd,
         {{"Count", "count", QStringLiteral("0")}, {"id1", "he", QString()}},
         RunIn::SmallAddressSpace},
        // Windows-1251: the in-order step and the reset write in place, but the add brings
        // a character Windows-1251 lacks, and the file rewritten as UTF-16LE needs a second
        // copy, for which there is no room. The count shows that the file was read.
        {"fits in memory once, not twice",
         SparseFile(kFitsOnce, "[Count]\r\ncount=2\r\n[id1]\r\nshe=\xCF\xF0\xE8\r\n"),
         u"Всего: 2",
         u"Всего: 2",
         Writes::AllButTheAdd,
         {},
         RunIn::SmallAddressSpace},
        {"duplicate sections and keys",
         File("[Count]\ncount=2\nCOUNT=9\n[id1]\nshe=first\n[count]\ncount=7\n"
              "[ID1]\nshe=second\nhe=later\n"),
         // "he" stands only in the second copy of the section, which is never looked at.
         u"Всего: 2",
         u"Всего: 3",
         Writes::Work,
         {{"id1", "she", QStringLiteral("first")}, {"id1", "he", QStringLiteral("(absent)")}}},
        {"count -5",
         File("[Count]\ncount=-5\n[id100]\nshe=kept\n"),
         u"Всего: -5",
         u"Всего: -4",
         Writes::Work,
         {{"id100", "she", QStringLiteral("kept")}}},
        {"count 99999999999",
         File("[Count]\ncount=99999999999\n[id100]\nshe=kept\n"),
         u"Всего: 0",
         u"Всего: 1",
         Writes::Work,
         {{"id100", "she", QStringLiteral("kept")}}},
        {"count 0x7FFFFFFF",
         File("[Count]\ncount=0x7FFFFFFF\nsave=$7FFFFFFF\n[id100]\nshe=kept\n"),
         u"Всего: 2147483647",
         u"Всего: -2147483648",
         Writes::Work,
         {{"id100", "she", QStringLiteral("kept")}},
         RunIn::ThisTest,
         Store::Beside,
         // The walk and the ids wrap to the lowest id.
         INT32_MIN},
        {"count $",
         File("[Count]\ncount=$\n[id100]\nshe=kept\n"),
         u"Всего: 0",
         u"Всего: 1",
         Writes::Work,
         {{"id100", "she", QStringLiteral("kept")}}},
        {"odd byte count after a UTF-16LE mark",
         File(Utf16(QStringLiteral("[Count]\r\ncount=4\r\n[id1]\r\nshe=Привет\r\n")) + "A"),
         u"Всего: 4",
         u"Всего: 5",
         Writes::Work,
         {{"id1", "she", QStringLiteral("Привет")}}},
        {"a directory",
         [](const QString& dir) {
             QDir().mkpath(StoreIn(dir));
             Put(StoreIn(dir) + QStringLiteral("/inside"), "kept");
             return dir;
         },
         u"Всего: 0",
         u"Всего: 0",
         Writes::Fail,
         {}},
        {"symbolic link to a file",
         [](const QString& dir) {
             QDir().mkpath(dir + QStringLiteral("/elsewhere"));
             Put(dir + QStringLiteral("/elsewhere/real.ini"),
                 "[Count]\ncount=5\n[id1]\nshe=kept\n");
             QFile::link(QStringLiteral("elsewhere/real.ini"), StoreIn(dir));
             return dir;
         },
         u"Всего: 5",
         u"Всего: 6",
         Writes::Work,
         {{"id1", "she", QStringLiteral("kept")}}},
        {"symbolic link to nothing",
         [](const QString& dir) {
             QFile::link(QStringLiteral("missing.ini"), StoreIn(dir));
             return dir;
         },
         u"Всего: 0",
         u"Всего: 1",
         Writes::Work,
         {}},
        {"symbolic link loop",
         [](const QString& dir) {
             QFile::link(QStringLiteral("other.ini"), StoreIn(dir));
             QFile::link(QStringLiteral("setings.ini"), dir + QStringLiteral("/other.ini"));
             return dir;
         },
         u"Всего: 0",
         u"Всего: 0",
         Writes::Fail,
         {}},
        {"a FIFO",
         [](const QString& dir) {
             ::mkfifo(QFile::encodeName(StoreIn(dir)).constData(), 0600);
             return dir;
         },
         u"Всего: 0",
         u"Всего: 0",
         Writes::Fail,
         {},
         RunIn::Copy},
        // Where the lock file should be: opening it must not wait for a reader either.
        {"a FIFO at the lock file",
         [](const QString& dir) {
             Put(StoreIn(dir), "[Count]\ncount=3\n[id1]\nshe=kept\n");
             ::mkfifo(QFile::encodeName(StoreIn(dir) + QStringLiteral(".lock")).constData(), 0600);
             return dir;
         },
         u"Всего: 3",
         u"Всего: 3",
         Writes::Fail,
         {{"id1", "she", QStringLiteral("kept")}},
         RunIn::Copy},
        {"symbolic link to a zero device",
         [](const QString& dir) {
             // A device node of our own where we may make one (root): a store write that
             // wrongly went through the link would replace this node, not the machine's
             // /dev/zero.
             const QString zero = dir + QStringLiteral("/zero");
             const bool own =
                 ::mknod(QFile::encodeName(zero).constData(), S_IFCHR | 0666, makedev(1, 5)) == 0;
             QFile::link(own ? zero : QStringLiteral("/dev/zero"), StoreIn(dir));
             return dir;
         },
         u"Всего: 0",
         u"Всего: 0",
         Writes::Fail,
         {}},
        {"a path through a file",
         [](const QString& dir) {
             Put(dir + QStringLiteral("/plain"), "not a directory");
             return dir + QStringLiteral("/plain");
         },
         u"Всего: 0",
         u"Всего: 0",
         Writes::Fail,
         {}},
        // The store stays where it is, in a folder its user can write; it cannot be read, so
        // every write fails rather than start over.
        {"not readable",
         [](const QString& dir) {
             Put(StoreIn(dir), "[Count]\ncount=3\n[id1]\nshe=kept\n");
             QFile::setPermissions(StoreIn(dir), QFileDevice::Permissions());
             return dir;
         },
         u"Всего: 0",
         u"Всего: 0",
         Writes::Fail,
         {},
         RunIn::OrdinaryUser},
        // A folder its user may write and enter but not list: making and replacing files
        // there is allowed, so the store stays there and every write works. Its folder
        // cannot be opened to sync it after the rename: its file system is synced instead.
        {"in a folder its user may write and enter but not list (0300)",
         [](const QString& dir) {
             QString folder = dir + QStringLiteral("/program");
             QDir().mkpath(folder);
             Put(StoreIn(folder), "[Count]\ncount=3\n[id1]\nshe=kept\n");
             QFile::setPermissions(folder, QFileDevice::WriteOwner | QFileDevice::ExeOwner);
             return folder;
         },
         u"Всего: 3",
         u"Всего: 4",
         Writes::Work,
         {{"id1", "she", QStringLiteral("kept")}},
         RunIn::OrdinaryUser},
        // Made read-only by its user: their store still, and as on Windows every write fails.
        {"not writable, in a folder that is",
         [](const QString& dir) {
             Put(StoreIn(dir), "[Count]\ncount=3\n[id1]\nshe=kept\n");
             QFile::setPermissions(StoreIn(dir), QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                     QFileDevice::ReadOther);
             return dir;
         },
         u"Всего: 3",
         u"Всего: 3",
         Writes::Fail,
         {{"id1", "she", QStringLiteral("kept")}},
         RunIn::OrdinaryUser},
    };
    return rows;
}

void AddRows()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < Rows().size(); ++i)
        QTest::newRow(Rows()[i].name) << i;
}

// What the store held at the path: bytes, or what kind of thing it is.
QString Describe(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return QStringLiteral("link to ") + info.symLinkTarget();
    if (info.isDir())
        return QStringLiteral("directory of ") + Entries(path).join(u',');
    struct stat kind {};
    if (::lstat(QFile::encodeName(path).constData(), &kind) != 0)
        return QStringLiteral("nothing");
    if (!S_ISREG(kind.st_mode))
        return QStringLiteral("special file"); // opening a FIFO would wait for a writer
    // A file too large to read here is the same file while it has the same node and
    // time of change: a write replaces the node, an edit moves the time.
    if (kind.st_size > qint64{64} << 20)
        return QStringLiteral("file of %1 bytes, node %2, changed %3.%4")
            .arg(kind.st_size)
            .arg(kind.st_ino)
            .arg(kind.st_ctim.tv_sec)
            .arg(kind.st_ctim.tv_nsec);
    return QString::fromLatin1(Contents(path).toBase64());
}

void CheckKept(const QString& path, const QList<Probe>& kept)
{
    IniDocument ini = IniDocument::Read(path);
    for (const Probe& probe : kept) {
        const QString section = QLatin1String(probe.section);
        const QString key = QLatin1String(probe.key);
        const QString got = ini.ReadString(section, key, QStringLiteral("(absent)"));
        QVERIFY2(got == probe.value,
                 qPrintable(QStringLiteral("[%1] %2 lost: %3").arg(section, key, got.left(40))));
    }
}

// After an in-order step that wrote its position (one that could not write threw, and is
// counted with the other failed writes): the position is in the store, and the pair
// shown is the one stored there.
// savePos is the position the trainer holds, where the test can see it; the window keeps
// its own to itself, and its step is seen in the file alone.
void CheckWrittenStep(const QString& path, Writes writes, qint32 expectedPos,
                      const QString& shownShe)
{
    QVERIFY2(writes != Writes::Fail, "the step's write went through on a store that takes none");
    PhraseStore store = StoreAt(path);
    QCOMPARE(store.ReadSavePos(~expectedPos), expectedPos);
    QCOMPARE(shownShe, store.ReadPair(expectedPos).she);
}

// A row's copy run as an ordinary user does a few whole-file reads and writes of at most
// a few tens of MB: seconds even under the sanitizers. One still running after this is
// stuck, and is reported with what it wrote. (A row that blocks in this program, as a
// FIFO opened for reading waits for a writer that never comes, is ended by Qt Test's own
// watchdog, which names the row: QTEST_FUNCTION_TIMEOUT, set where the test is
// registered.)
constexpr std::chrono::seconds kCopyLimit(60);
// A row run in a plain copy does next to nothing: one still running after this is stuck.
constexpr std::chrono::seconds kStuckCopyLimit(20);
// Set in a plain copy, which runs its row itself.
constexpr char kInPlainCopy[] = "FRAZOBOR_ROW_IN_COPY";

// Where a row's program keeps its store, and the user's own data folder pointed into the
// row's directory (XDG_DATA_HOME) while it lives.
class RowStore {
public:
    RowStore(const QString& dir, const QString& appDir, Store store)
        : beside(appDir + QStringLiteral("setings.ini"))
        , path(store == Store::Beside ? beside : dir + QStringLiteral("/data/frazobor/setings.ini"))
        , m_saved(qgetenv("XDG_DATA_HOME"))
        , m_wasSet(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir + QStringLiteral("/data")));
    }
    ~RowStore()
    {
        if (m_wasSet)
            qputenv("XDG_DATA_HOME", m_saved);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    const QString beside; // the store beside the program
    const QString path;   // the store the program writes

private:
    QByteArray m_saved;
    bool m_wasSet;
};

// A row's files in a fresh folder, and the program's stores pointed at them while this
// lives: what both functions start from.
struct RowFiles {
    explicit RowFiles(const Hostile& hostile)
        : appDir(dir.isValid() ? hostile.make(dir.path()) + u'/' : QString())
        , store(dir.path(), appDir, hostile.store)
        , besideBefore(Describe(store.beside))
    {
    }

    // A folder the row took the right to list from is given it back, or it could not be
    // removed.
    ~RowFiles() { (void)::chmod(QFile::encodeName(appDir).constData(), 0700); }
    RowFiles(const RowFiles&) = delete;
    RowFiles& operator=(const RowFiles&) = delete;

    QTemporaryDir dir;
    const QString appDir;       // where the program runs from
    const RowStore store;       // its stores
    const QString besideBefore; // what the store beside it held at first
};

// Runs the current row in a copy of this test program, started by `command` (the copy,
// after whatever starts it) with `prepare` run in the child just before, and takes its
// outcome: passed, skipped (with the copy's reason) or failed (with its output). `how`
// names the copy in a report.
void RunRowInCopy(const QStringList& command, const QString& how,
                  const std::function<void()>& prepare = {},
                  std::chrono::seconds limit = kCopyLimit)
{
    const QString function = QLatin1String(QTest::currentTestFunction());
    const QString tag = QString::fromUtf8(QTest::currentDataTag());
    const QStringList full = command + QStringList{function + u':' + tag};
    QProcess copy;
    copy.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kInPlainCopy), QStringLiteral("1"));
    copy.setProcessEnvironment(environment);
    if (prepare)
        copy.setChildProcessModifier(prepare);
    copy.start(full.first(), full.mid(1));
    const bool finished = copy.waitForFinished(int(std::chrono::milliseconds(limit).count()));
    if (!finished)
        copy.kill();
    const QString output = QString::fromLocal8Bit(copy.readAll());
    QVERIFY2(finished, qPrintable(full.join(u' ') + QStringLiteral(" did not finish:\n") + output));
    const QString row = QStringLiteral(": HostileStore::%1(%2)").arg(function, tag);
    if (output.contains(QStringLiteral("SKIP   ") + row))
        QSKIP(qPrintable(QStringLiteral("%1: %2").arg(how, output)));
    QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0 &&
                 output.contains(QStringLiteral("PASS   ") + row),
             qPrintable(QStringLiteral("%1:\n%2").arg(how, output)));
}

// When the tests run as root, which permissions do not stop, a copy started as an
// ordinary user is how a row about permissions is tried at all; a row that cannot be
// tried is skipped, never passed.
void RunRowAsOrdinaryUser()
{
    QString whyNot;
    const std::optional<frazobor::test::OrdinaryUser> user =
        frazobor::test::FindOrdinaryUser(&whyNot);
    if (!user)
        QSKIP(qPrintable(QStringLiteral("needs an ordinary user: ") + whyNot));
    // The build tree need not be open to the user: the row runs in a copy of this program
    // that is.
    const QString program =
        frazobor::test::CopyForUser(*user, QCoreApplication::applicationFilePath(), &whyNot);
    QVERIFY2(!program.isEmpty(), qPrintable(whyNot));
    RunRowInCopy(frazobor::test::AsUser(*user, program, {}), QStringLiteral("as ") + user->name);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A row about a store too large for memory runs in a copy whose address space is
// limited (setrlimit in the child, before it starts), so that the allocation fails as
// it does on a machine that lacks the memory, and nothing else in the test is starved.
void RunRowInSmallAddressSpace()
{
    if (kAddressSanitizer)
        QSKIP("AddressSanitizer reserves terabytes of address space for its shadow memory: "
              "a program built with it cannot start under the address-space limit this row "
              "needs");
    RunRowInCopy({QCoreApplication::applicationFilePath()},
                 QStringLiteral("with %1 bytes of address space").arg(kAddressLimit), [] {
                     rlimit limit{};
                     if (::getrlimit(RLIMIT_AS, &limit) != 0)
                         ::_exit(125);
                     limit.rlim_cur = std::min(kAddressLimit, limit.rlim_max);
                     if (::setrlimit(RLIMIT_AS, &limit) != 0)
                         ::_exit(125);
                 });
}

// Sends the row to the copy it needs, unless this is that copy: true when the copy ran
// it, and its outcome is the row's.
bool RanInCopy(const Hostile& hostile)
{
    switch (hostile.runIn) {
    case RunIn::ThisTest:
        return false;
    case RunIn::OrdinaryUser:
        if (::geteuid() != 0)
            return false;
        RunRowAsOrdinaryUser();
        return true;
    case RunIn::SmallAddressSpace: {
        rlimit limit{};
        if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur <= kAddressLimit)
            return false;
        RunRowInSmallAddressSpace();
        return true;
    }
    case RunIn::Copy:
        if (qEnvironmentVariableIsSet(kInPlainCopy))
            return false;
        RunRowInCopy({QCoreApplication::applicationFilePath()}, QStringLiteral("in a copy"), {},
                     kStuckCopyLimit);
        return true;
    }
    return false;
}

} // namespace

class HostileStore : public QObject {
    Q_OBJECT
private slots:
    void trainer_startsAndEveryCommandWorksOrReports_data() { AddRows(); }
    void trainer_startsAndEveryCommandWorksOrReports();
    void window_startsAndEveryButtonWorksOrReports_data() { AddRows(); }
    void window_startsAndEveryButtonWorksOrReports();
};

void HostileStore::trainer_startsAndEveryCommandWorksOrReports()
{
    QFETCH(int, row);
    const Hostile& hostile = Rows()[row];
    if (RanInCopy(hostile))
        return;
    const RowFiles files(hostile);
    QVERIFY(files.dir.isValid());
    const QString& path = files.store.path;
    const QString before = Describe(path);

    MemoryView view;
    Trainer trainer(view);
    if (hostile.startUpLogs)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1String(hostile.startUpLogs)));
    trainer.StartUp(files.appDir);
    QCOMPARE(view.totalCaption, QString::fromUtf16(hostile.total));
    QCOMPARE(Describe(path), before); // start-up only reads

    view[TextBox::NewSheLine] = QStringLiteral("Новая\r\nфраза 😀");
    view[TextBox::NewAnswer] = QStringLiteral("ответ");
    int failed = 0;
    const std::function<void()> commands[] = {
        [&] { trainer.ShowRandomPhrase(); }, [&] { trainer.RevealAnswer(); },
        [&] {
            trainer.ShowNextInOrder();
            CheckWrittenStep(path, hostile.writes, hostile.stepsTo, view[TextBox::ShownSheLine]);
        },
        [&] { trainer.ResetWalk(); }, [&] { trainer.AddPair(); }};
    for (const auto& command : commands) {
        try {
            command();
        } catch (const StoreWriteError& error) {
            ++failed;
            QCOMPARE(error.Message(), QStringLiteral("Unable to write to ") + path);
        }
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(view.totalCaption, QString::fromUtf16(hostile.totalAfter));
    switch (hostile.writes) {
    case Writes::Work:
        QCOMPARE(failed, 0);
        break;
    case Writes::Fail:
        QCOMPARE(failed, 3); // in order, reset and add each stop at their write
        QCOMPARE(Describe(path), before);
        break;
    case Writes::AllButTheAdd:
        QCOMPARE(failed, 1);
        break;
    }
    CheckKept(path, hostile.kept);
    if (before.startsWith(QStringLiteral("link to "))) {
        QVERIFY(QFileInfo(path).isSymLink()); // written through, never replaced
        // A link to nothing, too: the store is made where open() would make it, as the
        // file the link names.
        if (hostile.writes == Writes::Work)
            QVERIFY2(QFileInfo(QFileInfo(path).symLinkTarget()).isFile(),
                     qPrintable(Describe(path)));
    }
    if (hostile.store == Store::UsersOwn)
        QCOMPARE(Describe(files.store.beside), files.besideBefore); // only ever read
}

void HostileStore::window_startsAndEveryButtonWorksOrReports()
{
    QFETCH(int, row);
    const Hostile& hostile = Rows()[row];
    if (RanInCopy(hostile))
        return;
    const RowFiles files(hostile);
    QVERIFY(files.dir.isValid());
    const QString& path = files.store.path;
    if (QByteArrayView(hostile.name) == "one line of 10 MB")
        QSKIP("showing a 10 MB line, the answer box lays it out for minutes");

    ErrorBoxCloser closer;

    TForm1 form(files.appDir);
    const FormControls ui(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(ui.Label5->text(), QString::fromUtf16(hostile.total));
    for (QPushButton* button : {ui.Button2, ui.Button3, ui.Button4})
        QTest::mouseClick(button, Qt::LeftButton);
    // Showing reads only, so a box now is the in-order step's.
    QVERIFY(form.isVisible());
    QVERIFY(!ui.Memo4->isVisible());
    if (closer.Boxes().isEmpty())
        CheckWrittenStep(path, hostile.writes, hostile.stepsTo, form.Text(TextBox::ShownSheLine));
    else
        QVERIFY2(hostile.writes != Writes::Work, qPrintable(closer.Texts().join(u'|')));
    if (QTest::currentTestFailed())
        return;
    form.SetText(TextBox::NewSheLine, QStringLiteral("Новая\r\nфраза 😀"));
    form.SetText(TextBox::NewAnswer, QStringLiteral("ответ"));
    for (QPushButton* button : {ui.Button5, ui.Button1})
        QTest::mouseClick(button, Qt::LeftButton);
    closer.Stop();

    const QString report = QStringLiteral("Unable to write to ") + path + u'.';
    for (const ErrorBoxCloser::Box& box : closer.Boxes()) {
        QCOMPARE(box.text, report);
        QVERIFY(box.closedByOk);
    }
    switch (hostile.writes) {
    case Writes::Work:
        QCOMPARE(closer.Boxes().size(), 0);
        break;
    case Writes::Fail:
        QCOMPARE(closer.Boxes().size(), 3);
        break;
    case Writes::AllButTheAdd:
        QCOMPARE(closer.Boxes().size(), 1);
        break;
    }
    QCOMPARE(ui.Label5->text(), QString::fromUtf16(hostile.totalAfter));
    QVERIFY(form.isVisible());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    CheckKept(path, hostile.kept);
    if (hostile.store == Store::UsersOwn)
        QCOMPARE(Describe(files.store.beside), files.besideBefore);
}

QTEST_MAIN(HostileStore)
#include "tst_hostilestore.moc"
