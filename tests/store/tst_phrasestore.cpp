#include "StoreFiles.h"
#include "store/PhraseStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
        m_path = m_dir.filePath(u"setings.ini"_qs);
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
        const PhrasePair pair{u"Привет!\r\nКак дела?"_qs, u"Отлично.\r\n\r\nА у тебя?"_qs};
        {
            PhraseStore store(m_path);
            store.WriteCount(1);
            store.WritePair(1, pair);
            QCOMPARE(store.ReadPair(1), pair);
        }
        QCOMPARE(
            Contents(m_path),
            u"[Count]\ncount=1\n[id1]\nshe=Привет!#13#10Как дела?\nhe=Отлично.#13#10#13#10А у тебя?\n"_qs
                .toUtf8());
    }

    void storedHashSequence_readsAsLineBreak()
    {
        QVERIFY(Put(m_path, "[id4]\nshe=a#13b\nhe=c#10d\n"));
        QCOMPARE(PhraseStore(m_path).ReadPair(4), (PhrasePair{u"a\rb"_qs, u"c\nd"_qs}));
    }

    void longStoredValue_comesBackWhole()
    {
        // A value longer than the Windows program could read (2047 characters) comes
        // back whole, so a "#13#10" past that point is not split into a stray "#1".
        const QString she = QString(2045, u'ы') + u"#13#10конец"_qs;
        QVERIFY(Put(m_path, u"[id1]\nshe=%1\n"_qs.arg(she).toUtf8()));
        QCOMPARE(PhraseStore(m_path).ReadPair(1).she, QString(2045, u'ы') + u"\r\nконец"_qs);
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

    void pairSection_isIdAndDecimal()
    {
        QCOMPARE(PhraseStore::PairSection(1), u"id1"_qs);
        QCOMPARE(PhraseStore::PairSection(100000), u"id100000"_qs);
        QCOMPARE(PhraseStore::PairSection(-2147483647 - 1), u"id-2147483648"_qs);
    }

    void savePos_andCount_shareTheCountSection()
    {
        {
            PhraseStore store(m_path);
            store.WriteCount(2);
            store.WritePair(1, {u"a"_qs, u"b"_qs});
            store.WritePair(2, {u"c"_qs, u"d"_qs});
            store.WriteSavePos(1);
        }
        QCOMPARE(Contents(m_path),
                 QByteArray("[Count]\ncount=2\nsave=1\n[id1]\nshe=a\nhe=b\n[id2]\nshe=c\nhe=d\n"));
    }

    void windowsProgramFiles_readAndWrite_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("startsWith");
        const QString text =
            u"[Count]\r\ncount=1\r\n[id1]\r\nshe=Привет#13#10Как ты?\r\nhe=Хорошо\r\n"_qs;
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
            QCOMPARE(store.ReadPair(1), (PhrasePair{u"Привет\r\nКак ты?"_qs, u"Хорошо"_qs}));
            store.WriteCount(2);
            store.WritePair(2, {u"Ещё"_qs, u"Ага"_qs});
            QCOMPARE(store.ReadPair(1), (PhrasePair{u"Привет\r\nКак ты?"_qs, u"Хорошо"_qs}));
            QCOMPARE(store.ReadPair(2), (PhrasePair{u"Ещё"_qs, u"Ага"_qs}));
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
            store.WritePair(2, {u"😀"_qs, u"ё"_qs});
        }
        QVERIFY(Contents(m_path).startsWith("\xFF\xFE"));
        const PhraseStore store(m_path);
        QCOMPARE(store.ReadCount(), 2);
        QCOMPARE(store.ReadPair(1), (PhrasePair{u"Привет"_qs, u"А"_qs}));
        QCOMPARE(store.ReadPair(2), (PhrasePair{u"😀"_qs, u"ё"_qs}));
    }
};

QTEST_APPLESS_MAIN(PhraseStoreTest)
#include "tst_phrasestore.moc"
