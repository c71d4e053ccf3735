// SPDX-License-Identifier: GPL-3.0-or-later
// The program as its user gets it: installed into a prefix of their own, or unpacked
// from the portable archive. The installed launcher and metainfo go through the
// desktop's own validators, and the installed window is started under a virtual X
// server from an unrelated directory and driven, to see where it keeps its store.

#include "Commands.h"
#include "DesktopEntry.h"
#include "StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <optional>

using frazobor::test::Finished;
using frazobor::test::Run;
using frazobor::test::XvfbDidNotStart;

namespace {

const QString kAppId = QStringLiteral(FRAZOBOR_APP_ID);
const QString kLauncher =
    QStringLiteral("share/applications/") + kAppId + QStringLiteral(".desktop");
const QString kIcon =
    QStringLiteral("share/icons/hicolor/scalable/apps/") + kAppId + QStringLiteral(".svg");
const QString kMetainfo =
    QStringLiteral("share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml");
const QString kExecutable = QStringLiteral("bin/frazobor");
const QString kMenuHelper = QStringLiteral("bin/frazobor-add-to-menu");
const QString kStoreName = QStringLiteral("setings.ini");

// How the Windows program wrote its store: the ANSI code page of a Russian system, or
// UTF-16LE after a byte-order mark. New stores are UTF-8.
enum class StoreBytes { Utf8, Windows1251, Utf16LE };

// Text as a store file in that encoding holds it. Windows-1251 is needed only for
// ASCII and the Russian alphabet here.
QByteArray Encode(const QString& text, StoreBytes encoding)
{
    if (encoding == StoreBytes::Utf8)
        return text.toUtf8();
    if (encoding == StoreBytes::Utf16LE) {
        QByteArray bytes;
        for (const QChar c : text) {
            bytes.append(static_cast<char>(c.unicode() & 0xFF));
            bytes.append(static_cast<char>(c.unicode() >> 8));
        }
        return bytes;
    }
    QByteArray bytes;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            bytes.append(static_cast<char>(u));
        else if (u >= 0x0410 && u <= 0x044F)
            bytes.append(static_cast<char>(0xC0 + (u - 0x0410)));
        else if (u == 0x0401 || u == 0x0451)
            bytes.append(static_cast<char>(u == 0x0401 ? 0xA8 : 0xB8));
        else
            qFatal("no Windows-1251 byte for U+%04X in this test", unsigned(u));
    }
    return bytes;
}

} // namespace

class InstallTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void splitExec_readsCommandAsMenusDo_data();
    void splitExec_readsCommandAsMenusDo();

    void install_placesProgramAndDesktopFiles_data();
    void install_placesProgramAndDesktopFiles();
    void install_leavesAnExistingStoreAlone();
    void installedFiles_passDesktopValidators_data();
    void installedFiles_passDesktopValidators();
    void launcher_startsInstalledExecutableByAbsolutePath();
    void launcher_hasWhatTheMenuShows();
    void metainfo_describesTheShippedLauncher();
    void icon_isASquareScalableDrawing();
    void installedProgram_keepsStoreBesideExecutable_data();
    void installedProgram_keepsStoreBesideExecutable();
    void archive_unpackedAnywhere_keepsStoreBesideExecutable();
    void addToMenu_publishesLauncherOfTheUnpackedCopy();
    void addToMenu_eachCopyKeepsItsOwnEntry_data();
    void addToMenu_eachCopyKeepsItsOwnEntry();

private:
    // Starts the executable from an empty directory of its own under a virtual X server,
    // clicks "По очереди" and checks that the store beside the executable changed and
    // the window showed its icon. Returns the store's bytes afterwards.
    std::optional<QByteArray> DriveWindow(const QString& executable);
    // Builds the portable archive from this build tree and unpacks it once, into a
    // folder whose name has a space and Cyrillic letters; returns the unpacked top folder.
    QString UnpackedArchive();
    QString Prefixed(const QString& relative) const { return m_prefix + u'/' + relative; }

    QTemporaryDir m_scratch;
    QProcessEnvironment m_environment;
    QString m_prefix;
    QString m_unpacked;
    QString m_archiveError;
};

