// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniDocument.h"

#include "CaselessSearch.h"
#include "StoreLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace frazobor {
namespace {

constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';

// Room left after the bytes read for what one command adds (a count, a position, a pair
// of texts of up to a few KB each): its writes then edit the bytes where they lie. Only
// for speed: an add at 100,000 pairs took 164 ms with it, 197 ms without (measured).
constexpr qsizetype kRoomForWrites = qsizetype{16} * 1024;

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}
bool IsLineBreak(char16_t c)
{
    return c == kCR || c == kLF;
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
    qsizetype UnitAt(qsizetype byteOffset) const { return (byteOffset - m_bomLength) / UnitSize; }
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

    // First unit in [from, to) equal to c, or `to`.
    qsizetype Find(char16_t c, qsizetype from, qsizetype to) const
    {
        if constexpr (UnitSize == 1) {
            const void* hit = std::memchr(m_data + from, c, static_cast<size_t>(to - from));
            return hit ? static_cast<const char*>(hit) - m_data : to;
        } else {
            for (qsizetype i = from; i < to; ++i) {
                if ((*this)[i] == c)
                    return i;
            }
            return to;
        }
    }

    // First CR or LF at or after `from`, or Size().
    qsizetype LineEnd(qsizetype from) const
    {
        if constexpr (UnitSize == 1) {
            // memchr for each of the two, a window at a time: a file that has only one
            // of them is then never searched to its end for the other, line after line.
            // Only for speed over a unit-by-unit loop: a random show of a 10 MB value took
            // 80 ms, 97 ms with the loop; no difference on short lines (measured).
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

// A section found: the end of its section line, and where its lines end (at the next
// section line, or the end of the file), in code units.
struct SectionBody {
    qsizetype lineEnd;
    qsizetype end;
};

// What a lookup found of a section and a key in it, in code units.
struct Lookup {
    bool sectionFound = false;
    bool keyFound = false;
    bool hasValue = false;
    qsizetype lineBegin = 0; // of the key's line
    qsizetype keyEnd = 0;
    qsizetype lineEnd = 0;
    qsizetype valueBegin = 0;
    qsizetype valueEnd = 0;
    qsizetype insertAt = 0; // where a new key line of the section goes
    bool insertNeedsLineBreak = false;
};

// One contiguous change to the bytes: `removed` bytes at `at` give way to `inserted`.
// The lines it touches begin at code unit `firstLine`.
struct Edit {
    qsizetype at = 0;
    qsizetype removed = 0;
    QByteArray inserted;
    qsizetype firstLine = 0;
};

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

bool IsAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

bool IsAsciiByte(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}

bool IsAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), IsAsciiByte);
}

// UTF-8 is valid exactly where every maximal run of non-ASCII bytes is valid on its own:
// a character of more than one byte has none of ASCII. So a file stays Windows-1251 (no
// UTF-8) through a write exactly while a run that is no UTF-8 stays, or the write brings
// one; and the first and the last of them are enough to know.
constexpr qsizetype kRunBlock = 4096;

// The first run in [from, to) that is no UTF-8; from and to lie at run edges.
std::optional<std::pair<qsizetype, qsizetype>> FirstInvalidRun(QByteArrayView bytes, qsizetype from,
                                                               qsizetype to)
{
    for (qsizetype begin = from; begin < to;) {
        qsizetype end = std::min(begin + kRunBlock, to);
        while (end < to && !IsAsciiByte(bytes[end]))
            ++end;
        if (!IsValidUtf8(bytes.sliced(begin, end - begin))) {
            for (qsizetype i = begin; i < end;) {
                if (IsAsciiByte(bytes[i])) {
                    ++i;
                    continue;
                }
                qsizetype j = i;
                while (j < end && !IsAsciiByte(bytes[j]))
                    ++j;
                if (!IsValidUtf8(bytes.sliced(i, j - i)))
                    return std::pair(i, j);
                i = j;
            }
        }
        begin = end;
    }
    return std::nullopt;
}

