// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopEntry.h"

#include <QFile>

namespace frazobor::test {
namespace {

// Reads a launcher in two passes. ReadDesktopEntry cuts the file into lines, keeps the keys of one
// group and runs each value through UnescapeString; SplitExec then breaks an Exec value so
// unescaped into words in one left-to-right scan, asking IsReserved about characters outside
// quotes. The order matters: a doubled backslash in the file is halved by the first pass, and the
// second reads what is left as quoting. Both report failure by filling *error, which must not be
// null, and returning nothing.
QString UnescapeString(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        // Taking both characters at once keeps the second backslash of "\\" from opening another
        // escape: "\\n" gives a backslash and an n, not a line break.
        const QChar next = value[++i];
        switch (next.unicode()) {
        case u's':
            out += u' ';
            break;
        case u'n':
            out += u'\n';
            break;
        case u't':
            out += u'\t';
            break;
        case u'r':
            out += u'\r';
            break;
        case u'\\':
            out += u'\\';
            break;
        default:
            // Exec relies on this: "\$" passes through whole, and SplitExec resolves it inside
            // quotes.
            out += c;
            out += next;
            break; // not a string escape: kept as written
        }
    }
    return out;
}

// Characters that make an Exec word mean something to a shell; outside quotes a
// launcher may not use them.
bool IsReserved(QChar c)
{
    return QStringView(u"\t\n\"'\\><~|&;$*?#()`").contains(c);
}

} // namespace

std::optional<QMap<QString, QString>> ReadDesktopEntry(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    QMap<QString, QString> entry;
    bool inEntryGroup = false;
    bool sawEntryGroup = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // The header must match exactly; any other group switches collecting off, so its keys
            // cannot clash with these.
            inEntryGroup = line == u"[Desktop Entry]";
            sawEntryGroup = sawEntryGroup || inEntryGroup;
            continue;
        }
        if (!inEntryGroup)
            continue;
        // Only the first "=" separates, so a value may contain more of them.
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            *error = path + QStringLiteral(": not a key: ") + line;
            return std::nullopt;
        }
        const QString key = line.left(equals).trimmed();
        // Checked before inserting, since QMap::insert would silently replace the earlier value.
        if (entry.contains(key)) {
            *error = path + QStringLiteral(": repeated key ") + key;
            return std::nullopt;
        }
        // Trimming comes before unescaping, so a space written as "\s" at either end survives.
        entry.insert(key, UnescapeString(line.mid(equals + 1).trimmed()));
    }
    if (!sawEntryGroup) {
        *error = path + QStringLiteral(": no [Desktop Entry] group");
        return std::nullopt;
    }
    return entry;
}

std::optional<QStringList> SplitExec(const QString& exec, QString* error)
{
    QStringList words;
    QString word;
    bool inWord = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == u' ') {
            // Testing the flag, not the text, keeps an empty quoted word "" while runs of spaces
            // add nothing.
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else if (c == u'"') {
            if (inWord) {
                *error = QStringLiteral("a quote inside a word: ") + exec;
                return std::nullopt;
            }
            // Shares i with the outer loop and stops on the closing quote, which the outer ++i
            // then steps over.
            for (++i;; ++i) {
                if (i == exec.size()) {
                    *error = QStringLiteral("unterminated quote: ") + exec;
                    return std::nullopt;
                }
                if (exec[i] == u'"')
                    break;
                const QChar next = i + 1 < exec.size() ? exec[i + 1] : QChar();
                // "\x" stands for x when x is special inside quotes; "%%" for "%".
                const bool pair = (exec[i] == u'\\' && QStringView(u"\"`$\\").contains(next)) ||
                                  (exec[i] == u'%' && next == u'%');
                if (pair) {
                    // Moves to the second character of the pair, which is appended below: "%%"
                    // adds one "%".
                    ++i;
                } else if (exec[i] == u'%') {
                    *error = QStringLiteral("a field code inside quotes: ") + exec;
                    return std::nullopt;
                } else if (QStringView(u"\"`$\\").contains(exec[i])) {
                    *error = QStringLiteral("unescaped character inside quotes: ") + exec;
                    return std::nullopt;
                }
                word += exec[i];
            }
            if (i + 1 < exec.size() && exec[i + 1] != u' ') {
                *error = QStringLiteral("a quoted word runs on: ") + exec;
                return std::nullopt;
            }
            inWord = true;
        } else if (c == u'%') {
            if (i + 1 < exec.size() && exec[i + 1] == u'%') {
                word += u'%';
                inWord = true;
                ++i;
            } else {
                *error = QStringLiteral("a field code: ") + exec;
                return std::nullopt;
            }
        } else if (IsReserved(c)) {
            *error = QStringLiteral("reserved character '%1' outside quotes: ").arg(c) + exec;
            return std::nullopt;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no space after it to store it; an empty value gives an empty list, not a
    // failure.
    if (inWord)
        words << word;
    return words;
}

} // namespace frazobor::test