void InstallTest::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    const std::optional<QProcessEnvironment> environment =
        frazobor::test::OwnEnvironment(m_scratch.path());
    QVERIFY2(environment, "the children's home and runtime directories");
    m_environment = *environment;
    // A sanitized program keeps the GUI stack's lifetime allocations; only its memory
    // errors count here.
    m_environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));

    // A prefix with a space and Cyrillic letters, the kind a user's home can have: the
    // launcher must still name the executable exactly.
    m_prefix = m_scratch.filePath(QStringLiteral("my programs/Фразобор"));
    const Finished install = Run(QStringLiteral(FRAZOBOR_CMAKE_COMMAND),
                                 {QStringLiteral("--install"), QStringLiteral(FRAZOBOR_BUILD_DIR),
                                  QStringLiteral("--prefix"), m_prefix},
                                 m_environment);
    QVERIFY2(install.exitCode == 0, qPrintable(install.Describe()));
}

// The reader that judges the installed launchers: if it erred, a launcher that menus
// run wrongly could pass.
void InstallTest::splitExec_readsCommandAsMenusDo_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QStringList>("command"); // empty: menus refuse the value
    // clang-format off
    QTest::newRow("plain path") << QStringLiteral("/opt/f/bin/frazobor") << QStringList{QStringLiteral("/opt/f/bin/frazobor")};
    QTest::newRow("quoted path with space") << QStringLiteral("\"/my programs/bin/frazobor\"") << QStringList{QStringLiteral("/my programs/bin/frazobor")};
    QTest::newRow("escapes inside quotes") << QStringLiteral("\"/a\\\"b\\`c\\$d\\\\e/frazobor\"") << QStringList{QStringLiteral("/a\"b`c$d\\e/frazobor")};
    QTest::newRow("doubled percent") << QStringLiteral("\"/100%% sure/frazobor\"") << QStringList{QStringLiteral("/100% sure/frazobor")};
    QTest::newRow("unquoted space splits") << QStringLiteral("/my programs/frazobor") << QStringList{QStringLiteral("/my"), QStringLiteral("programs/frazobor")};
    QTest::newRow("unterminated quote") << QStringLiteral("\"/a b/frazobor") << QStringList{};
    QTest::newRow("quote inside a word") << QStringLiteral("/a\" b\"/frazobor") << QStringList{};
    QTest::newRow("reserved outside quotes") << QStringLiteral("/home/$USER/frazobor") << QStringList{};
    QTest::newRow("unescaped inside quotes") << QStringLiteral("\"/a`b/frazobor\"") << QStringList{};
    QTest::newRow("field code") << QStringLiteral("/opt/frazobor %f") << QStringList{};
    // clang-format on
}

void InstallTest::splitExec_readsCommandAsMenusDo()
{
    QFETCH(QString, exec);
    QFETCH(QStringList, command);
    QString error;
    const auto split = frazobor::test::SplitExec(exec, &error);
    if (command.isEmpty()) {
        QVERIFY2(!split, qPrintable(split ? split->join(u'|') : QString()));
        QVERIFY(!error.isEmpty());
    } else {
        QVERIFY2(split, qPrintable(error));
        QCOMPARE(*split, command);
    }
}

void InstallTest::install_placesProgramAndDesktopFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::newRow("program") << kExecutable << true;
    QTest::newRow("menu helper") << kMenuHelper << true;
    QTest::newRow("launcher") << kLauncher << false;
    QTest::newRow("icon") << kIcon << false;
    QTest::newRow("metainfo") << kMetainfo << false;
}

void InstallTest::install_placesProgramAndDesktopFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo installed(Prefixed(path));
    QVERIFY2(installed.isFile(), qPrintable(installed.filePath()));
    QCOMPARE(installed.isExecutable(), executable);
    QVERIFY(installed.size() > 0);
}

void InstallTest::install_leavesAnExistingStoreAlone()
{
    // An install never brings a store, and installing again over a used copy (an
    // update) keeps the user's phrases.
    const QString store = Prefixed(QStringLiteral("bin/") + kStoreName);
    QVERIFY(!QFileInfo::exists(store));
    const QByteArray phrases =
        Encode(QStringLiteral("[Count]\r\ncount=1\r\n[id1]\r\nshe=Привет\r\nhe=Здравствуй\r\n"),
               StoreBytes::Windows1251);
    QVERIFY(Put(store, phrases));
    const Finished again = Run(QStringLiteral(FRAZOBOR_CMAKE_COMMAND),
                               {QStringLiteral("--install"), QStringLiteral(FRAZOBOR_BUILD_DIR),
                                QStringLiteral("--prefix"), m_prefix},
                               m_environment);
    QVERIFY2(again.exitCode == 0, qPrintable(again.Describe()));
    QCOMPARE(Contents(store), phrases);
    QVERIFY(QFile::remove(store));
}

