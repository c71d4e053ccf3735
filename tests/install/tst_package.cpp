// SPDX-License-Identifier: GPL-3.0-or-later
// The Debian package and the portable archive that the README's command made
// (readme_package_commands leaves them in FRAZOBOR_README_CLONE), taken as their users
// take them: lintian checks the package; then each goes into a Debian 12 root of its own
// that holds nothing of the project (clean-root.sh: debootstrap's minimal system from
// the machine's mirror). The package is installed with apt-get and driven by an
// ordinary user of that root under a virtual X server; the archive is unpacked onto the
// packages the README says another computer needs, and nothing else, and driven too.
//
// Both installs leave out recommended packages, so what the package depends on, and
// what the README lists, must be enough by themselves.

#include "Commands.h"
#include "Readme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using frazobor::test::Finished;
using frazobor::test::Run;
using frazobor::test::XvfbDidNotStart;

namespace {

const QString kCleanRoot = QStringLiteral(FRAZOBOR_CLEAN_ROOT_SCRIPT);
const QString kRoots = QStringLiteral(FRAZOBOR_CLEAN_ROOTS);
const QString kUser = QStringLiteral("reader");
const QString kAppId = QStringLiteral(FRAZOBOR_APP_ID);

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class PackageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void lintian_findsNoErrorOrWarning();
    void package_holdsTheProgramForEveryUser_data();
    void package_holdsTheProgramForEveryUser();
    void package_dependsOnWhatQtLoadsAtRunTime_data();
    void package_dependsOnWhatQtLoadsAtRunTime();
    void package_inACleanRoot_installsRunsForAUserAndRemoves();
    void archive_inACleanRoot_needsExactlyTheReadmesPackages();

private:
    // A fresh copy of the bootstrapped root at kRoots/<name>, or a skip or failure.
    bool FreshRoot(const QString& name, QString* root);
    // Runs a command in the root as root (user "root") or as the root's ordinary user.
    Finished InRoot(const QString& root, const QString& user, const QStringList& command,
                    int boundMinutes = 10) const;
    // Starts `command` as the root's user under a virtual X server and has drive-window.sh
    // add a pair (she, he) or click "По очереди" (both empty); `store` is the file, seen
    // from here, that must change. Returns the driver's report.
    std::optional<QStringList> Drive(const QString& root, const QString& command,
                                     const QString& store, const QString& she = {},
                                     const QString& he = {});

    QTemporaryDir m_scratch;
    QProcessEnvironment m_environment;
    QString m_package;       // the .deb, where the README's command left it
    QString m_archive;       // the portable archive, likewise
    QStringList m_needs;     // the packages the README says the archive needs
    QString m_bootstrapSkip; // why no clean root can be made here, when none can
    bool m_bootstrapped = false;
    QString m_usedRoot; // the root the test function made, kept only if it failed
};

void PackageTest::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    const std::optional<QProcessEnvironment> environment =
        frazobor::test::OwnEnvironment(m_scratch.path());
    QVERIFY2(environment, "the commands' home and runtime directories");
    m_environment = *environment;

    const auto package = frazobor::test::ReadReadmeParagraph(QStringLiteral("**Debian package.**"));
    QVERIFY2(package && package->commands.size() == 2, "the README's package paragraph");
    const QString install = package->commands[1];
    QVERIFY2(install.startsWith(u"sudo apt install ./"), qPrintable(install));
    m_package = QStringLiteral(FRAZOBOR_README_CLONE "/") +
                install.mid(QStringLiteral("sudo apt install ./").size());

    const auto archive =
        frazobor::test::ReadReadmeParagraph(QStringLiteral("**Portable archive.**"));
    QVERIFY2(archive, "the README's archive paragraph");
    m_archive = QStringLiteral(FRAZOBOR_README_CLONE "/") +
                archive->Quoted([](const QString& token) { return token.endsWith(u".tar.gz"); });
    const QString needs = archive->Quoted(
        [](const QString& token) { return token.startsWith(u"sudo apt install "); });
    m_needs = needs.mid(QStringLiteral("sudo apt install ").size()).split(u' ', Qt::SkipEmptyParts);
    QVERIFY2(!m_needs.isEmpty(), "the archive paragraph names no packages another computer needs");

    for (const QString& made : {m_package, m_archive})
        QVERIFY2(
            QFileInfo(made).isFile(),
            qPrintable(made + QStringLiteral(" is missing: readme_package_commands makes it")));
}

// A root of half a gigabyte is kept only to look into after a failure.
void PackageTest::cleanup()
{
    if (!m_usedRoot.isEmpty() && !QTest::currentTestFailed())
        QDir(m_usedRoot).removeRecursively();
    m_usedRoot.clear();
}

