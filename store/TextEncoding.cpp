#include "TextEncoding.h"

#include <array>
#include <cstdint>
#include <cstring>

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

std::optional<char> Cp1251Byte(char16_t c) {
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

char16_t Cp1251Char(unsigned char b) {
    if (b < 0x80)
        return b;
    if (b >= 0xC0)
        return static_cast<char16_t>(0x0410 + (b - 0xC0));
    return kCp1251High[b - 0x80u];
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

} // namespace

bool IsValidUtf8(QByteArrayView bytes) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = p + bytes.size();
    while (p < end) {
        // Most of a store is ASCII markup between Cyrillic runs: skip ASCII eight bytes
        // at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (word & kHighBits)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int extra;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            if (b == 0xE0)
                lo = 0xA0; // overlong
            else if (b == 0xED)
                hi = 0x9F; // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            if (b == 0xF0)
                lo = 0x90; // overlong
            else if (b == 0xF4)
                hi = 0x8F; // past U+10FFFF
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (int i = 2; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        p += extra + 1;
    }
    return true;
}

FileEncoding DetectEncoding(QByteArrayView fileBytes) {
    if (fileBytes.startsWith("\xEF\xBB\xBF"))
        return FileEncoding::Utf8WithBom;
    if (fileBytes.startsWith("\xFF\xFE"))
        return FileEncoding::Utf16LE;
    return IsValidUtf8(fileBytes) ? FileEncoding::Utf8 : FileEncoding::Windows1251;
}

QByteArrayView ByteOrderMark(FileEncoding encoding) {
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

int CodeUnitSize(FileEncoding encoding) {
    return encoding == FileEncoding::Utf16LE ? 2 : 1;
}

QString DecodeText(FileEncoding encoding, QByteArrayView bytes) {
    switch (encoding) {
    case FileEncoding::Utf8:
    case FileEncoding::Utf8WithBom:
        return QString::fromUtf8(bytes);
    case FileEncoding::Utf16LE: {
        QString text(bytes.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const auto lo = static_cast<unsigned char>(bytes[2 * i]);
            const auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
            text[i] = QChar(static_cast<char16_t>(lo | (hi << 8)));
        }
        return text;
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

std::optional<QByteArray> EncodeText(FileEncoding encoding, QStringView text) {
    switch (encoding) {
    case FileEncoding::Utf8:
    case FileEncoding::Utf8WithBom:
        return text.toUtf8();
    case FileEncoding::Utf16LE: {
        QByteArray bytes(text.size() * 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            bytes[2 * i] = static_cast<char>(c & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(c >> 8);
        }
        return bytes;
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
