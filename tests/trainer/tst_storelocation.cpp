// SPDX-License-Identifier: GPL-3.0-or-later
// Where the store lives, met as a user meets it: the program copied into a folder that
// is not theirs (root's 0755 folder, as an install into /usr/local or /opt leaves it), one
// that is, or one on a read-only file system, started as an ordinary user even when the
// suite runs as root, with $XDG_DATA_HOME and $HOME set, unset or relative. Where the user
// cannot write the program's folder, the store is their own, read from the store shipped
// beside the program until the first add copies it; start-up makes nothing, and the
// shipped store never changes. A shipped "store" that is no readable file is passed over;
// a store of their own that cannot be read is never replaced by the shipped one.
#include "OrdinaryUser.h"
#include "StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using frazobor::test::OrdinaryUser;

namespace {

const QString kWorker = QStringLiteral(FRAZOBOR_STORE_LOCATION_WORKER);

const QByteArray kShipped = "[Count]\r\ncount=2\r\n[id1]\r\nshe=Раз\r\nhe=One\r\n"
                            "[id2]\r\nshe=Два\r\nhe=Two\r\n";
// The shipped store after the add of pair 3.
const QByteArray kShippedAndThree =
    QByteArray(kShipped).replace("count=2", "count=3") + "[id3]\r\nshe=Три\r\nhe=Three\r\n";
// A store that starts with the add of pair 1.
const QByteArray kOnlyThree = "[Count]\ncount=1\n[id1]\nshe=Три\nhe=Three\n";
// The user's own store, already there.
const QByteArray kOwn = "[Count]\r\ncount=1\r\n[id1]\r\nshe=Моя\r\nhe=Mine\r\n";

// The program's folder: the user's, not theirs, or theirs on a read-only file system.
// Theirs too: one whose name is not UTF-8 (cp866, as a Windows-made archive unpacks it),
// started through a link, and one they may write but not enter (0200), started from a
// descriptor of the program that its launcher holds open.
enum class Program { Theirs, NotTheirs, ReadOnlyMount, NotUtf8, WriteNotEnter };

// "Программа" in cp866.
const QByteArray kCp866Folder = "\x8f\xe0\xae\xa3\xe0\xa0\xac\xac\xa0";
// What lies beside the program as "setings.ini".
enum class Shipped { None, Store, ReadOnlyStore, Unreadable, Folder, Fifo, LinkLoop };
// What lies at the user's own store's path (in $XDG_DATA_HOME) before the run.
enum class Own { None, NoPermission, Folder, ReadFails };
enum class DataHome { Set, Unset, Empty, Relative };
// $HOME as the program gets it; without HOME, the user is one with no account entry.
enum class Home { Set, Relative, UnsetNoAccount };
// Which store the program names: the one beside it, the user's own in the folders this
// run gives it, the one in the account's home, or none at all.
enum class Where { Beside, Own, AccountHome, Nowhere };

struct Outcome {
    int exitCode = -1;
    QString store;
    QStringList totals;
    QString output;
};

// What is at a path, as a test compares it before and after: a file's bytes, or the kind
// of thing it is. Links are not followed.
QByteArray Describe(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return "<nothing>";
    if (S_ISDIR(info.st_mode))
        return "<folder> " + Entries(path).join(u' ').toUtf8();
    if (S_ISLNK(info.st_mode))
        return "<link to> " + QFile::encodeName(QFile::symLinkTarget(path));
    if (S_ISFIFO(info.st_mode))
        return "<fifo>";
    return Contents(path);
}

// A symbolic link at `at` whose target is `target` as given, relative or not.
bool MakeLink(const QString& target, const QString& at)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

// A user id and group id that no account on this machine has: as root only, for a run
// without HOME whose user the account database cannot name either.
std::optional<OrdinaryUser> UserWithoutAccount(const OrdinaryUser& model)
{
    for (uid_t id = 47000; id < 48000; ++id) {
        if (!::getpwuid(id) && !::getgrgid(id))
            return OrdinaryUser{id, id, QStringLiteral("uid %1").arg(id), model.home};
    }
    return std::nullopt;
}

// How the program is started: through what wrapper (a private mount, strace), from what
// working folder, by what name, with what HOME and XDG_DATA_HOME.
struct Start {
    Home home = Home::Set;
    DataHome dataHome = DataHome::Set;
    QStringList wrapper;
    QString workingFolder; // the user's home where empty
    QString program;       // the copy in the program's folder where empty
};

// A program folder, a home and a data folder for one user, in a folder root owns (or,
// for a suite not run as root, the user does).
class Ground {
public:
    explicit Ground(const OrdinaryUser& user)
        : m_user(user)
    {
    }

