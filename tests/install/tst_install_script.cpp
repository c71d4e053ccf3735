// SPDX-License-Identifier: GPL-3.0-or-later
// What scripts/install.sh refuses before it installs anything: a run under sudo, whose
// files would be root's in root's home, and a prefix its user cannot write. Each refusal
// is one sentence that points to the Debian package. The folder cases run as an
// ordinary account even when the suite runs as root, for whom every folder is writable.
//
// The script runs from a copy of the scripts folder whose deps.sh only reports that it
// was reached: a script that went past its checks stops there, before apt or a build.
//
// Also where bin/frazobor-add-to-menu, the menu helper of an unpacked or installed copy,
// puts that copy's menu entry: under $XDG_DATA_HOME where that is a path from the root,
// else under ~/.local/share, and never under the working folder, where no menu looks.

#include "Commands.h"
#include "OrdinaryUser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <unistd.h>

using frazobor::test::Finished;
using frazobor::test::Run;

namespace {

constexpr auto kReached = u"deps.sh reached";
constexpr int kReachedExit = 3;

// Where the script is told to install, relative to the scratch folder, and what is there
// before it runs.
enum class Layout {
    FreshInWritable,   // scratch/mine/frazobor, mine is the account's
    FreshInLocked,     // scratch/locked/frazobor, locked is not the account's to write
    ExistingLocked,    // scratch/locked itself
    BinLeftByRoot,     // scratch/mine/frazobor whose bin/ is not the account's to write
    UnderLockedDeeper, // scratch/locked/a/b/frazobor: the nearest existing folder decides
};

} // namespace

Q_DECLARE_METATYPE(Layout)

class InstallScriptTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void underSudo_refusesBeforeAnything_data();
    void underSudo_refusesBeforeAnything();
    void prefix_refusedUnlessItsUserCanWriteIt_data();
    void prefix_refusedUnlessItsUserCanWriteIt();
    void menuHelper_entryGoesToTheDataHomeFromTheRoot_data();
    void menuHelper_entryGoesToTheDataHomeFromTheRoot();

private:
    QTemporaryDir m_scratch;
    QString m_script;
    QProcessEnvironment m_environment;
};

void InstallScriptTest::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    // Every account may enter the scratch folder and read the scripts in it.
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther;
    const QString scripts = m_scratch.filePath(QStringLiteral("clone/scripts"));
    QVERIFY(QDir().mkpath(scripts));
    for (const QString& folder :
         {m_scratch.path(), m_scratch.filePath(QStringLiteral("clone")), scripts})
        QVERIFY(QFile::setPermissions(folder, everyone));
    m_script = scripts + QStringLiteral("/install.sh");
    QVERIFY(QFile::copy(QStringLiteral(FRAZOBOR_SOURCE_DIR "/scripts/install.sh"), m_script));
    QFile deps(scripts + QStringLiteral("/deps.sh"));
    QVERIFY(deps.open(QIODevice::WriteOnly));
    deps.write(QStringLiteral("echo '%1'\nexit %2\n")
                   .arg(QStringView(kReached).toString())
                   .arg(kReachedExit)
                   .toUtf8());
    deps.close();
    QVERIFY(QFile::setPermissions(deps.fileName(), QFile::permissions(m_script)));

    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.remove(QStringLiteral("SUDO_USER"));
    m_environment.insert(QStringLiteral("HOME"), m_scratch.filePath(QStringLiteral("home")));
}

void InstallScriptTest::underSudo_refusesBeforeAnything_data()
{
    QTest::addColumn<QString>("sudoUser"); // empty: not under sudo
    QTest::addColumn<bool>("refused");
    QTest::newRow("root through sudo") << QStringLiteral("someone") << true;
    QTest::newRow("root logged in as root") << QString() << false;
}

void InstallScriptTest::underSudo_refusesBeforeAnything()
{
    QFETCH(QString, sudoUser);
    QFETCH(bool, refused);
    if (::geteuid() != 0)
        QSKIP("a run under sudo is a run as root, and the tests do not run as root");

    const QString prefix = m_scratch.filePath(QStringLiteral("sudo/frazobor"));
    QProcessEnvironment environment = m_environment;
    if (!sudoUser.isEmpty())
        environment.insert(QStringLiteral("SUDO_USER"), sudoUser);
    const Finished run = Run(QStringLiteral("bash"), {m_script, prefix}, environment);
    if (refused) {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(!run.out.contains(kReached), qPrintable(run.Describe()));
        QVERIFY2(run.err.contains(u"without sudo") && run.err.contains(u"Debian package") &&
                     run.err.trimmed().count(u'\n') == 0,
                 qPrintable(run.Describe()));
    } else {
        QVERIFY2(run.exitCode == kReachedExit && run.out.contains(kReached),
                 qPrintable(run.Describe()));
    }
    QVERIFY(!QFileInfo::exists(prefix));
}