// The last run in [from, to) that is no UTF-8; from and to lie at run edges.
std::optional<std::pair<qsizetype, qsizetype>> LastInvalidRun(QByteArrayView bytes, qsizetype from,
                                                              qsizetype to)
{
    for (qsizetype end = to; end > from;) {
        qsizetype begin = std::max(end - kRunBlock, from);
        while (begin > from && !IsAsciiByte(bytes[begin - 1]))
            --begin;
        if (!IsValidUtf8(bytes.sliced(begin, end - begin))) {
            for (qsizetype j = end; j > begin;) {
                if (IsAsciiByte(bytes[j - 1])) {
                    --j;
                    continue;
                }
                qsizetype i = j;
                while (i > begin && !IsAsciiByte(bytes[i - 1]))
                    --i;
                if (!IsValidUtf8(bytes.sliced(i, j - i)))
                    return std::pair(i, j);
                j = i;
            }
        }
        end = begin;
    }
    return std::nullopt;
}

// Says once per run that the shipped store was passed over: every command would
// otherwise say it again.
void LogShippedRefused(const QString& shipped, const FileRead& read)
{
    static QString logged;
    if (logged == shipped)
        return;
    logged = shipped;
    qCWarning(lcStore).noquote() << shipped + QStringLiteral(" cannot be read (") + read.Reason() +
                                        QStringLiteral("); the user's own store starts without it");
}

bool IsMissing(const FileRead& read)
{
    // A folder of the path that is a file cannot hold the store either.
    return read.status == FileStatus::Absent ||
           (read.status == FileStatus::Unreadable && read.error == ENOTDIR);
}

// A shipped store that this user may not read, or that is no file at all (a folder, a
// FIFO, a loop of links), seeds nothing: the user's own store starts without it. It is
// never written, so passing it over loses nothing. An I/O error is not passed over: the
// store is there and may read next time.
bool IsNoSeed(const FileRead& read)
{
    return read.status == FileStatus::Unreadable &&
           (read.error == EACCES || read.error == EPERM || read.error == ELOOP || read.error == 0);
}

} // namespace

