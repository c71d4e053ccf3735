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
// past U+10FFFF. The same answer as Qt's QByteArrayView::isValidUtf8(), which is one code
// point at a time and, run on every read of the store, would make reading a Cyrillic
// store several times slower than reading the file itself: this checks 32 bytes at a
// time with AVX2 where the processor has it.
bool IsValidUtf8(QByteArrayView bytes);

// The two ways IsValidUtf8() can go, so that the tests hold each against Qt's check on
// any machine: one code point at a time (machines without AVX2, and the end of a file),
// and 32 bytes at a time.
enum class Utf8Path { Scalar, Avx2 };

// Whether this machine can take the path.
bool HasUtf8Path(Utf8Path path);

// IsValidUtf8() along the given path; a path the machine cannot take falls back to Scalar.
bool IsValidUtf8Along(Utf8Path path, QByteArrayView bytes);

// Decodes bytes (without the byte-order mark). Malformed UTF-8 becomes U+FFFD; an odd
// trailing byte of UTF-16LE is dropped; every Windows-1251 byte has a character.
QString DecodeText(FileEncoding encoding, QByteArrayView bytes);

// Encodes text in the encoding (without a byte-order mark). Gives nothing when a
// character has no Windows-1251 byte: such a file must change encoding, never turn a
// character into "?".
std::optional<QByteArray> EncodeText(FileEncoding encoding, QStringView text);

} // namespace frazobor
