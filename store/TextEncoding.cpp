// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <simdjson.h>

namespace frazobor {
namespace {

// The old program's ANSI code page, through Qt's ICU converters. Every byte has a
// character: 0x98, which has none in the code page, is U+0098 both ways, so every byte
// survives a round trip.
constexpr const char* kWindows1251 = "windows-1251";

} // namespace

bool IsValidUtf8(QByteArrayView bytes)
{
    return simdjson::validate_utf8(bytes.data(), static_cast<std::size_t>(bytes.size()));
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
        QStringDecoder decoder(kWindows1251, QStringConverter::Flag::Stateless);
        return decoder(bytes);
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
        // The converter puts a substitute byte for a character the code page lacks and
        // says so; such text is not written in this encoding at all. Neither is any where
        // Qt has no such converter: it would give no bytes for every text.
        QStringEncoder encoder(kWindows1251, QStringConverter::Flag::Stateless);
        QByteArray bytes = encoder(text);
        if (!encoder.isValid() || encoder.hasError())
            return std::nullopt;
        return bytes;
    }
    }
    return std::nullopt;
}

} // namespace frazobor