    // Empty when all is set up, else why not.
    QString SetUp(Program program, Shipped shipped, Own own = Own::None)
    {
        if (!m_root.isValid())
            return QStringLiteral("no temporary folder");
        // Others must pass through the root to reach what lies inside.
        if (::chmod(QFile::encodeName(m_root.path()).constData(), 0755) != 0)
            return QStringLiteral("chmod of the root failed");
        if (!QDir().mkpath(Program()) || !QDir().mkpath(Home()) || !QDir().mkpath(Data()) ||
            !QDir().mkpath(Links()))
            return QStringLiteral("cannot make the folders");
        if (!QFile::copy(kWorker, Program() + QStringLiteral("frazobor")))
            return QStringLiteral("cannot copy the program");
        QString why = Ship(shipped);
        if (!why.isEmpty())
            return why;
        why = PlaceOwn(own);
        if (!why.isEmpty())
            return why;
        if (!frazobor::test::HandTo(m_user, Home(), &why) ||
            !frazobor::test::HandTo(m_user, Data(), &why))
            return why;
        if (own == Own::NoPermission &&
            ::chmod(QFile::encodeName(OwnStore(DataHome::Set)).constData(), 0) != 0)
            return QStringLiteral("chmod of the user's store failed");
        if (program != Program::NotTheirs) {
            if (!frazobor::test::HandTo(m_user, Program(), &why))
                return why;
            if (program == Program::NotUtf8)
                return Rename(Program(), RenamedProgram());
            if (program == Program::WriteNotEnter)
                return HoldAndShut();
        } else if (::geteuid() != 0 &&
                   ::chmod(QFile::encodeName(Program()).constData(), 0555) != 0) {
            // Not root: the user owns everything here, and only the mode can stop them.
            return QStringLiteral("chmod of the program folder failed");
        }
        return QString();
    }

    Outcome Run(const Start& start, const QStringList& args = {}) const
    {
        // The data folder the user is started with is not the one this run asks for.
        QStringList command{QStringLiteral("-u"), QStringLiteral("XDG_DATA_HOME")};
        switch (start.home) {
        case Home::Set:
            command << QStringLiteral("HOME=") + Home();
            break;
        case Home::Relative:
            command << QStringLiteral("HOME=relhome");
            break;
        case Home::UnsetNoAccount:
            command.prepend(QStringLiteral("HOME"));
            command.prepend(QStringLiteral("-u"));
            break;
        }
        switch (start.dataHome) {
        case DataHome::Set:
            command << QStringLiteral("XDG_DATA_HOME=") + Data();
            break;
        case DataHome::Empty:
            command << QStringLiteral("XDG_DATA_HOME=");
            break;
        case DataHome::Relative:
            command << QStringLiteral("XDG_DATA_HOME=relative/share");
            break;
        case DataHome::Unset:
            break;
        }
        command << (start.program.isEmpty() ? Program() + QStringLiteral("frazobor")
                                            : start.program)
                << args;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_DATA_HOME"));
        process.setProcessEnvironment(environment);
        // A relative data home or HOME would land here, in the user's home.
        process.setWorkingDirectory(start.workingFolder.isEmpty() ? Home() : start.workingFolder);
        const QStringList asUser =
            start.wrapper + frazobor::test::AsUser(m_user, QStringLiteral("env"), command);
        process.start(asUser.first(), asUser.mid(1));
        Outcome outcome;
        if (!process.waitForFinished(120000))
            return outcome;
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.output =
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        for (const QString& line : outcome.output.split(u'\n')) {
            if (line.startsWith(QLatin1String("store ")))
                outcome.store = line.mid(6);
            else if (line.startsWith(QLatin1String("total ")))
                outcome.totals << line.mid(6);
        }
        return outcome;
    }

    ~Ground()
    {
        // What QTemporaryDir cannot name or enter is put back first.
        if (m_held >= 0) {
            ::chmod(QFile::encodeName(Program()).constData(), 0755);
            ::close(m_held);
        }
        if (m_renamed)
            ::rename(RenamedProgram().constData(), QFile::encodeName(Program()).constData());
    }
    Ground(const Ground&) = delete;
    Ground& operator=(const Ground&) = delete;

