#include "RandomPick.h"

#include <QTest>

#include <vector>

using namespace frazobor;

class RandomPickTest : public QObject {
    Q_OBJECT
private slots:
    void pick_staysInRange_data()
    {
        QTest::addColumn<qint32>("pairs");
        QTest::addColumn<qint32>("lowest");
        QTest::addColumn<qint32>("highest");
        QTest::newRow("empty store gives pair 1") << 0 << 1 << 1;
        QTest::newRow("one pair") << 1 << 1 << 1;
        QTest::newRow("two pairs") << 2 << 1 << 2;
        QTest::newRow("many pairs") << 100000 << 1 << 100000;
        QTest::newRow("largest count") << INT32_MAX << 1 << INT32_MAX;
    }
    void pick_staysInRange()
    {
        QFETCH(qint32, pairs);
        QFETCH(qint32, lowest);
        QFETCH(qint32, highest);
        for (int i = 0; i < 500; ++i) {
            Reseed();
            const qint32 id = PickRandomId(pairs);
            QVERIFY2(id >= lowest && id <= highest, qPrintable(QString::number(id)));
        }
    }

    void randomBelow_zeroOrLess_givesZero()
    {
        ReseedWith(12345);
        QCOMPARE(RandomBelow(0), 0);
        QCOMPARE(RandomBelow(-7), 0);
        QCOMPARE(RandomBelow(1), 0);
    }

    void sameSeed_sameSequence_neighbouringSeeds_unrelated()
    {
        const auto draws = [](quint32 seed) {
            ReseedWith(seed);
            std::vector<qint32> out;
            out.reserve(8);
            for (int i = 0; i < 8; ++i)
                out.push_back(RandomBelow(1 << 30));
            return out;
        };
        QCOMPARE(draws(1000), draws(1000));
        // Clock readings a few nanoseconds apart must not give neighbouring draws.
        int close = 0;
        for (quint32 seed = 5000; seed < 5100; ++seed) {
            ReseedWith(seed);
            const qint32 a = RandomBelow(1000);
            ReseedWith(seed + 1);
            const qint32 b = RandomBelow(1000);
            if (std::abs(a - b) <= 10)
                ++close;
        }
        QVERIFY2(close < 10, qPrintable(QString::number(close)));
    }

    // Reseeding from the clock before every candidate must still spread the picks evenly.
    void pick_isEvenOverTenPairs()
    {
        constexpr int kPairs = 10;
        constexpr int kPicks = 20000;
        std::array<int, kPairs> hits{};
        for (int i = 0; i < kPicks; ++i) {
            Reseed();
            ++hits[static_cast<std::size_t>(PickRandomId(kPairs) - 1)];
        }
        // Chi-square with 9 degrees of freedom: above 50 has a chance below 1e-6 for a
        // sound generator, while a constant or badly mixed one lands in the thousands.
        const double expected = double(kPicks) / kPairs;
        double chiSquare = 0;
        for (const int h : hits)
            chiSquare += (h - expected) * (h - expected) / expected;
        QVERIFY2(chiSquare < 50.0, qPrintable(QStringLiteral("chi-square %1").arg(chiSquare)));
    }
};

QTEST_APPLESS_MAIN(RandomPickTest)
#include "tst_randompick.moc"
