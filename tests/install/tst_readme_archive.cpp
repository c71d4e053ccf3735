// The README's portable-archive paragraph, followed as written in a copy of the work
// tree laid out as a clone has it: its command builds and packs the program, its unpack
// command unpacks the archive it names, and the program it names starts, under a virtual
// X server, and keeps its store beside itself. The Russian and English paragraphs must
// give the same commands and names.

#include "Commands.h"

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

// What a paragraph tells the user: the commands set apart on lines of their own, and
// the names and commands quoted in its text.
struct Paragraph {
    QStringList commands;
    QString archive; // where the command leaves the archive, in the clone
    QString unpack;  // the command that unpacks it, run beside the archive
    QString program; // the program, from where the archive was unpacked
    QString folder;  // the folder the archive unpacks into
};

// The paragraph that opens with `heading`, up to the next bold heading or section.
std::optional<Paragraph> ReadParagraph(const QString& readme, const QString& heading,
                                       QString* error)
{
    const QStringList lines = readme.split(u'\n');
    qsizetype at = 0;
    while (at < lines.size() && !lines[at].startsWith(heading))
        ++at;
    if (at == lines.size()) {
        *error = QStringLiteral("no paragraph opens with ") + heading;
        return std::nullopt;
    }
    Paragraph paragraph;
    QString text = lines[at];
    for (++at; at < lines.size(); ++at) {
        const QString& line = lines[at];
        if (line.startsWith(u"**") || line.startsWith(u'#'))
            break;
        if (line.startsWith(QStringLiteral("    ")))
            paragraph.commands << line.trimmed();
        else
            text += u' ' + line;
    }
    const QRegularExpression quoted(QStringLiteral("`([^`]+)`"));
    for (const auto& match : quoted.globalMatch(text)) {
        const QString token = match.captured(1);
        if (token.startsWith(u"build/") && token.endsWith(u".tar.gz"))
            paragraph.archive = token;
        else if (token.startsWith(u"tar "))
            paragraph.unpack = token;
        else if (token.endsWith(u"/bin/frazobor") && !token.startsWith(u'~'))
            paragraph.program = token;
    }
    paragraph.folder = paragraph.program.section(u'/', 0, 0);
    if (paragraph.commands.isEmpty() || paragraph.archive.isEmpty() || paragraph.unpack.isEmpty() ||
        paragraph.program.isEmpty() || !text.contains(u'`' + paragraph.folder + u'`')) {
        *error = heading +
                 QStringLiteral(" names no command, archive, unpack command, program "
                                "or folder it unpacks into:\n") +
                 text;
        return std::nullopt;
    }
    return paragraph;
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
    void commandsAsWritten_makeAnArchiveWhoseProgramRuns();

private:
    // The work tree's files as a clone holds them, committed or not, and no build output.
    bool CopyWorkTree(const QString& destination, QString* error) const;

    QTemporaryDir m_scratch;
    QProcessEnvironment m_environment;
    Paragraph m_russian;
    Paragraph m_english;
};

void ReadmeArchiveTest::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    const QString readme = ReadText(QStringLiteral(FRAZOBOR_SOURCE_DIR "/README.md"));
    QVERIFY(!readme.isEmpty());
    QString error;
    const auto russian = ReadParagraph(readme, QStringLiteral("**Переносной архив.**"), &error);
    QVERIFY2(russian, qPrintable(error));
    const auto english = ReadParagraph(readme, QStringLiteral("**Portable archive.**"), &error);
    QVERIFY2(english, qPrintable(error));
    m_russian = *russian;
    m_english = *english;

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

void ReadmeArchiveTest::commandsAsWritten_makeAnArchiveWhoseProgramRuns()
{
    const Paragraph& paragraph = m_english;
    // Folders with spaces and Cyrillic letters, as a user's can be.
    const QString clone = m_scratch.filePath(QStringLiteral("мой клон/frazobor"));
    QString error;
    QVERIFY2(CopyWorkTree(clone, &error), qPrintable(error));

    // The commands in order, each from the top of the clone. A release build of its own
    // takes minutes on a busy machine: the bound is wide.
    for (const QString& command : paragraph.commands) {
        const Finished run =
            Run(QStringLiteral("bash"), {QStringLiteral("-c"), command}, m_environment, clone, 25);
        QVERIFY2(run.exitCode == 0, qPrintable(command + u'\n' + run.Describe().right(6000)));
    }
    const QString archive = clone + u'/' + paragraph.archive;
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
                     QStringLiteral(FRAZOBOR_DRIVE_WINDOW), program.filePath(), store},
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