    // The path the program is started by, where it is not the copy in Program().
    QString StartedBy() const
    {
        if (m_renamed)
            return Links() + QStringLiteral("/frazobor");
        if (m_held >= 0)
            return QStringLiteral("/proc/self/fd/%1").arg(m_held);
        return QString();
    }

    QString Root() const { return m_root.path(); }
    QString Program() const { return m_root.path() + QStringLiteral("/program/"); }
    QString Home() const { return m_root.path() + QStringLiteral("/home"); }
    QString Data() const { return m_root.path() + QStringLiteral("/data"); }
    // Root's folder for links to the program.
    QString Links() const { return m_root.path() + QStringLiteral("/links"); }
    QString ShippedStore() const { return Program() + QStringLiteral("setings.ini"); }

    // The user's own store for this data home.
    QString OwnStore(DataHome dataHome) const
    {
        const QString base =
            dataHome == DataHome::Set ? Data() : Home() + QStringLiteral("/.local/share");
        return base + QStringLiteral("/frazobor/setings.ini");
    }

private:
    // The program's folder under its cp866 name, as bytes, and a link to the program in it.
    QByteArray RenamedProgram() const
    {
        return QFile::encodeName(m_root.path()) + '/' + kCp866Folder;
    }
    QString Rename(const QString& from, const QByteArray& to)
    {
        if (::rename(QFile::encodeName(from).constData(), to.constData()) != 0)
            return QStringLiteral("cannot rename the program's folder");
        m_renamed = true;
        if (::symlink((to + "/frazobor").constData(),
                      QFile::encodeName(Links() + QStringLiteral("/frazobor")).constData()) != 0)
            return QStringLiteral("cannot link to the program");
        return QString();
    }

    // Opens the program, to be started from that descriptor (inherited by the run), then
    // takes the right to enter its folder away.
    QString HoldAndShut()
    {
        m_held =
            ::open(QFile::encodeName(Program() + QStringLiteral("frazobor")).constData(), O_RDONLY);
        if (m_held < 0)
            return QStringLiteral("cannot open the program");
        if (::chmod(QFile::encodeName(Program()).constData(), 0200) != 0)
            return QStringLiteral("chmod of the program folder failed");
        return QString();
    }

    QString Ship(Shipped shipped) const
    {
        const QString path = ShippedStore();
        const QByteArray name = QFile::encodeName(path);
        switch (shipped) {
        case Shipped::None:
            return QString();
        case Shipped::Store:
        case Shipped::ReadOnlyStore:
        case Shipped::Unreadable:
            if (!Put(path, kShipped))
                return QStringLiteral("cannot ship a store");
            // Read-only, or made by root under umask 077.
            if (shipped != Shipped::Store &&
                ::chmod(name.constData(), shipped == Shipped::Unreadable ? 0600 : 0444) != 0)
                return QStringLiteral("chmod of the shipped store failed");
            return QString();
        case Shipped::Folder:
            return QDir().mkdir(path) ? QString() : QStringLiteral("cannot make a folder");
        case Shipped::Fifo:
            return ::mkfifo(name.constData(), 0644) == 0 ? QString()
                                                         : QStringLiteral("mkfifo failed");
        case Shipped::LinkLoop:
            return MakeLink(QStringLiteral("loop"), path) &&
                           MakeLink(QStringLiteral("setings.ini"),
                                    Program() + QStringLiteral("loop"))
                       ? QString()
                       : QStringLiteral("cannot make the links");
        }
        return QString();
    }

    QString PlaceOwn(Own own) const
    {
        const QString path = OwnStore(DataHome::Set);
        if (own == Own::None)
            return QString();
        if (!QDir().mkpath(QFileInfo(path).path()))
            return QStringLiteral("cannot make the user's store's folder");
        if (own == Own::Folder)
            return QDir().mkdir(path) ? QString() : QStringLiteral("cannot make a folder");
        return Put(path, kOwn) ? QString() : QStringLiteral("cannot write the user's store");
    }