// The document's bytes as code units of UnitSize bytes: the search for section lines,
// the lookups and the writes, which keep what the search found true.
template <int UnitSize> class IniLayout {
public:
    explicit IniLayout(IniDocument& document)
        : m_doc(document)
    {
    }

    Units<UnitSize> Text() const { return Units<UnitSize>(m_doc.m_file.bytes, m_doc.m_markLength); }

    // Finds the first section named `section` and in it the first key named `key`. The
    // names are already in the file's encoding; a name that has no encoding there is
    // given as nothing and matches nothing.
    Lookup Locate(const std::optional<QByteArray>& section, const std::optional<QByteArray>& key)
    {
        Lookup found;
        if (!section)
            return found;
        const std::optional<SectionBody> body = FindSection(*section);
        if (!body)
            return found;
        found.sectionFound = true;
        const qsizetype bodyEnd = body->end;
        const Units<UnitSize> text = Text();

        const QByteArray keyBytes = key.value_or(QByteArray());
        const Units<UnitSize> keyName(keyBytes, 0);
        qsizetype lineEnd = body->lineEnd;
        qsizetype lastNonBlankEnd = lineEnd; // the section line itself
        for (qsizetype begin = text.NextLine(lineEnd); begin < bodyEnd;
             begin = text.NextLine(lineEnd)) {
            lineEnd = text.LineEnd(begin);
            qsizetype first = begin;
            qsizetype last = lineEnd;
            text.Trim(first, last);
            if (first == last)
                continue;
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
            found.lineBegin = begin;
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

    // Whether a section line named `name` may stand in the file: false where none does.
    // Where it cannot be told without a search, it may.
    bool MayHoldSection(const QByteArray& nameBytes)
    {
        bool unsearched = false;
        return FindSection(nameBytes, &unsearched) || unsearched;
    }

    // The bytes of a found key's value, without the pair of quotes a read takes off.
    QByteArrayView ValueBytesOf(const Lookup& found) const
    {
        const Units<UnitSize> text = Text();
        qsizetype begin = found.valueBegin;
        qsizetype end = found.valueEnd;
        if (end - begin >= 2 && text[begin] == text[end - 1] &&
            (text[begin] == u'"' || text[begin] == u'\'')) {
            ++begin;
            --end;
        }
        return QByteArrayView(text.BytesAt(begin), text.BytesAt(end));
    }

    std::optional<QByteArrayView> ValueBytes(const std::optional<QByteArray>& section,
                                             const std::optional<QByteArray>& key)
    {
        const Lookup found = Locate(section, key);
        if (!found.keyFound || !found.hasValue)
            return std::nullopt;
        return ValueBytesOf(found);
    }

    std::optional<QString> ValueOf(FileEncoding encoding, QStringView section, QStringView key)
    {
        const auto bytes = ValueBytes(EncodeText(encoding, section), EncodeText(encoding, key));
        if (!bytes)
            return std::nullopt;
        return DecodeText(encoding, *bytes);
    }

    // The change that sets the key to the value; nothing when the encoding lacks a
    // character of it.
    std::optional<Edit> PlanWrite(FileEncoding encoding, QStringView section, QStringView key,
                                  QStringView value)
    {
        const auto encode = [encoding](QStringView s) { return EncodeText(encoding, s); };
        const Lookup found = Locate(encode(section), encode(key));
        const Units<UnitSize> text = Text();
        const QString quoted = QuotedForWrite(value);

        Edit edit;
        std::optional<QByteArray> inserted;
        if (found.keyFound) {
            edit.at = text.ByteOffset(found.keyEnd);
            edit.removed = text.ByteOffset(found.lineEnd) - edit.at;
            edit.firstLine = found.lineBegin;
            inserted = encode(u'=' + quoted);
        } else {
            const QString eol = DetectLineBreak(text);
            const QString keyLine = key.toString() + u'=' + quoted + eol;
            if (found.sectionFound) {
                edit.at = text.ByteOffset(found.insertAt);
                edit.firstLine = found.insertAt;
                inserted = encode(found.insertNeedsLineBreak ? eol + keyLine : keyLine);
            } else {
                const bool openLine = text.Size() > 0 && !IsLineBreak(text[text.Size() - 1]);
                edit.at = text.ByteOffset(text.Size());
                edit.firstLine = text.Size();
                inserted = encode((openLine ? eol : QString()) + u'[' + section.toString() + u']' +
                                  eol + keyLine);
            }
        }
        if (!inserted)
            return std::nullopt;
        edit.inserted = std::move(*inserted);
        return edit;
    }

    // Makes the edit on the bytes, in place where the room left after them allows, and
    // keeps the section lines found true: those after it move with it, and a section line
    // the edit itself makes (a new section, or a key line that now reads as one) is
    // found there.
    void Apply(const Edit& edit)
    {
        m_doc.m_file.bytes.replace(edit.at, edit.removed, edit.inserted);
        const Units<UnitSize> text = Text();
        const qsizetype delta = (edit.inserted.size() - edit.removed) / UnitSize;
        const qsizetype after = text.UnitAt(edit.at + edit.removed);
        auto& sections = m_doc.m_sections;
        const auto moved =
            std::partition_point(sections.begin(), sections.end(),
                                 [after](const auto& line) { return line.lineBegin < after; });
        if (delta != 0) {
            for (auto line = moved; line != sections.end(); ++line) {
                line->lineBegin += delta;
                line->lineEnd += delta;
                line->nameBegin += delta;
                line->nameEnd += delta;
            }
        }
        // A place after the edit's start moves with the bytes after it, unless the edit
        // took away the bytes there; the place where bytes are put in stays before them.
        const qsizetype at = text.UnitAt(edit.at);
        const auto move = [at, after, delta](qsizetype& place) {
            if (place > at && place >= after)
                place += delta;
        };
        move(m_doc.m_searchFrom);
        for (auto& recent : m_doc.m_recent)
            move(recent.absentUpTo);

        std::vector<IniDocument::SectionLine> made;
        const qsizetype end = text.UnitAt(edit.at + edit.inserted.size());
        IniDocument::SectionLine found;
        for (qsizetype from = edit.firstLine; NextSectionLine(text, from, end, found);) {
            made.push_back(found);
            from = found.lineEnd;
        }
        if (made.empty())
            return;
        if (m_doc.m_searchDone && moved == sections.end() && end == text.Size()) {
            sections.insert(sections.end(), made.begin(), made.end());
            return;
        }
        if (!m_doc.m_searchDone && edit.firstLine >= m_doc.m_searchFrom) {
            // Beyond the lines searched so far: the search finds these when it gets
            // there. A name said to be absent where one of them now stands is no more.
            for (const auto& recent : m_doc.m_recent) {
                if (recent.forgotten == m_doc.m_forgotten && recent.index < 0 &&
                    recent.absentUpTo > edit.firstLine) {
                    ++m_doc.m_forgotten;
                    break;
                }
            }
            return;
        }
        // Section lines inside the file: search again from the edit on.
        ++m_doc.m_forgotten;
        sections.erase(std::partition_point(
                           sections.begin(), sections.end(),
                           [&edit](const auto& line) { return line.lineBegin < edit.firstLine; }),
                       sections.end());
        m_doc.m_searchFrom = std::min(m_doc.m_searchFrom, edit.firstLine);
        m_doc.m_searchDone = false;
    }

private:
    // Finds the first section line that begins in [from, to) and puts it in `line`; false
    // where there is none. `from` is a line start or the end of a line.
    //
    // Only section lines matter here, and every one of them has a "[" after the blanks
    // that open its line: jump from "[" to "[", and from a "[" inside a line to the
    // line's end. Each unit is then looked at a few times at most, whatever the lines
    // hold: the blanks before a "[" once, on the way back to the line's start, and the
    // rest of its line once, on the way to the line's end. (Looking for the line's end
    // from every "[" of a line of a hundred thousand "[" cost the line's length a
    // hundred thousand times.)
    static bool NextSectionLine(const Units<UnitSize>& text, qsizetype from, qsizetype to,
                                IniDocument::SectionLine& line)
    {
        for (qsizetype at = from; at < to;) {
            const qsizetype open = text.Find(u'[', at, to);
            if (open == to)
                return false;
            qsizetype start = open;
            while (start > at && IsBlank(text[start - 1]))
                --start;
            if (start > 0 && !IsLineBreak(text[start - 1])) {
                at = text.LineEnd(open); // a "[" inside a line
                continue;
            }
            const qsizetype lineEnd = text.LineEnd(open);
            at = lineEnd;
            const qsizetype close = text.LastCloseBracket(open + 1, lineEnd);
            if (close < 0)
                continue;
            qsizetype nameBegin = open + 1;
            qsizetype nameEnd = close;
            text.Trim(nameBegin, nameEnd);
            line = {start, lineEnd, nameBegin, nameEnd};
            return true;
        }
        return false;
    }

    // Goes on with the search for section lines, keeping each one found: up to the first
    // named `name`, or with no name up to one more. The index of the last one found, or
    // -1 at the end of the file.
    qsizetype SearchOn(const Units<UnitSize>* name = nullptr)
    {
        if (m_doc.m_searchDone)
            return -1;
        const Units<UnitSize> text = Text();
        auto& sections = m_doc.m_sections;
        for (IniDocument::SectionLine line;
             NextSectionLine(text, m_doc.m_searchFrom, text.Size(), line);) {
            m_doc.m_searchFrom = line.lineEnd;
            sections.push_back(line);
            if (!name || text.EqualsFolded(line.nameBegin, line.nameEnd, *name))
                return qsizetype(sections.size()) - 1;
        }
        m_doc.m_searchDone = true;
        return -1;
    }

    // The first section line named `name` that begins at or after `from`, a line
    // boundary, and where its lines end; found without keeping the section lines passed.
    std::optional<SectionBody> FindAfter(qsizetype from, const Units<UnitSize>& name) const
    {
        const Units<UnitSize> text = Text();
        IniDocument::SectionLine line;
        for (qsizetype at = from; NextSectionLine(text, at, text.Size(), line); at = line.lineEnd) {
            if (!text.EqualsFolded(line.nameBegin, line.nameEnd, name))
                continue;
            IniDocument::SectionLine next;
            const bool more = NextSectionLine(text, line.lineEnd, text.Size(), next);
            return SectionBody{line.lineEnd, more ? next.lineBegin : text.Size()};
        }
        return std::nullopt;
    }

    // Whether the name's bytes occur in the units [from, end of file); where they do not,
    // no section line of that name begins there. (In UTF-16 a match that straddles two
    // units says "may" in vain, and never the other way.)
    bool NameOccursFrom(qsizetype from, const QByteArray& nameBytes) const
    {
        const Units<UnitSize> text = Text();
        return ContainsCaseless(QByteArrayView(text.BytesAt(from), text.BytesAt(text.Size())),
                                nameBytes);
    }

    SectionBody BodyOf(qsizetype index)
    {
        const qsizetype end = BodyEnd(index);
        return {m_doc.m_sections[std::size_t(index)].lineEnd, end};
    }

    // The first section line of that name and where its lines end, or nothing; the
    // search goes on as far as it must. With `unsearchedMayHold`, the lines not yet
    // searched are only looked through for the name's bytes, which costs a fraction of a
    // search: where they occur, it is set and nothing is returned.
    std::optional<SectionBody> FindSection(const QByteArray& nameBytes,
                                           bool* unsearchedMayHold = nullptr)
    {
        const Units<UnitSize> name(nameBytes, 0);
        const Units<UnitSize> text = Text();
        const auto& sections = m_doc.m_sections;
        auto& recent = m_doc.m_recent;
        std::size_t slot = recent.size() - 1; // the older one goes, unless this is one of them
        qsizetype from = 0;
        qsizetype absentUpTo = 0;
        for (std::size_t i = 0; i < recent.size(); ++i) {
            if (recent[i].forgotten != m_doc.m_forgotten || recent[i].name != nameBytes)
                continue;
            const qsizetype index = recent[i].index;
            if (index >= 0) {
                std::rotate(recent.begin(), recent.begin() + qsizetype(i),
                            recent.begin() + qsizetype(i) + 1);
                return BodyOf(index);
            }
            slot = i; // none among those known then, nor before absentUpTo
            from = recent[i].known;
            absentUpTo = recent[i].absentUpTo;
            break;
        }
        const auto remember = [&](qsizetype index) -> std::optional<SectionBody> {
            recent[slot] = {nameBytes, index, qsizetype(sections.size()), Text().Size(),
                            m_doc.m_forgotten};
            std::rotate(recent.begin(), recent.begin() + qsizetype(slot),
                        recent.begin() + qsizetype(slot) + 1);
            if (index < 0)
                return std::nullopt;
            return BodyOf(index);
        };
        for (qsizetype i = from; i < qsizetype(sections.size()); ++i) {
            if (text.EqualsFolded(sections[std::size_t(i)].nameBegin,
                                  sections[std::size_t(i)].nameEnd, name))
                return remember(i);
        }
        if (m_doc.m_searchDone)
            return remember(-1);
        if (absentUpTo > m_doc.m_searchFrom) {
            // None begins before absentUpTo: only the lines after it need a look, and the
            // search need not go through the ones between to get there.
            if (auto body = FindAfter(absentUpTo, name))
                return body;
            return remember(-1);
        }
        if (unsearchedMayHold) {
            if (!NameOccursFrom(m_doc.m_searchFrom, nameBytes))
                return remember(-1);
            *unsearchedMayHold = true;
            return std::nullopt;
        }
        return remember(SearchOn(&name));
    }

    // Where the lines of the section at `index` end: at the next section line.
    qsizetype BodyEnd(qsizetype index)
    {
        const auto next = std::size_t(index) + 1;
        while (next >= m_doc.m_sections.size() && SearchOn() >= 0) {
        }
        return next < m_doc.m_sections.size() ? m_doc.m_sections[next].lineBegin : Text().Size();
    }

    IniDocument& m_doc;
};

IniDocument::IniDocument(QByteArray fileBytes)
{
    m_file.status = FileStatus::Read;
    m_file.size = fileBytes.size();
    m_file.bytes = std::move(fileBytes);
    TakeByteOrderMark();
}

IniDocument::IniDocument(QString sourcePath, FileRead file)
    : m_sourcePath(std::move(sourcePath))
    , m_file(std::move(file))
{
    TakeByteOrderMark();
}

void IniDocument::TakeByteOrderMark()
{
    const QByteArray& bytes = m_file.bytes;
    if (bytes.startsWith(ByteOrderMark(FileEncoding::Utf8WithBom))) {
        m_encoding = FileEncoding::Utf8WithBom;
        m_markLength = 3;
    } else if (bytes.startsWith(ByteOrderMark(FileEncoding::Utf16LE))) {
        m_encoding = FileEncoding::Utf16LE;
        m_markLength = 2;
        m_twoByteUnits = true;
    }
}

IniDocument IniDocument::Read(const QString& path)
{
    return IniDocument(path, ReadWholeFile(path, kRoomForWrites));
}

IniDocument IniDocument::ReadStore(const QString& path, const QString& shipped)
{
    IniDocument own = Read(path);
    if (shipped.isEmpty() || !IsMissing(own.m_file))
        return own;
    IniDocument copy = Read(shipped);
    if (IsNoSeed(copy.m_file)) {
        LogShippedRefused(shipped, copy.m_file);
        return own;
    }
    return copy;
}

FileEncoding IniDocument::Encoding()
{
    if (!m_encoding) {
        // Telling UTF-8 from Windows-1251 means checking every byte of the file.
        m_encoding = DetectEncoding(m_file.bytes);
        if (*m_encoding == FileEncoding::Windows1251) {
            const qsizetype size = m_file.bytes.size();
            const auto first = FirstInvalidRun(m_file.bytes, 0, size);
            const auto last = LastInvalidRun(m_file.bytes, 0, size);
            m_firstInvalid = {first->first, first->second};
            m_lastInvalid = {last->first, last->second};
        }
    }
    return *m_encoding;
}

std::optional<QString> IniDocument::Value(QStringView section, QStringView key)
{
    // Without a byte-order mark the file is UTF-8 or Windows-1251: one byte a unit either
    // way, and ASCII is the same bytes in both. ASCII names are then found, and an ASCII
    // value (every count and position) read, without the whole-file check that tells the
    // two apart; only a value with other bytes needs it. Only for speed: start-up with
    // 100,000 pairs took 15 ms with this, 21 ms without (measured).
    if (!m_encoding && IsAscii(section) && IsAscii(key)) {
        const auto bytes = IniLayout<1>(*this).ValueBytes(section.toLatin1(), key.toLatin1());
        if (!bytes)
            return std::nullopt;
        return IsAscii(*bytes) ? QString::fromLatin1(*bytes) : DecodeText(Encoding(), *bytes);
    }
    const FileEncoding encoding = Encoding();
    if (m_twoByteUnits)
        return IniLayout<2>(*this).ValueOf(encoding, section, key);
    return IniLayout<1>(*this).ValueOf(encoding, section, key);
}

StoredValue IniDocument::Lookup(QStringView section, QStringView key)
{
    StoredValue found;
    try {
        std::optional<QString> value = Value(section, key);
        if (value)
            found = {StoredValue::Status::Found, std::move(*value)};
    } catch (const std::bad_alloc&) {
        qCWarning(lcStore).noquote() << QStringLiteral("%1 (%2 bytes): [%3] %4 is too large to "
                                                       "hold in memory")
                                            .arg(m_sourcePath)
                                            .arg(m_file.size)
                                            .arg(section, key);
        found.status = StoredValue::Status::TooLarge;
    }
    return found;
}

QString IniDocument::ReadString(QStringView section, QStringView key, const QString& defaultValue)
{
    // A value too large to read shows as absent, as every value of a store too large to
    // read does; a command that would write over it asks Lookup() instead.
    StoredValue value = Lookup(section, key);
    if (value.status != StoredValue::Status::Found)
        return defaultValue;
    return std::move(value.text);
}

bool IniDocument::MayHoldSection(QStringView section)
{
    try {
        // ASCII names are found without telling UTF-8 from Windows-1251, as in Value().
        if (!m_encoding && IsAscii(section))
            return IniLayout<1>(*this).MayHoldSection(section.toLatin1());
        const std::optional<QByteArray> name = EncodeText(Encoding(), section);
        if (!name)
            return false; // a name the file's encoding cannot hold is in no section line
        if (m_twoByteUnits)
            return IniLayout<2>(*this).MayHoldSection(*name);
        return IniLayout<1>(*this).MayHoldSection(*name);
    } catch (const std::bad_alloc&) {
        return true; // not told: a lookup then says what it can
    }
}

qint32 IniDocument::ReadInteger(QStringView section, QStringView key, qint32 defaultValue)
{
    return ParseProfileInteger(ReadString(section, key, QString())).value_or(defaultValue);
}

bool IniDocument::StaysWindows1251(qsizetype at, qsizetype removed, QByteArrayView inserted) const
{
    // The runs never cross the edit's edges: every write begins after a line end or
    // before an "=", a blank or a line end, and ends before a line end or with one.
    return m_firstInvalid.begin < at || m_lastInvalid.begin >= at + removed ||
           !IsValidUtf8(inserted);
}

void IniDocument::KeepWindows1251Runs(qsizetype at, qsizetype removed, QByteArrayView inserted)
{
    const QByteArrayView bytes = m_file.bytes;
    const qsizetype delta = inserted.size() - removed;
    const qsizetype insertedEnd = at + inserted.size();
    const auto shifted = [](ByteRun run, qsizetype by) {
        return ByteRun{run.begin + by, run.end + by};
    };
    const auto taken = [](std::pair<qsizetype, qsizetype> run) {
        return ByteRun{run.first, run.second};
    };
    if (m_firstInvalid.begin >= at) {
        if (const auto run = FirstInvalidRun(bytes, at, insertedEnd))
            m_firstInvalid = taken(*run);
        else if (m_firstInvalid.begin >= at + removed)
            m_firstInvalid = shifted(m_firstInvalid, delta);
        else
            m_firstInvalid = taken(*FirstInvalidRun(bytes, insertedEnd, bytes.size()));
    }
    if (m_lastInvalid.begin >= at + removed) {
        m_lastInvalid = shifted(m_lastInvalid, delta);
    } else if (const auto run = LastInvalidRun(bytes, at, insertedEnd)) {
        m_lastInvalid = taken(*run);
    } else if (m_lastInvalid.begin >= at) {
        m_lastInvalid = taken(*LastInvalidRun(bytes, 0, at));
    }
}

void IniDocument::Rebase()
{
    QByteArray rebased = ByteOrderMark(FileEncoding::Utf16LE).toByteArray();
    rebased += *EncodeText(FileEncoding::Utf16LE, DecodeText(Encoding(), m_file.bytes));
    m_file.bytes = std::move(rebased);
    m_encoding = FileEncoding::Utf16LE;
    m_twoByteUnits = true;
    m_markLength = 2;
    ForgetSections();
}

void IniDocument::ForgetSections()
{
    ++m_forgotten;
    m_sections.clear();
    m_searchFrom = 0;
    m_searchDone = false;
}

void IniDocument::WriteString(QStringView section, QStringView key, QStringView value)
{
    if (m_file.status == FileStatus::Unreadable)
        return; // a change of what could not be read is never put in place
    RequireOneLine(section, "section name");
    RequireOneLine(key, "key name");
    RequireOneLine(value, "value");
    if (key.contains(u'='))
        throw std::invalid_argument("INI key name holds \"=\"");
    try {
        const FileEncoding encoding = Encoding();
        if (!m_twoByteUnits) {
            IniLayout<1> layout(*this);
            const std::optional<Edit> edit = layout.PlanWrite(encoding, section, key, value);
            // A Windows-1251 file is told apart only by not being valid UTF-8: an edit
            // that replaces its last byte run that is no UTF-8 would have every other
            // character read back as UTF-8.
            if (edit && (encoding != FileEncoding::Windows1251 ||
                         StaysWindows1251(edit->at, edit->removed, edit->inserted))) {
                layout.Apply(*edit);
                if (encoding == FileEncoding::Windows1251)
                    KeepWindows1251Runs(edit->at, edit->removed, edit->inserted);
                return;
            }
            // Windows-1251 lacks the character, or cannot stay recognisable: rewrite the
            // whole file as UTF-16LE.
            Rebase();
        }
        // UTF-16 can hold every character: this always succeeds.
        IniLayout<2> layout(*this);
        layout.Apply(*layout.PlanWrite(FileEncoding::Utf16LE, section, key, value));
    } catch (const std::bad_alloc&) {
        // A write that needs a second copy of the file (a change of encoding, or more
        // room than was left after the bytes) where there is no room for it: the bytes
        // can no longer become the file, so they go, and the document becomes what a
        // store too large to read is. Its change then fails with the store-write error.
        const qint64 size = m_file.size;
        m_file = FileRead();
        m_file.status = FileStatus::Unreadable;
        m_file.error = ENOMEM;
        m_file.size = size;
        m_encoding.reset();
        m_twoByteUnits = false;
        m_markLength = 0;
        ForgetSections();
    }
}

void IniDocument::WriteInteger(QStringView section, QStringView key, qint32 value)
{
    WriteString(section, key, QString::number(value));
}

std::optional<qint32> ParseProfileInteger(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        i += 1;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i == n)
        return std::nullopt;

    // Decimal must fit in 32 signed bits; hexadecimal may use all 32 bits.
    const std::uint64_t limit =
        base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (magnitude > limit)
            return std::nullopt;
    }
    auto bits = static_cast<std::uint32_t>(magnitude);
    if (negative)
        bits = 0u - bits;
    return static_cast<qint32>(bits);
}

} // namespace frazobor