void InstallTest::installedFiles_passDesktopValidators_data()
{
    QTest::addColumn<QString>("validator");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("path");
    // Hints and warnings count as failures too: desktop-file-validate reports them on its
    // output but still succeeds, and appstreamcli's --strict fails on anything above
    // pedantic.
    // clang-format off
    QTest::newRow("launcher") << QStringLiteral(FRAZOBOR_DESKTOP_FILE_VALIDATE) << QStringList{QStringLiteral("--warn-kde")} << kLauncher;
    QTest::newRow("metainfo") << QStringLiteral(FRAZOBOR_APPSTREAMCLI) << QStringList{QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--strict")} << kMetainfo;
    // clang-format on
}

void InstallTest::installedFiles_passDesktopValidators()
{
    QFETCH(QString, validator);
    QFETCH(QStringList, options);
    QFETCH(QString, path);
    const Finished check = Run(validator, options << Prefixed(path), m_environment);
    QVERIFY2(check.exitCode == 0, qPrintable(check.Describe()));
    if (validator.endsWith(u"desktop-file-validate"))
        QVERIFY2(check.out.trimmed().isEmpty() && check.err.trimmed().isEmpty(),
                 qPrintable(check.Describe()));
}

void InstallTest::launcher_startsInstalledExecutableByAbsolutePath()
{
    QString error;
    const auto entry = frazobor::test::ReadDesktopEntry(Prefixed(kLauncher), &error);
    QVERIFY2(entry, qPrintable(error));
    const QString executable = QFileInfo(Prefixed(kExecutable)).absoluteFilePath();

    const auto command = frazobor::test::SplitExec(entry->value(QStringLiteral("Exec")), &error);
    QVERIFY2(command, qPrintable(error));
    QCOMPARE(*command, QStringList{executable});
    QCOMPARE(entry->value(QStringLiteral("TryExec")), executable);
}

void InstallTest::launcher_hasWhatTheMenuShows()
{
    QString error;
    const auto entry = frazobor::test::ReadDesktopEntry(Prefixed(kLauncher), &error);
    QVERIFY2(entry, qPrintable(error));

    // The menu finds the icon by name in the hicolor theme of the same prefix.
    QCOMPARE(entry->value(QStringLiteral("Icon")), kAppId);
    QVERIFY(QFileInfo::exists(Prefixed(kIcon)));
    QVERIFY(entry->value(QStringLiteral("Categories"))
                .split(u';', Qt::SkipEmptyParts)
                .contains(QStringLiteral("Education")));

    // Russian where the desktop speaks Russian, English elsewhere.
    const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    QCOMPARE(entry->value(QStringLiteral("Name")), QStringLiteral("Фразобор"));
    QCOMPARE(entry->value(QStringLiteral("Name[ru]")), QStringLiteral("Фразобор"));
    const QString comment = entry->value(QStringLiteral("Comment"));
    const QString commentRu = entry->value(QStringLiteral("Comment[ru]"));
    QVERIFY2(!comment.isEmpty() && !comment.contains(cyrillic), qPrintable(comment));
    QVERIFY2(commentRu.contains(cyrillic), qPrintable(commentRu));
    // X11 desktops match the running window to its launcher by its class.
    QCOMPARE(entry->value(QStringLiteral("StartupWMClass")), QStringLiteral("frazobor"));
}

void InstallTest::metainfo_describesTheShippedLauncher()
{
    QFile file(Prefixed(kMetainfo));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString id;
    QString launchable;
    QString summaryRu;
    QStringList screenshots;
    bool rated = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == u"id")
            id = xml.readElementText();
        else if (name == u"launchable")
            launchable = xml.readElementText();
        else if (name == u"summary" && xml.attributes().value(QStringLiteral("xml:lang")) == u"ru")
            summaryRu = xml.readElementText();
        else if (name == u"image")
            screenshots << xml.readElementText();
        else if (name == u"content_rating")
            rated = true;
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));

    QCOMPARE(id, kAppId);
    // The software centre starts the program through the launcher installed beside it.
    QCOMPARE(QStringLiteral("share/applications/") + launchable, kLauncher);
    QVERIFY(QRegularExpression(QStringLiteral("\\p{Cyrillic}")).match(summaryRu).hasMatch());
    QCOMPARE(screenshots.size(), 1);
    QVERIFY2(screenshots.front().startsWith(u"https://"), qPrintable(screenshots.front()));
    QVERIFY(rated);
}