    OrdinaryUser m_user;
    QTemporaryDir m_root;
    bool m_renamed = false;
    int m_held = -1;
};

// A private mount namespace where the program's folder is a read-only bind mount of
// itself: access() and every write there say EROFS, even to root, as on a CD or a
// squashfs image. Empty, with the reason in whyNot, where it cannot be made here.
QStringList OnReadOnlyMount(const QString& folder, QString* whyNot)
{
    const bool root = ::geteuid() == 0;
    // Not root: a user namespace of one's own, where one may mount.
    QStringList wrapper{QStringLiteral("unshare"),
                        root ? QStringLiteral("-m") : QStringLiteral("-rm"),
                        QStringLiteral("--propagation"),
                        QStringLiteral("private"),
                        QStringLiteral("--"),
                        QStringLiteral("sh"),
                        QStringLiteral("-c"),
                        QStringLiteral("mount --bind -o ro -- \"$0\" \"$0\" && exec \"$@\""),
                        folder};
    QProcess probe;
    probe.start(wrapper.first(), wrapper.mid(1) << QStringLiteral("true"));
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0) {
        *whyNot = QStringLiteral("no read-only bind mount in a private mount namespace here: ") +
                  QString::fromLocal8Bit(probe.readAllStandardError()) + probe.errorString();
        return {};
    }
    return wrapper;
}

// strace makes every read() of `file` fail with EIO, as a bad disk sector does.
QStringList ReadsFail(const QString& file)
{
    return {QStringLiteral("strace"),    QStringLiteral("-f"),
            QStringLiteral("-qq"),       QStringLiteral("-o"),
            QStringLiteral("/dev/null"), QStringLiteral("--seccomp-bpf"),
            QStringLiteral("-P"),        QFileInfo(file).canonicalFilePath(),
            QStringLiteral("-e"),        QStringLiteral("trace=read"),
            QStringLiteral("-e"),        QStringLiteral("inject=read:error=EIO")};
}

QString Total(int count)
{
    return QStringLiteral("Всего: ") + QString::number(count);
}

} // namespace

Q_DECLARE_METATYPE(Program)
Q_DECLARE_METATYPE(Shipped)
Q_DECLARE_METATYPE(Own)
Q_DECLARE_METATYPE(DataHome)
Q_DECLARE_METATYPE(Home)
Q_DECLARE_METATYPE(Where)

class StoreLocationTest : public QObject {
    Q_OBJECT
private slots:
    void startUpThenAdd_asTheUser_data();
    void startUpThenAdd_asTheUser();
    void startedThroughALinkOrFromElsewhere_storeBesideTheRealProgram_data();
    void startedThroughALinkOrFromElsewhere_storeBesideTheRealProgram();
};

