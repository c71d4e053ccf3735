// SPDX-License-Identifier: GPL-3.0-or-later
// The Debian package that the README's command made (tst_readme_archive leaves it, with
// its source package, in FRAZOBOR_README_CLONE), proven the way Debian proves one:
// lintian checks the source and binary packages; the source package is built again, as
// an ordinary user, in a Debian 12 root that holds only build-essential, debhelper and
// the Build-Depends it declares, and must give the same bytes; the package is installed
// with apt-get into a root that holds nothing of the project and driven there by an
// ordinary user, under a virtual X server and under a Wayland compositor; and the first
// package, 1.0.0-1, upgraded to it keeps every user's store. The portable archive is
// unpacked onto the packages the README says another computer needs, and driven too.
//
// The roots come from clean-root.sh: debootstrap's minimal system from the machine's
// mirror. Installs leave out recommended packages unless a check is about them, so what
// the package depends on, and what the README lists, must be enough by themselves.

#include "Commands.h"
#include "Readme.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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
const QString kSecondUser = QStringLiteral("writer");
const QString kAppId = QStringLiteral(FRAZOBOR_APP_ID);
const QString kShe = QStringLiteral("Как пройти к вокзалу?");
const QString kHe = QStringLiteral("Прямо, потом налево, минут пять пешком.");

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value of one field of a deb822 file (a .dsc, .buildinfo or control file),
// continuation lines included.
QString Field(const QString& text, const QString& name)
{
    const QStringList lines = text.split(u'\n');
    QString value;
    bool inField = false;
    for (const QString& line : lines) {
        if (inField && (line.startsWith(u' ') || line.startsWith(u'\t')))
            value += u'\n' + line.trimmed();
        else if (line.startsWith(name + u':')) {
            inField = true;
            value = line.mid(name.size() + 1).trimmed();
        } else
            inField = false;
    }
    return value;
}

} // namespace

class PackageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void lintian_findsNoErrorOrWarning_data();
    void lintian_findsNoErrorOrWarning();
    void package_holdsTheProgramForEveryUser_data();
    void package_holdsTheProgramForEveryUser();
    void package_declaresWhatQtLoadsAtRunTime_data();
    void package_declaresWhatQtLoadsAtRunTime();
    void package_launcherRunsTheProgramFromPath();
    void package_executableIsFortified();
    void sourcePackage_inACleanRoot_buildsTheSameBytes();
    void package_inACleanRoot_installsRunsForAUserAndRemoves();
    void package_firstPackageUpgraded_keepsEveryUsersStore();
    void archive_inACleanRoot_needsExactlyTheReadmesPackages();

private:
    // A fresh copy of the bootstrapped root (or of the builder, which also holds
    // build-essential and debhelper) at kRoots/<name>, with the ordinary users kUser and
    // kSecondUser, or a skip or failure.
    bool FreshRoot(const QString& name, QString* root, bool builder = false);
    // Runs a command in the root as root (user "root") or as one of the root's users.
    Finished InRoot(const QString& root, const QString& user, const QStringList& command,
                    int boundMinutes = 10) const;
    // apt-get installs `what` (package names or .deb files inside the root) as root.
    bool AptInstall(const QString& root, const QStringList& what, bool recommends = false);
    // The number of packages installed in the root.
    int InstalledCount(const QString& root) const;
    // Starts `command` as `user` of the root under a virtual X server and has
    // drive-window.sh add a pair (she, he) or click "По очереди" (both empty); `store` is
    // the file, seen from here, that must change. Returns the driver's report.
    std::optional<QStringList> Drive(const QString& root, const QString& user,
                                     const QString& command, const QString& store,
                                     const QString& she = {}, const QString& he = {});
    // The package's files, unpacked once into the scratch folder.
    QString Unpacked();
    // The source package's files, the .dsc first, copied into `folder`; empty on failure.
    QStringList CopySource(const QString& folder) const;
    // The first package, 1.0.0-1, built from the project's history by the command that
    // made it then, and kept in the build tree; empty after a skip or failure.
    QString FirstPackage();

    QTemporaryDir m_scratch;
    QProcessEnvironment m_environment;
    QString m_package;       // the .deb, where the README's command left it
    QString m_source;        // the source package's .dsc, beside it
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
    // frazobor_<version>_<arch>.deb, and the source package frazobor_<version>.dsc
    const QString version = QFileInfo(m_package).fileName().section(u'_', 1, 1);
    QVERIFY2(!version.isEmpty(), qPrintable(m_package));
    m_source = QFileInfo(m_package).absolutePath() + QStringLiteral("/frazobor_") + version +
               QStringLiteral(".dsc");

    const auto archive =
        frazobor::test::ReadReadmeParagraph(QStringLiteral("**Portable archive.**"));
    QVERIFY2(archive, "the README's archive paragraph");
    m_archive = QStringLiteral(FRAZOBOR_README_CLONE "/") +
                archive->Quoted([](const QString& token) { return token.endsWith(u".tar.gz"); });
    const QString needs = archive->Quoted(
        [](const QString& token) { return token.startsWith(u"sudo apt install "); });
    m_needs = needs.mid(QStringLiteral("sudo apt install ").size()).split(u' ', Qt::SkipEmptyParts);
    QVERIFY2(!m_needs.isEmpty(), "the archive paragraph names no packages another computer needs");

    for (const QString& made : {m_package, m_source, m_archive})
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

