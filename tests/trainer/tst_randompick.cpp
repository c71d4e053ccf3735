// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/RandomPick.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>
#include <optional>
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

// A clock whose readings the test sets, one per read (the last one repeats), and counts.
struct ScriptedClock {
    static constexpr std::size_t kMaxReadings = 64;
    static inline std::array<quint64, kMaxReadings> readings{};
    static inline std::size_t count = 0;
    static inline int reads = 0;

    static quint64 Read()
    {
        const std::size_t i = std::min(static_cast<std::size_t>(reads), count - 1);
        ++reads;
        return readings[i];
    }
};

// Makes Reseed() read the scripted clock while it lives.
class ScriptedClockScope {
public:
    explicit ScriptedClockScope(const std::vector<quint64>& readings)
    {
        Q_ASSERT(!readings.empty() && readings.size() <= ScriptedClock::kMaxReadings);
        std::copy(readings.begin(), readings.end(), ScriptedClock::readings.begin());
        ScriptedClock::count = readings.size();
        ScriptedClock::reads = 0;
        SetReseedClock(&ScriptedClock::Read);
    }
    ~ScriptedClockScope() { SetReseedClock(nullptr); }
    ScriptedClockScope(const ScriptedClockScope&) = delete;
    ScriptedClockScope& operator=(const ScriptedClockScope&) = delete;
};

// A pick for a store of n pairs from the state `callerSeed` left, on a clock giving these
// readings in turn: what it gives, how often it read the clock and how many allocations
// it made.
struct Pick {
    qint32 id = 0;
    int reads = 0;
    long allocations = 0;
};

Pick PickWith(quint32 callerSeed, qint32 n, const std::vector<quint64>& readings)
{
    const ScriptedClockScope clock(readings);
    ReseedWith(callerSeed);
    const long before = g_allocations.load();
    Pick pick;
    pick.id = PickRandomId(n);
    pick.allocations = g_allocations.load() - before;
    pick.reads = ScriptedClock::reads;
    return pick;
}

// How many candidates a pick from this caller's state draws: it reads the clock once for
// each and once more for the choice.
int CandidatesFrom(quint32 callerSeed)
{
    return PickWith(callerSeed, 1000, {0}).reads - 1;
}

// The first caller's state from which a pick draws k candidates; nothing when none of
// the first million does.
std::optional<quint32> SeedGivingK(int k)
{
    for (quint32 seed = 0; seed < 1'000'000; ++seed)
        if (CandidatesFrom(seed) == k)
            return seed;
    return std::nullopt;
}

// The candidate drawn after the clock read `reading`: a clock that never moves makes
// every candidate, and so the choice, that one.
qint32 CandidateAt(quint64 reading, qint32 n)
{
    return PickWith(12345, n, {reading}).id;
}

// k clock readings from `from` on whose candidates for a store of n pairs all differ;
// fewer when the next thousand readings do not give them.
std::vector<quint64> ReadingsOfDistinctCandidates(int k, qint32 n, quint64 from)
{
    std::vector<quint64> readings;
    std::vector<qint32> candidates;
    for (quint64 reading = from; static_cast<int>(readings.size()) < k && reading < from + 1000;
         ++reading) {
        const qint32 candidate = CandidateAt(reading, n);
        if (std::find(candidates.begin(), candidates.end(), candidate) != candidates.end())
            continue;
        readings.push_back(reading);
        candidates.push_back(candidate);
    }
    return readings;
}

// CLOCK_MONOTONIC as the system gives it, in nanoseconds.
quint64 SystemMonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<quint64>(now.tv_sec) * 1'000'000'000u + static_cast<quint64>(now.tv_nsec);
}

} // namespace