void InstallTest::icon_isASquareScalableDrawing()
{
    QFile file(Prefixed(kIcon));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), u"svg");
    const QStringList viewBox =
        xml.attributes().value(QStringLiteral("viewBox")).toString().split(u' ');
    QCOMPARE(viewBox.size(), 4);
    QCOMPARE(viewBox[2], viewBox[3]);
    // Nothing outside the file: the icon must draw the same wherever it is copied.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            QVERIFY2(!xml.attributes().hasAttribute(QStringLiteral("http://www.w3.org/1999/xlink"),
                                                    QStringLiteral("href")) &&
                         !xml.attributes().hasAttribute(QStringLiteral("href")) &&
                         xml.name() != u"text",
                     qPrintable(xml.name().toString()));
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
}

std::optional<QByteArray> InstallTest::DriveWindow(const QString& executable)
{
    const QString store = QFileInfo(executable).absolutePath() + u'/' + kStoreName;
    Finished run;
    const auto fail = [&run](const char* what) {
        QTest::qFail(qPrintable(QString::fromLatin1(what) + u'\n' + run.Describe()), __FILE__,
                     __LINE__);
        return std::nullopt;
    };
    QTemporaryDir workingDirectory(m_scratch.filePath(QStringLiteral("cwd-XXXXXX")));
    if (!workingDirectory.isValid())
        return fail("no working directory for the program");

    for (int attempt = 0; attempt < 3; ++attempt) {
        run = Run(QStringLiteral(FRAZOBOR_XVFB_RUN),
                  {QStringLiteral("-a"), QStringLiteral("-s"),
                   QStringLiteral("-screen 0 1024x768x24"), QStringLiteral("sh"),
                   QStringLiteral(FRAZOBOR_DRIVE_WINDOW), QStringLiteral(FRAZOBOR_WINDOW_POINTS),
                   executable, store},
                  m_environment, workingDirectory.path());
        if (!XvfbDidNotStart(run))
            break;
    }
    if (run.exitCode != 0)
        return fail("the window driver failed");
    const QStringList report = run.out.split(u'\n', Qt::SkipEmptyParts);
    if (!report.filter(QRegularExpression(QStringLiteral("^exited "))).isEmpty())
        return fail("the program ended before it was closed");
    if (!report.contains(QStringLiteral("title Фразобор =)")))
        return fail("no window with the program's title mapped");
    if (!report.contains(QStringLiteral("icon yes")))
        return fail("the window shows no icon");
    if (!report.contains(QStringLiteral("store changed")))
        return fail("the store beside the executable did not change");
    // The program knows its place from the system, never from the working directory.
    if (!QDir(workingDirectory.path())
             .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        return fail("the program wrote into its working directory");
    return Contents(store);
}

void InstallTest::installedProgram_keepsStoreBesideExecutable_data()
{
    QTest::addColumn<QByteArray>("storeBefore"); // empty: no store yet
    QTest::addColumn<QByteArray>("mustKeep");
    QTest::addColumn<QByteArray>("positionAfter");

    // clang-format off
    QTest::newRow("first run, no store yet") << QByteArray() << QByteArray() << QByteArray("[Count]\nsave=1\n");
    // clang-format on

    // A store copied over from the Windows program keeps its encoding and its pairs;
    // the program only records how far the in-order walk got.
    for (const auto& [tag, encoding, bom] :
         {std::tuple{"store from the Windows program, Windows-1251", StoreBytes::Windows1251,
                     QByteArray()},
          std::tuple{"store from the Windows program, UTF-16", StoreBytes::Utf16LE,
                     QByteArray("\xFF\xFE", 2)}}) {
        const QByteArray pairs = Encode(QStringLiteral("[id1]\r\nshe=Привет, как дела?\r\n"
                                                       "he=Всё хорошо, а у тебя?\r\n"),
                                        encoding);
        const QByteArray before =
            bom + Encode(QStringLiteral("[Count]\r\ncount=1\r\nsave=0\r\n"), encoding) + pairs;
        QTest::newRow(tag) << before << pairs << Encode(QStringLiteral("save=1"), encoding);
    }
}

void InstallTest::installedProgram_keepsStoreBesideExecutable()
{
    QFETCH(QByteArray, storeBefore);
    QFETCH(QByteArray, mustKeep);
    QFETCH(QByteArray, positionAfter);

    const QString store = Prefixed(QStringLiteral("bin/") + kStoreName);
    QFile::remove(store);
    if (!storeBefore.isEmpty())
        QVERIFY(Put(store, storeBefore));

    const auto after = DriveWindow(Prefixed(kExecutable));
    if (!after)
        return;
    const QByteArray unixLines = QByteArray(*after).replace("\r\n", "\n");
    QVERIFY2(after->contains(positionAfter) || unixLines.contains(positionAfter),
             after->constData());
    QVERIFY2(after->contains(mustKeep), after->constData());
    if (!storeBefore.isEmpty())
        QCOMPARE(after->left(2), storeBefore.left(2)); // same encoding, byte-order mark kept
    QVERIFY(QFile::remove(store));
}

QString InstallTest::UnpackedArchive()
{
    if (!m_unpacked.isEmpty() || !m_archiveError.isEmpty())
        return m_unpacked;
    const QString packageDir = m_scratch.filePath(QStringLiteral("package"));
    const Finished pack = Run(
        QStringLiteral(FRAZOBOR_CPACK_COMMAND),
        {QStringLiteral("-G"), QStringLiteral("TGZ"), QStringLiteral("--config"),
         QStringLiteral(FRAZOBOR_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), packageDir},
        m_environment);
    const QStringList archives =
        QDir(packageDir).entryList({QStringLiteral("*.tar.gz")}, QDir::Files);
    if (pack.exitCode != 0 || archives.size() != 1) {
        m_archiveError = QStringLiteral("cpack made no single archive\n") + pack.Describe();
        return {};
    }
    const QString destination = m_scratch.filePath(QStringLiteral("unpacked here/распаковано"));
    QDir().mkpath(destination);
    const Finished untar = Run(QStringLiteral("tar"),
                               {QStringLiteral("-xzf"), packageDir + u'/' + archives.front(),
                                QStringLiteral("-C"), destination},
                               m_environment);
    const QStringList top = QDir(destination).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (untar.exitCode != 0 || top.size() != 1) {
        m_archiveError =
            QStringLiteral("the archive did not unpack into one folder\n") + untar.Describe();
        return {};
    }
    m_unpacked = destination + u'/' + top.front();
    return m_unpacked;
}

void InstallTest::archive_unpackedAnywhere_keepsStoreBesideExecutable()
{
    const QString unpacked = UnpackedArchive();
    QVERIFY2(!unpacked.isEmpty(), qPrintable(m_archiveError));
    for (const QString& path : {kExecutable, kMenuHelper, kLauncher, kIcon, kMetainfo})
        QVERIFY2(QFileInfo::exists(unpacked + u'/' + path), qPrintable(path));
    QVERIFY2(!QFileInfo::exists(unpacked + QStringLiteral("/bin/") + kStoreName),
             "the archive brings a store");

    // Nobody knows where the archive will be unpacked: its launcher must not name the
    // folder it was packed in.
    QString error;
    const auto entry = frazobor::test::ReadDesktopEntry(unpacked + u'/' + kLauncher, &error);
    QVERIFY2(entry, qPrintable(error));
    QCOMPARE(entry->value(QStringLiteral("Exec")), QStringLiteral("frazobor"));
    QCOMPARE(entry->value(QStringLiteral("TryExec")), QStringLiteral("frazobor"));

    const auto after = DriveWindow(unpacked + u'/' + kExecutable);
    if (!after)
        return;
    QVERIFY2(QByteArray(*after).replace("\r\n", "\n").contains("[Count]\nsave=1\n"),
             after->constData());
}

void InstallTest::addToMenu_publishesLauncherOfTheUnpackedCopy()
{
    const QString unpacked = UnpackedArchive();
    QVERIFY2(!unpacked.isEmpty(), qPrintable(m_archiveError));
    const QString userData = m_scratch.filePath(QStringLiteral("menu data"));
    QProcessEnvironment environment = m_environment;
    environment.insert(QStringLiteral("XDG_DATA_HOME"), userData);

    const Finished add = Run(unpacked + u'/' + kMenuHelper, {}, environment);
    QVERIFY2(add.exitCode == 0, qPrintable(add.Describe()));
    for (const QString& path : {kLauncher, kIcon, kMetainfo}) {
        const QString published = userData + u'/' + path.mid(QStringLiteral("share/").size());
        QVERIFY2(QFileInfo::exists(published), qPrintable(published));
    }

    const QString launcher =
        userData + QStringLiteral("/applications/") + kAppId + QStringLiteral(".desktop");
    const Finished check =
        Run(QStringLiteral(FRAZOBOR_DESKTOP_FILE_VALIDATE), {launcher}, environment);
    QVERIFY2(check.exitCode == 0 && check.out.trimmed().isEmpty(), qPrintable(check.Describe()));
    QString error;
    const auto entry = frazobor::test::ReadDesktopEntry(launcher, &error);
    QVERIFY2(entry, qPrintable(error));
    const auto command = frazobor::test::SplitExec(entry->value(QStringLiteral("Exec")), &error);
    QVERIFY2(command, qPrintable(error));
    const QString executable = QFileInfo(unpacked + u'/' + kExecutable).canonicalFilePath();
    QCOMPARE(*command, QStringList{executable});
    QCOMPARE(entry->value(QStringLiteral("TryExec")), executable);
    // The copy's own launcher now names it too, so the unpacked folder is whole.
    QCOMPARE(Contents(unpacked + u'/' + kLauncher), Contents(launcher));

    const Finished remove =
        Run(unpacked + u'/' + kMenuHelper, {QStringLiteral("--remove")}, environment);
    QVERIFY2(remove.exitCode == 0, qPrintable(remove.Describe()));
    QVERIFY(!QFileInfo::exists(launcher));
    QVERIFY(QFileInfo::exists(unpacked + u'/' + kExecutable));
}

void InstallTest::addToMenu_eachCopyKeepsItsOwnEntry_data()
{
    QTest::addColumn<QStringList>("addOrder");
    QTest::addColumn<QString>("removedFirst");
    // "installed": the copy in the install prefix; "archive": the unpacked archive. Both
    // folders have spaces and Cyrillic letters in their names.
    // clang-format off
    QTest::newRow("archive added after the installed copy, installed removed") << QStringList{QStringLiteral("installed"), QStringLiteral("archive")} << QStringLiteral("installed");
    QTest::newRow("archive added after the installed copy, archive removed") << QStringList{QStringLiteral("installed"), QStringLiteral("archive")} << QStringLiteral("archive");
    QTest::newRow("installed added after the archive, archive removed") << QStringList{QStringLiteral("archive"), QStringLiteral("installed")} << QStringLiteral("archive");
    // clang-format on
}

// Two copies of the program side by side, each put into the menu by its own helper: each
// gets an entry that starts it, and taking one out leaves the other's alone.
void InstallTest::addToMenu_eachCopyKeepsItsOwnEntry()
{
    QFETCH(QStringList, addOrder);
    QFETCH(QString, removedFirst);

    const QString unpacked = UnpackedArchive();
    QVERIFY2(!unpacked.isEmpty(), qPrintable(m_archiveError));
    const QMap<QString, QString> folders{{QStringLiteral("installed"), m_prefix},
                                         {QStringLiteral("archive"), unpacked}};
    QTemporaryDir userData(m_scratch.filePath(QStringLiteral("меню пользователя-XXXXXX")));
    QVERIFY(userData.isValid());
    QProcessEnvironment environment = m_environment;
    environment.insert(QStringLiteral("XDG_DATA_HOME"), userData.path());
    const QDir applications(userData.filePath(QStringLiteral("applications")));
    const QString sharedIcon = userData.filePath(kIcon.mid(QStringLiteral("share/").size()));
    const QString sharedMetainfo =
        userData.filePath(kMetainfo.mid(QStringLiteral("share/").size()));

    const auto helper = [&](const QString& copy, const QStringList& arguments) {
        const Finished run = Run(folders[copy] + u'/' + kMenuHelper, arguments, environment);
        if (run.exitCode != 0)
            QTest::qFail(qPrintable(copy + u'\n' + run.Describe()), __FILE__, __LINE__);
        return run.exitCode == 0;
    };
    // The launchers in the menu, each by the executable its Exec starts; a launcher that
    // cannot be read, or a second one for the same executable, fails the test.
    const auto entries = [&]() -> QMap<QString, QString> {
        QMap<QString, QString> byExecutable;
        for (const QString& name : applications.entryList({QStringLiteral("*.desktop")})) {
            QString error;
            const QString path = applications.filePath(name);
            const auto entry = frazobor::test::ReadDesktopEntry(path, &error);
            const auto command =
                entry ? frazobor::test::SplitExec(entry->value(QStringLiteral("Exec")), &error)
                      : std::nullopt;
            if (!command || command->size() != 1 ||
                entry->value(QStringLiteral("TryExec")) != command->front() ||
                byExecutable.contains(command->front())) {
                QTest::qFail(
                    qPrintable(path + u'\n' + error + u'\n' + QString::fromUtf8(Contents(path))),
                    __FILE__, __LINE__);
                return {{QStringLiteral("(unreadable)"), path}};
            }
            byExecutable.insert(command->front(), path);
        }
        return byExecutable;
    };
    const auto executableOf = [&folders](const QString& copy) {
        return QFileInfo(folders[copy] + u'/' + kExecutable).canonicalFilePath();
    };

    QVERIFY(helper(addOrder[0], {}));
    const QMap<QString, QString> first = entries();
    QCOMPARE(first.keys(), QStringList{executableOf(addOrder[0])});
    const QByteArray firstLauncher = Contents(first.first());
    QVERIFY(helper(addOrder[1], {}));
    const QMap<QString, QString> both = entries();
    QStringList executables{executableOf(QStringLiteral("installed")),
                            executableOf(QStringLiteral("archive"))};
    executables.sort();
    QCOMPARE(both.keys(), executables);
    // The copy added first keeps its entry as it was.
    QCOMPARE(both.value(executableOf(addOrder[0])), first.first());
    QCOMPARE(Contents(first.first()), firstLauncher);

    for (const QString& launcher : both) {
        const Finished check = Run(QStringLiteral(FRAZOBOR_DESKTOP_FILE_VALIDATE),
                                   {QStringLiteral("--warn-kde"), launcher}, environment);
        QVERIFY2(check.exitCode == 0 && check.out.trimmed().isEmpty() &&
                     check.err.trimmed().isEmpty(),
                 qPrintable(launcher + u'\n' + check.Describe()));
    }
    // Adding a copy again (after an update, say) changes nothing in the menu.
    QVERIFY(helper(addOrder[0], {}));
    QVERIFY(helper(addOrder[1], {}));
    QCOMPARE(entries(), both);

    // Each entry starts its own copy, which keeps its phrases beside itself.
    for (auto it = both.cbegin(); it != both.cend(); ++it) {
        const QString store = QFileInfo(it.key()).absolutePath() + u'/' + kStoreName;
        QFile::remove(store);
        const auto after = DriveWindow(it.key());
        if (!after)
            return;
        QVERIFY(QFile::remove(store));
    }

    // Out goes one copy: the other's entry stays as it was, and so do icon and metainfo,
    // which it shows.
    const QString kept =
        removedFirst == u"archive" ? QStringLiteral("installed") : QStringLiteral("archive");
    const QString keptLauncher = both.value(executableOf(kept));
    const QByteArray keptBytes = Contents(keptLauncher);
    QVERIFY(helper(removedFirst, {QStringLiteral("--remove")}));
    QCOMPARE(entries(), (QMap<QString, QString>{{executableOf(kept), keptLauncher}}));
    QCOMPARE(Contents(keptLauncher), keptBytes);
    QVERIFY(QFileInfo::exists(sharedIcon));
    QVERIFY(QFileInfo::exists(sharedMetainfo));
    // Removing it again takes nothing more away.
    QVERIFY(helper(removedFirst, {QStringLiteral("--remove")}));
    QCOMPARE(Contents(keptLauncher), keptBytes);

    // The last one out takes everything with it.
    QVERIFY(helper(kept, {QStringLiteral("--remove")}));
    QCOMPARE(entries(), (QMap<QString, QString>{}));
    QVERIFY(!QFileInfo::exists(sharedIcon));
    QVERIFY(!QFileInfo::exists(sharedMetainfo));
    for (const QString& copy : addOrder)
        QVERIFY(QFileInfo::exists(executableOf(copy)));
}

QTEST_GUILESS_MAIN(InstallTest)
#include "tst_install.moc"