void InstallScriptTest::prefix_refusedUnlessItsUserCanWriteIt_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("named"); // the folder the refusal names, under scratch
    // clang-format off
    QTest::newRow("new prefix in the user's own folder") << Layout::FreshInWritable << false << QString();
    QTest::newRow("new prefix in a folder the user cannot write") << Layout::FreshInLocked << true << QStringLiteral("locked");
    QTest::newRow("new prefix deep under a folder the user cannot write") << Layout::UnderLockedDeeper << true << QStringLiteral("locked");
    QTest::newRow("existing prefix the user cannot write") << Layout::ExistingLocked << true << QStringLiteral("locked");
    QTest::newRow("own prefix whose bin an install under sudo left") << Layout::BinLeftByRoot << true << QStringLiteral("mine/frazobor/bin");
    // clang-format on
}

void InstallScriptTest::prefix_refusedUnlessItsUserCanWriteIt()
{
    QFETCH(Layout, layout);
    QFETCH(bool, refused);
    QFETCH(QString, named);

    // Root may write anywhere: as root, the script runs as an ordinary user, to whom the
    // folders below belong or not. Otherwise this process is that user, and a folder of
    // its own is made unwritable by its mode.
    QString why;
    const std::optional<frazobor::test::OrdinaryUser> user = frazobor::test::FindOrdinaryUser(&why);
    if (!user)
        QSKIP(qPrintable(why));
    const bool asRoot = ::geteuid() == 0;

    QTemporaryDir row(m_scratch.filePath(QStringLiteral("row-XXXXXX")));
    QVERIFY(row.isValid());
    const QFile::Permissions open = QFile::permissions(m_scratch.path()) | QFile::WriteOwner;
    const QFile::Permissions locked = open & ~(QFile::WriteOwner | QFile::WriteGroup);
    QVERIFY(QFile::setPermissions(row.path(), open));
    // A folder the user may write or not: as root, one handed to the user or a 0755 one
    // of root's; otherwise the user's own, 0755 or 0555.
    const auto folder = [&](const QString& relative, bool writable) {
        const QString path = row.filePath(relative);
        if (!QDir().mkpath(path))
            return false;
        if (asRoot && writable &&
            ::chown(QFile::encodeName(path).constData(), user->uid, user->gid) != 0)
            return false;
        return QFile::setPermissions(path, writable || asRoot ? open : locked);
    };
    QString prefix;
    switch (layout) {
    case Layout::FreshInWritable:
        QVERIFY(folder(QStringLiteral("mine"), true));
        prefix = row.filePath(QStringLiteral("mine/frazobor"));
        break;
    case Layout::FreshInLocked:
        QVERIFY(folder(QStringLiteral("locked"), false));
        prefix = row.filePath(QStringLiteral("locked/frazobor"));
        break;
    case Layout::UnderLockedDeeper:
        QVERIFY(folder(QStringLiteral("locked"), false));
        prefix = row.filePath(QStringLiteral("locked/a/b/frazobor"));
        break;
    case Layout::ExistingLocked:
        QVERIFY(folder(QStringLiteral("locked"), false));
        prefix = row.filePath(QStringLiteral("locked"));
        break;
    case Layout::BinLeftByRoot:
        QVERIFY(folder(QStringLiteral("mine"), true));
        QVERIFY(folder(QStringLiteral("mine/frazobor"), true));
        QVERIFY(folder(QStringLiteral("mine/frazobor/bin"), false));
        prefix = row.filePath(QStringLiteral("mine/frazobor"));
        break;
    }

    const QStringList command =
        frazobor::test::AsUser(*user, QStringLiteral("bash"), {m_script, prefix});
    const Finished run = Run(command.front(), command.mid(1), m_environment);
    if (!refused) {
        QVERIFY2(run.exitCode == kReachedExit && run.out.contains(kReached),
                 qPrintable(run.Describe()));
        return;
    }
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(!run.out.contains(kReached), qPrintable(run.Describe()));
    const QString sentence = run.err.trimmed();
    QVERIFY2(
        sentence.startsWith(QStringLiteral("You cannot write to ") + row.filePath(named) + u',') &&
            sentence.contains(u"Debian package") && !sentence.contains(u'\n'),
        qPrintable(run.Describe()));
}