// Each row starts the program once, adds "Три"/"Three", and starts it again where the
// add went through. `before`/`after` are the totals shown at start-up and after the add
// (-1: the add fails with the store-write error and exit code 3). `stored` is what the
// named store holds afterwards (Describe); `logged` a line the run must log exactly once,
// "%1" standing for the thing beside the program.
void StoreLocationTest::startUpThenAdd_asTheUser_data()
{
    QTest::addColumn<Program>("program");
    QTest::addColumn<Shipped>("shipped");
    QTest::addColumn<Own>("own");
    QTest::addColumn<DataHome>("dataHome");
    QTest::addColumn<Home>("home");
    QTest::addColumn<Where>("where");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("logged");

    for (const bool shipped : {true, false}) {
        const char* store = shipped ? "shipped store" : "no shipped store";
        const Shipped what = shipped ? Shipped::Store : Shipped::None;
        const QByteArray stored = shipped ? kShippedAndThree : kOnlyThree;
        for (const auto& [name, dataHome] :
             {std::pair{"set", DataHome::Set}, std::pair{"unset", DataHome::Unset},
              std::pair{"empty", DataHome::Empty}, std::pair{"relative", DataHome::Relative}}) {
            QTest::addRow("not theirs, %s, XDG_DATA_HOME %s", store, name)
                << Program::NotTheirs << what << Own::None << dataHome << Home::Set << Where::Own
                << (shipped ? 2 : 0) << (shipped ? 3 : 1) << stored << QString();
        }
    }
    // clang-format off
    QTest::newRow("theirs: beside the program")
        << Program::Theirs << Shipped::Store << Own::None << DataHome::Set << Home::Set
        << Where::Beside << 2 << 3 << kShippedAndThree << QString();
    // A store its user made read-only in their own folder is still their store: the add
    // fails, as on Windows, and nothing moves to a store elsewhere, where the pairs would
    // drop out of sight once the file is writable again.
    QTest::newRow("theirs: store made read-only")
        << Program::Theirs << Shipped::ReadOnlyStore << Own::None << DataHome::Set << Home::Set
        << Where::Beside << 2 << -1 << kShipped << QString();
    // Qt names such a folder "", and "" + "/" is the file system's root: as root, the store
    // was /setings.ini. No store beside the program can be named, so it is the user's own,
    // and nothing is read in its place; the log says why.
    QTest::newRow("theirs, its name not UTF-8: their own, no shipped store")
        << Program::NotUtf8 << Shipped::Store << Own::None << DataHome::Set << Home::Set
        << Where::Own << 0 << 1 << kOnlyThree
        << QStringLiteral("the program's folder has a name that is not valid UTF-8");
    // Making a file there needs the right to enter too: the store is their own.
    QTest::newRow("theirs to write, not to enter (0200): their own")
        << Program::WriteNotEnter << Shipped::Store << Own::None << DataHome::Set << Home::Set
        << Where::Own << 0 << 1 << kOnlyThree << QStringLiteral("%1 cannot be read");
    // A CD, a read-only mount, a squashfs image: not even root may write there.
    QTest::newRow("theirs on a read-only file system: their own")
        << Program::ReadOnlyMount << Shipped::Store << Own::None << DataHome::Set << Home::Set
        << Where::Own << 2 << 3 << kShippedAndThree << QString();
    // Beside a program they cannot write, what they may not read (made by root under umask
    // 077), or what is no file at all, is no seed of theirs: their own store starts empty.
    QTest::newRow("shipped store they may not read")
        << Program::NotTheirs << Shipped::Unreadable << Own::None << DataHome::Set << Home::Set
        << Where::Own << 0 << 1 << kOnlyThree << QStringLiteral("%1 cannot be read");
    QTest::newRow("shipped folder")
        << Program::NotTheirs << Shipped::Folder << Own::None << DataHome::Set << Home::Set
        << Where::Own << 0 << 1 << kOnlyThree << QStringLiteral("%1 cannot be read (not a regular file)");
    QTest::newRow("shipped FIFO")
        << Program::NotTheirs << Shipped::Fifo << Own::None << DataHome::Set << Home::Set
        << Where::Own << 0 << 1 << kOnlyThree << QStringLiteral("%1 cannot be read (not a regular file)");
    QTest::newRow("shipped loop of links")
        << Program::NotTheirs << Shipped::LinkLoop << Own::None << DataHome::Set << Home::Set
        << Where::Own << 0 << 1 << kOnlyThree << QStringLiteral("%1 cannot be read");
    // Their own store is there but cannot be read: the add fails, and the shipped store
    // never stands in for it, which would replace every pair of theirs with the shipped ones.
    QTest::newRow("own store they may not read")
        << Program::NotTheirs << Shipped::Store << Own::NoPermission << DataHome::Set << Home::Set
        << Where::Own << 0 << -1 << kOwn << QString();
    QTest::newRow("own store's reads fail (EIO)")
        << Program::NotTheirs << Shipped::Store << Own::ReadFails << DataHome::Set << Home::Set
        << Where::Own << 0 << -1 << kOwn << QString();
    QTest::newRow("own store is a folder")
        << Program::NotTheirs << Shipped::Store << Own::Folder << DataHome::Set << Home::Set
        << Where::Own << 0 << -1 << QByteArray("<folder> ") << QString();
    // A relative HOME would put the store in whatever folder the program was started from.
    QTest::newRow("relative HOME: the account's home")
        << Program::NotTheirs << Shipped::None << Own::None << DataHome::Unset << Home::Relative
        << Where::AccountHome << 0 << -1 << QByteArray("<nothing>") << QString();
    // No HOME and no account: no folder for the store is known, and none is tried.
    QTest::newRow("no HOME, no account: no store to write")
        << Program::NotTheirs << Shipped::Store << Own::None << DataHome::Unset << Home::UnsetNoAccount
        << Where::Nowhere << 2 << -1 << QByteArray() << QStringLiteral("no home folder is known");
    // clang-format on
}

