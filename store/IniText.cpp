// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniText.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace frazobor {
namespace {

constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}
bool IsLineBreak(char16_t c)
{
    return c == kCR || c == kLF;
}
char16_t FoldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// The body of a file (after its byte-order mark) as code units of UnitSize bytes.
// Offsets are in code units; ByteOffset() turns them into offsets into the file.
template <int UnitSize> class Units {
public:
    Units(QByteArrayView file, qsizetype bomLength)
        : m_data(file.data() + bomLength)
        , m_count((file.size() - bomLength) / UnitSize)
        , m_bomLength(bomLength)
    {
    }

    qsizetype Size() const { return m_count; }
    qsizetype ByteOffset(qsizetype unit) const { return m_bomLength + unit * UnitSize; }
    const char* BytesAt(qsizetype unit) const { return m_data + unit * UnitSize; }

    char16_t operator[](qsizetype i) const
    {
        if constexpr (UnitSize == 1) {
            return static_cast<unsigned char>(m_data[i]);
        } else {
            const auto lo = static_cast<unsigned char>(m_data[2 * i]);
            const auto hi = static_cast<unsigned char>(m_data[2 * i + 1]);
            return static_cast<char16_t>(lo | (hi << 8));
        }
    }

    // First unit at or after `from` equal to c, or Size().
    qsizetype Find(char16_t c, qsizetype from) const
    {
        if constexpr (UnitSize == 1) {
            const void* hit = std::memchr(m_data + from, c, static_cast<size_t>(m_count - from));
            return hit ? static_cast<const char*>(hit) - m_data : m_count;
        } else {
            for (qsizetype i = from; i < m_count; ++i) {
                if ((*this)[i] == c)
                    return i;
            }
            return m_count;
        }
    }

    // First CR or LF at or after `from`, or Size().
    qsizetype LineEnd(qsizetype from) const
    {
        if constexpr (UnitSize == 1) {
            // memchr for each of the two, a window at a time: a file that has only one
            // of them is then never searched to its end for the other, line after line.
            constexpr qsizetype kWindow = 512;
            for (qsizetype begin = from; begin < m_count; begin += kWindow) {
                const auto length = static_cast<size_t>(std::min(kWindow, m_count - begin));
                const char* window = m_data + begin;
                const auto* lf = static_cast<const char*>(std::memchr(window, kLF, length));
                const auto* cr = static_cast<const char*>(
                    std::memchr(window, kCR, lf ? static_cast<size_t>(lf - window) : length));
                if (cr || lf)
                    return (cr ? cr : lf) - m_data;
            }
            return m_count;
        } else {
            qsizetype i = from;
            while (i < m_count && !IsLineBreak((*this)[i]))
                ++i;
            return i;
        }
    }

    // Start of the line after the one ending at `end`.
    qsizetype NextLine(qsizetype end) const
    {
        if (end >= m_count)
            return m_count;
        if ((*this)[end] == kCR && end + 1 < m_count && (*this)[end + 1] == kLF)
            return end + 2;
        return end + 1;
    }

    void Trim(qsizetype& begin, qsizetype& end) const
    {
        while (begin < end && IsBlank((*this)[begin]))
            ++begin;
        while (end > begin && IsBlank((*this)[end - 1]))
            --end;
    }

    // Index of the last "]" in [begin, end), or -1.
    qsizetype LastCloseBracket(qsizetype begin, qsizetype end) const
    {
        for (qsizetype i = end; i > begin; --i) {
            if ((*this)[i - 1] == u']')
                return i - 1;
        }
        return -1;
    }

    bool EqualsFolded(qsizetype begin, qsizetype end, const Units& name) const
    {
        if (end - begin != name.Size())
            return false;
        for (qsizetype i = 0; i < name.Size(); ++i) {
            if (FoldAscii((*this)[begin + i]) != FoldAscii(name[i]))
                return false;
        }
        return true;
    }

private:
    const char* m_data;
    qsizetype m_count;
    qsizetype m_bomLength;
};