void PackageTest::lintian_findsNoErrorOrWarning()
{
    // Informational tags are listed too, for the record; errors and warnings fail.
    const Finished lintian = Run(QStringLiteral(FRAZOBOR_LINTIAN),
                                 {QStringLiteral("--display-info"), QStringLiteral("--fail-on"),
                                  QStringLiteral("error,warning"), m_package},
                                 m_environment);
    qInfo().noquote() << "lintian:\n" << lintian.out;
    QVERIFY2(lintian.exitCode == 0, qPrintable(lintian.Describe()));
    const QRegularExpression flagged(QStringLiteral("^[EW]: "),
                                     QRegularExpression::MultilineOption);
    QVERIFY2(!flagged.match(lintian.out).hasMatch(), qPrintable(lintian.Describe()));
}

void PackageTest::package_holdsTheProgramForEveryUser_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("shipped");
    // clang-format off
    QTest::newRow("program") << QStringLiteral("./usr/bin/frazobor") << true;
    QTest::newRow("launcher") << QStringLiteral("./usr/share/applications/") + kAppId + QStringLiteral(".desktop") << true;
    QTest::newRow("icon") << QStringLiteral("./usr/share/icons/hicolor/scalable/apps/") + kAppId + QStringLiteral(".svg") << true;
    QTest::newRow("metainfo") << QStringLiteral("./usr/share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml") << true;
    QTest::newRow("manual page") << QStringLiteral("./usr/share/man/man1/frazobor.1.gz") << true;
    QTest::newRow("Russian manual page") << QStringLiteral("./usr/share/man/ru/man1/frazobor.1.gz") << true;
    QTest::newRow("copyright") << QStringLiteral("./usr/share/doc/frazobor/copyright") << true;
    QTest::newRow("changelog") << QStringLiteral("./usr/share/doc/frazobor/changelog.Debian.gz") << true;
    // The package's launcher is in the menu for everyone; a helper would add a second.
    QTest::newRow("no menu helper") << QStringLiteral("./usr/bin/frazobor-add-to-menu") << false;
    // clang-format on
}

void PackageTest::package_holdsTheProgramForEveryUser()
{
    QFETCH(QString, path);
    QFETCH(bool, shipped);
    const Finished list =
        Run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), m_package}, m_environment);
    QVERIFY2(list.exitCode == 0, qPrintable(list.Describe()));
    // "mode owner/group size date time path"
    QStringList paths;
    for (const QString& line : list.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() >= 6) {
            QCOMPARE(fields[1], QStringLiteral("root/root"));
            paths << fields[5];
        }
    }
    QCOMPARE(paths.contains(path), shipped);
}

void PackageTest::package_dependsOnWhatQtLoadsAtRunTime_data()
{
    QTest::addColumn<QString>("dependency");
    QTest::newRow("the window's library, found by shlibdeps") << QStringLiteral("libqt6widgets6");
    QTest::newRow("SVG image plugin: the window icon") << QStringLiteral("libqt6svg6");
    QTest::newRow("Qt's Russian translations") << QStringLiteral("qt6-translations-l10n");
    QTest::newRow("the font the layout is measured with") << QStringLiteral("fonts-liberation2");
}

void PackageTest::package_dependsOnWhatQtLoadsAtRunTime()
{
    QFETCH(QString, dependency);
    const Finished depends =
        Run(QStringLiteral("dpkg-deb"),
            {QStringLiteral("--field"), m_package, QStringLiteral("Depends")}, m_environment);
    QVERIFY2(depends.exitCode == 0, qPrintable(depends.Describe()));
    QStringList names;
    for (const QString& entry : depends.out.split(u',', Qt::SkipEmptyParts))
        names << entry.trimmed().section(u' ', 0, 0);
    QVERIFY2(names.contains(dependency), qPrintable(depends.out));
}

bool PackageTest::FreshRoot(const QString& name, QString* root)
{
    if (!m_bootstrapped && m_bootstrapSkip.isEmpty()) {
        const Finished bootstrap =
            Run(kCleanRoot, {QStringLiteral("bootstrap"), kRoots}, m_environment, {}, 20);
        if (bootstrap.exitCode == 77)
            m_bootstrapSkip =
                QStringLiteral("no clean Debian root here: ") + bootstrap.out.trimmed();
        else if (bootstrap.exitCode != 0)
            QTest::qFail(qPrintable(bootstrap.Describe()), __FILE__, __LINE__);
        m_bootstrapped = bootstrap.exitCode == 0;
        if (!m_bootstrapped && m_bootstrapSkip.isEmpty())
            return false;
    }
    if (!m_bootstrapSkip.isEmpty()) {
        QTest::qSkip(qPrintable(m_bootstrapSkip), __FILE__, __LINE__);
        return false;
    }
    *root = kRoots + u'/' + name;
    m_usedRoot = *root;
    const Finished copy = Run(kCleanRoot, {QStringLiteral("copy"), kRoots, *root}, m_environment);
    if (copy.exitCode != 0) {
        QTest::qFail(qPrintable(copy.Describe()), __FILE__, __LINE__);
        return false;
    }
    const Finished user = InRoot(*root, QStringLiteral("root"),
                                 {QStringLiteral("useradd"), QStringLiteral("--create-home"),
                                  QStringLiteral("--shell"), QStringLiteral("/bin/sh"), kUser});
    if (user.exitCode != 0) {
        QTest::qFail(qPrintable(user.Describe()), __FILE__, __LINE__);
        return false;
    }
    return true;
}