void PackageTest::lintian_findsNoErrorOrWarning_data()
{
    QTest::addColumn<QString>("checked");
    QTest::newRow("source package") << QStringLiteral("dsc");
    QTest::newRow("binary package") << QStringLiteral("deb");
}

QStringList PackageTest::CopySource(const QString& folder) const
{
    const QString dsc = QString::fromUtf8(ReadAll(m_source));
    QStringList files{QFileInfo(m_source).fileName()};
    for (const QString& line : Field(dsc, QStringLiteral("Files")).split(u'\n', Qt::SkipEmptyParts))
        files << line.section(u' ', 2, 2);
    if (files.size() < 2 || !QDir().mkpath(folder))
        return {};
    for (const QString& file : files) {
        QFile::remove(folder + u'/' + file);
        if (!QFile::copy(QFileInfo(m_source).absolutePath() + u'/' + file, folder + u'/' + file))
            return {};
    }
    return files;
}

void PackageTest::lintian_findsNoErrorOrWarning()
{
    QFETCH(QString, checked);
    // lintian cannot find a source package's files under a folder whose name is not
    // ASCII, as the README clone's is: it checks a copy.
    QString file = m_package;
    if (checked == u"dsc") {
        const QString folder = m_scratch.filePath(QStringLiteral("source"));
        const QStringList files = CopySource(folder);
        QVERIFY2(!files.isEmpty(), qPrintable(m_source));
        file = folder + u'/' + files.front();
    }
    // Informational tags are listed too, for the record; errors and warnings fail.
    const Finished lintian = Run(QStringLiteral(FRAZOBOR_LINTIAN),
                                 {QStringLiteral("--display-info"), QStringLiteral("--fail-on"),
                                  QStringLiteral("error,warning"), file},
                                 m_environment);
    qInfo().noquote() << "lintian" << QFileInfo(file).fileName() << ":\n" << lintian.out;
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

void PackageTest::package_launcherRunsTheProgramFromPath()
{
    const QString folder = Unpacked();
    QVERIFY(!folder.isEmpty());
    const QString launcher = QString::fromUtf8(ReadAll(
        folder + QStringLiteral("/usr/share/applications/") + kAppId + QStringLiteral(".desktop")));
    // The menu finds /usr/bin/frazobor on PATH, and hides the entry if it is gone.
    const QStringList lines = launcher.split(u'\n');
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^(Try)?Exec="))),
             (QStringList{QStringLiteral("TryExec=frazobor"), QStringLiteral("Exec=frazobor")}));
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Icon="))),
             QStringList{QStringLiteral("Icon=") + kAppId});
}