struct Lookup {
    bool sectionFound = false;
    bool keyFound = false;
    bool hasValue = false;
    qsizetype keyEnd = 0;
    qsizetype lineEnd = 0;
    qsizetype valueBegin = 0;
    qsizetype valueEnd = 0;
    qsizetype insertAt = 0; // where a new key line of the section goes
    bool insertNeedsLineBreak = false;
};

// Finds the first section named `section` and in it the first key named `key`. The
// names are already in the file's encoding; a name that has no encoding there is given
// as nothing and matches nothing.
template <int UnitSize>
Lookup Locate(const Units<UnitSize>& text, const std::optional<QByteArray>& section,
              const std::optional<QByteArray>& key)
{
    Lookup found;
    if (!section)
        return found;
    const Units<UnitSize> sectionName(*section, 0);

    // Only section lines matter until the section is found, and every one of them has
    // a "[" after the blanks that open its line: jump from "[" to "[", and from a "["
    // inside a line to the line's end. Each unit is then looked at a few times at most,
    // whatever the lines hold: the blanks before a "[" once, on the way back to the
    // line's start, and the rest of its line once, on the way to the line's end. (Looking
    // for the line's end from every "[" of a line of a hundred thousand "[" cost the
    // line's length a hundred thousand times.)
    qsizetype line = -1;
    qsizetype lineEnd = 0;
    for (qsizetype at = 0; at < text.Size();) {
        const qsizetype open = text.Find(u'[', at);
        if (open == text.Size())
            return found;
        qsizetype start = open;
        while (start > at && IsBlank(text[start - 1]))
            --start;
        lineEnd = text.LineEnd(open);
        at = lineEnd;
        if (start > 0 && !IsLineBreak(text[start - 1]))
            continue; // a "[" inside a line
        const qsizetype close = text.LastCloseBracket(open + 1, lineEnd);
        if (close < 0)
            continue;
        qsizetype nameBegin = open + 1;
        qsizetype nameEnd = close;
        text.Trim(nameBegin, nameEnd);
        if (text.EqualsFolded(nameBegin, nameEnd, sectionName)) {
            line = open;
            break;
        }
    }
    if (line < 0)
        return found;
    found.sectionFound = true;

    const QByteArray keyBytes = key.value_or(QByteArray());
    const Units<UnitSize> keyName(keyBytes, 0);
    qsizetype lastNonBlankEnd = lineEnd; // the section line itself
    for (qsizetype begin = text.NextLine(lineEnd); begin < text.Size();
         begin = text.NextLine(lineEnd)) {
        lineEnd = text.LineEnd(begin);
        qsizetype first = begin;
        qsizetype last = lineEnd;
        text.Trim(first, last);
        if (first == last)
            continue;
        if (text[first] == u'[' && text.LastCloseBracket(first + 1, last) >= 0)
            break; // the next section
        lastNonBlankEnd = lineEnd;
        if (!key)
            continue;
        qsizetype equals = begin;
        while (equals < lineEnd && text[equals] != u'=')
            ++equals;
        qsizetype keyBegin = begin;
        qsizetype keyEnd = equals;
        text.Trim(keyBegin, keyEnd);
        if (!text.EqualsFolded(keyBegin, keyEnd, keyName))
            continue;
        found.keyFound = true;
        found.hasValue = equals < lineEnd;
        found.keyEnd = keyEnd;
        found.lineEnd = lineEnd;
        found.valueBegin = found.hasValue ? equals + 1 : lineEnd;
        found.valueEnd = lineEnd;
        text.Trim(found.valueBegin, found.valueEnd);
        return found;
    }
    if (lastNonBlankEnd < text.Size()) {
        found.insertAt = text.NextLine(lastNonBlankEnd);
    } else {
        found.insertAt = text.Size();
        found.insertNeedsLineBreak = true;
    }
    return found;
}

bool IsQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

bool LosesQuotesOnRead(QStringView value)
{
    return value.size() >= 2 && IsQuote(value.front()) && value.front() == value.back();
}

