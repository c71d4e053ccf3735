// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaselessSearch.h"

#include <cstdint>
#include <cstring>

namespace frazobor {
namespace {

bool IsAsciiLetter(unsigned char c)
{
    const unsigned char lower = c | 0x20;
    return lower >= 'a' && lower <= 'z';
}

// Sixteen bytes at a time, and which of them a comparison found equal (all bits set).
// (No function takes or returns one: where a processor has no vector registers, that
// would change how they are passed, which GCC warns of.)
constexpr qsizetype kLanes = 16;
using Bytes = unsigned char __attribute__((vector_size(kLanes)));
using Mask = signed char __attribute__((vector_size(kLanes)));
using Words = std::uint64_t __attribute__((vector_size(kLanes)));

// Whether the needle stands at `at`.
bool StandsAt(const unsigned char* at, QByteArrayView needle)
{
    for (qsizetype i = 0; i < needle.size(); ++i) {
        if (FoldAscii(at[i]) != FoldAscii(static_cast<unsigned char>(needle[i])))
            return false;
    }
    return true;
}

// Whether the needle stands at one of the `count` places from `from` on.
bool StandsAtOneOf(const unsigned char* from, qsizetype count, QByteArrayView needle)
{
    const char16_t first = FoldAscii(static_cast<unsigned char>(needle.front()));
    for (qsizetype i = 0; i < count; ++i) {
        if (FoldAscii(from[i]) == first && StandsAt(from + i, needle))
            return true;
    }
    return false;
}

} // namespace

bool ContainsCaseless(QByteArrayView haystack, QByteArrayView needle)
{
    const qsizetype length = needle.size();
    if (length == 0)
        return true;
    if (haystack.size() < length)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
    const qsizetype lastStart = haystack.size() - length; // the last place it may begin
    const auto first = static_cast<unsigned char>(needle.front());
    const auto last = static_cast<unsigned char>(needle.back());
    // Only places where both the needle's first and its last byte stand are compared
    // whole, 64 places at a time (W. Mula's filter), in the vectors GCC and Clang carry
    // to every processor: SSE2 on x86-64, NEON on arm64, plain code elsewhere. Only for
    // speed, and made here since no kept search serves: on a 10,000-pair Windows-1251
    // store an add found its new section absent in 0.44 M instructions (0.6 a byte)
    // this way, in 2.4 M by finding every section line; glibc's memmem, which matches
    // case exactly, took 2.8 a byte (measured under callgrind).
    // A letter's two cases differ in bit 0x20 alone: set it in the bytes and the letter.
    Bytes firstCase, lastCase, firstByte, lastByte;
    std::memset(&firstCase, IsAsciiLetter(first) ? 0x20 : 0, sizeof firstCase);
    std::memset(&lastCase, IsAsciiLetter(last) ? 0x20 : 0, sizeof lastCase);
    std::memset(&firstByte, IsAsciiLetter(first) ? (first | 0x20) : first, sizeof firstByte);
    std::memset(&lastByte, IsAsciiLetter(last) ? (last | 0x20) : last, sizeof lastByte);
    constexpr qsizetype kBlock = 4 * kLanes;
    qsizetype at = 0;
    for (; at + kBlock <= lastStart + 1; at += kBlock) {
        const unsigned char* block = bytes + at;
        Mask places = {};
#pragma GCC unroll 4
        for (qsizetype lane = 0; lane < kBlock; lane += kLanes) {
            Bytes heads, tails;
            std::memcpy(&heads, block + lane, sizeof heads);
            std::memcpy(&tails, block + lane + length - 1, sizeof tails);
            places |= ((heads | firstCase) == firstByte) & ((tails | lastCase) == lastByte);
        }
        Words any;
        std::memcpy(&any, &places, sizeof any);
        if ((any[0] | any[1]) != 0 && StandsAtOneOf(block, kBlock, needle))
            return true;
    }
    return StandsAtOneOf(bytes + at, lastStart + 1 - at, needle);
}

} // namespace frazobor
