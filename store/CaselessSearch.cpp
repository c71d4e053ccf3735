// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaselessSearch.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace frazobor {
namespace {

bool IsAsciiLetter(unsigned char c)
{
    const unsigned char lower = c | 0x20;
    return lower >= 'a' && lower <= 'z';
}

unsigned char Folded(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20) : c;
}

// Whether the needle stands at `at`.
bool StandsAt(const unsigned char* at, QByteArrayView needle)
{
    for (qsizetype i = 0; i < needle.size(); ++i) {
        if (Folded(at[i]) != Folded(static_cast<unsigned char>(needle[i])))
            return false;
    }
    return true;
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
    qsizetype at = 0;
#if defined(__SSE2__)
    // Only places where both the needle's first and its last byte stand are compared
    // whole, 32 places at a time (W. Mula's filter). Only for speed: an add to a store of
    // 10,000 short pairs took 0.5 M instructions to find its new section absent this
    // way, 1.6 M by finding every section line (measured under callgrind).
    const auto splat = [](unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); };
    // A letter's two cases differ in bit 0x20 alone: set it in the bytes and in the letter.
    const __m128i firstCase = splat(IsAsciiLetter(first) ? 0x20 : 0);
    const __m128i lastCase = splat(IsAsciiLetter(last) ? 0x20 : 0);
    const __m128i firstByte = splat(IsAsciiLetter(first) ? (first | 0x20) : first);
    const __m128i lastByte = splat(IsAsciiLetter(last) ? (last | 0x20) : last);
    const auto places = [&](const unsigned char* from) {
        const auto load = [](const unsigned char* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        };
        const __m128i heads = _mm_cmpeq_epi8(_mm_or_si128(load(from), firstCase), firstByte);
        const __m128i tails =
            _mm_cmpeq_epi8(_mm_or_si128(load(from + length - 1), lastCase), lastByte);
        return unsigned(_mm_movemask_epi8(_mm_and_si128(heads, tails)));
    };
    for (; at + 32 <= lastStart + 1; at += 32) {
        auto found = places(bytes + at) | places(bytes + at + 16) << 16;
        for (; found != 0; found &= found - 1) {
            if (StandsAt(bytes + at + std::countr_zero(found), needle))
                return true;
        }
    }
#endif
    for (; at <= lastStart; ++at) {
        if (Folded(bytes[at]) == Folded(first) && StandsAt(bytes + at, needle))
            return true;
    }
    return false;
}

} // namespace frazobor
