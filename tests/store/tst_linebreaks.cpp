#include "store/LineBreaks.h"

#include <QTest>

using namespace frazobor;

class LineBreaksTest : public QObject {
    Q_OBJECT
private slots:
    void encode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain") << u"Привет"_qs << u"Привет"_qs;
        QTest::newRow("window line break") << u"a\r\nb"_qs << u"a#13#10b"_qs;
        QTest::newRow("lone CR and LF") << u"\ra\n"_qs << u"#13a#10"_qs;
        QTest::newRow("other characters unchanged")
            << u"#1 = ; [x] \"q\""_qs << u"#1 = ; [x] \"q\""_qs;
        QTest::newRow("empty") << QString() << QString();
    }
    void encode()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QCOMPARE(EncodeLineBreaks(text), stored);
    }

    void decode_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("window line break") << u"a#13#10b"_qs << u"a\r\nb"_qs;
        // The codec is naive on purpose: files in the wild rely on it.
        QTest::newRow("literal #13 becomes CR") << u"x#13y"_qs << u"x\ry"_qs;
        QTest::newRow("#10 before #13") << u"#10#13"_qs << u"\n\r"_qs;
        QTest::newRow("no rescan of inserted text") << u"#1#130"_qs << u"#1\r0"_qs;
        QTest::newRow("cut sequence stays") << u"ab#1"_qs << u"ab#1"_qs;
        QTest::newRow("hash alone") << u"#"_qs << u"#"_qs;
    }
    void decode()
    {
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QCOMPARE(DecodeLineBreaks(stored), text);
    }

    void roundTrip_keepsTextsWithoutHashSequences()
    {
        const QString text = u"Первая строка\r\nвторая\r\n\r\nи 😀 третья #1 #"_qs;
        QCOMPARE(DecodeLineBreaks(EncodeLineBreaks(text)), text);
        QVERIFY(!EncodeLineBreaks(text).contains(u'\r'));
        QVERIFY(!EncodeLineBreaks(text).contains(u'\n'));
    }
};

QTEST_APPLESS_MAIN(LineBreaksTest)
#include "tst_linebreaks.moc"