void StoreLocationTest::startUpThenAdd_asTheUser()
{
    QFETCH(Program, program);
    QFETCH(Shipped, shipped);
    QFETCH(Own, own);
    QFETCH(DataHome, dataHome);
    QFETCH(Home, home);
    QFETCH(Where, where);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QByteArray, stored);
    QFETCH(QString, logged);

    QString why;
    std::optional<OrdinaryUser> user = frazobor::test::FindOrdinaryUser(&why);
    if (!user)
        QSKIP(qPrintable(why));
    const bool root = ::geteuid() == 0;
    if (shipped == Shipped::Unreadable && !root)
        QSKIP("only root can ship a store its user may not read");
    if (home == Home::UnsetNoAccount) {
        if (!root)
            QSKIP("only root can run the program as a user without an account");
        user = UserWithoutAccount(*user);
        if (!user)
            QSKIP("every user id tried has an account");
    }
    QString accountStore;
    if (home == Home::Relative) {
        const passwd* account = ::getpwuid(user->uid);
        if (!account || !account->pw_dir)
            QSKIP("the user has no account entry");
        // An add there would go to a real home folder: only where it cannot, as for
        // nobody's /nonexistent.
        const QString accountHome = QFile::decodeName(account->pw_dir);
        if (!root || QFileInfo::exists(accountHome))
            QSKIP("the user's account home exists; an add would write there");
        accountStore = accountHome + QStringLiteral("/.local/share/frazobor/setings.ini");
    }

    Ground ground(*user);
    const QString setUp = ground.SetUp(program, shipped, own);
    QVERIFY2(setUp.isEmpty(), qPrintable(setUp));
    Start start;
    start.home = home;
    start.dataHome = dataHome;
    start.program = ground.StartedBy();
    if (program == Program::ReadOnlyMount) {
        start.wrapper = OnReadOnlyMount(ground.Program(), &why);
        if (start.wrapper.isEmpty())
            QSKIP(qPrintable(why));
    }
    if (own == Own::ReadFails) {
        if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
            QSKIP("strace is missing (Debian package strace)");
        if (QProcess::execute(QStringLiteral("strace"),
                              {QStringLiteral("-qq"), QStringLiteral("-o"),
                               QStringLiteral("/dev/null"), QStringLiteral("true")}) != 0)
            QSKIP("strace cannot trace here (no ptrace)");
        start.wrapper = ReadsFail(ground.OwnStore(DataHome::Set));
    }
    QString path;
    switch (where) {
    case Where::Beside:
        path = ground.ShippedStore();
        break;
    case Where::Own:
        path = ground.OwnStore(dataHome);
        break;
    case Where::AccountHome:
        path = accountStore;
        break;
    case Where::Nowhere:
        break;
    }
    const QByteArray shippedBefore = Describe(ground.ShippedStore());
    const QByteArray storeBefore = path.isEmpty() ? QByteArray() : Describe(path);
    const QStringList programBefore = Entries(ground.Program());
    const QStringList homeBefore = Entries(ground.Home());
    const QStringList dataBefore = Entries(ground.Data());

    // Start-up names the store, reads it (or the shipped one in its place) and makes
    // nothing.
    const Outcome started = ground.Run(start);
    QVERIFY2(started.exitCode == 0, qPrintable(started.output));
    QCOMPARE(started.store, path);
    QCOMPARE(started.totals, QStringList{Total(before)});
    QCOMPARE(Entries(ground.Home()), homeBefore);
    QCOMPARE(Entries(ground.Data()), dataBefore);
    QCOMPARE(Describe(ground.ShippedStore()), shippedBefore);
    if (!path.isEmpty())
        QCOMPARE(Describe(path), storeBefore);

    const Outcome added =
        ground.Run(start, {QStringLiteral("add"), QStringLiteral("Три"), QStringLiteral("Three")});
    QCOMPARE(added.store, path);
    if (after < 0) {
        QVERIFY2(added.exitCode == 3, qPrintable(added.output));
        // With no home folder known, the box names the store as its user knows it.
        const QString named =
            path.isEmpty() ? QStringLiteral("~/.local/share/frazobor/setings.ini") : path;
        QVERIFY2(added.output.contains(QStringLiteral("error Unable to write to ") + named + u'\n'),
                 qPrintable(added.output));
        QCOMPARE(added.totals, QStringList{Total(before)});
    } else {
        QVERIFY2(added.exitCode == 0, qPrintable(added.output));
        QCOMPARE(added.totals, (QStringList{Total(before), Total(after)}));
    }
    if (own == Own::NoPermission) // for the test to read it, as the user who ran it
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    if (!path.isEmpty())
        QCOMPARE(Describe(path), stored);
    if (!logged.isEmpty()) {
        const QString line =
            logged.contains(QLatin1String("%1")) ? logged.arg(ground.ShippedStore()) : logged;
        QVERIFY2(added.output.count(line) == 1, qPrintable(added.output));
    }
    // Nothing lands in the working folder, whatever HOME says.
    if (!path.startsWith(ground.Home()))
        QCOMPARE(Entries(ground.Home()), homeBefore);

    if (where != Where::Beside) {
        // What lies beside the program is never written.
        QCOMPARE(Describe(ground.ShippedStore()), shippedBefore);
        QCOMPARE(Entries(ground.Program()), programBefore);
    }
    if (where == Where::Own && after >= 0) {
        // The store's folder is the user's, and theirs alone.
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(info.st_uid, user->uid);
        QCOMPARE(Entries(QFileInfo(path).path()),
                 (QStringList{QStringLiteral("setings.ini"), QStringLiteral("setings.ini.lock")}));
    }
    if (where != Where::Own)
        QCOMPARE(Entries(ground.Data()), dataBefore);
    if (after >= 0) {
        // The next run reads the store the add wrote.
        const Outcome again = ground.Run(start);
        QCOMPARE(again.totals, QStringList{Total(after)});
    }
}