void InstallScriptTest::menuHelper_entryGoesToTheDataHomeFromTheRoot_data()
{
    QTest::addColumn<QString>("dataHome");  // null: unset; "{scratch}" stands for its path
    QTest::addColumn<QString>("published"); // the folder the entry lands in, likewise
    const QString homeShare = QStringLiteral("{scratch}/home/.local/share");
    QTest::newRow("set, from the root")
        << QStringLiteral("{scratch}/data") << QStringLiteral("{scratch}/data");
    QTest::newRow("unset") << QString() << homeShare;
    QTest::newRow("empty") << QStringLiteral("") << homeShare;
    QTest::newRow("relative") << QStringLiteral("relative/share") << homeShare;
    QTest::newRow("the working folder") << QStringLiteral(".") << homeShare;
}

void InstallScriptTest::menuHelper_entryGoesToTheDataHomeFromTheRoot()
{
    QFETCH(QString, dataHome);
    QFETCH(QString, published);
    if (FRAZOBOR_PACKAGED_BUILD != 0)
        QSKIP("a build for the Debian package makes no menu helper: the package's launcher is "
              "in the menu");
    QTemporaryDir row(m_scratch.filePath(QStringLiteral("menu-XXXXXX")));
    QVERIFY(row.isValid());
    const auto inRow = [&row](QString path) {
        return path.replace(QLatin1String("{scratch}"), row.path());
    };
    // A copy as the archive unpacks it: bin/ with the program and the helper, share/ with
    // the launcher, icon and metainfo the helper publishes.
    const QString appId = QStringLiteral(FRAZOBOR_APP_ID);
    const QString copy = row.filePath(QStringLiteral("copy"));
    const QString launcher = QStringLiteral("applications/") + appId + QStringLiteral(".desktop");
    const QString icon =
        QStringLiteral("icons/hicolor/scalable/apps/") + appId + QStringLiteral(".svg");
    const QString metainfo = QStringLiteral("metainfo/") + appId + QStringLiteral(".metainfo.xml");
    for (const QString& folder :
         {QStringLiteral("bin"), QStringLiteral("share/applications"),
          QStringLiteral("share/icons/hicolor/scalable/apps"), QStringLiteral("share/metainfo")})
        QVERIFY(QDir().mkpath(copy + u'/' + folder));
    const QString helper = copy + QStringLiteral("/bin/frazobor-add-to-menu");
    QVERIFY(QFile::copy(QStringLiteral(FRAZOBOR_DATA_BUILD_DIR "/frazobor-add-to-menu"), helper));
    QVERIFY(QFile::copy(helper, copy + QStringLiteral("/bin/frazobor"))); // any executable
    const QString source = QStringLiteral(FRAZOBOR_SOURCE_DIR "/data/");
    QVERIFY(QFile::copy(source + appId + QStringLiteral(".desktop"),
                        copy + QStringLiteral("/share/") + launcher));
    QVERIFY(QFile::copy(source + appId + QStringLiteral(".svg"),
                        copy + QStringLiteral("/share/") + icon));
    QVERIFY(QFile::copy(QStringLiteral(FRAZOBOR_DATA_BUILD_DIR "/") + appId +
                            QStringLiteral(".metainfo.xml"),
                        copy + QStringLiteral("/share/") + metainfo));
    const QString working = row.filePath(QStringLiteral("working"));
    QVERIFY(QDir().mkpath(working));
    QVERIFY(QDir().mkpath(row.filePath(QStringLiteral("home"))));

    QProcessEnvironment environment = m_environment;
    environment.insert(QStringLiteral("HOME"), row.filePath(QStringLiteral("home")));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    if (!dataHome.isNull())
        environment.insert(QStringLiteral("XDG_DATA_HOME"), inRow(dataHome));
    const Finished run = Run(QStringLiteral("sh"), {helper}, environment, working);
    QVERIFY2(run.exitCode == 0, qPrintable(run.Describe()));
    const QString target = inRow(published);
    for (const QString& file : {launcher, icon, metainfo})
        QVERIFY2(QFileInfo::exists(target + u'/' + file), qPrintable(target + u'/' + file));
    QVERIFY2(run.out.contains(target + u'/' + launcher), qPrintable(run.Describe()));
    QCOMPARE(QDir(working).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

QTEST_GUILESS_MAIN(InstallScriptTest)
#include "tst_install_script.moc"
