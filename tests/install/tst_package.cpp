// SPDX-License-Identifier: GPL-3.0-or-later
// What Debian's own tools do not look at, in the Debian package and the portable archive
// that the README's command made (tst_readme_archive leaves them in
// FRAZOBOR_README_CLONE): what the package holds and leaves out, the dependencies only
// Qt's run time shows, and the hardening lintian's count misses (lintian, autopkgtest,
// piuparts and reprotest check the rest: scripts/check-package.sh). The portable archive
// is unpacked onto the packages the README says another computer needs, in a Debian 12
// root that holds nothing of the project, and driven there.
//
// The root is a copy of scripts/check-package.sh's clean root (clean-root.sh), and the
// install leaves out recommended packages, so what the README lists must be enough by
// itself.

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

} // namespace

class PackageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void package_holdsTheProgramForEveryUser_data();
    void package_holdsTheProgramForEveryUser();
    void package_declaresWhatQtLoadsAtRunTime_data();
    void package_declaresWhatQtLoadsAtRunTime();
    void package_executableIsHardened();
    void archive_inACleanRoot_needsExactlyTheReadmesPackages();

private:
    // A fresh copy of the clean root at kRoots/<name>, with the ordinary user kUser, or a
    // skip or failure.
    bool FreshRoot(const QString& name, QString* root);
    // Runs a command in the root as root (user "root") or as one of the root's users.
    Finished InRoot(const QString& root, const QString& user, const QStringList& command,
                    int boundMinutes = 10) const;
    // apt-get installs `what` (package names or .deb files inside the root) as root.
    bool AptInstall(const QString& root, const QStringList& what);
    // Starts `command` as `user` of the root under a virtual X server and has
    // drive-window.sh click "По очереди"; `store` is
    // the file, seen from here, that must change. Returns the driver's report.
    std::optional<QStringList> Drive(const QString& root, const QString& user,
                                     const QString& command, const QString& store);
    // The package's files, unpacked once into the scratch folder.
    QString Unpacked();

    QTemporaryDir m_scratch;
    QProcessEnvironment m_environment;
    QString m_package;       // the .deb, where the README's command left it
    QString m_archive;       // the portable archive, likewise
    QStringList m_needs;     // the packages the README says the archive needs
    QString m_bootstrapSkip; // why no clean root can be made here, when none can
    bool m_bootstrapped = false;
    QString m_unpacked;
    QStringList m_usedRoots; // the roots the test function made, kept only if it failed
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
        QVERIFY2(QFileInfo(made).isFile(),
                 qPrintable(made + QStringLiteral(" is missing: tst_readme_archive makes it")));
}

// A root of half a gigabyte is kept only to look into after a failure.
void PackageTest::cleanup()
{
    if (!QTest::currentTestFailed())
        for (const QString& root : std::as_const(m_usedRoots))
            QDir(root).removeRecursively();
    m_usedRoots.clear();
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
    // A native package's changelog is the package's own, under the plain name.
    QTest::newRow("changelog") << QStringLiteral("./usr/share/doc/frazobor/changelog.gz") << true;
    QTest::newRow("lintian overrides") << QStringLiteral("./usr/share/lintian/overrides/frazobor") << true;
    // The package's launcher is in the menu for everyone; a helper would add a second.
    QTest::newRow("no menu helper") << QStringLiteral("./usr/bin/frazobor-add-to-menu") << false;
    // The build tree's leftovers stay out.
    QTest::newRow("no install manifest") << QStringLiteral("./usr/install_manifest.txt") << false;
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

void PackageTest::package_declaresWhatQtLoadsAtRunTime_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("dependency");
    // clang-format off
    QTest::newRow("the window's library, found by shlibdeps") << QStringLiteral("Depends") << QStringLiteral("libqt6widgets6");
    QTest::newRow("SVG image plugin: the window icon") << QStringLiteral("Depends") << QStringLiteral("libqt6svg6");
    QTest::newRow("Qt's Russian translations") << QStringLiteral("Depends") << QStringLiteral("qt6-translations-l10n");
    QTest::newRow("the font the layout is measured with") << QStringLiteral("Depends") << QStringLiteral("fonts-liberation2");
    QTest::newRow("a native window on Wayland") << QStringLiteral("Recommends") << QStringLiteral("qt6-wayland");
    // clang-format on
}

void PackageTest::package_declaresWhatQtLoadsAtRunTime()
{
    QFETCH(QString, field);
    QFETCH(QString, dependency);
    const Finished value = Run(QStringLiteral("dpkg-deb"),
                               {QStringLiteral("--field"), m_package, field}, m_environment);
    QVERIFY2(value.exitCode == 0, qPrintable(value.Describe()));
    QStringList names;
    for (const QString& entry : value.out.split(u',', Qt::SkipEmptyParts))
        names << entry.trimmed().section(u' ', 0, 0);
    QVERIFY2(names.contains(dependency), qPrintable(field + QStringLiteral(": ") + value.out));
}

