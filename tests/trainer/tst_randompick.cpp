// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/RandomPick.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <ctime>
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

// The candidate a pick draws for a store of n pairs after reseeding from this clock
// reading: each candidate starts from a fresh reading, so it is known from the reading
// alone.
qint32 CandidateAfter(quint64 reading, qint32 n)
{
    ReseedWith(static_cast<quint32>(reading));
    return RandomBelow(n) + 1;
}

// CLOCK_MONOTONIC as the system gives it, in nanoseconds.
quint64 SystemMonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<quint64>(now.tv_sec) * 1'000'000'000u + static_cast<quint64>(now.tv_nsec);
}

// How many candidates a pick draws from the state the caller left.
int CandidatesFrom(quint32 callerSeed)
{
    ReseedWith(callerSeed);
    return RandomBelow(kMaxCandidates) + 1;
}

// The first seed from which the first draw of k in 1..20 gives the wanted k.
quint32 SeedGivingK(int k)
{
    quint32 seed = 0;
    while (CandidatesFrom(seed) != k)
        ++seed;
    return seed;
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

    // What a fault in the pick changes: the clock is read once per candidate and once
    // more for the choice (k + 1 times, k drawn from the caller's state), the result is
    // one of the k candidates and in range, and nothing is allocated.
    void pick_followsItsProcedure()
    {
        QFETCH(quint32, callerSeed);
        QFETCH(qint32, pairs);
        QFETCH(quint64, clockStart);
        QFETCH(quint64, clockStep);

        const FakeClockScope clock(clockStart, clockStep);
        const int k = CandidatesFrom(callerSeed);
        std::vector<qint32> candidates;
        candidates.reserve(static_cast<std::size_t>(k));
        for (int j = 0; j < k; ++j)
            candidates.push_back(CandidateAfter(FakeClock::Reading(j), pairs));

        ReseedWith(callerSeed);
        FakeClock::reads = 0;
        const long allocationsBefore = g_allocations.load();
        const qint32 id = PickRandomId(pairs);
        const long allocations = g_allocations.load() - allocationsBefore;

        QCOMPARE(allocations, 0L);
        QCOMPARE(FakeClock::reads, k + 1);
        QVERIFY2(id >= 1 && id <= std::max(pairs, 1), qPrintable(QString::number(id)));
        QVERIFY2(std::find(candidates.begin(), candidates.end(), id) != candidates.end(),
                 qPrintable(QStringLiteral("%1 is not one of the %2 candidates").arg(id).arg(k)));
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

    // Once the test's clock is cleared, Reseed() reads the system's monotonic clock again:
    // the state it leaves is the one some reading of CLOCK_MONOTONIC between just before
    // and just after gives.
    void clearedClock_isTheMonotonicOneAgain()
    {
        {
            const FakeClockScope clock(5, 1);
            Reseed();
            QCOMPARE(FakeClock::reads, 1);
        }
        for (int attempt = 0;; ++attempt) {
            const quint64 before = SystemMonotonicNanoseconds();
            Reseed();
            const qint32 draw = RandomBelow(INT32_MAX);
            const quint64 after = SystemMonotonicNanoseconds();
            QCOMPARE(FakeClock::reads, 1); // the cleared clock is not read
            // A thread put aside between the readings makes the span too long to search:
            // take the readings again.
            if (after - before > (quint64{1} << 24)) {
                QVERIFY2(attempt < 20, "the clock's readings are always far apart");
                continue;
            }
            bool found = false;
            for (quint64 reading = before; reading <= after && !found; ++reading) {
                ReseedWith(static_cast<quint32>(reading));
                found = RandomBelow(INT32_MAX) == draw;
            }
            QVERIFY2(found, "Reseed() did not read the monotonic clock");
            return;
        }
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