void PackageTest::package_executableIsFortified()
{
    const QString folder = Unpacked();
    QVERIFY(!folder.isEmpty());
    // Built with -D_FORTIFY_SOURCE, glibc's checked variants replace the calls whose
    // buffer size the compiler knows: the executable imports at least one. (lintian's
    // hardening-no-fortify-functions counts only some of them; debian/'s override says
    // why.)
    const Finished symbols = Run(QStringLiteral("readelf"),
                                 {QStringLiteral("--wide"), QStringLiteral("--dyn-syms"),
                                  folder + QStringLiteral("/usr/bin/frazobor")},
                                 m_environment);
    QVERIFY2(symbols.exitCode == 0, qPrintable(symbols.Describe()));
    const QRegularExpression checked(QStringLiteral(R"( UND __\w+_chk\b)"));
    QVERIFY2(checked.match(symbols.out).hasMatch(), qPrintable(symbols.out));
    // And it was linked as Debian's hardening asks: read-only relocations, bound now.
    const Finished dynamic =
        Run(QStringLiteral("readelf"),
            {QStringLiteral("--wide"), QStringLiteral("--dynamic"),
             QStringLiteral("--program-headers"), folder + QStringLiteral("/usr/bin/frazobor")},
            m_environment);
    QVERIFY2(dynamic.out.contains(u"GNU_RELRO") && dynamic.out.contains(u"BIND_NOW"),
             qPrintable(dynamic.Describe()));
}

bool PackageTest::FreshRoot(const QString& name, QString* root, bool builder)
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
    if (builder) {
        const Finished made =
            Run(kCleanRoot, {QStringLiteral("builder"), kRoots}, m_environment, {}, 30);
        if (made.exitCode != 0) {
            QTest::qFail(qPrintable(made.Describe()), __FILE__, __LINE__);
            return false;
        }
    }
    *root = kRoots + u'/' + name;
    m_usedRoots << *root;
    QStringList copy{QStringLiteral("copy"), kRoots, *root};
    if (builder)
        copy << QStringLiteral("builder");
    const Finished copied = Run(kCleanRoot, copy, m_environment);
    if (copied.exitCode != 0) {
        QTest::qFail(qPrintable(copied.Describe()), __FILE__, __LINE__);
        return false;
    }
    for (const QString& user : {kUser, kSecondUser}) {
        const Finished added = InRoot(*root, QStringLiteral("root"),
                                      {QStringLiteral("useradd"), QStringLiteral("--create-home"),
                                       QStringLiteral("--shell"), QStringLiteral("/bin/sh"), user});
        if (added.exitCode != 0) {
            QTest::qFail(qPrintable(added.Describe()), __FILE__, __LINE__);
            return false;
        }
    }
    return true;
}

Finished PackageTest::InRoot(const QString& root, const QString& user, const QStringList& command,
                             int boundMinutes) const
{
    return Run(kCleanRoot, QStringList{QStringLiteral("run"), root, user} + command, m_environment,
               {}, boundMinutes);
}

bool PackageTest::AptInstall(const QString& root, const QStringList& what, bool recommends)
{
    const Finished install = InRoot(
        root, QStringLiteral("root"),
        QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("apt-get update -q && apt-get install -y -q %1 \"$@\"")
                        .arg(recommends ? QString() : QStringLiteral("--no-install-recommends")),
                    QStringLiteral("sh")} +
            what,
        20);
    if (install.exitCode != 0) {
        QTest::qFail(qPrintable(install.Describe().right(6000)), __FILE__, __LINE__);
        return false;
    }
    return true;
}

int PackageTest::InstalledCount(const QString& root) const
{
    const Finished list = InRoot(root, QStringLiteral("root"),
                                 {QStringLiteral("dpkg-query"), QStringLiteral("--show"),
                                  QStringLiteral("--showformat=${db:Status-Status}\\n")});
    return static_cast<int>(list.out.split(u'\n').filter(QStringLiteral("installed")).size());
}

std::optional<QStringList> PackageTest::Drive(const QString& root, const QString& user,
                                              const QString& command, const QString& store,
                                              const QString& she, const QString& he)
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

