// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QUtf8StringView>

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace frazobor {
namespace {

// Windows-1251 bytes 0x80..0xBF. 0x98 has no character in the code page; it maps to
// U+0098 so that every byte survives a round trip. 0xC0..0xFF are U+0410..U+044F.
constexpr std::array<char16_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

std::optional<char> Cp1251Byte(char16_t c)
{
    if (c < 0x80)
        return static_cast<char>(c);
    if (c >= 0x0410 && c <= 0x044F)
        return static_cast<char>(0xC0 + (c - 0x0410));
    for (std::size_t i = 0; i < kCp1251High.size(); ++i) {
        if (kCp1251High[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return std::nullopt;
}

char16_t Cp1251Char(unsigned char b)
{
    if (b < 0x80)
        return b;
    if (b >= 0xC0)
        return static_cast<char16_t>(0x0410 + (b - 0xC0));
    return kCp1251High[b - 0x80u];
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define FRAZOBOR_UTF8_AVX2 1

// Whole-file validation runs once for every command that reads a value beyond ASCII, so
// it has to keep up with the read itself: 32 bytes at a time with AVX2, by the lookup method of
// Keiser and Lemire
// ("Validating UTF-8 in less than one instruction per byte", 2021). Three table lookups
// on the high nibble of the previous byte, its low nibble and the high nibble of this
// byte flag each bad pair of bytes; the bytes that must be the 2nd or 3rd continuation
// of a longer sequence are checked against the pairs flagged as two continuations.
namespace avx2 {

// Error classes of a byte pair (previous byte, this byte).
constexpr std::uint8_t kTooShort = 1 << 0;     // lead byte followed by a non-continuation
constexpr std::uint8_t kTooLong = 1 << 1;      // ASCII followed by a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;    // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;     // F4 90..BF, F5..FF 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;    // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;    // C0, C1 followed by a continuation
constexpr std::uint8_t kTooLarge1000 = 1 << 6; // F5..FF 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;    // F0 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;     // continuation after continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// Each table twice, once per 128-bit lane, as vpshufb looks up within a lane.
#define FRAZOBOR_TWICE(...)                                                                        \
    {                                                                                              \
        __VA_ARGS__, __VA_ARGS__                                                                   \
    }
alignas(32) constexpr std::uint8_t kByte1High[32] = FRAZOBOR_TWICE(
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, // 0_______
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,                                     // 10______
    kTooShort | kOverlong2,                                                         // 1100____
    kTooShort,                                                                      // 1101____
    kTooShort | kOverlong3 | kSurrogate,                                            // 1110____
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);                            // 1111____
alignas(32) constexpr std::uint8_t kByte1Low[32] =
    FRAZOBOR_TWICE(kCarry | kOverlong3 | kOverlong2 | kOverlong4, // ____0000
                   kCarry | kOverlong2,                           // ____0001
                   kCarry, kCarry,                                // ____001_
                   kCarry | kTooLarge,                            // ____0100
                   kCarry | kTooLarge | kTooLarge1000,            // ____0101
                   kCarry | kTooLarge | kTooLarge1000,            // ____011_
                   kCarry | kTooLarge | kTooLarge1000,
                   kCarry | kTooLarge | kTooLarge1000, // ____1___
                   kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                   kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                   kCarry | kTooLarge | kTooLarge1000 | kSurrogate, // ____1101
                   kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000);
alignas(32) constexpr std::uint8_t kByte2High[32] = FRAZOBOR_TWICE(
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4, // 1000____
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,                  // 1001____
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                  // 101_____
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort,
    kTooShort); // 11______
// A block that ends in the first bytes of a sequence: its last byte is a lead byte, or
// one of the last two leads a 3- or 4-byte sequence, or one of the last three a 4-byte one.
alignas(32) constexpr std::uint8_t kIncompleteMax[32] = {
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  255,  255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0xEF, 0xDF, 0xBF};
#undef FRAZOBOR_TWICE

__attribute__((target("avx2"))) inline __m256i Load(const std::uint8_t* table)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(table));
}

// This block shifted right by N bytes, with the last N bytes of the previous block in front.
template <int N>
__attribute__((target("avx2"))) inline __m256i Previous(__m256i block, __m256i previous)
{
    return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(previous, block, 0x21), 16 - N);
}

__attribute__((target("avx2"))) inline __m256i BlockErrors(__m256i block, __m256i previous)
{
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i prev1 = Previous<1>(block, previous);
    const __m256i byte1High = _mm256_shuffle_epi8(
        Load(kByte1High), _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
    const __m256i byte1Low = _mm256_shuffle_epi8(Load(kByte1Low), _mm256_and_si256(prev1, nibble));
    const __m256i byte2High = _mm256_shuffle_epi8(
        Load(kByte2High), _mm256_and_si256(_mm256_srli_epi16(block, 4), nibble));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);

    // Bytes two after an E0..FF lead, or three after an F0..FF lead, must continue it:
    // exactly these may (and must) be flagged as two continuations in a row.
    const __m256i third = _mm256_subs_epu8(Previous<2>(block, previous),
                                           _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(Previous<3>(block, previous),
                                            _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i mustContinue =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(mustContinue, special);
}

// The state carried from one block to the next.
struct Blocks {
    __m256i errors;
    __m256i previous;
    __m256i previousIncomplete;

    __attribute__((target("avx2"))) void Step(__m256i block)
    {
        if (_mm256_movemask_epi8(block) == 0) {
            // All ASCII: fine unless the block before ended inside a sequence.
            errors = _mm256_or_si256(errors, previousIncomplete);
            previousIncomplete = _mm256_setzero_si256();
        } else {
            errors = _mm256_or_si256(errors, BlockErrors(block, previous));
            previousIncomplete = _mm256_subs_epu8(block, Load(kIncompleteMax));
        }
        previous = block;
    }
    __attribute__((target("avx2"))) bool AnyError() const
    {
        return !_mm256_testz_si256(errors, errors);
    }
};

__attribute__((target("avx2"))) bool IsValidUtf8(const unsigned char* p, const unsigned char* end)
{
    Blocks blocks{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    for (; end - p >= 32; p += 32) {
        blocks.Step(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        // Give up at the first bad page: a Windows-1251 file shows itself within a line.
        if ((reinterpret_cast<std::uintptr_t>(p) & 4095) < 32 && blocks.AnyError())
            return false;
    }
    if (p < end) {
        // The tail, padded with NUL bytes (ASCII): a sequence cut off by the end of the
        // file is then followed by ASCII and flagged as too short.
        alignas(32) std::uint8_t tail[32] = {};
        std::memcpy(tail, p, static_cast<std::size_t>(end - p));
        blocks.Step(Load(tail));
    }
    blocks.errors = _mm256_or_si256(blocks.errors, blocks.previousIncomplete);
    return !blocks.AnyError();
}

} // namespace avx2

bool HaveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

} // namespace

bool IsValidUtf8(QByteArrayView bytes)
{
#ifdef FRAZOBOR_UTF8_AVX2
    if (HaveAvx2()) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        return avx2::IsValidUtf8(p, p + bytes.size());
    }
#endif
    return QUtf8StringView(bytes.data(), bytes.size()).isValidUtf8();
}

FileEncoding DetectEncoding(QByteArrayView fileBytes)
{
    if (fileBytes.startsWith("\xEF\xBB\xBF"))
        return FileEncoding::Utf8WithBom;
    if (fileBytes.startsWith("\xFF\xFE"))
        return FileEncoding::Utf16LE;
    return IsValidUtf8(fileBytes) ? FileEncoding::Utf8 : FileEncoding::Windows1251;
}

QByteArrayView ByteOrderMark(FileEncoding encoding)
{
    switch (encoding) {
    case FileEncoding::Utf8WithBom:
        return "\xEF\xBB\xBF";
    case FileEncoding::Utf16LE:
        return "\xFF\xFE";
    case FileEncoding::Utf8:
    case FileEncoding::Windows1251:
        break;
    }
    return {};
}

QString DecodeText(FileEncoding encoding, QByteArrayView bytes)
{
    switch (encoding) {
    case FileEncoding::Utf8:
    case FileEncoding::Utf8WithBom:
        return QString::fromUtf8(bytes);
    case FileEncoding::Utf16LE: {
        // An initial U+FEFF of a value is a character of it, not a byte-order mark.
        QStringDecoder decoder(QStringConverter::Utf16LE,
                               QStringConverter::Flag::Stateless |
                                   QStringConverter::Flag::ConvertInitialBom);
        return decoder(bytes.first(bytes.size() & ~qsizetype{1}));
    }
    case FileEncoding::Windows1251: {
        QString text(bytes.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            text[i] = QChar(Cp1251Char(static_cast<unsigned char>(bytes[i])));
        return text;
    }
    }
    return {};
}

std::optional<QByteArray> EncodeText(FileEncoding encoding, QStringView text)
{
    switch (encoding) {
    case FileEncoding::Utf8:
    case FileEncoding::Utf8WithBom:
        return text.toUtf8();
    case FileEncoding::Utf16LE: {
        QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
        return QByteArray(encoder(text));
    }
    case FileEncoding::Windows1251: {
        QByteArray bytes(text.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const auto b = Cp1251Byte(text[i].unicode());
            if (!b)
                return std::nullopt;
            bytes[i] = *b;
        }
        return bytes;
    }
    }
    return std::nullopt;
}

} // namespace frazobor