QString PackageTest::Unpacked()
{
    if (m_unpacked.isEmpty()) {
        const QString folder = m_scratch.filePath(QStringLiteral("unpacked"));
        const Finished unpack =
            Run(QStringLiteral("dpkg-deb"), {QStringLiteral("--extract"), m_package, folder},
                m_environment);
        if (unpack.exitCode == 0)
            m_unpacked = folder;
        else
            qWarning().noquote() << unpack.Describe();
    }
    return m_unpacked;
}

void PackageTest::package_executableIsHardened()
{
    const QString folder = Unpacked();
    QVERIFY(!folder.isEmpty());
    // Built as Debian's hardening asks: the stack protector guards its functions, so the
    // executable imports its failure handler. (-D_FORTIFY_SOURCE leaves no trace here:
    // every call it could check writes into a buffer whose size only Qt knows at run
    // time, so glibc's wrappers call the plain functions; debian/'s lintian override
    // says so.)
    const Finished symbols = Run(QStringLiteral("readelf"),
                                 {QStringLiteral("--wide"), QStringLiteral("--dyn-syms"),
                                  folder + QStringLiteral("/usr/bin/frazobor")},
                                 m_environment);
    QVERIFY2(symbols.exitCode == 0, qPrintable(symbols.Describe()));
    QVERIFY2(symbols.out.contains(u" UND __stack_chk_fail@"), qPrintable(symbols.out));
    // A position-independent executable, linked with read-only relocations, bound now.
    const Finished dynamic =
        Run(QStringLiteral("readelf"),
            {QStringLiteral("--wide"), QStringLiteral("--file-header"), QStringLiteral("--dynamic"),
             QStringLiteral("--program-headers"), folder + QStringLiteral("/usr/bin/frazobor")},
            m_environment);
    QVERIFY2(dynamic.out.contains(u"DYN (Position-Independent Executable file)") &&
                 dynamic.out.contains(u"GNU_RELRO") && dynamic.out.contains(u"BIND_NOW"),
             qPrintable(dynamic.Describe()));
}

bool PackageTest::FreshRoot(const QString& name, QString* root)
{
    if (!m_bootstrapped && m_bootstrapSkip.isEmpty()) {
        const Finished bootstrap =
            Run(kCleanRoot, {QStringLiteral("bootstrap")}, m_environment, {}, 20);
        if (bootstrap.exitCode == 77)
            m_bootstrapSkip = QStringLiteral("no clean Debian root here: ") +
                              (bootstrap.out + bootstrap.err).trimmed();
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
    m_usedRoots << *root;
    const Finished copied = Run(kCleanRoot, {QStringLiteral("copy"), *root}, m_environment);
    if (copied.exitCode != 0) {
        QTest::qFail(qPrintable(copied.Describe()), __FILE__, __LINE__);
        return false;
    }
    const Finished added = InRoot(*root, QStringLiteral("root"),
                                  {QStringLiteral("useradd"), QStringLiteral("--create-home"),
                                   QStringLiteral("--shell"), QStringLiteral("/bin/sh"), kUser});
    if (added.exitCode != 0) {
        QTest::qFail(qPrintable(added.Describe()), __FILE__, __LINE__);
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

bool PackageTest::AptInstall(const QString& root, const QStringList& what)
{
    const Finished install =
        InRoot(root, QStringLiteral("root"),
               QStringList{
                   QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral(
                       "apt-get update -q && apt-get install -y -q --no-install-recommends \"$@\""),
                   QStringLiteral("sh")} +
                   what,
               20);
    if (install.exitCode != 0) {
        QTest::qFail(qPrintable(install.Describe().right(6000)), __FILE__, __LINE__);
        return false;
    }
    return true;
}

std::optional<QStringList> PackageTest::Drive(const QString& root, const QString& user,
                                              const QString& command, const QString& store)
{
    // drive-window.sh starts one executable with no arguments and finds its window by
    // process id; clean-root.sh keeps the id as it enters the root.
    const QString starter = m_scratch.filePath(QStringLiteral("start-in-root"));
    QFile script(starter);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::nullopt;
    script.write(QStringLiteral("#!/bin/sh\nexec '%1' run '%2' '%3' %4\n")
                     .arg(kCleanRoot, root, user, command)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QStringList arguments{QStringLiteral(FRAZOBOR_DRIVE_WINDOW),
                          QStringLiteral(FRAZOBOR_WINDOW_POINTS), starter, store};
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

void PackageTest::archive_inACleanRoot_needsExactlyTheReadmesPackages()
{
    QString root;
    if (!FreshRoot(QStringLiteral("archive"), &root))
        return;
    if (!AptInstall(root, m_needs))
        return;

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
    if (!Drive(root, kUser, program,
               root + home + u'/' + folder + QStringLiteral("/bin/setings.ini")))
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