// The store is beside the program file itself, wherever it was started from and by
// whatever name: a link elsewhere is only a way to start it.
void StoreLocationTest::startedThroughALinkOrFromElsewhere_storeBesideTheRealProgram_data()
{
    QTest::addColumn<QString>("link");          // made in the links folder, to the program
    QTest::addColumn<QString>("workingFolder"); // under the ground's root
    QTest::addColumn<QString>("started");       // the name it is started by
    // clang-format off
    QTest::newRow("full path, from another folder")
        << QString() << QStringLiteral("home") << QStringLiteral("{root}/program/frazobor");
    QTest::newRow("relative path, from the folder above")
        << QString() << QString() << QStringLiteral("program/frazobor");
    QTest::newRow("absolute link elsewhere")
        << QStringLiteral("{root}/program/frazobor") << QStringLiteral("home")
        << QStringLiteral("{root}/links/frazobor");
    QTest::newRow("relative link, started from its folder")
        << QStringLiteral("../program/frazobor") << QStringLiteral("links")
        << QStringLiteral("./frazobor");
    // clang-format on
}

void StoreLocationTest::startedThroughALinkOrFromElsewhere_storeBesideTheRealProgram()
{
    QFETCH(QString, link);
    QFETCH(QString, workingFolder);
    QFETCH(QString, started);
    QString why;
    const std::optional<OrdinaryUser> user = frazobor::test::FindOrdinaryUser(&why);
    if (!user)
        QSKIP(qPrintable(why));
    Ground ground(*user);
    const QString setUp = ground.SetUp(Program::Theirs, Shipped::Store);
    QVERIFY2(setUp.isEmpty(), qPrintable(setUp));
    const auto inRoot = [&ground](QString path) {
        return path.replace(QLatin1String("{root}"), ground.Root());
    };
    if (!link.isNull())
        QVERIFY(MakeLink(inRoot(link), ground.Links() + QStringLiteral("/frazobor")));
    Start start;
    start.workingFolder = ground.Root() + u'/' + workingFolder;
    start.program = inRoot(started);
    const QStringList linksBefore = Entries(ground.Links());
    const QStringList workingBefore = Entries(start.workingFolder);

    const Outcome added =
        ground.Run(start, {QStringLiteral("add"), QStringLiteral("Три"), QStringLiteral("Three")});
    QVERIFY2(added.exitCode == 0, qPrintable(added.output));
    QCOMPARE(added.store, ground.ShippedStore());
    QCOMPARE(added.totals, (QStringList{Total(2), Total(3)}));
    QCOMPARE(Contents(ground.ShippedStore()), kShippedAndThree);
    QCOMPARE(Entries(ground.Links()), linksBefore);
    QCOMPARE(Entries(start.workingFolder), workingBefore);
    QCOMPARE(Entries(ground.Data()), QStringList());
}

QTEST_GUILESS_MAIN(StoreLocationTest)
#include "tst_storelocation.moc"
