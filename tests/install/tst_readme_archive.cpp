// SPDX-License-Identifier: GPL-3.0-or-later
// The README's packaging paragraphs, followed as written in a copy of the work tree laid
// out as a clone has it: the command builds the portable archive and the Debian package
// where the paragraphs say, the unpack command unpacks the archive it names, and the
// program it names starts, under a virtual X server, and keeps its store beside itself.
// The Russian and English paragraphs must give the same commands and names.
//
// The clone it builds in, FRAZOBOR_README_CLONE, stays in the build tree: tst_package
// and scripts/check-package.sh (the package_* tests) take the Debian package and its
// source package from there.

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

// What the archive paragraph tells the user.
struct Paragraph {
    QStringList commands;
    QString archive; // where the command leaves the archive, in the clone
    QString unpack;  // the command that unpacks it, run beside the archive
    QString program; // the program, from where the archive was unpacked
    QString folder;  // the folder the archive unpacks into
};

std::optional<Paragraph> ReadArchiveParagraph(const QString& heading, QString* error)
{
    const auto read = frazobor::test::ReadReadmeParagraph(heading);
    if (!read) {
        *error = QStringLiteral("no paragraph opens with ") + heading;
        return std::nullopt;
    }
    Paragraph paragraph;
    paragraph.commands = read->commands;
    paragraph.archive = read->Quoted([](const QString& token) {
        return token.startsWith(u"build/") && token.endsWith(u".tar.gz");
    });
    paragraph.unpack = read->Quoted([](const QString& token) { return token.startsWith(u"tar "); });
    paragraph.program = read->Quoted([](const QString& token) {
        return token.endsWith(u"/bin/frazobor") && !token.startsWith(u'~');
    });
    paragraph.folder = paragraph.program.section(u'/', 0, 0);
    if (paragraph.commands.isEmpty() || paragraph.archive.isEmpty() || paragraph.unpack.isEmpty() ||
        paragraph.program.isEmpty() || !read->quoted.contains(paragraph.folder)) {
        *error = heading +
                 QStringLiteral(" names no command, archive, unpack command, program "
                                "or folder it unpacks into:\n") +
                 read->text;
        return std::nullopt;
    }
    return paragraph;
}

// The package paragraph: its command that makes the package, and the package its
// install command names, relative to the clone.
std::optional<std::pair<QString, QString>> ReadPackageParagraph(const QString& heading,
                                                                QString* error)
{
    const auto read = frazobor::test::ReadReadmeParagraph(heading);
    const QRegularExpression install(QStringLiteral("^sudo apt install \\./(\\S+\\.deb)$"));
    if (read && read->commands.size() == 2) {
        if (const auto match = install.match(read->commands[1]); match.hasMatch())
            return std::pair{read->commands[0], match.captured(1)};
    }
    *error = heading + QStringLiteral(" gives no command and package install command");
    return std::nullopt;
}

QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class ReadmeArchiveTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void bothLanguages_giveTheSameCommandsAndNames();
    void commandsAsWritten_makeTheArchiveAndThePackage();
    void archiveAsWritten_unpacksIntoAProgramThatRuns();

private:
    // The work tree's files as a clone holds them, committed or not, and no build output.
    bool CopyWorkTree(const QString& destination, QString* error) const;

    QTemporaryDir m_scratch;
    QProcessEnvironment m_environment;
    Paragraph m_russian;
    Paragraph m_english;
    std::pair<QString, QString> m_packageRussian; // command, package
    std::pair<QString, QString> m_packageEnglish;
};

void ReadmeArchiveTest::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    QString error;
    const auto russian = ReadArchiveParagraph(QStringLiteral("**Переносной архив.**"), &error);
    QVERIFY2(russian, qPrintable(error));
    const auto english = ReadArchiveParagraph(QStringLiteral("**Portable archive.**"), &error);
    QVERIFY2(english, qPrintable(error));
    m_russian = *russian;
    m_english = *english;
    const auto packageRussian = ReadPackageParagraph(QStringLiteral("**Пакет Debian.**"), &error);
    QVERIFY2(packageRussian, qPrintable(error));
    const auto packageEnglish = ReadPackageParagraph(QStringLiteral("**Debian package.**"), &error);
    QVERIFY2(packageEnglish, qPrintable(error));
    m_packageRussian = *packageRussian;
    m_packageEnglish = *packageEnglish;

    const std::optional<QProcessEnvironment> environment =
        frazobor::test::OwnEnvironment(m_scratch.path());
    QVERIFY2(environment, "the commands' home and runtime directories");
    m_environment = *environment;
}

void ReadmeArchiveTest::bothLanguages_giveTheSameCommandsAndNames()
{
    QCOMPARE(m_russian.commands, m_english.commands);
    QCOMPARE(m_russian.archive, m_english.archive);
    QCOMPARE(m_russian.unpack, m_english.unpack);
    QCOMPARE(m_russian.program, m_english.program);
    // The unpack command takes the archive by the name the paragraph gave it.
    QVERIFY2(m_english.unpack.endsWith(u' ' + QFileInfo(m_english.archive).fileName()),
             qPrintable(m_english.unpack));
    QCOMPARE(m_packageRussian, m_packageEnglish);
    // One command makes both, beside each other.
    QCOMPARE(QStringList{m_packageEnglish.first}, m_english.commands);
    QCOMPARE(QFileInfo(m_packageEnglish.second).path(), QFileInfo(m_english.archive).path());
}

