// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/LineBreaks.h"

#include <QTest>

using namespace frazobor;

// Checks that EncodeLineBreaks() turns CR into "#13" and LF into "#10", and that
// DecodeLineBreaks() turns them back. Each slot ending in _data fills a table, and Qt Test runs
// the slot of the same name once per row, fetching the columns by name. The last slot chains the
// two calls and needs no table.
class LineBreaksTest : public QObject {
    Q_OBJECT
private slots:
    void encode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        // clang-format off
        QTest::newRow("plain") << QStringLiteral("Привет") << QStringLiteral("Привет");
        QTest::newRow("window line break") << QStringLiteral("a\r\nb") << QStringLiteral("a#13#10b");
        QTest::newRow("lone CR and LF") << QStringLiteral("\ra\n") << QStringLiteral("#13a#10");
        QTest::newRow("other characters unchanged") << QStringLiteral("#1 = ; [x] \"q\"") << QStringLiteral("#1 = ; [x] \"q\"");
        QTest::newRow("empty") << QString() << QString();
        // clang-format on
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
        // clang-format off
        QTest::newRow("window line break") << QStringLiteral("a#13#10b") << QStringLiteral("a\r\nb");
        // The codec is naive on purpose: files in the wild rely on it.
        QTest::newRow("literal #13 becomes CR") << QStringLiteral("x#13y") << QStringLiteral("x\ry");
        QTest::newRow("#10 before #13") << QStringLiteral("#10#13") << QStringLiteral("\n\r");
        // The first "#1" is followed by "#", so it stays text; "#13" then becomes CR and the "0"
        // behind it stays too. The result is "#1", CR, "0".
        QTest::newRow("no rescan of inserted text") << QStringLiteral("#1#130") << QStringLiteral("#1\r0");
        QTest::newRow("cut sequence stays") << QStringLiteral("ab#1") << QStringLiteral("ab#1");
        QTest::newRow("hash alone") << QStringLiteral("#") << QStringLiteral("#");
        // clang-format on
    }
    void decode()
    {
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QCOMPARE(DecodeLineBreaks(stored), text);
    }

    void roundTrip_keepsTextsWithoutHashSequences()
    {
        // "#1 " and the last "#" may be here because neither is a full sequence. A literal "#13"
        // could not: encoding leaves it alone and decoding makes it CR.
        const QString text = QStringLiteral("Первая строка\r\nвторая\r\n\r\nи 😀 третья #1 #");
        QCOMPARE(DecodeLineBreaks(EncodeLineBreaks(text)), text);
        QVERIFY(!EncodeLineBreaks(text).contains(u'\r'));
        QVERIFY(!EncodeLineBreaks(text).contains(u'\n'));
    }
};

QTEST_APPLESS_MAIN(LineBreaksTest)
#include "tst_linebreaks.moc"