void PackageTest::sourcePackage_inACleanRoot_buildsTheSameBytes()
{
    // A root with build-essential and debhelper only; apt-get build-dep adds what the
    // source package declares, and nothing else is there for a forgotten one to hide
    // behind.
    QString root;
    if (!FreshRoot(QStringLiteral("build"), &root, true))
        return;
    const QString sources = QStringLiteral("/tmp/source");
    const QStringList files = CopySource(root + sources);
    QVERIFY2(!files.isEmpty(), qPrintable(m_source));
    const QString inRoot = sources + u'/' + files.front();
    const int before = InstalledCount(root);
    const Finished buildDepends =
        InRoot(root, QStringLiteral("root"),
               {QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral(
                    "apt-get update -q && apt-get build-dep -y -q --no-install-recommends \"$1\""),
                QStringLiteral("sh"), inRoot},
               20);
    QVERIFY2(buildDepends.exitCode == 0, qPrintable(buildDepends.Describe().right(6000)));
    qInfo() << "Build-Depends brought" << InstalledCount(root) - before
            << "packages into the builder root";

    // Built by an ordinary user, in a folder of another name than the README's build,
    // at another time: the package must come out the same, byte for byte.
    const auto build = [&](const QString& folder, Finished* built) {
        QElapsedTimer timer;
        timer.start();
        *built = InRoot(root, kUser,
                        {QStringLiteral("sh"), QStringLiteral("-c"),
                         QStringLiteral("mkdir -p \"$1\" && cd \"$1\" && dpkg-source -x \"$2\" "
                                        "tree && cd tree && dpkg-buildpackage -us -uc -b -j2"),
                         QStringLiteral("sh"), folder, inRoot},
                        40);
        qInfo() << "built in the clean root in" << timer.elapsed() / 1000 << "s";
        return built->exitCode == 0;
    };
    const QString home = QStringLiteral("/home/") + kUser;
    const QString debName = QFileInfo(m_package).fileName();
    const QString buildinfoName =
        QString(debName).replace(QStringLiteral(".deb"), QStringLiteral(".buildinfo"));
    Finished built;
    const QString first = home + QStringLiteral("/сборка в корне");
    QVERIFY2(build(first, &built), qPrintable(built.Describe().right(8000)));
    QString theirs = m_package;
    QString ours = root + first + u'/' + debName;
    QVERIFY2(QFileInfo(ours).isFile(), qPrintable(built.Describe().right(3000)));

    // Two builds can only agree when their toolchains do; each .buildinfo records the
    // packages its build had. When this machine's differ from the mirror's, the root
    // builds a second time, elsewhere and later, and the two root builds are compared.
    const QString readmeTools = Field(
        QString::fromUtf8(ReadAll(QFileInfo(m_package).absolutePath() + u'/' + buildinfoName)),
        QStringLiteral("Installed-Build-Depends"));
    const QString rootTools = Field(QString::fromUtf8(ReadAll(root + first + u'/' + buildinfoName)),
                                    QStringLiteral("Installed-Build-Depends"));
    QVERIFY(!rootTools.isEmpty());
    if (readmeTools != rootTools) {
        QStringList differ;
        const QStringList a = readmeTools.split(u'\n');
        const QStringList b = rootTools.split(u'\n');
        for (const QString& entry : a)
            if (!b.contains(entry))
                differ << entry;
        qInfo().noquote() << "this machine's build tools differ from the mirror's ("
                          << differ.join(QStringLiteral(" ")).left(600)
                          << "): comparing two builds in the clean root";
        QTest::qWait(2000); // a later second, whatever the clock's resolution
        const QString second = QStringLiteral("/tmp/another build");
        QVERIFY2(build(second, &built), qPrintable(built.Describe().right(8000)));
        theirs = ours;
        ours = root + second + u'/' + debName;
    }
    if (ReadAll(ours) != ReadAll(theirs)) {
        const Finished diff = Run(QStringLiteral(FRAZOBOR_DIFFOSCOPE),
                                  {QStringLiteral("--text"), QStringLiteral("-"), theirs, ours},
                                  m_environment, {}, 10);
        QFAIL(qPrintable(QStringLiteral("the two builds differ:\n") + diff.out.left(12000)));
    }
    qInfo() << "the clean root's build is byte-identical:" << QFileInfo(ours).size() << "bytes";
}