Finished PackageTest::InRoot(const QString& root, const QString& user, const QStringList& command,
                             int boundMinutes) const
{
    return Run(kCleanRoot, QStringList{QStringLiteral("run"), root, user} + command, m_environment,
               {}, boundMinutes);
}

std::optional<QStringList> PackageTest::Drive(const QString& root, const QString& command,
                                              const QString& store, const QString& she,
                                              const QString& he)
{
    // drive-window.sh starts one executable with no arguments and finds its window by
    // process id; clean-root.sh keeps the id as it enters the root.
    const QString starter = m_scratch.filePath(QStringLiteral("start-in-root"));
    QFile script(starter);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::nullopt;
    script.write(QStringLiteral("#!/bin/sh\nexec '%1' run '%2' '%3' %4\n")
                     .arg(kCleanRoot, root, kUser, command)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QStringList arguments{QStringLiteral(FRAZOBOR_DRIVE_WINDOW),
                          QStringLiteral(FRAZOBOR_WINDOW_POINTS), starter, store};
    if (!she.isEmpty())
        arguments << she << he;
    Finished drive;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Display numbers apart from the other tests' (they start at 99 and 200).
        const QString display = QString::number(400 + attempt * 50);
        drive = Run(QStringLiteral(FRAZOBOR_XVFB_RUN),
                    QStringList{QStringLiteral("-a"), QStringLiteral("-n"), display,
                                QStringLiteral("-s"), QStringLiteral("-screen 0 1024x768x24"),
                                QStringLiteral("sh")} +
                        arguments,
                    m_environment);
        if (!XvfbDidNotStart(drive))
            break;
    }
    if (drive.exitCode != 0) {
        QTest::qFail(qPrintable(drive.Describe()), __FILE__, __LINE__);
        return std::nullopt;
    }
    const QStringList report = drive.out.split(u'\n', Qt::SkipEmptyParts);
    if (!report.filter(QRegularExpression(QStringLiteral("^exited "))).isEmpty() ||
        !report.contains(QStringLiteral("title Фразобор =)")) ||
        !report.contains(QStringLiteral("icon yes")) ||
        !report.contains(QStringLiteral("store changed"))) {
        QTest::qFail(
            qPrintable(QStringLiteral("the window did not work as it should\n") + drive.Describe()),
            __FILE__, __LINE__);
        return std::nullopt;
    }
    return report;
}

