// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The character encodings a store file can be in. The old Windows program wrote its
// file in the system's ANSI code page (Windows-1251 on a Russian system) unless the file
// began with a UTF-16LE byte-order mark; files made here are UTF-8. Detection looks only
// at the bytes, never at the machine's locale.

namespace frazobor {

enum class FileEncoding {
    Utf8,        // no byte-order mark, valid UTF-8 (also every new or empty file)
    Utf8WithBom, // starts with EF BB BF
    Utf16LE,     // starts with FF FE
    Windows1251, // no byte-order mark and not valid UTF-8
};

// Works out the encoding of a whole file from its bytes.
FileEncoding DetectEncoding(QByteArrayView fileBytes);

// The byte-order mark the encoding starts a file with (empty for none).
QByteArrayView ByteOrderMark(FileEncoding encoding);

// True when the bytes are well-formed UTF-8: no overlong forms, surrogates, or values
// past U+10FFFF; the same answer as Qt's QUtf8StringView::isValidUtf8(). Telling UTF-8
// from Windows-1251 takes this over the whole file once per command, and Qt's check,
// one code point at a time, takes thirteen times as long as reading a Cyrillic file:
// this is simdjson's, which checks many bytes at a time with the best instructions the
// processor has, about as fast as the file is read.
bool IsValidUtf8(QByteArrayView bytes);

// Decodes bytes (without the byte-order mark). Malformed UTF-8 becomes U+FFFD; an odd
// trailing byte of UTF-16LE is dropped; every Windows-1251 byte has a character (Qt's
// codec, which needs a Qt built with ICU, as Debian's is).
QString DecodeText(FileEncoding encoding, QByteArrayView bytes);

// Encodes text in the encoding (without a byte-order mark). Gives nothing when a
// character has no Windows-1251 byte: such a file must change encoding, never turn a
// character into "?".
std::optional<QByteArray> EncodeText(FileEncoding encoding, QStringView text);

} // namespace frazobor