void PackageTest::package_inACleanRoot_installsRunsForAUserAndRemoves()
{
    QString root;
    if (!FreshRoot(QStringLiteral("package"), &root))
        return;
    const QString inRoot = QStringLiteral("/tmp/") + QFileInfo(m_package).fileName();
    QVERIFY(QFile::copy(m_package, root + inRoot));
    const int before = InstalledCount(root);
    if (!AptInstall(root, {inRoot}))
        return;
    qInfo() << "the package brought" << InstalledCount(root) - before
            << "packages into the minimal root, itself included";

    // An ordinary user starts it and adds a pair with the keyboard: it lands in their own
    // data folder, made for them alone, and nothing is written beside the program.
    const QString folder =
        root + QStringLiteral("/home/") + kUser + QStringLiteral("/.local/share/frazobor");
    const QString store = folder + QStringLiteral("/setings.ini");
    if (!Drive(root, kUser, QStringLiteral("/usr/bin/frazobor"), store, kShe, kHe))
        return;
    const QString phrases = QString::fromUtf8(ReadAll(store));
    QVERIFY2(phrases.contains(QStringLiteral("count=1")) &&
                 phrases.contains(QStringLiteral("she=") + kShe) &&
                 phrases.contains(QStringLiteral("he=") + kHe),
             qPrintable(phrases));
    QCOMPARE(QFileInfo(folder).permissions() &
                 (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther | QFile::WriteGroup),
             QFile::Permissions());
    QCOMPARE(QDir(root + QStringLiteral("/usr/bin")).entryList({QStringLiteral("setings*")}),
             QStringList());

    // The installed launcher and metainfo pass the desktop's validators, and the manual
    // pages read; the tools are installed into the root only now, so that they bring
    // nothing the program needed.
    if (!AptInstall(root, {QStringLiteral("desktop-file-utils"), QStringLiteral("appstream"),
                           QStringLiteral("man-db")}))
        return;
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
    const QList<std::pair<QString, QString>> pages{
        {QStringLiteral("en"), QStringLiteral("trainer for conversation lines")},
        {QStringLiteral("ru"), QStringLiteral("тренажёр")}};
    for (const auto& [language, name] : pages) {
        const Finished page =
            InRoot(root, kUser,
                   {QStringLiteral("env"), QStringLiteral("MANWIDTH=80"), QStringLiteral("man"),
                    QStringLiteral("-L"), language, QStringLiteral("-P"), QStringLiteral("cat"),
                    QStringLiteral("frazobor")});
        QVERIFY2(page.exitCode == 0 && page.out.contains(name, Qt::CaseInsensitive),
                 qPrintable(language + u'\n' + page.Describe().left(3000)));
    }

    // With the Wayland platform plugin the package recommends, the program opens a
    // native window under a Wayland compositor (weston, headless, drawing with pixman):
    // its title and drawn buffers go to the compositor, and a screenshot holds them. A
    // headless compositor takes no synthetic key presses, so the second user adds a pair
    // through the accessibility tree instead (drive-accessible.py), and it lands in
    // their own store.
    if (!AptInstall(root, {QStringLiteral("qt6-wayland"), QStringLiteral("weston"),
                           QStringLiteral("dbus"), QStringLiteral("at-spi2-core"),
                           QStringLiteral("python3-gi"), QStringLiteral("gir1.2-atspi-2.0")}))
        return;
    QVERIFY(QFile::copy(QStringLiteral(FRAZOBOR_DRIVE_ACCESSIBLE),
                        root + QStringLiteral("/tmp/drive-accessible.py")));
    const QString waylandShe = QStringLiteral("Который час?");
    const QString waylandHe = QStringLiteral("Без четверти три.");
    const Finished wayland = InRoot(root, kSecondUser,
                                    {QStringLiteral("dbus-run-session"), QStringLiteral("--"),
                                     QStringLiteral("sh"), QStringLiteral("-c"),
                                     QStringLiteral(
                                         R"sh(
            export XDG_RUNTIME_DIR=$HOME/runtime
            mkdir -m 700 -p "$XDG_RUNTIME_DIR" && cd "$HOME"
            weston --backend=headless-backend.so --use-pixman --width=1024 --height=768 \
                --socket=wayland-frazobor --idle-time=0 --debug >weston.log 2>&1 &
            weston=$!
            i=0
            while [ ! -S "$XDG_RUNTIME_DIR/wayland-frazobor" ] && [ $i -lt 100 ]; do
                sleep 0.1; i=$((i + 1))
            done
            export WAYLAND_DISPLAY=wayland-frazobor
            QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
                frazobor 2>client.log &
            program=$!
            i=0
            while ! grep -q 'wl_surface@[0-9]*\.commit()' client.log && [ $i -lt 300 ]; do
                kill -0 $program 2>/dev/null || break
                sleep 0.1; i=$((i + 1))
            done
            sleep 2
            weston-screenshooter >/dev/null 2>&1
            python3 /tmp/drive-accessible.py $program "$1" "$2" >driven.log 2>&1
            i=0
            while [ ! -s .local/share/frazobor/setings.ini ] && [ $i -lt 100 ]; do
                sleep 0.1; i=$((i + 1))
            done
            sleep 1
            if kill -0 $program 2>/dev/null; then echo "state running"; kill $program; fi
            wait $program
            kill $weston
            echo "title $(grep -o 'xdg_toplevel@[0-9]*\.set_title("[^"]*")' client.log | head -n 1)"
            echo "buffers $(grep -c 'wl_surface@[0-9]*\.attach(wl_buffer@' client.log)"
            echo "screenshot $(ls wayland-screenshot-*.png 2>/dev/null | head -n 1)"
            cat driven.log >&2
            tail -n 5 weston.log >&2
        )sh"),
                                     QStringLiteral("sh"), waylandShe, waylandHe});
    // "key value" lines; the accessibility bus's daemons may print lines of their own.
    QHash<QString, QString> said;
    for (const QString& line : wayland.out.split(u'\n', Qt::SkipEmptyParts))
        said.insert(line.section(u' ', 0, 0), line.section(u' ', 1));
    const QByteArray describe = wayland.Describe().right(4000).toUtf8();
    QVERIFY2(said.value(QStringLiteral("state")) == u"running", describe.constData());
    QVERIFY2(
        said.value(QStringLiteral("title")).endsWith(QStringLiteral(".set_title(\"Фразобор =)\")")),
        describe.constData());
    const int buffers = said.value(QStringLiteral("buffers")).toInt();
    QVERIFY2(buffers > 0, describe.constData());
    const QString screenshot = root + QStringLiteral("/home/") + kSecondUser + u'/' +
                               said.value(QStringLiteral("screenshot"));
    qInfo() << "Wayland: the window's buffers attached" << buffers << "times; screenshot"
            << QFileInfo(screenshot).size() << "bytes";
    QVERIFY2(QFileInfo(screenshot).size() > 0, describe.constData());
    const QString added =
        QString::fromUtf8(ReadAll(root + QStringLiteral("/home/") + kSecondUser +
                                  QStringLiteral("/.local/share/frazobor/setings.ini")));
    QVERIFY2(added.contains(QStringLiteral("count=1")) &&
                 added.contains(QStringLiteral("she=") + waylandShe) &&
                 added.contains(QStringLiteral("he=") + waylandHe),
             qPrintable(added + QString::fromUtf8(describe)));

    // Removing the package leaves the user's phrases.
    const QByteArray kept = ReadAll(store);
    const Finished remove =
        InRoot(root, QStringLiteral("root"),
               {QStringLiteral("apt-get"), QStringLiteral("remove"), QStringLiteral("-y"),
                QStringLiteral("-q"), QStringLiteral("frazobor")});
    QVERIFY2(remove.exitCode == 0, qPrintable(remove.Describe()));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/usr/bin/frazobor")));
    QCOMPARE(ReadAll(store), kept);
}

