// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileSystem.h"
#include "TextEncoding.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <deque>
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
// - An integer value reads as ParseProfileInteger() says.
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

// One value as a read of it found it.
struct StoredValue {
    enum class Status {
        Found,    // `text` is the value
        Absent,   // the section, the key or its "=" is not there
        TooLarge, // it is there, but too large to hold in memory: it may hold anything
    };
    Status status = Status::Absent;
    QString text;
};

// Reads an integer the way the Windows program did: leading blanks, an optional sign,
// then decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X". Anything
// else, a trailing character included, gives nothing. A decimal value outside the 32-bit
// range gives nothing; hexadecimal up to FFFFFFFF wraps into the signed range.
std::optional<qint32> ParseProfileInteger(QStringView text);

// One read of the program's INI file and the writes one command plans on it, in the
// dialect above. The bytes are read once; their section lines are found once, as far into
// the file as the lookups need, and every later lookup and every write uses what was
// found, each write keeping it true (the few key lines of one section are looked through
// for each key asked of it, and a section MayHoldSection() found absent is not searched
// for again); their encoding is worked out once, from the byte-order mark
// where the bytes are read, and between UTF-8 and Windows-1251 when a value or a write
// first needs it. IniChange puts the bytes with their writes in place. Nothing
// outlives the command, so the next one reads the file afresh and sees what another
// copy, or a hand in an editor, changed meanwhile. A lookup goes on with the search for
// section lines where the last one stopped, so lookups are not const.
class IniDocument {
public:
    // A file that does not exist yet.
    IniDocument() = default;
    // A file read as these bytes.
    explicit IniDocument(QByteArray fileBytes);

    // The file at `path`, read once. A file that is absent, or cannot be read, reads as
    // an empty one; Source() tells which it was.
    static IniDocument Read(const QString& path);

    // The store as a command finds it: the file at `path`, or, while nothing is there
    // yet, the store shipped beside the program at `shipped` (when there is one). A
    // shipped store this user may not read, or that is no regular file, is none of
    // theirs: theirs starts empty, and the log says so once.
    static IniDocument ReadStore(const QString& path, const QString& shipped);

    // The value of the key, or nothing when the section, the key or its "=" is absent.
    std::optional<QString> Value(QStringView section, QStringView key);
    // The stored value, where it is found, or why there is none. A value as large as the
    // memory left (a file read whole may still hold one) is TooLarge, and logged.
    StoredValue Lookup(QStringView section, QStringView key);
    // The stored value, or the default when the section, the key or its value is absent,
    // or too large to read.
    QString ReadString(QStringView section, QStringView key, const QString& defaultValue);
    // The stored value read as an integer (see ParseProfileInteger), else the default.
    qint32 ReadInteger(QStringView section, QStringView key, qint32 defaultValue);
    // Whether a section of that name may be in the file: false only where it surely is
    // not. Saying false costs a look for the name's bytes in the lines not yet searched
    // for sections, a fraction of a search; later reads and writes of that section then
    // search no more. An add asks it of its new pair's section, mostly absent.
    bool MayHoldSection(QStringView section);

    // Plans a write on the bytes in memory. Throws std::invalid_argument for a name or
    // value holding a line break, or a key holding "=", since no line of the file could
    // carry it. A write that cannot get the memory it needs leaves the document
    // Unreadable (ENOMEM), as a file too large to read is, so that it is never put in
    // place.
    void WriteString(QStringView section, QStringView key, QStringView value);
    void WriteInteger(QStringView section, QStringView key, qint32 value);

    // The path that was read (the shipped store's, where that stood in) and how it went.
    const QString& SourcePath() const { return m_sourcePath; }
    const FileRead& Source() const { return m_file; }
    // The file's bytes, with the writes planned so far.
    const QByteArray& Bytes() const { return m_file.bytes; }

private:
    // A section line found: the line [lineBegin, lineEnd) and its name [nameBegin,
    // nameEnd), in code units after the byte-order mark.
    struct SectionLine {
        qsizetype lineBegin;
        qsizetype lineEnd;
        qsizetype nameBegin;
        qsizetype nameEnd;
    };
    // A maximal run of non-ASCII bytes [begin, end) that is no UTF-8 on its own.
    struct ByteRun {
        qsizetype begin = 0;
        qsizetype end = 0;
    };
    template <int UnitSize> friend class IniLayout;

    IniDocument(QString sourcePath, FileRead file);

    void TakeByteOrderMark();
    FileEncoding Encoding();
    bool StaysWindows1251(qsizetype at, qsizetype removed, QByteArrayView inserted) const;
    void KeepWindows1251Runs(qsizetype at, qsizetype removed, QByteArrayView inserted);
    void Rebase();
    void ForgetSections();

    QString m_sourcePath;
    FileRead m_file;
    // Worked out from the byte-order mark when the bytes are read; between UTF-8 and
    // Windows-1251, which have none, on first need.
    std::optional<FileEncoding> m_encoding;
    bool m_twoByteUnits = false; // UTF-16LE
    qsizetype m_markLength = 0;  // bytes of the byte-order mark
    // What tells a Windows-1251 file from UTF-8 (it is no UTF-8): its first and its last
    // byte run that is no UTF-8. A write keeps the file Windows-1251 while one of them
    // stays, or it writes one.
    ByteRun m_firstInvalid;
    ByteRun m_lastInvalid;
    // The section lines found so far, in file order, and where the search goes on.
    std::deque<SectionLine> m_sections;
    qsizetype m_searchFrom = 0;
    bool m_searchDone = false;
    // The last two sections looked for (the count's and a pair's, which a command asks
    // for in turns): the name, the index of its first section line or -1, and how many
    // section lines were known then. With -1, no section line of the name begins before
    // absentUpTo (kept true as writes move the bytes) but those found since. Good while
    // m_forgotten stays as it was: it counts the times what was found was dropped.
    struct Recent {
        QByteArray name;
        qsizetype index = -1;
        qsizetype known = 0;
        qsizetype absentUpTo = 0;
        int forgotten = -1;
    };
    std::array<Recent, 2> m_recent;
    int m_forgotten = 0;
};

} // namespace frazobor
