// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

// Reading the README as its reader does, for the tests that follow it.

namespace frazobor::test {

// A paragraph of the README: the commands set apart on lines of their own, and the
// names and commands quoted in its text.
struct ReadmeParagraph {
    QStringList commands;
    QString text;
    QStringList quoted;

    // The first quoted token for which `accept` holds; empty when none.
    template <class Accept> QString Quoted(Accept accept) const
    {
        for (const QString& token : quoted)
            if (accept(token))
                return token;
        return {};
    }
};

inline QString ReadmeText()
{
    QFile file(QStringLiteral(FRAZOBOR_SOURCE_DIR "/README.md"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The paragraph that opens with `heading`, up to the next bold heading or section.
inline std::optional<ReadmeParagraph> ReadReadmeParagraph(const QString& heading)
{
    const QStringList lines = ReadmeText().split(u'\n');
    qsizetype at = 0;
    while (at < lines.size() && !lines[at].startsWith(heading))
        ++at;
    if (at == lines.size())
        return std::nullopt;
    ReadmeParagraph paragraph;
    paragraph.text = lines[at];
    for (++at; at < lines.size(); ++at) {
        const QString& line = lines[at];
        if (line.startsWith(u"**") || line.startsWith(u'#'))
            break;
        if (line.startsWith(QStringLiteral("    ")))
            paragraph.commands << line.trimmed();
        else
            paragraph.text += u' ' + line;
    }
    static const QRegularExpression quoted(QStringLiteral("`([^`]+)`"));
    for (const auto& match : quoted.globalMatch(paragraph.text))
        paragraph.quoted << match.captured(1);
    return paragraph;
}

} // namespace frazobor::test
