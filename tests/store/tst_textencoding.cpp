// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/TextEncoding.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

using namespace frazobor;

Q_DECLARE_METATYPE(frazobor::FileEncoding)

namespace {

bool QtSaysValid(const QByteArray& bytes)
{
    return QByteArrayView(bytes).isValidUtf8();
}

} // namespace

// The UTF-8 check runs over whole files many bytes at a time; where such a check can go
// wrong is a sequence split between two blocks, cut off by the end of the input, or
// following a block of plain ASCII. Qt's check is the reference, and IsValidUtf8() must
// agree with it.
class TextEncodingTest : public QObject {
    Q_OBJECT
private slots:
    void utf8_agreesWithQtAtEveryBlockOffset_data()
    {
        QTest::addColumn<QByteArray>("sequence");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("ascii, longer than a word") << QByteArray("[Count]\ncount=12345\n") << true;
        QTest::newRow("cyrillic") << QByteArray("\xD0\x96") << true;
        QTest::newRow("cyrillic word") << QByteArray("\xD0\x9E\xD0\xBD\xD0\xB0:") << true;
        QTest::newRow("euro sign") << QByteArray("\xE2\x82\xAC") << true;
        QTest::newRow("emoji") << QByteArray("\xF0\x9F\x98\x80") << true;
        QTest::newRow("highest code point") << QByteArray("\xF4\x8F\xBF\xBF") << true;
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("F5 lead") << QByteArray("\xF5\x80\x80\x80") << false;
        QTest::newRow("overlong two-byte") << QByteArray("\xC1\xBF") << false;
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false;
        QTest::newRow("overlong three-byte") << QByteArray("\xE0\x9F\xBF") << false;
        QTest::newRow("overlong three-byte slash") << QByteArray("\xE0\x80\xAF") << false;
        QTest::newRow("overlong four-byte") << QByteArray("\xF0\x8F\xBF\xBF") << false;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("last before surrogates") << QByteArray("\xED\x9F\xBF") << true;
        QTest::newRow("lone continuation") << QByteArray("abc\x80") << false;
        QTest::newRow("continuation after a whole sequence") << QByteArray("\xD0\x96\x80") << false;
        QTest::newRow("truncated at end") << QByteArray("abcdefgh\xD0") << false;
        QTest::newRow("three-byte lead, two-byte body") << QByteArray("\xE2\x82\x41") << false;
        QTest::newRow("four-byte lead, three-byte body") << QByteArray("\xF0\x9F\x98\x41") << false;
        QTest::newRow("FF") << QByteArray("\xFF") << false;
        QTest::newRow("windows-1251 word") << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2") << false;
    }
    void utf8_agreesWithQtAtEveryBlockOffset()
    {
        QFETCH(QByteArray, sequence);
        QFETCH(bool, valid);
        QCOMPARE(QtSaysValid(sequence), valid); // the reference agrees with the row
        QCOMPARE(IsValidUtf8(sequence), valid);
        for (int before = 0; before <= 70; ++before) {
            for (int after = 0; after <= 34; ++after) {
                const QByteArray bytes =
                    QByteArray(before, 'a') + sequence + QByteArray(after, 'b');
                if (IsValidUtf8(bytes) != valid)
                    QFAIL(qPrintable(
                        QStringLiteral("%1 ASCII bytes before, %2 after").arg(before).arg(after)));
            }
            // Cut off by the end of the input, mid-sequence.
            for (qsizetype cut = 1; cut < sequence.size(); ++cut) {
                const QByteArray bytes = QByteArray(before, 'a') + sequence.left(cut);
                QCOMPARE(IsValidUtf8(bytes), QtSaysValid(bytes));
            }
        }
    }

