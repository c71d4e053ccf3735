// SPDX-License-Identifier: GPL-3.0-or-later
// The command that takes a store started on Linux (UTF-8) to the Windows program, as the
// README gives it in both languages and as both manual pages give it, run on a store
// this program wrote, and on the same store after an older Notepad saved it with a UTF-8
// byte-order mark (which this program reads and keeps): the result is UTF-16LE after
// one byte-order mark, with Windows line breaks, and the program's own store reader
// finds the same count, position and pairs in it.

#include "StoreAt.h"
#include "StoreFiles.h"
#include "store/PhraseStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using frazobor::PhrasePair;
using frazobor::PhraseStore;

namespace {

// The command set apart in the paragraph that opens with `heading`: its one line that
// runs iconv.
QString ConversionCommand(const QString& heading)
{
    const QStringList lines =
        QString::fromUtf8(Contents(QStringLiteral(FRAZOBOR_SOURCE_DIR "/README.md"))).split(u'\n');
    qsizetype at = 0;
    while (at < lines.size() && !lines[at].startsWith(heading))
        ++at;
    for (++at; at < lines.size() && !lines[at].startsWith(u"**") && !lines[at].startsWith(u'#');
         ++at) {
        if (lines[at].startsWith(QStringLiteral("    ")) && lines[at].contains(u"iconv"))
            return lines[at].trimmed();
    }
    return {};
}

// The command of a manual page's example block that runs iconv, as man shows it.
QString ManualCommand(const QString& page)
{
    const QStringList lines =
        QString::fromUtf8(Contents(QStringLiteral(FRAZOBOR_SOURCE_DIR "/data/man/") + page))
            .split(u'\n');
    bool inExample = false;
    for (const QString& line : lines) {
        if (line == u".EX")
            inExample = true;
        else if (line == u".EE")
            inExample = false;
        else if (inExample && line.contains(u"iconv"))
            return QString(line)
                .replace(QStringLiteral("\\(aq"), QStringLiteral("'"))
                .replace(QStringLiteral("\\(rs"), QStringLiteral("\\"))
                .replace(QStringLiteral("\\-"), QStringLiteral("-"));
    }
    return {};
}

// Pairs as a collection grows: Cyrillic with ё, several lines, the characters the INI
// dialect treats specially, a pair left empty, and characters outside the Basic
// Multilingual Plane, which UTF-16 writes as two units.
const QList<PhrasePair> kPairs = {
    {QStringLiteral("Привет, как дела?"), QStringLiteral("Всё хорошо, а у тебя?")},
    {QStringLiteral("Первая строка\nвторая строка\n\nпосле пустой"),
     QStringLiteral("Ответ;с точкой с запятой = и знаком \"равно\"")},
    {QString(), QStringLiteral("[не раздел] и \\обратная черта")},
    {QStringLiteral("Смайлик 😀 и ударение о́"), QStringLiteral("  пробелы по краям  ")},
};

} // namespace

class ReadmeWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void conversion_readsBackAsTheSamePairs_data();
    void conversion_readsBackAsTheSamePairs();
};

void ReadmeWindowsTest::conversion_readsBackAsTheSamePairs_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("fromStoreFolder");   // the command names the store relative to it
    QTest::addColumn<QByteArray>("savedBefore"); // what an editor put before the store's bytes
    const QString russian = ConversionCommand(QStringLiteral("**Перенос фраз в Windows-версию.**"));
    const QString english =
        ConversionCommand(QStringLiteral("**Moving phrases to the Windows program.**"));
    QVERIFY2(!russian.isEmpty() && !english.isEmpty(), "the README gives no conversion command");
    QCOMPARE(russian, english);
    const QString manual = ManualCommand(QStringLiteral("frazobor.1"));
    const QString manualRussian = ManualCommand(QStringLiteral("frazobor.ru.1"));
    QVERIFY2(!manual.isEmpty() && !manualRussian.isEmpty(),
             "a manual page gives no conversion command");
    QCOMPARE(manualRussian, manual);

    const QByteArray none;
    const QByteArray bom("\xEF\xBB\xBF");
    QTest::newRow("README") << english << false << none;
    QTest::newRow("README, saved with a BOM") << english << false << bom;
    QTest::newRow("manual page") << manual << true << none;
    QTest::newRow("manual page, saved with a BOM") << manual << true << bom;
}

void ReadmeWindowsTest::conversion_readsBackAsTheSamePairs()
{
    QFETCH(QString, command);
    QFETCH(bool, fromStoreFolder);
    QFETCH(QByteArray, savedBefore);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString folder = home.filePath(QStringLiteral(".local/share/frazobor"));
    QVERIFY(QDir().mkpath(folder));
    const QString store = folder + QStringLiteral("/setings.ini");
    {
        frazobor::PhraseChange phrases({store, QString(), false}, std::chrono::seconds(5));
        for (qint32 id = 1; id <= kPairs.size(); ++id)
            phrases.WritePair(id, kPairs[id - 1]);
        phrases.WriteCount(static_cast<qint32>(kPairs.size()));
        phrases.WriteSavePos(2);
        phrases.Commit();
    }
    const QByteArray utf8 = Contents(store);
    QVERIFY2(!utf8.startsWith("\xFF\xFE") && utf8.contains("count=4"), utf8.constData());
    QVERIFY(Put(store, savedBefore + utf8));
    // The pairs as this program reads them on Linux: what the Windows copy must hold.
    QList<PhrasePair> onLinux;
    {
        PhraseStore phrases = StoreAt(store);
        for (qint32 id = 1; id <= kPairs.size(); ++id)
            onLinux << phrases.ReadPair(id);
    }
    QCOMPARE(onLinux.value(0), kPairs.value(0));
    QCOMPARE(onLinux.value(3), kPairs.value(3));

    // As a user runs it: a shell in their home, the home in HOME.
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    shell.setProcessEnvironment(environment);
    const QString workingFolder = fromStoreFolder ? folder : home.path();
    shell.setWorkingDirectory(workingFolder);
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    QVERIFY(shell.waitForFinished());
    QVERIFY2(shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0,
             shell.readAllStandardError().constData());

    QStringList written =
        QDir(workingFolder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    written.removeOne(QStringLiteral("setings.ini"));
    written.removeOne(QStringLiteral("setings.ini.lock")); // left by the program's own write
    QCOMPARE(written.size(), 1);
    const QString converted = workingFolder + u'/' + written.front();
    const QByteArray bytes = Contents(converted);
    // One byte-order mark, then the store's text without any mark of its own, unit by
    // unit (QString::fromUtf16 would pass over a second mark unseen).
    const QString text = QString::fromUtf8(QByteArray(utf8).replace("\n", "\r\n"));
    const QByteArray expected =
        QByteArray("\xFF\xFE") +
        QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QCOMPARE(bytes.left(4).toHex(), expected.left(4).toHex());
    QCOMPARE(bytes, expected);
    QCOMPARE(Contents(store), savedBefore + utf8); // the store itself is left as it was

    PhraseStore windows = StoreAt(converted);
    QCOMPARE(windows.ReadCount(), kPairs.size());
    QCOMPARE(windows.ReadSavePos(0), 2);
    for (qint32 id = 1; id <= kPairs.size(); ++id)
        QCOMPARE(windows.ReadPair(id), onLinux[id - 1]);
}

QTEST_GUILESS_MAIN(ReadmeWindowsTest)
#include "tst_readme_windows.moc"