bool ReadmeArchiveTest::CopyWorkTree(const QString& destination, QString* error) const
{
    const QString source = QStringLiteral(FRAZOBOR_SOURCE_DIR);
    const Finished list = Run(QStringLiteral(FRAZOBOR_GIT),
                              {QStringLiteral("-C"), source, QStringLiteral("ls-files"),
                               QStringLiteral("-z"), QStringLiteral("--cached"),
                               QStringLiteral("--others"), QStringLiteral("--exclude-standard")},
                              m_environment);
    if (list.exitCode != 0) {
        *error = QStringLiteral("cannot list the work tree\n") + list.Describe();
        return false;
    }
    for (const QString& path : list.out.split(u'\0', Qt::SkipEmptyParts)) {
        const QFileInfo from(source + u'/' + path);
        if (!from.isFile()) // deleted but not yet committed
            continue;
        const QString to = destination + u'/' + path;
        // QFile::copy keeps the permissions, so the scripts stay executable.
        if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !QFile::copy(from.filePath(), to)) {
            *error = QStringLiteral("cannot copy ") + path;
            return false;
        }
    }
    return true;
}

void ReadmeArchiveTest::commandsAsWritten_makeTheArchiveAndThePackage()
{
    // A fresh copy each time, in a folder with a space and Cyrillic letters, as a user's
    // can be.
    const QString clone = QStringLiteral(FRAZOBOR_README_CLONE);
    QVERIFY(QDir(clone).removeRecursively());
    QString error;
    QVERIFY2(CopyWorkTree(clone, &error), qPrintable(error));

    // The commands in order, each from the top of the clone. Two release builds of its
    // own take minutes on a busy machine: the bound is wide.
    for (const QString& command : m_english.commands) {
        const Finished run =
            Run(QStringLiteral("bash"), {QStringLiteral("-c"), command}, m_environment, clone, 25);
        QVERIFY2(run.exitCode == 0, qPrintable(command + u'\n' + run.Describe().right(6000)));
    }
    for (const QString& made : {m_english.archive, m_packageEnglish.second})
        QVERIFY2(QFileInfo(clone + u'/' + made).isFile(), qPrintable(made));
}

void ReadmeArchiveTest::archiveAsWritten_unpacksIntoAProgramThatRuns()
{
    const Paragraph& paragraph = m_english;
    const QString archive = QStringLiteral(FRAZOBOR_README_CLONE) + u'/' + paragraph.archive;
    QVERIFY2(QFileInfo(archive).isFile(), qPrintable(archive));

    // Unpacked beside itself somewhere else, with the paragraph's own command.
    const QString unpacked = m_scratch.filePath(QStringLiteral("Загрузки и архивы"));
    QVERIFY(QDir().mkpath(unpacked));
    const QString copied = unpacked + u'/' + QFileInfo(archive).fileName();
    QVERIFY(QFile::copy(archive, copied));
    const Finished untar = Run(QStringLiteral("bash"), {QStringLiteral("-c"), paragraph.unpack},
                               m_environment, unpacked);
    QVERIFY2(untar.exitCode == 0, qPrintable(paragraph.unpack + u'\n' + untar.Describe()));
    QVERIFY(QFile::remove(copied));
    QCOMPARE(QDir(unpacked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{paragraph.folder});
    const QFileInfo program(unpacked + u'/' + paragraph.program);
    QVERIFY2(program.isFile() && program.isExecutable(), qPrintable(program.filePath()));

    // The program starts from an unrelated folder, shows its window and writes its
    // store beside itself when "По очереди" is clicked.
    const QString store = program.absolutePath() + QStringLiteral("/setings.ini");
    QTemporaryDir elsewhere(m_scratch.filePath(QStringLiteral("cwd-XXXXXX")));
    QVERIFY(elsewhere.isValid());
    Finished drive;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Display numbers apart from the other tests' (they start at 99), so a build
        // that runs beside them does not race them for one.
        const QString display = QString::number(200 + attempt * 50);
        drive = Run(QStringLiteral(FRAZOBOR_XVFB_RUN),
                    {QStringLiteral("-a"), QStringLiteral("-n"), display, QStringLiteral("-s"),
                     QStringLiteral("-screen 0 1024x768x24"), QStringLiteral("sh"),
                     QStringLiteral(FRAZOBOR_DRIVE_WINDOW), QStringLiteral(FRAZOBOR_WINDOW_POINTS),
                     program.filePath(), store},
                    m_environment, elsewhere.path());
        if (!XvfbDidNotStart(drive))
            break;
    }
    QVERIFY2(drive.exitCode == 0, qPrintable(drive.Describe()));
    const QStringList report = drive.out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(report.filter(QRegularExpression(QStringLiteral("^exited "))).isEmpty(),
             qPrintable(drive.Describe()));
    QVERIFY2(report.contains(QStringLiteral("title Фразобор =)")), qPrintable(drive.Describe()));
    QVERIFY2(report.contains(QStringLiteral("store changed")), qPrintable(drive.Describe()));
    QVERIFY2(ReadText(store).contains(u"save=1"), qPrintable(ReadText(store)));
}

QTEST_GUILESS_MAIN(ReadmeArchiveTest)
#include "tst_readme_archive.moc"