QString PackageTest::FirstPackage()
{
    QString kept = kRoots + QStringLiteral("/first-package/frazobor_1.0.0-1_amd64.deb");
    if (QFileInfo(kept).isFile())
        return kept;
    // The last tree before debian/ came: its scripts/package.sh made the first package
    // with CPack.
    const QString source = QStringLiteral(FRAZOBOR_SOURCE_DIR);
    const Finished added =
        Run(QStringLiteral(FRAZOBOR_GIT),
            {QStringLiteral("-C"), source, QStringLiteral("log"), QStringLiteral("--diff-filter=A"),
             QStringLiteral("--format=%H"), QStringLiteral("--"), QStringLiteral("debian/control")},
            m_environment);
    // The oldest, should debian/ ever have gone and come back.
    const QStringList adds = added.out.split(u'\n', Qt::SkipEmptyParts);
    const QString commit = adds.isEmpty() ? QString() : adds.back();
    if (added.exitCode != 0 || commit.isEmpty()) {
        QTest::qSkip("the first package's tree is not in this clone's history (a shallow clone, "
                     "or not a clone)",
                     __FILE__, __LINE__);
        return {};
    }
    const QString tree = kRoots + QStringLiteral("/first-package/tree");
    QDir(tree).removeRecursively();
    QDir().mkpath(tree);
    const Finished unpack =
        Run(QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("\"$1\" -C \"$2\" archive \"$3^\" | tar -x -C \"$4\""),
             QStringLiteral("sh"), QStringLiteral(FRAZOBOR_GIT), source, commit, tree},
            m_environment);
    if (unpack.exitCode != 0) {
        QTest::qFail(qPrintable(unpack.Describe()), __FILE__, __LINE__);
        return {};
    }
    const Finished made = Run(QStringLiteral("bash"), {QStringLiteral("scripts/package.sh")},
                              m_environment, tree, 25);
    const QString deb = tree + QStringLiteral("/build/release/frazobor_1.0.0-1_amd64.deb");
    if (made.exitCode != 0 || !QFile::copy(deb, kept)) {
        QTest::qFail(qPrintable(made.Describe().right(6000)), __FILE__, __LINE__);
        return {};
    }
    QDir(tree).removeRecursively();
    return kept;
}

