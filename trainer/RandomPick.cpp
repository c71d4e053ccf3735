// SPDX-License-Identifier: GPL-3.0-or-later
#include "RandomPick.h"

#include <array>
#include <chrono>
#include <cstdint>

namespace frazobor {
namespace {

// One state serves the whole program and has no lock: each draw steps it and each reseed replaces
// it, so calls must not overlap across threads.
std::uint32_t g_state = 0;
ReseedClock g_clock = &MonotonicNanoseconds;

// MurmurHash3's finaliser: every input bit reaches every output bit, so neighbouring
// clock readings give unrelated outputs.
std::uint32_t Mix(std::uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

std::uint32_t Next()
{
    g_state += 0x9E3779B9u; // a Weyl sequence: the state never sticks
    return Mix(g_state);
}

constexpr int kMaxCandidates = 20;

} // namespace

quint64 MonotonicNanoseconds()
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(ticks).count();
    return static_cast<quint64>(nanoseconds);
}

void SetReseedClock(ReseedClock clock)
{
    g_clock = clock != nullptr ? clock : &MonotonicNanoseconds;
}

void Reseed()
{
    ReseedWith(static_cast<std::uint32_t>(g_clock()));
}

void ReseedWith(quint32 seed)
{
    g_state = seed;
}

qint32 RandomBelow(qint32 n)
{
    // Drawn before the check on n, so a call with n < 1 still moves the state on by one step.
    const std::uint32_t x = Next();
    if (n < 1)
        return 0;
    // Lemire's multiply-and-shift with rejection: no modulo bias.
    const auto range = static_cast<std::uint32_t>(n);
    std::uint64_t product = std::uint64_t{x} * range;
    auto low = static_cast<std::uint32_t>(product);
    if (low < range) {
        // This is 2^32 mod n, 16 for n = 20: redrawing while the low half is below it leaves each
        // result the same number of inputs. It is less than n, so when low >= n the division can
        // be skipped.
        const std::uint32_t threshold = (0u - range) % range;
        while (low < threshold) {
            product = std::uint64_t{Next()} * range;
            low = static_cast<std::uint32_t>(product);
        }
    }
    return static_cast<qint32>(product >> 32);
}

qint32 PickRandomId(qint32 n)
{
    std::array<qint32, kMaxCandidates> candidates{};
    const qint32 k = RandomBelow(kMaxCandidates) + 1;
    for (qint32 j = 0; j < k; ++j) {
        // Overwrites the state, so a candidate depends on this clock reading alone and not on the
        // draw before it.
        Reseed();
        candidates[static_cast<std::size_t>(j)] = RandomBelow(n) + 1;
    }
    Reseed();
    return candidates[static_cast<std::size_t>(RandomBelow(k))];
}

} // namespace frazobor
