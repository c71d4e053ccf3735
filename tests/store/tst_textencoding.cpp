#include "store/TextEncoding.h"

#include <QTest>

using namespace frazobor;

Q_DECLARE_METATYPE(frazobor::FileEncoding)

class TextEncodingTest : public QObject {
    Q_OBJECT
private slots:
    void isValidUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("ascii, longer than a word") << QByteArray("[Count]\ncount=12345\n") << true;
        QTest::newRow("cyrillic") << QByteArray("\xD0\x9E\xD0\xBD\xD0\xB0:") << true;
        QTest::newRow("four-byte emoji") << QByteArray("\xF0\x9F\x98\x80") << true;
        QTest::newRow("highest code point") << QByteArray("\xF4\x8F\xBF\xBF") << true;
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false;
        QTest::newRow("overlong three-byte") << QByteArray("\xE0\x80\xAF") << false;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("lone continuation") << QByteArray("abc\x80") << false;
        QTest::newRow("truncated at end") << QByteArray("abcdefgh\xD0") << false;
        QTest::newRow("bad continuation") << QByteArray("\xE2\x82\x41") << false;
        QTest::newRow("windows-1251 word") << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2") << false;
    }
    void isValidUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(IsValidUtf8(bytes), valid);
    }

    void detectEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<FileEncoding>("encoding");
        QTest::newRow("new file") << QByteArray() << FileEncoding::Utf8;
        QTest::newRow("utf-8") << QByteArray("she=\xD0\x94\xD0\xB0") << FileEncoding::Utf8;
        QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF[a]") << FileEncoding::Utf8WithBom;
        QTest::newRow("utf-16le mark") << QByteArray("\xFF\xFE[\0", 4) << FileEncoding::Utf16LE;
        QTest::newRow("ansi") << QByteArray("she=\xC4\xE0") << FileEncoding::Windows1251;
    }
    void detectEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(FileEncoding, encoding);
        QCOMPARE(DetectEncoding(bytes), encoding);
    }

    void windows1251_everyByteRoundTrips()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(static_cast<char>(b));
        const QString text = DecodeText(FileEncoding::Windows1251, all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(text.mid(0xC0, 3), QStringLiteral("АБВ"));
        QCOMPARE(text[0xA8], QChar(u'Ё'));
        QCOMPARE(text[0xB9], QChar(u'№'));
        QCOMPARE(EncodeText(FileEncoding::Windows1251, text), std::optional<QByteArray>(all));
    }

    void encode_characterOutsideWindows1251_givesNothing()
    {
        QVERIFY(!EncodeText(FileEncoding::Windows1251, QStringLiteral("Привет 😀")));
        QVERIFY(!EncodeText(FileEncoding::Windows1251, QStringLiteral("日本")));
        QVERIFY(EncodeText(FileEncoding::Utf16LE, QStringLiteral("😀")));
    }

    void utf16_roundTripAndOddByte()
    {
        const QString text = QStringLiteral("Ты: 😀");
        const QByteArray bytes = *EncodeText(FileEncoding::Utf16LE, text);
        QCOMPARE(bytes.size(), text.size() * 2);
        QCOMPARE(DecodeText(FileEncoding::Utf16LE, bytes), text);
        QCOMPARE(DecodeText(FileEncoding::Utf16LE, bytes + 'x'), text);
    }
};

QTEST_APPLESS_MAIN(TextEncodingTest)
#include "tst_textencoding.moc"