void PackageTest::package_inACleanRoot_installsRunsForAUserAndRemoves()
{
    QString root;
    if (!FreshRoot(QStringLiteral("package"), &root))
        return;
    const QString inRoot = QStringLiteral("/tmp/") + QFileInfo(m_package).fileName();
    QVERIFY(QFile::copy(m_package, root + inRoot));

    const Finished install =
        InRoot(root, QStringLiteral("root"),
               {QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("apt-get update -q && apt-get install -y -q --no-install-recommends "
                               "\"$1\""),
                QStringLiteral("sh"), inRoot},
               20);
    QVERIFY2(install.exitCode == 0, qPrintable(install.Describe().right(6000)));

    // An ordinary user starts it and adds a pair with the keyboard: it lands in their own
    // data folder, made for them alone, and nothing is written beside the program.
    const QString she = QStringLiteral("Как пройти к вокзалу?");
    const QString he = QStringLiteral("Прямо, потом налево, минут пять пешком.");
    const QString folder =
        root + QStringLiteral("/home/") + kUser + QStringLiteral("/.local/share/frazobor");
    const QString store = folder + QStringLiteral("/setings.ini");
    if (!Drive(root, QStringLiteral("/usr/bin/frazobor"), store, she, he))
        return;
    const QString phrases = QString::fromUtf8(ReadAll(store));
    QVERIFY2(phrases.contains(QStringLiteral("count=1")) &&
                 phrases.contains(QStringLiteral("she=") + she) &&
                 phrases.contains(QStringLiteral("he=") + he),
             qPrintable(phrases));
    QCOMPARE(QFileInfo(folder).permissions() &
                 (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther | QFile::WriteGroup),
             QFile::Permissions());
    QCOMPARE(QDir(root + QStringLiteral("/usr/bin")).entryList({QStringLiteral("setings*")}),
             QStringList());

    // The installed launcher and metainfo pass the desktop's validators, installed into
    // the root only now so that they bring nothing the program needed.
    const Finished validators =
        InRoot(root, QStringLiteral("root"),
               {QStringLiteral("apt-get"), QStringLiteral("install"), QStringLiteral("-y"),
                QStringLiteral("-q"), QStringLiteral("--no-install-recommends"),
                QStringLiteral("desktop-file-utils"), QStringLiteral("appstream")},
               20);
    QVERIFY2(validators.exitCode == 0, qPrintable(validators.Describe().right(6000)));
    const Finished launcher =
        InRoot(root, kUser,
               {QStringLiteral("desktop-file-validate"),
                QStringLiteral("/usr/share/applications/") + kAppId + QStringLiteral(".desktop")});
    QVERIFY2(launcher.exitCode == 0 && launcher.out.trimmed().isEmpty() &&
                 launcher.err.trimmed().isEmpty(),
             qPrintable(launcher.Describe()));
    const Finished metainfo = InRoot(
        root, kUser,
        {QStringLiteral("appstreamcli"), QStringLiteral("validate"), QStringLiteral("--no-net"),
         QStringLiteral("/usr/share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml")});
    QVERIFY2(metainfo.exitCode == 0, qPrintable(metainfo.Describe()));
    // The menu starts the program from where the package put it.
    const QString entry = QString::fromUtf8(ReadAll(
        root + QStringLiteral("/usr/share/applications/") + kAppId + QStringLiteral(".desktop")));
    QVERIFY2(entry.contains(QStringLiteral("\nExec=/usr/bin/frazobor\n")), qPrintable(entry));

    // Removing the package leaves the user's phrases.
    const QByteArray before = ReadAll(store);
    const Finished remove =
        InRoot(root, QStringLiteral("root"),
               {QStringLiteral("apt-get"), QStringLiteral("remove"), QStringLiteral("-y"),
                QStringLiteral("-q"), QStringLiteral("frazobor")});
    QVERIFY2(remove.exitCode == 0, qPrintable(remove.Describe()));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/usr/bin/frazobor")));
    QCOMPARE(ReadAll(store), before);
}

void PackageTest::archive_inACleanRoot_needsExactlyTheReadmesPackages()
{
    QString root;
    if (!FreshRoot(QStringLiteral("archive"), &root))
        return;
    const Finished install =
        InRoot(root, QStringLiteral("root"),
               QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("apt-get update -q && apt-get install -y -q "
                                          "--no-install-recommends \"$@\""),
                           QStringLiteral("sh")} +
                   m_needs,
               20);
    QVERIFY2(install.exitCode == 0, qPrintable(install.Describe().right(6000)));

    // Unpacked by the user into their home, as the README says.
    const QString home = QStringLiteral("/home/") + kUser;
    const QString inRoot = home + u'/' + QFileInfo(m_archive).fileName();
    QVERIFY(QFile::copy(m_archive, root + inRoot));
    const Finished untar =
        InRoot(root, kUser,
               {QStringLiteral("tar"), QStringLiteral("-xzf"), inRoot, QStringLiteral("-C"), home});
    QVERIFY2(untar.exitCode == 0, qPrintable(untar.Describe()));
    const QString folder =
        QFileInfo(m_archive).fileName().chopped(QStringLiteral(".tar.gz").size());
    const QString program = home + u'/' + folder + QStringLiteral("/bin/frazobor");
    QVERIFY2(QFileInfo(root + program).isExecutable(), qPrintable(program));

    // The window shows with its icon (the SVG plugin) and a click is written beside it.
    if (!Drive(root, program, root + home + u'/' + folder + QStringLiteral("/bin/setings.ini")))
        return;

    // What else the list is for: Qt's Russian translations and the window's font are
    // there, and nothing the program did not need was brought along.
    const Finished translations =
        InRoot(root, kUser,
               {QStringLiteral("test"), QStringLiteral("-s"),
                QStringLiteral("/usr/share/qt6/translations/qtbase_ru.qm")});
    QVERIFY2(translations.exitCode == 0, "no Russian Qt translations");
    const Finished font = InRoot(root, kUser,
                                 {QStringLiteral("fc-match"), QStringLiteral("--format=%{family}"),
                                  QStringLiteral("Liberation Sans")});
    QVERIFY2(font.exitCode == 0 && font.out.contains(u"Liberation Sans"),
             qPrintable(font.Describe()));
    const Finished platforms = InRoot(root, kUser,
                                      {QStringLiteral("dpkg-query"), QStringLiteral("--status"),
                                       QStringLiteral("qt6-qpa-plugins")});
    QVERIFY2(platforms.exitCode != 0, "qt6-qpa-plugins came along: the list must not need it");
}

QTEST_GUILESS_MAIN(PackageTest)
#include "tst_package.moc"
