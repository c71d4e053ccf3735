// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TextEncoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The INI dialect of the store file, as the Windows profile functions read and write
// it, worked on the raw bytes of a file so that a lookup decodes only the value it
// returns and a write changes only the bytes of one line.
//
// Reading:
// - Lines end in CR LF, LF or CR, mixed freely; the last line needs no line end.
// - A section line is "[" name "]": blanks around the line and inside the brackets are
//   ignored and the name runs to the last "]" of the line. "[" without "]" is no section.
// - Any other line is a key line: the key is the text before the first "=", the value
//   the text after it, both without surrounding blanks (spaces, tabs). A value of two or
//   more characters that begins and ends with the same quote (" or ') loses that one
//   pair of quotes. A line without "=" is a key without a value: it reads as absent.
// - Section and key names match without regard to ASCII letter case. Where a section
//   or a key stands twice, the first one counts.
//
// Writing:
// - A write replaces the value of that first key, keeping the key's spelling; a new key
//   goes after the last non-blank line of the first section of that name; a new section
//   goes at the end of the file. Every other byte of the file stays as it was.
// - A value with blanks at either end, or that begins and ends with the same quote, is
//   written in one pair of double quotes, so it reads back exactly.
// - The file keeps its encoding and its line ends (a new file is UTF-8 with LF). A
//   Windows-1251 file that must take a character outside Windows-1251 is rewritten whole
//   as UTF-16LE with a byte-order mark, which the Windows program reads as well.

namespace frazobor {

// One contiguous change to a file: `removed` bytes at `at` give way to `inserted`.
// When `rebased` is set the file had to change encoding and the change applies to
// `base` (the whole file re-encoded) instead of the original bytes.
struct IniEdit {
    bool rebased = false;
    QByteArray base;
    qsizetype at = 0;
    qsizetype removed = 0;
    QByteArray inserted;
};

// The file bytes after the edit.
QByteArray ApplyEdit(QByteArrayView original, const IniEdit& edit);

class IniText {
public:
    // Views the bytes of a whole file (which must outlive this object); an empty view
    // stands for a file that does not exist yet.
    explicit IniText(QByteArrayView fileBytes);
    // The same, with the encoding already known (from an earlier look at these bytes, or
    // at the bytes they were made from by a write that kept the encoding).
    IniText(QByteArrayView fileBytes, std::optional<FileEncoding> knownEncoding);

    // Telling UTF-8 from Windows-1251 means checking every byte of the file, so the
    // encoding is worked out on first use; reading an ASCII value by ASCII names from a
    // file without a byte-order mark never needs it.
    FileEncoding Encoding() const;
    // The encoding, where it has been worked out already.
    std::optional<FileEncoding> KnownEncoding() const { return m_encoding; }

    // The value of the key, or nothing when the section, the key or its "=" is absent.
    std::optional<QString> Value(QStringView section, QStringView key) const;

    // The change that sets the key to the value. Throws std::invalid_argument for a
    // name or value holding a line break, or a key holding "=", since no line of the
    // file could carry it.
    IniEdit PlanWrite(QStringView section, QStringView key, QStringView value) const;

private:
    QByteArrayView m_bytes;
    mutable std::optional<FileEncoding> m_encoding;
};

} // namespace frazobor