    void utf8_longCyrillicText_oneBadByteAnywhere_isRejected()
    {
        QByteArray text;
        while (text.size() < 300)
            text += "she=\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xE2\x82\xAC!\n";
        QVERIFY(IsValidUtf8(text));
        for (qsizetype at = 0; at < text.size(); ++at) {
            for (const char bad : {'\x80', '\xC0', '\xE0', '\xF0', '\xFF'}) {
                QByteArray broken = text;
                broken[at] = bad;
                QVERIFY2(IsValidUtf8(broken) == QtSaysValid(broken),
                         qPrintable(QStringLiteral("byte %1 = %2").arg(at).arg(uchar(bad), 2, 16)));
            }
        }
    }

    void utf8_randomBytes_agreeWithQt()
    {
        // Bytes near the boundaries of the UTF-8 classes, in runs long enough to span blocks.
        const char interesting[] = "\x00\x41\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0"
                                   "\xE1\xED\xEF\xF0\xF1\xF4\xF5\xF8\xFF\xD0\xD1";
        QRandomGenerator random(20261215);
        for (int i = 0; i < 20000; ++i) {
            QByteArray bytes(random.bounded(40), 'a');
            const int length = random.bounded(100);
            for (int j = 0; j < length; ++j)
                bytes += interesting[random.bounded(int(sizeof interesting) - 1)];
            QVERIFY2(IsValidUtf8(bytes) == QtSaysValid(bytes), bytes.toHex().constData());
        }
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

    // Through Qt's codec, which a Qt built without ICU lacks: then nothing decodes.
    void windows1251_everyByteRoundTrips()
    {
        QVERIFY2(
            QStringDecoder("windows-1251").isValid() && QStringEncoder("windows-1251").isValid(),
            "this Qt has no Windows-1251 codec (built without ICU): old stores cannot be read");
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(static_cast<char>(b));
        const QString text = DecodeText(FileEncoding::Windows1251, all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(text.mid(0xC0, 3), QStringLiteral("АБВ"));
        QCOMPARE(text[0xA8], QChar(u'Ё'));
        QCOMPARE(text[0xB9], QChar(u'№'));
        // The one byte the code page leaves out keeps a character of its own.
        QCOMPARE(text[0x98], QChar(0x98));
        QCOMPARE(EncodeText(FileEncoding::Windows1251, text), std::optional<QByteArray>(all));
    }

    void encode_characterOutsideWindows1251_givesNothing()
    {
        QVERIFY(!EncodeText(FileEncoding::Windows1251, QStringLiteral("Привет 😀")));
        QVERIFY(!EncodeText(FileEncoding::Windows1251, QStringLiteral("日本")));
        QVERIFY(EncodeText(FileEncoding::Utf16LE, QStringLiteral("😀")));
    }

    // Values are decoded one by one, so what would open a file (U+FEFF) may open a value,
    // and a file the Windows program wrote may hold lone surrogates or an odd last byte.
    void utf16_valuesRoundTripExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("cyrillic and emoji")
            << QStringLiteral("Ты: 😀") << QByteArray("\x22\x04\x4b\x04:\0 \0\x3d\xd8\x00\xde", 12);
        QTest::newRow("starts with U+FEFF") << QString(QChar(0xFEFF)) + u'a'
                                            << QByteArray("\xff\xfe"
                                                          "a\0",
                                                          4);
        QTest::newRow("lone high surrogate")
            << QString(QChar(0xD83D)) + u'x' << QByteArray("\x3d\xd8x\0", 4);
        QTest::newRow("lone low surrogate")
            << u'x' + QString(QChar(0xDE00)) << QByteArray("x\0\x00\xde", 4);
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void utf16_valuesRoundTripExactly()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(EncodeText(FileEncoding::Utf16LE, text), std::optional<QByteArray>(bytes));
        QCOMPARE(DecodeText(FileEncoding::Utf16LE, bytes), text);
        // An odd last byte is half a character: dropped, never a replacement character.
        QCOMPARE(DecodeText(FileEncoding::Utf16LE, bytes + 'x'), text);
    }
};

QTEST_APPLESS_MAIN(TextEncodingTest)
#include "tst_textencoding.moc"
