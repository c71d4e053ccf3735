// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreAt.h"
#include "StoreFiles.h"
#include "store/PhraseStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <climits>
#include <functional>

using namespace frazobor;
using namespace std::chrono_literals;

namespace {

// One command's writes, committed at once, as the trainer makes them.
void Change(const QString& path, const std::function<void(PhraseChange&)>& writes)
{
    PhraseChange change({path, QString(), false}, 5s);
    writes(change);
    // Reached even when a QCOMPARE inside `writes` fails, since that returns from the lambda
    // alone. Reads made in the lambda come before this commit, so they show what the pending
    // change holds.
    change.Commit();
}

// The text in the code page the row's file is in, by the same rule as the file.
using Encoder = QByteArray (*)(const QString&);

// Windows-1251 for ASCII and the letters А to я only. U+0410 to U+044F lie there in the same order
// from 0xC0 to 0xFF, so "П" (U+041F) gives 0x0F + 0xC0 = 0xCF. A text with "ё" (U+0451) must not
// come here: it would give 0x101, which a char cuts to 0x01.
QByteArray Ansi(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        bytes.append(static_cast<char>(u >= 0x410 ? u - 0x410 + 0xC0 : u));
    }
    return bytes;
}

QByteArray Utf16(const QString& text)
{
    // The byte order mark, then each unit low byte first: "П" (U+041F) becomes 1F 04. Since each
    // call adds a mark, a file's text has to be joined before it is encoded, not after.
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text)
        bytes.append(static_cast<char>(c.unicode() & 0xFF))
            .append(static_cast<char>(c.unicode() >> 8));
    return bytes;
}

} // namespace

// Lets a test table hold the function pointer: QTest keeps its cells by meta type. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(Encoder)

class PhraseStoreTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_path;