// The text to write after "=" so that reading it gives back `value` exactly.
QString QuotedForWrite(QStringView value)
{
    const bool blankEdge =
        !value.isEmpty() && (IsBlank(value.front().unicode()) || IsBlank(value.back().unicode()));
    if (blankEdge || LosesQuotesOnRead(value))
        return u'"' + value.toString() + u'"';
    return value.toString();
}

void RequireOneLine(QStringView text, const char* what)
{
    if (text.contains(u'\r') || text.contains(u'\n'))
        throw std::invalid_argument(std::string("INI ") + what + " holds a line break");
}

// The line end the file already uses (its first one); LF for a file without any.
template <int UnitSize> QString DetectLineBreak(const Units<UnitSize>& text)
{
    for (qsizetype i = 0; i < text.Size(); ++i) {
        if (text[i] == kCR)
            return (i + 1 < text.Size() && text[i + 1] == kLF) ? QStringLiteral("\r\n")
                                                               : QStringLiteral("\r");
        if (text[i] == kLF)
            return QStringLiteral("\n");
    }
    return QStringLiteral("\n");
}

template <int UnitSize>
std::optional<IniEdit> PlanWriteIn(const Units<UnitSize>& text, FileEncoding encoding,
                                   QStringView section, QStringView key, QStringView value)
{
    const auto encode = [encoding](QStringView s) { return EncodeText(encoding, s); };
    const auto sectionName = encode(section);
    const auto keyName = encode(key);
    const Lookup found = Locate(text, sectionName, keyName);
    const QString quoted = QuotedForWrite(value);

    IniEdit edit;
    std::optional<QByteArray> inserted;
    if (found.keyFound) {
        edit.at = text.ByteOffset(found.keyEnd);
        edit.removed = text.ByteOffset(found.lineEnd) - edit.at;
        inserted = encode(u'=' + quoted);
    } else {
        const QString eol = DetectLineBreak(text);
        const QString keyLine = key.toString() + u'=' + quoted + eol;
        if (found.sectionFound) {
            edit.at = text.ByteOffset(found.insertAt);
            inserted = encode(found.insertNeedsLineBreak ? eol + keyLine : keyLine);
        } else {
            const bool openLine = text.Size() > 0 && !IsLineBreak(text[text.Size() - 1]);
            edit.at = text.ByteOffset(text.Size());
            inserted = encode((openLine ? eol : QString()) + u'[' + section.toString() + u']' +
                              eol + keyLine);
        }
    }
    if (!inserted)
        return std::nullopt;
    edit.inserted = std::move(*inserted);
    return edit;
}

// The bytes of a found key's value, without the pair of quotes a read takes off.
template <int UnitSize>
QByteArrayView ValueBytesOf(const Units<UnitSize>& text, const Lookup& found)
{
    qsizetype begin = found.valueBegin;
    qsizetype end = found.valueEnd;
    if (end - begin >= 2 && text[begin] == text[end - 1] &&
        (text[begin] == u'"' || text[begin] == u'\'')) {
        ++begin;
        --end;
    }
    return QByteArrayView(text.BytesAt(begin), text.BytesAt(end));
}

template <int UnitSize>
std::optional<QByteArrayView> ValueBytes(const Units<UnitSize>& text,
                                         const std::optional<QByteArray>& section,
                                         const std::optional<QByteArray>& key)
{
    const Lookup found = Locate(text, section, key);
    if (!found.keyFound || !found.hasValue)
        return std::nullopt;
    return ValueBytesOf(text, found);
}

template <int UnitSize>
std::optional<QString> ValueOf(const Units<UnitSize>& text, FileEncoding encoding,
                               QStringView section, QStringView key)
{
    const auto bytes = ValueBytes(text, EncodeText(encoding, section), EncodeText(encoding, key));
    if (!bytes)
        return std::nullopt;
    return DecodeText(encoding, *bytes);
}

bool IsAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

bool IsAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

