#include "trainer/RandomPick.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

using namespace frazobor;

// Every allocation through operator new in this program is counted, so a test can tell
// that a call allocated nothing.
namespace {
std::atomic<long> g_allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

// A clock whose readings the test knows and counts: start, start + step, ...
struct FakeClock {
    static inline quint64 start = 0;
    static inline quint64 step = 0;
    static inline int reads = 0;

    static quint64 Reading(int i) { return start + step * static_cast<quint64>(i); }
    static quint64 Read() { return Reading(reads++); }
};

// Makes Reseed() read the fake clock while it lives.
class FakeClockScope {
public:
    FakeClockScope(quint64 start, quint64 step)
    {
        FakeClock::start = start;
        FakeClock::step = step;
        FakeClock::reads = 0;
        SetReseedClock(&FakeClock::Read);
    }
    ~FakeClockScope() { SetReseedClock(nullptr); }
    FakeClockScope(const FakeClockScope&) = delete;
    FakeClockScope& operator=(const FakeClockScope&) = delete;
};

constexpr int kMaxCandidates = 20;

// The pick worked out step by step with the public generator, from the state the caller
// left (callerSeed) and the fake clock's readings: k, the candidates and the one chosen.
struct Replay {
    int k = 0;
    std::vector<qint32> candidates;
    qint32 id = 0;
};

Replay ReplayPick(quint32 callerSeed, qint32 n)
{
    Replay replay;
    ReseedWith(callerSeed);
    replay.k = RandomBelow(kMaxCandidates) + 1;
    for (int j = 0; j < replay.k; ++j) {
        ReseedWith(static_cast<quint32>(FakeClock::Reading(j)));
        replay.candidates.push_back(RandomBelow(n) + 1);
    }
    ReseedWith(static_cast<quint32>(FakeClock::Reading(replay.k)));
    replay.id = replay.candidates[static_cast<std::size_t>(RandomBelow(replay.k))];
    return replay;
}

// The first seed from which the first draw of k in 1..20 gives the wanted k.
quint32 SeedGivingK(int k)
{
    quint32 seed = 0;
    for (;; ++seed) {
        ReseedWith(seed);
        if (RandomBelow(kMaxCandidates) + 1 == k)
            return seed;
    }
}

} // namespace

class RandomPickTest : public QObject {
    Q_OBJECT
private slots:
    void pick_followsItsProcedure_data()
    {
        QTest::addColumn<quint32>("callerSeed"); // the state the caller left
        QTest::addColumn<qint32>("pairs");
        QTest::addColumn<quint64>("clockStart");
        QTest::addColumn<quint64>("clockStep");

        const quint64 start = 1'000'000'007;
        // clang-format off
        QTest::newRow("k = 1") << SeedGivingK(1) << 1000 << start << quint64{37};
        QTest::newRow("k = 2") << SeedGivingK(2) << 1000 << start << quint64{37};
        QTest::newRow("k = 7") << SeedGivingK(7) << 1000 << start << quint64{37};
        QTest::newRow("k = 20") << SeedGivingK(20) << 1000 << start << quint64{37};
        QTest::newRow("seed 0") << 0u << 100000 << start << quint64{1};
        QTest::newRow("largest seed, largest count") << 0xFFFFFFFFu << INT32_MAX << start << quint64{97};
        QTest::newRow("clock passes 2^32") << 12345u << 1000 << quint64{0xFFFFFFF0u} << quint64{3};
        QTest::newRow("clock's high bits") << 12345u << 1000 << quint64{0x1234'0000'0005u} << quint64{1};
        QTest::newRow("frozen clock") << SeedGivingK(20) << 1000 << start << quint64{0};
        QTest::newRow("two pairs") << SeedGivingK(20) << 2 << start << quint64{37};
        QTest::newRow("one pair") << SeedGivingK(20) << 1 << start << quint64{37};
        QTest::newRow("no pairs") << SeedGivingK(20) << 0 << start << quint64{37};
        QTest::newRow("negative count") << SeedGivingK(20) << -5 << start << quint64{37};
        // clang-format on
    }

    // Pins the procedure: k from the caller's state, a reseed before each of the k
    // candidates and one more before the choice, the choice among the candidates, and
    // no heap use.
    void pick_followsItsProcedure()
    {
        QFETCH(quint32, callerSeed);
        QFETCH(qint32, pairs);
        QFETCH(quint64, clockStart);
        QFETCH(quint64, clockStep);

        const FakeClockScope clock(clockStart, clockStep);
        const Replay expected = ReplayPick(callerSeed, pairs);

        ReseedWith(callerSeed);
        FakeClock::reads = 0;
        const long allocationsBefore = g_allocations.load();
        const qint32 id = PickRandomId(pairs);
        const long allocations = g_allocations.load() - allocationsBefore;

        QCOMPARE(allocations, 0L);
        QCOMPARE(FakeClock::reads, expected.k + 1);
        QVERIFY2(id >= 1 && id <= std::max(pairs, 1), qPrintable(QString::number(id)));
        QVERIFY2(std::find(expected.candidates.begin(), expected.candidates.end(), id) !=
                     expected.candidates.end(),
                 "one of the k candidates");
        QCOMPARE(id, expected.id);
    }

    // The allocation count that pick_followsItsProcedure relies on sees a real allocation.
    void allocationCounter_countsHeapUse()
    {
        const long before = g_allocations.load();
        volatile std::size_t size = 4; // unknown to the compiler: the allocation stays
        std::vector<qint32> heap;
        heap.reserve(size);
        heap.push_back(1);
        QVERIFY(g_allocations.load() > before);
        QCOMPARE(heap.size(), std::size_t{1});
    }

    void clearedClock_isTheMonotonicOneAgain()
    {
        {
            const FakeClockScope clock(5, 1);
            Reseed();
            QCOMPARE(FakeClock::reads, 1);
        }
        Reseed();
        QCOMPARE(FakeClock::reads, 1);
        const quint64 earlier = MonotonicNanoseconds();
        QVERIFY(MonotonicNanoseconds() >= earlier);
    }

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

    // Reseeding from the clock before every candidate must still spread the picks evenly,
    // even with clock readings a few nanoseconds apart. The clock is a fake one, so the
    // result is the same on every run.
    void pick_isEvenOverTenPairs()
    {
        constexpr int kPairs = 10;
        constexpr int kPicks = 20000;
        std::array<int, kPairs> hits{};
        const FakeClockScope clock(0, 41);
        for (int i = 0; i < kPicks; ++i) {
            FakeClock::start = 7'000'003ull * static_cast<quint64>(i);
            FakeClock::reads = 0;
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