private slots:
    // Qt Test calls this before each test function and each data row. The folder is shared by them
    // all, so removing the file is what keeps one test's store from reaching the next.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("setings.ini"));
        QFile::remove(m_path);
    }

    void absentStore_readsZeroPairsAndEmptyTexts()
    {
        PhraseStore store = StoreAt(m_path);
        QCOMPARE(store.ReadCount(), 0);
        QCOMPARE(store.ReadSavePos(0), 0);
        // The argument is what a store without a saved position answers, so 7 comes back as 7
        // where 0 gave 0.
        QCOMPARE(store.ReadSavePos(7), 7);
        QCOMPARE(store.ReadPair(1), PhrasePair());
        QCOMPARE(store.ReadPair(-1), PhrasePair());
        // Reading must not make the file; only a committed change does.
        QVERIFY(!QFile::exists(m_path));
    }

    void pair_withLineBreaks_roundTrips_andIsOneLineOnDisk()
    {
        const PhrasePair pair{QStringLiteral("Привет!\r\nКак дела?"),
                              QStringLiteral("Отлично.\r\n\r\nА у тебя?")};
        Change(m_path, [&pair](PhraseChange& store) {
            store.WriteCount(1);
            store.WritePair(1, pair);
            QCOMPARE(store.ReadPair(1), pair);
        });
        QCOMPARE(StoreAt(m_path).ReadPair(1), pair);
        // A store made from nothing is UTF-8 without a byte order mark and has LF line ends. CR LF
        // inside a phrase is written as "#13#10", which keeps each value on its one line.
        QCOMPARE(Contents(m_path), QStringLiteral("[Count]\ncount=1\n[id1]\nshe=Привет!#13#10Как "
                                                  "дела?\nhe=Отлично.#13#10#13#10А у тебя?\n")
                                       .toUtf8());
    }

    void storedHashSequence_readsAsLineBreak()
    {
        QVERIFY(Put(m_path, "[id4]\nshe=a#13b\nhe=c#10d\n"));
        QCOMPARE(StoreAt(m_path).ReadPair(4),
                 (PhrasePair{QStringLiteral("a\rb"), QStringLiteral("c\nd")}));
    }

    void longStoredValue_comesBackWhole()
    {
        // A value longer than the Windows program could read (2047 characters) comes
        // back whole, so a "#13#10" past that point is not split into a stray "#1".
        const QString she = QString(2045, u'ы') + QStringLiteral("#13#10конец");
        // 2045 letters and "#1" make exactly 2047 characters, so a cut at that length would fall
        // inside "#13".
        QVERIFY(Put(m_path, QStringLiteral("[id1]\nshe=%1\n").arg(she).toUtf8()));
        QCOMPARE(StoreAt(m_path).ReadPair(1).she,
                 QString(2045, u'ы') + QStringLiteral("\r\nконец"));
    }

    void counts_readAsTheWindowsProgramDid_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<qint32>("count");
        QTest::newRow("hex") << QByteArray("0x1F") << 31;
        QTest::newRow("garbage") << QByteArray("abc") << 0;
        QTest::newRow("quoted") << QByteArray("\"12\"") << 12;
        QTest::newRow("negative") << QByteArray("-5") << -5;
    }
    void counts_readAsTheWindowsProgramDid()
    {
        QFETCH(QByteArray, stored);
        QFETCH(qint32, count);
        // Both keys get the same text, which holds the count and the saved position to the same
        // rules for reading numbers.
        QVERIFY(Put(m_path, "[Count]\ncount=" + stored + "\nsave=" + stored + "\n"));
        PhraseStore store = StoreAt(m_path);
        QCOMPARE(store.ReadCount(), count);
        QCOMPARE(store.ReadSavePos(0), count);
    }

    void emptyPair_createsSectionWithTwoEmptyValues()
    {
        Change(m_path, [](PhraseChange& store) { store.WritePair(1, PhrasePair()); });
        // There is no [Count] here: WritePair() leaves the count alone, so a command that adds a
        // pair has to call WriteCount() as well.
        QCOMPARE(Contents(m_path), QByteArray("[id1]\nshe=\nhe=\n"));
    }

    // A pair lives in the file under "id" and its id in decimal, with a minus sign below 0:
    // written there, read from there (a file the Windows program wrote), and never from a
    // section whose name only begins the same way.
    void pair_livesUnderIdAndDecimal_data()
    {
        QTest::addColumn<qint32>("id");
        QTest::addColumn<QByteArray>("section");
        QTest::newRow("1") << 1 << QByteArray("[id1]");
        QTest::newRow("100000") << 100000 << QByteArray("[id100000]");
        QTest::newRow("0") << 0 << QByteArray("[id0]");
        QTest::newRow("-1") << -1 << QByteArray("[id-1]");
        // The lowest id has no positive counterpart in 32 bits, so code that negates it to get its
        // digits would overflow.
        QTest::newRow("lowest") << INT32_MIN << QByteArray("[id-2147483648]");
        QTest::newRow("highest") << INT32_MAX << QByteArray("[id2147483647]");
    }
    void pair_livesUnderIdAndDecimal()
    {
        QFETCH(qint32, id);
        QFETCH(QByteArray, section);
        const PhrasePair pair{QStringLiteral("она"), QStringLiteral("ты")};

        Change(m_path, [id, &pair](PhraseChange& store) { store.WritePair(id, pair); });
        QCOMPARE(Contents(m_path), section + "\nshe=она\nhe=ты\n");

        // Read back from a file with a longer name that begins the same, before the pair.
        section.chop(1);
        // With the "]" chopped off, "[id1" gives "[id10]" first and "[id1]" after it. A search
        // that compared only the beginning of the name would stop at the wrong section and return
        // "не та".
        QVERIFY(Put(m_path, section + "0]\nshe=не та\nhe=не тот\n" + section +
                                "]\r\nshe=она\r\nhe=ты\r\n"));
        QCOMPARE(StoreAt(m_path).ReadPair(id), pair);
    }

    void savePos_andCount_shareTheCountSection()
    {
        Change(m_path, [](PhraseChange& store) {
            store.WriteCount(2);
            store.WritePair(1, {QStringLiteral("a"), QStringLiteral("b")});
            store.WritePair(2, {QStringLiteral("c"), QStringLiteral("d")});
            store.WriteSavePos(1);
        });
        // The position was written last, yet it lands under [Count] ahead of [id1]: a new key
        // joins its section where that stands, not the end of the file.
        QCOMPARE(Contents(m_path),
                 QByteArray("[Count]\ncount=2\nsave=1\n[id1]\nshe=a\nhe=b\n[id2]\nshe=c\nhe=d\n"));
    }

    // A file the Windows program wrote keeps its encoding and its CR LF line ends: the
    // new pair goes in as that program would have put it, and nothing else changes.
    void windowsProgramFiles_readAndWrite_data()
    {
        QTest::addColumn<Encoder>("encode");
        QTest::newRow("windows-1251") << Encoder(Ansi);
        QTest::newRow("utf-16le") << Encoder(Utf16);
    }
    void windowsProgramFiles_readAndWrite()
    {
        QFETCH(Encoder, encode);
        const QString pair1 = QStringLiteral("[id1]\r\nshe=Привет#13#10Как ты?\r\nhe=Хорошо\r\n");
        QVERIFY(Put(m_path, encode(QStringLiteral("[Count]\r\ncount=1\r\n") + pair1)));
        const PhrasePair first{QStringLiteral("Привет\r\nКак ты?"), QStringLiteral("Хорошо")};
        const PhrasePair second{QStringLiteral("Снова"), QStringLiteral("Ага")};
        QCOMPARE(StoreAt(m_path).ReadCount(), 1);
        QCOMPARE(StoreAt(m_path).ReadPair(1), first);
        Change(m_path, [&](PhraseChange& store) {
            store.WriteCount(2);
            store.WritePair(2, second);
            // The old pair has to stay readable in the same change after the count was replaced
            // and another pair added.
            QCOMPARE(store.ReadPair(1), first);
            QCOMPARE(store.ReadPair(2), second);
        });
        // Compared byte for byte: the count changes in place, the first pair is untouched, and the
        // new section follows at the end with CR LF, all in the encoding the file came in.
        QCOMPARE(Contents(m_path), encode(QStringLiteral("[Count]\r\ncount=2\r\n") + pair1 +
                                          QStringLiteral("[id2]\r\nshe=Снова\r\nhe=Ага\r\n")));
    }

    void windows1251File_takingAnEmoji_becomesUtf16_andLosesNothing()
    {
        QVERIFY(Put(m_path,
                    "[Count]\r\ncount=1\r\n[id1]\r\nshe=\xCF\xF0\xE8\xE2\xE5\xF2\r\nhe=\xC0\r\n"));
        // Windows-1251 has "ё" but no emoji, so this pair cannot be stored in the file's code
        // page. The whole file has to change encoding, and the first pair, stored as single bytes,
        // must be converted with it.
        Change(m_path, [](PhraseChange& store) {
            store.WriteCount(2);
            store.WritePair(2, {QStringLiteral("😀"), QStringLiteral("ё")});
        });
        QVERIFY(Contents(m_path).startsWith("\xFF\xFE"));
        PhraseStore store = StoreAt(m_path);
        QCOMPARE(store.ReadCount(), 2);
        QCOMPARE(store.ReadPair(1), (PhrasePair{QStringLiteral("Привет"), QStringLiteral("А")}));
        QCOMPARE(store.ReadPair(2), (PhrasePair{QStringLiteral("😀"), QStringLiteral("ё")}));
    }
};

// Makes a main() without an application object, which these tests do not need. The .moc include
// below it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(PhraseStoreTest)
#include "tst_phrasestore.moc"