bool StartsWithByteOrderMark(QByteArrayView bytes)
{
    return bytes.startsWith(ByteOrderMark(FileEncoding::Utf8WithBom)) ||
           bytes.startsWith(ByteOrderMark(FileEncoding::Utf16LE));
}

} // namespace

QByteArray ApplyEdit(QByteArrayView original, const IniEdit& edit)
{
    const QByteArrayView base = edit.rebased ? QByteArrayView(edit.base) : original;
    QByteArray result;
    result.reserve(base.size() - edit.removed + edit.inserted.size());
    result.append(base.first(edit.at));
    result.append(edit.inserted);
    result.append(base.sliced(edit.at + edit.removed));
    return result;
}

IniText::IniText(QByteArrayView fileBytes)
    : m_bytes(fileBytes)
{
}

IniText::IniText(QByteArrayView fileBytes, std::optional<FileEncoding> knownEncoding)
    : m_bytes(fileBytes)
    , m_encoding(knownEncoding)
{
}

FileEncoding IniText::Encoding() const
{
    if (!m_encoding)
        m_encoding = DetectEncoding(m_bytes);
    return *m_encoding;
}

std::optional<QString> IniText::Value(QStringView section, QStringView key) const
{
    // Without a byte-order mark the file is UTF-8 or Windows-1251: one byte a unit either
    // way, and ASCII is the same bytes in both. ASCII names are then found, and an ASCII
    // value (every count and position) read, without the whole-file check that tells the
    // two apart; only a value with other bytes needs it.
    if (!m_encoding && !StartsWithByteOrderMark(m_bytes) && IsAscii(section) && IsAscii(key)) {
        const auto bytes = ValueBytes(Units<1>(m_bytes, 0), section.toLatin1(), key.toLatin1());
        if (!bytes)
            return std::nullopt;
        return IsAscii(*bytes) ? QString::fromLatin1(*bytes) : DecodeText(Encoding(), *bytes);
    }
    const FileEncoding fileEncoding = Encoding();
    const qsizetype bom = ByteOrderMark(fileEncoding).size();
    if (fileEncoding == FileEncoding::Utf16LE)
        return ValueOf(Units<2>(m_bytes, bom), fileEncoding, section, key);
    return ValueOf(Units<1>(m_bytes, bom), fileEncoding, section, key);
}

IniEdit IniText::PlanWrite(QStringView section, QStringView key, QStringView value) const
{
    RequireOneLine(section, "section name");
    RequireOneLine(key, "key name");
    RequireOneLine(value, "value");
    if (key.contains(u'='))
        throw std::invalid_argument("INI key name holds \"=\"");

    const FileEncoding fileEncoding = Encoding();
    const qsizetype bom = ByteOrderMark(fileEncoding).size();
    if (fileEncoding == FileEncoding::Utf16LE) {
        // UTF-16 can hold every character: this always succeeds.
        return *PlanWriteIn(Units<2>(m_bytes, bom), fileEncoding, section, key, value);
    }
    auto inPlace = PlanWriteIn(Units<1>(m_bytes, bom), fileEncoding, section, key, value);
    // A Windows-1251 file is told apart only by not being valid UTF-8: an edit that
    // replaces its last invalid byte would have every other character read back as UTF-8.
    if (inPlace && (fileEncoding != FileEncoding::Windows1251 ||
                    DetectEncoding(ApplyEdit(m_bytes, *inPlace)) == FileEncoding::Windows1251))
        return std::move(*inPlace);

    // Windows-1251 lacks the character, or cannot stay recognisable: rewrite the whole
    // file as UTF-16LE.
    QByteArray rebased = ByteOrderMark(FileEncoding::Utf16LE).toByteArray();
    rebased += *EncodeText(FileEncoding::Utf16LE, DecodeText(fileEncoding, m_bytes));
    IniEdit edit = *PlanWriteIn(Units<2>(rebased, 2), FileEncoding::Utf16LE, section, key, value);
    edit.rebased = true;
    edit.base = std::move(rebased);
    return edit;
}

} // namespace frazobor
