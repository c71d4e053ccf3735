#include "store/TextEncoding.h"

#include <QRandomGenerator>
#include <QTest>

using namespace frazobor;

// The validator reads whole files 32 bytes at a time; where it can go wrong is a sequence
// split between two blocks, cut off by the end of the input, or following a block of
// plain ASCII. Qt's own decoder is the reference: bytes are valid UTF-8 exactly when
// decoding and encoding them again gives them back.
class Utf8ValidationTest : public QObject {
    Q_OBJECT

    static bool QtSaysValid(const QByteArray& bytes)
    {
        return QString::fromUtf8(bytes).toUtf8() == bytes;
    }

private slots:
    void sequenceAtEveryBlockOffset_data()
    {
        QTest::addColumn<QByteArray>("sequence");
        QTest::addColumn<bool>("valid");
        QTest::newRow("cyrillic") << QByteArray("\xD0\x96") << true;
        QTest::newRow("euro sign") << QByteArray("\xE2\x82\xAC") << true;
        QTest::newRow("emoji") << QByteArray("\xF0\x9F\x98\x80") << true;
        QTest::newRow("highest code point") << QByteArray("\xF4\x8F\xBF\xBF") << true;
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("F5 lead") << QByteArray("\xF5\x80\x80\x80") << false;
        QTest::newRow("overlong two-byte") << QByteArray("\xC1\xBF") << false;
        QTest::newRow("overlong three-byte") << QByteArray("\xE0\x9F\xBF") << false;
        QTest::newRow("overlong four-byte") << QByteArray("\xF0\x8F\xBF\xBF") << false;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("last before surrogates") << QByteArray("\xED\x9F\xBF") << true;
        QTest::newRow("continuation after a whole sequence") << QByteArray("\xD0\x96\x80") << false;
        QTest::newRow("three-byte lead, two-byte body") << QByteArray("\xE2\x82\x41") << false;
        QTest::newRow("four-byte lead, three-byte body") << QByteArray("\xF0\x9F\x98\x41") << false;
        QTest::newRow("FF") << QByteArray("\xFF") << false;
    }
    void sequenceAtEveryBlockOffset()
    {
        QFETCH(QByteArray, sequence);
        QFETCH(bool, valid);
        QCOMPARE(QtSaysValid(sequence), valid); // the reference agrees with the row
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

    void longCyrillicText_oneBadByteAnywhere_isRejected()
    {
        QByteArray text;
        while (text.size() < 300)
            text += "she=\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xE2\x82\xAC!\n";
        QVERIFY(IsValidUtf8(text));
        for (qsizetype at = 0; at < text.size(); ++at) {
            for (const char bad : {'\x80', '\xC0', '\xE0', '\xF0', '\xFF'}) {
                QByteArray broken = text;
                broken[at] = bad;
                QCOMPARE(IsValidUtf8(broken), QtSaysValid(broken));
            }
        }
    }

    void randomBytes_agreeWithQtDecoder()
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
            QCOMPARE(IsValidUtf8(bytes), QtSaysValid(bytes));
        }
    }
};

QTEST_APPLESS_MAIN(Utf8ValidationTest)
#include "tst_utf8validation.moc"
