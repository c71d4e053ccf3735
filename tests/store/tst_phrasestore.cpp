// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreFiles.h"
#include "store/PhraseStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

using namespace frazobor;

class PhraseStoreTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_path;

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("setings.ini"));
        QFile::remove(m_path);
    }

    void absentStore_readsZeroPairsAndEmptyTexts()
    {
        const PhraseStore store(m_path);
        QCOMPARE(store.ReadCount(), 0);
        QCOMPARE(store.ReadSavePos(0), 0);
        QCOMPARE(store.ReadSavePos(7), 7);
        QCOMPARE(store.ReadPair(1), PhrasePair());
        QCOMPARE(store.ReadPair(-1), PhrasePair());
        QVERIFY(!QFile::exists(m_path));
    }

    void pair_withLineBreaks_roundTrips_andIsOneLineOnDisk()
    {
        const PhrasePair pair{QStringLiteral("Привет!\r\nКак дела?"),
                              QStringLiteral("Отлично.\r\n\r\nА у тебя?")};
        {
            PhraseStore store(m_path);
            store.WriteCount(1);
            store.WritePair(1, pair);
            QCOMPARE(store.ReadPair(1), pair);
        }
        QCOMPARE(Contents(m_path), QStringLiteral("[Count]\ncount=1\n[id1]\nshe=Привет!#13#10Как "
                                                  "дела?\nhe=Отлично.#13#10#13#10А у тебя?\n")
                                       .toUtf8());
    }

    void storedHashSequence_readsAsLineBreak()
    {
        QVERIFY(Put(m_path, "[id4]\nshe=a#13b\nhe=c#10d\n"));
        QCOMPARE(PhraseStore(m_path).ReadPair(4),
                 (PhrasePair{QStringLiteral("a\rb"), QStringLiteral("c\nd")}));
    }

    void longStoredValue_comesBackWhole()
    {
        // A value longer than the Windows program could read (2047 characters) comes
        // back whole, so a "#13#10" past that point is not split into a stray "#1".
        const QString she = QString(2045, u'ы') + QStringLiteral("#13#10конец");
        QVERIFY(Put(m_path, QStringLiteral("[id1]\nshe=%1\n").arg(she).toUtf8()));
        QCOMPARE(PhraseStore(m_path).ReadPair(1).she,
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
        QVERIFY(Put(m_path, "[Count]\ncount=" + stored + "\nsave=" + stored + "\n"));
        const PhraseStore store(m_path);
        QCOMPARE(store.ReadCount(), count);
        QCOMPARE(store.ReadSavePos(0), count);
    }

    void emptyPair_createsSectionWithTwoEmptyValues()
    {
        PhraseStore(m_path).WritePair(1, PhrasePair());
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
        QTest::newRow("lowest") << INT32_MIN << QByteArray("[id-2147483648]");
        QTest::newRow("highest") << INT32_MAX << QByteArray("[id2147483647]");
    }
    void pair_livesUnderIdAndDecimal()
    {
        QFETCH(qint32, id);
        QFETCH(QByteArray, section);
        const PhrasePair pair{QStringLiteral("она"), QStringLiteral("ты")};

        PhraseStore(m_path).WritePair(id, pair);
        QCOMPARE(Contents(m_path), section + "\nshe=она\nhe=ты\n");

        // Read back from a file with a longer name that begins the same, before the pair.
        section.chop(1);
        QVERIFY(Put(m_path, section + "0]\nshe=не та\nhe=не тот\n" + section +
                                "]\r\nshe=она\r\nhe=ты\r\n"));
        QCOMPARE(PhraseStore(m_path).ReadPair(id), pair);
    }

    void savePos_andCount_shareTheCountSection()
    {
        {
            PhraseStore store(m_path);
            store.WriteCount(2);
            store.WritePair(1, {QStringLiteral("a"), QStringLiteral("b")});
            store.WritePair(2, {QStringLiteral("c"), QStringLiteral("d")});
            store.WriteSavePos(1);
        }
        QCOMPARE(Contents(m_path),
                 QByteArray("[Count]\ncount=2\nsave=1\n[id1]\nshe=a\nhe=b\n[id2]\nshe=c\nhe=d\n"));
    }

    void windowsProgramFiles_readAndWrite_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("startsWith");
        const QString text = QStringLiteral(
            "[Count]\r\ncount=1\r\n[id1]\r\nshe=Привет#13#10Как ты?\r\nhe=Хорошо\r\n");
        QByteArray ansi;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            ansi.append(static_cast<char>(u >= 0x410 ? u - 0x410 + 0xC0 : u));
        }
        QByteArray utf16("\xFF\xFE");
        for (const QChar c : text)
            utf16.append(static_cast<char>(c.unicode() & 0xFF))
                .append(static_cast<char>(c.unicode() >> 8));
        QTest::newRow("windows-1251") << ansi << QByteArray("[Count]\r\ncount=2\r\n");
        QTest::newRow("utf-16le") << utf16 << QByteArray("\xFF\xFE[\0C", 5);
    }
    void windowsProgramFiles_readAndWrite()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, startsWith);
        QVERIFY(Put(m_path, file));
        {
            PhraseStore store(m_path);
            QCOMPARE(store.ReadCount(), 1);
            QCOMPARE(store.ReadPair(1),
                     (PhrasePair{QStringLiteral("Привет\r\nКак ты?"), QStringLiteral("Хорошо")}));
            store.WriteCount(2);
            store.WritePair(2, {QStringLiteral("Ещё"), QStringLiteral("Ага")});
            QCOMPARE(store.ReadPair(1),
                     (PhrasePair{QStringLiteral("Привет\r\nКак ты?"), QStringLiteral("Хорошо")}));
            QCOMPARE(store.ReadPair(2), (PhrasePair{QStringLiteral("Ещё"), QStringLiteral("Ага")}));
        }
        QVERIFY(Contents(m_path).startsWith(startsWith));
        QVERIFY(Contents(m_path).endsWith(file.endsWith('\n') ? "\n" : ""));
    }

    void windows1251File_takingAnEmoji_becomesUtf16_andLosesNothing()
    {
        QVERIFY(Put(m_path,
                    "[Count]\r\ncount=1\r\n[id1]\r\nshe=\xCF\xF0\xE8\xE2\xE5\xF2\r\nhe=\xC0\r\n"));
        {
            PhraseStore store(m_path);
            store.WriteCount(2);
            store.WritePair(2, {QStringLiteral("😀"), QStringLiteral("ё")});
        }
        QVERIFY(Contents(m_path).startsWith("\xFF\xFE"));
        const PhraseStore store(m_path);
        QCOMPARE(store.ReadCount(), 2);
        QCOMPARE(store.ReadPair(1), (PhrasePair{QStringLiteral("Привет"), QStringLiteral("А")}));
        QCOMPARE(store.ReadPair(2), (PhrasePair{QStringLiteral("😀"), QStringLiteral("ё")}));
    }
};

QTEST_APPLESS_MAIN(PhraseStoreTest)
#include "tst_phrasestore.moc"