void PackageTest::package_firstPackageUpgraded_keepsEveryUsersStore()
{
    // The root first: where none can be made, the first package need not be built.
    QString root;
    if (!FreshRoot(QStringLiteral("upgrade"), &root))
        return;
    const QString first = FirstPackage();
    if (first.isEmpty())
        return;
    const QString oldInRoot = QStringLiteral("/tmp/") + QFileInfo(first).fileName();
    const QString newInRoot = QStringLiteral("/tmp/") + QFileInfo(m_package).fileName();
    QVERIFY(QFile::copy(first, root + oldInRoot));
    QVERIFY(QFile::copy(m_package, root + newInRoot));
    if (!AptInstall(root, {oldInRoot}))
        return;

    // Two users of the first package: one adds a pair, the other goes through the lines
    // in order.
    const auto storeOf = [&](const QString& user) {
        return root + QStringLiteral("/home/") + user +
               QStringLiteral("/.local/share/frazobor/setings.ini");
    };
    if (!Drive(root, kUser, QStringLiteral("/usr/bin/frazobor"), storeOf(kUser), kShe, kHe))
        return;
    if (!Drive(root, kSecondUser, QStringLiteral("/usr/bin/frazobor"), storeOf(kSecondUser)))
        return;
    const QByteArray readers = ReadAll(storeOf(kUser));
    const QByteArray writers = ReadAll(storeOf(kSecondUser));
    QVERIFY(readers.contains(kShe.toUtf8()));
    QVERIFY(!writers.isEmpty());

    // apt-get upgrades it to the new package, as `apt install ./<new>.deb` does.
    if (!AptInstall(root, {newInRoot}))
        return;
    const Finished version =
        InRoot(root, QStringLiteral("root"),
               {QStringLiteral("dpkg-query"), QStringLiteral("--showformat=${Version}"),
                QStringLiteral("--show"), QStringLiteral("frazobor")});
    QCOMPARE(version.out, QFileInfo(m_package).fileName().section(u'_', 1, 1));
    QCOMPARE(ReadAll(storeOf(kUser)), readers);
    QCOMPARE(ReadAll(storeOf(kSecondUser)), writers);

    // The new program reads the first one's store and goes on writing it.
    if (!Drive(root, kUser, QStringLiteral("/usr/bin/frazobor"), storeOf(kUser)))
        return;
    const QString phrases = QString::fromUtf8(ReadAll(storeOf(kUser)));
    QVERIFY2(phrases.contains(QStringLiteral("count=1")) &&
                 phrases.contains(QStringLiteral("she=") + kShe),
             qPrintable(phrases));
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