class RandomPickTest : public QObject {
    Q_OBJECT
private slots:
    // Reseed() reads the system's monotonic clock unless a test sets another: the state
    // it leaves is the one some reading of CLOCK_MONOTONIC between just before and just
    // after gives. First, before any test sets a clock of its own.
    void reseed_readsTheMonotonicClock()
    {
        for (int attempt = 0;; ++attempt) {
            const quint64 before = SystemMonotonicNanoseconds();
            Reseed();
            const qint32 draw = RandomBelow(INT32_MAX);
            const quint64 after = SystemMonotonicNanoseconds();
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

    // The number of candidates comes from the caller's state and takes every value of
    // 1..20 (the clock is read once per candidate and once more), and a pick allocates
    // nothing.
    void pick_drawsOneToTwentyCandidates_andAllocatesNothing()
    {
        std::array<int, 21> seen{};
        for (quint32 seed = 0; seed < 2000; ++seed) {
            const Pick pick = PickWith(seed * 2654435761u, 1000, {7});
            const int k = pick.reads - 1;
            QVERIFY2(k >= 1 && k <= 20, qPrintable(QStringLiteral("%1 candidates").arg(k)));
            QCOMPARE(pick.allocations, 0L);
            ++seen[static_cast<std::size_t>(k)];
        }
        for (int k = 1; k <= 20; ++k)
            QVERIFY2(seen[static_cast<std::size_t>(k)] > 0,
                     qPrintable(QStringLiteral("never %1 candidates").arg(k)));
    }

    void pick_choosesOneOfItsCandidates_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<qint32>("pairs");
        QTest::addColumn<quint64>("clockStart"); // the first candidate's reading

        // clang-format off
        QTest::newRow("one candidate")           << 1  << 1000      << quint64{1'000'000'007};
        QTest::newRow("two candidates")          << 2  << 1000      << quint64{1'000'000'007};
        QTest::newRow("seven candidates")        << 7  << 1000      << quint64{1'000'000'007};
        QTest::newRow("twenty candidates")       << 20 << 1000      << quint64{1'000'000'007};
        QTest::newRow("largest count")           << 20 << INT32_MAX << quint64{97};
        QTest::newRow("clock passes 2^32")       << 20 << 1000      << quint64{0xFFFFFFF0u};
        QTest::newRow("two pairs")               << 7  << 2         << quint64{1'000'000'007};
        // clang-format on
    }

    // Each candidate comes from its own clock reading, and the pick gives one of them.
    void pick_choosesOneOfItsCandidates()
    {
        QFETCH(int, k);
        QFETCH(qint32, pairs);
        QFETCH(quint64, clockStart);

        std::vector<quint64> readings;
        std::vector<qint32> candidates;
        for (int j = 0; j <= k; ++j) {
            readings.push_back(clockStart + 37u * static_cast<quint64>(j));
            if (j < k)
                candidates.push_back(CandidateAt(readings.back(), pairs));
        }
        const std::optional<quint32> seed = SeedGivingK(k);
        QVERIFY2(seed, qPrintable(QStringLiteral("no caller's state gives %1 candidates").arg(k)));
        const Pick pick = PickWith(*seed, pairs, readings);
        QCOMPARE(pick.reads, k + 1);
        QCOMPARE(pick.allocations, 0L);
        QVERIFY2(pick.id >= 1 && pick.id <= pairs, qPrintable(QString::number(pick.id)));
        QVERIFY2(
            std::find(candidates.begin(), candidates.end(), pick.id) != candidates.end(),
            qPrintable(QStringLiteral("%1 is not one of the %2 candidates").arg(pick.id).arg(k)));
    }

    // Only the low 32 bits of a clock reading count.
    void candidate_dependsOnTheClocksLow32BitsOnly_data()
    {
        QTest::addColumn<quint64>("reading");
        QTest::newRow("small") << quint64{5};
        QTest::newRow("just below 2^32") << quint64{0xFFFFFFFFu};
        QTest::newRow("a day of nanoseconds") << quint64{86'400'000'000'000u};
    }
    void candidate_dependsOnTheClocksLow32BitsOnly()
    {
        QFETCH(quint64, reading);
        const qint32 low = CandidateAt(reading & 0xFFFFFFFFu, 1'000'000);
        for (const quint64 high : {quint64{1}, quint64{0x1234}, quint64{0xFFFFFFFFu}})
            QCOMPARE(CandidateAt((high << 32) | (reading & 0xFFFFFFFFu), 1'000'000), low);
    }

    void finalChoice_takesEveryCandidateAlike_data()
    {
        QTest::addColumn<int>("k");
        QTest::newRow("two candidates") << 2;
        QTest::newRow("three candidates") << 3;
        QTest::newRow("seven candidates") << 7;
        QTest::newRow("twenty candidates") << 20;
    }

    // With k different candidates fixed, the reading after them decides which one is
    // given: over many such readings every candidate, the last and the first included,
    // is given about as often as the others. A choice drawn over k - 1, or one that always
    // gives the same candidate, leaves some candidate out; the pick's spread over the
    // pairs cannot show that, as the candidates themselves are spread evenly.
    void finalChoice_takesEveryCandidateAlike()
    {
        QFETCH(int, k);
        constexpr qint32 kPairs = 1'000'000;
        std::vector<quint64> readings = ReadingsOfDistinctCandidates(k, kPairs, 424242);
        QCOMPARE(int(readings.size()), k);
        std::vector<qint32> candidates;
        candidates.reserve(readings.size());
        for (const quint64 reading : readings)
            candidates.push_back(CandidateAt(reading, kPairs));
        readings.push_back(0); // the choice's reading, set below
        const std::optional<quint32> seed = SeedGivingK(k);
        QVERIFY2(seed, qPrintable(QStringLiteral("no caller's state gives %1 candidates").arg(k)));

        const int choices = 200 * k;
        std::vector<int> taken(static_cast<std::size_t>(k), 0);
        for (int i = 0; i < choices; ++i) {
            readings.back() = 0x5EED'0000u + 7919u * static_cast<quint64>(i);
            const Pick pick = PickWith(*seed, kPairs, readings);
            QCOMPARE(pick.reads, k + 1);
            const auto at = std::find(candidates.begin(), candidates.end(), pick.id);
            QVERIFY2(at != candidates.end(), qPrintable(QString::number(pick.id)));
            ++taken[static_cast<std::size_t>(at - candidates.begin())];
        }
        QStringList counts;
        for (const int count : taken)
            counts << QString::number(count);
        for (int j = 0; j < k; ++j)
            QVERIFY2(taken[static_cast<std::size_t>(j)] > 0,
                     qPrintable(QStringLiteral("candidate %1 of %2 never given: %3")
                                    .arg(j + 1)
                                    .arg(k)
                                    .arg(counts.join(u' '))));
        // Chi-square with k - 1 degrees of freedom: under 30 + 2(k - 1) has a chance
        // above 1 - 1e-6 for an even choice; these readings are fixed, so it is the same
        // on every run.
        const double expected = double(choices) / k;
        double chiSquare = 0;
        for (const int count : taken)
            chiSquare += (count - expected) * (count - expected) / expected;
        QVERIFY2(
            chiSquare < 30.0 + 2.0 * (k - 1),
            qPrintable(QStringLiteral("chi-square %1: %2").arg(chiSquare).arg(counts.join(u' '))));
    }

    void pick_staysInRange_data()
    {
        QTest::addColumn<qint32>("pairs");
        QTest::addColumn<qint32>("lowest");
        QTest::addColumn<qint32>("highest");
        QTest::newRow("empty store gives pair 1") << 0 << 1 << 1;
        QTest::newRow("negative count gives pair 1") << -5 << 1 << 1;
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
    // even with clock readings a few nanoseconds apart. The clock is a scripted one, so
    // the result is the same on every run.
    void pick_isEvenOverTenPairs()
    {
        constexpr int kPairs = 10;
        constexpr int kPicks = 20000;
        std::array<int, kPairs> hits{};
        std::vector<quint64> readings(22);
        for (int i = 0; i < kPicks; ++i) {
            const quint64 start = 7'000'003ull * static_cast<quint64>(i);
            for (std::size_t j = 0; j < readings.size(); ++j)
                readings[j] = start + 41u * j;
            // The caller's own Reseed() takes the first reading.
            const Pick pick = PickWith(static_cast<quint32>(start), kPairs,
                                       {readings.begin() + 1, readings.end()});
            ++hits[static_cast<std::size_t>(pick.id - 1)];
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
