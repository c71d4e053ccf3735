// SPDX-License-Identifier: GPL-3.0-or-later
// The README's command that takes a store started on Linux (UTF-8) to the Windows
// program, run as written in both languages on a store this program wrote: the result
// is UTF-16LE after a byte-order mark with Windows line breaks, and the program's own
// store reader finds the same count, position and pairs in it.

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
    const QString russian = ConversionCommand(QStringLiteral("**Перенос фраз в Windows-версию.**"));
    const QString english =
        ConversionCommand(QStringLiteral("**Moving phrases to the Windows program.**"));
    QVERIFY2(!russian.isEmpty() && !english.isEmpty(), "the README gives no conversion command");
    QCOMPARE(russian, english);
    QTest::newRow("README") << english;
}

void ReadmeWindowsTest::conversion_readsBackAsTheSamePairs()
{
    QFETCH(QString, command);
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
    // The pairs as this program reads them on Linux: what the Windows copy must hold.
    QList<PhrasePair> onLinux;
    {
        PhraseStore phrases = StoreAt(store);
        for (qint32 id = 1; id <= kPairs.size(); ++id)
            onLinux << phrases.ReadPair(id);
    }
    QCOMPARE(onLinux.value(0), kPairs.value(0));

    // As a user runs it: a shell in their home, the home in HOME.
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    shell.setProcessEnvironment(environment);
    shell.setWorkingDirectory(home.path());
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    QVERIFY(shell.waitForFinished());
    QVERIFY2(shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0,
             shell.readAllStandardError().constData());

    const QStringList written =
        QDir(home.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(written.size(), 1);
    const QString converted = home.filePath(written.front());
    const QByteArray bytes = Contents(converted);
    QVERIFY(bytes.startsWith("\xFF\xFE"));
    QCOMPARE(bytes.size() % 2, 0);
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(bytes.constData()) + 1, bytes.size() / 2 - 1);
    QCOMPARE(text.toUtf8(), QByteArray(utf8).replace("\n", "\r\n"));
    QCOMPARE(Contents(store), utf8); // the store itself is left as it was

    PhraseStore windows = StoreAt(converted);
    QCOMPARE(windows.ReadCount(), kPairs.size());
    QCOMPARE(windows.ReadSavePos(0), 2);
    for (qint32 id = 1; id <= kPairs.size(); ++id)
        QCOMPARE(windows.ReadPair(id), onLinux[id - 1]);
}

QTEST_GUILESS_MAIN(ReadmeWindowsTest)
#include "tst_readme_windows.moc"
