// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/IniDocument.h"

#include "StoreFiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace frazobor;

namespace {

// Runs one write through a document built from bytes in memory, so no file or lock takes part. The
// document is new for each call and has read nothing before the write, so it starts with no line
// found earlier; writes that follow reads are tried by the step rows further down.
QByteArray Written(const QByteArray& before, const QString& section, const QString& key,
                   const QString& value)
{
    IniDocument document(before);
    document.WriteString(section, key, value);
    return document.Bytes();
}

// The mark FF FE is put in front by hand, then the text follows in units of two bytes, low byte
// first: "k" gives FF FE 6B 00. The encoder's result is dereferenced without a test, so pass only
// text that UTF-16LE can hold.
QByteArray Utf16(const QString& text)
{
    return QByteArray("\xFF\xFE") + *EncodeText(FileEncoding::Utf16LE, text);
}

// One step of a command on a document: a read of a key, a write of the value, or the
// question whether the section may be there (when `mayHold` is 0 or 1, the answer).
struct Step {
    QString section;
    QString key;
    // False makes the step a read, and `value` is then ignored: what a read must give comes from a
    // fresh document, not from the row.
    bool write = false;
    QString value;
    // -1 means the step is no question. The test looks at this field first, so with 0 or 1 here
    // `key`, `write` and `value` play no part.
    int mayHold = -1;
};

} // namespace

// QTest keeps column values by their meta-type, so a type used in addColumn and QFETCH must be
// known to it. The declarations stand outside any namespace, as the macro needs, and ahead of the
// first use.
Q_DECLARE_METATYPE(std::optional<qint32>)
Q_DECLARE_METATYPE(QList<Step>)

class IniDocumentTest : public QObject {
    Q_OBJECT
private slots:
    void parseInteger_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint32>>("value");
        // An empty optional is the expected result for text that is no number. It keeps a refusal
        // apart from a parsed 0.
        const std::optional<qint32> none;
        QTest::newRow("decimal") << "42" << std::optional<qint32>(42);
        QTest::newRow("leading blanks") << " \t 7" << std::optional<qint32>(7);
        QTest::newRow("plus") << "+7" << std::optional<qint32>(7);
        QTest::newRow("negative") << "-5" << std::optional<qint32>(-5);
        QTest::newRow("0x") << "0x1F" << std::optional<qint32>(31);
        QTest::newRow("0X") << "0X1f" << std::optional<qint32>(31);
        QTest::newRow("$") << "$ff" << std::optional<qint32>(255);
        QTest::newRow("x") << "x10" << std::optional<qint32>(16);
        QTest::newRow("X") << "X10" << std::optional<qint32>(16);
        // The sign comes before the prefix and applies to the whole number: $10 is 16, so the
        // result is -16.
        QTest::newRow("negative hex") << "-$10" << std::optional<qint32>(-16);
        // Hex digits give a 32-bit pattern, not a magnitude: FFFFFFFF has all bits set, which as a
        // signed number is -1.
        QTest::newRow("hex wraps") << "$FFFFFFFF" << std::optional<qint32>(-1);
        // The same amount in decimal, 2147483648, is refused below: only hex may reach the sign
        // bit.
        QTest::newRow("hex top bit") << "0x80000000" << std::optional<qint32>(INT32_MIN);
        // Nine digits, yet the value fits. The limit is on the value, not on the count of digits:
        // $100000000 has nine as well and is refused.
        QTest::newRow("hex leading zeros") << "$000000001" << std::optional<qint32>(1);
        QTest::newRow("int max") << "2147483647" << std::optional<qint32>(INT32_MAX);
        // The digits alone, 2147483648, are one more than INT32_MAX, so the range can be judged
        // only with the sign taken into account.
        QTest::newRow("int min") << "-2147483648" << std::optional<qint32>(INT32_MIN);
        QTest::newRow("leading zeros") << "007" << std::optional<qint32>(7);
        QTest::newRow("past int max") << "2147483648" << none;
        QTest::newRow("past int min") << "-2147483649" << none;
        QTest::newRow("huge") << "99999999999" << none;
        QTest::newRow("hex past 32 bits") << "$100000000" << none;
        QTest::newRow("letters") << "abc" << none;
        QTest::newRow("trailing letter") << "12a" << none;
        // Blanks are skipped in front of the number only; after it they make the text invalid, as
        // a letter does.
        QTest::newRow("trailing blank") << "12 " << none;
        QTest::newRow("empty") << "" << none;
        QTest::newRow("sign alone") << "-" << none;
        QTest::newRow("prefix alone") << "$" << none;
        QTest::newRow("0x alone") << "0x" << none;
        QTest::newRow("hex digits without prefix") << "1F" << none;
        QTest::newRow("two signs") << "--1" << none;
        // The character is a decimal digit to Unicode, so a parser built on QChar::isDigit would
        // let it in. Only ASCII digits count.
        QTest::newRow("arabic-indic digit") << QStringLiteral("١") << none;
    }
    void parseInteger()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint32>, value);
        // Whole optionals are compared, so the row fails both when a number differs and when one
        // side has a number and the other has none.
        QCOMPARE(ParseProfileInteger(text), value);
    }

    void absentFile_readsDefaults_andCreatesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("setings.ini"));
        {
            // The document lives in a block of its own, so it is destroyed before the folder is
            // listed and whatever its end might leave behind would be seen too.
            IniDocument ini = IniDocument::Read(path);
            QCOMPARE(ini.ReadString(u"Count", u"count", QStringLiteral("dflt")),
                     QStringLiteral("dflt"));
            QCOMPARE(ini.ReadInteger(u"Count", u"count", -3), -3);
            // An empty file would give the same defaults; the status is what tells a missing file
            // from one with nothing in it.
            QCOMPARE(ini.Source().status, FileStatus::Absent);
        }
        // The list is empty, so the read left neither a store file nor the lock file that a change
        // would have made.
        QCOMPARE(Entries(dir.path()), QStringList());
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // null: absent
        // A null string stands for "absent", while the "" of the empty-value row arrives as an
        // empty string that is not null. The test tells them apart with isNull, so isEmpty there
        // would mix up the two cases.
        const QString absent;

        // clang-format off
        QTest::newRow("plain") << QByteArray("[Count]\ncount=5\n") << "Count" << "count" << "5";
        QTest::newRow("names ignore ASCII case") << QByteArray("[COUNT]\nCount=5\n") << "Count" << "count" << "5";
        QTest::newRow("blanks around and inside brackets") << QByteArray(" \t[ Count ] \ncount=5") << "Count" << "count" << "5";
        QTest::newRow("blanks around key and value") << QByteArray("[a]\n \t k \t=  v w \t\n") << "a" << "k" << "v w";
        // Blanks are trimmed outside the quotes only, so a quoted value keeps its edges. The write
        // side relies on this to store such values.
        QTest::newRow("double quotes removed") << QByteArray("[a]\nk=\"  v  \"\n") << "a" << "k" << "  v  ";
        QTest::newRow("single quotes removed") << QByteArray("[a]\nk='v'\n") << "a" << "k" << "v";
        QTest::newRow("only one pair of quotes removed") << QByteArray("[a]\nk=\"\"v\"\"\n") << "a" << "k" << "\"v\"";
        QTest::newRow("mismatched quotes kept") << QByteArray("[a]\nk=\"v'\n") << "a" << "k" << "\"v'";
        // One character cannot be both the opening and the closing quote, so it stays as the
        // value.
        QTest::newRow("lone quote kept") << QByteArray("[a]\nk=\"\n") << "a" << "k" << "\"";
        QTest::newRow("empty value is empty, not absent") << QByteArray("[a]\nk=\n") << "a" << "k" << "";
        QTest::newRow("value keeps later equals signs") << QByteArray("[a]\nk=x=y;z\n") << "a" << "k" << "x=y;z";
        QTest::newRow("key without equals sign reads as absent") << QByteArray("[a]\nk\n") << "a" << "k" << absent;
        QTest::newRow("first of two sections counts") << QByteArray("[a]\nk=1\n[A]\nk=2\n") << "a" << "k" << "1";
        // The search ends with the first section of that name, even where the key is missing from
        // it. A later copy is never a fallback; the write rows keep to the same rule by adding the
        // key to the first copy.
        QTest::newRow("key only in a later copy is not found") << QByteArray("[a]\nx=1\n[a]\nk=2\n") << "a" << "k" << absent;
        QTest::newRow("first of two keys counts") << QByteArray("[a]\nk=1\nK=2\n") << "a" << "k" << "1";
        QTest::newRow("key of the next section is not found") << QByteArray("[a]\nx=1\n[b]\nk=2\n") << "a" << "k" << absent;
        QTest::newRow("open bracket without close is no section") << QByteArray("[Count\ncount=5\n") << "Count" << "count" << absent;
        // The first closing bracket does not end the name: "[a]b]" names the section "a]b".
        QTest::newRow("section name runs to the last bracket") << QByteArray("[a]b]\nk=1\n") << "a]b" << "k" << "1";
        QTest::newRow("bracket inside a value is no section") << QByteArray("[a]\nk=[b]\nj=2\n") << "a" << "j" << "2";
        // A bracket opens a section only when nothing but blanks stands before it on its line.
        // Were this one taken for a section, "j" would belong to "b" and read as absent from "a".
        QTest::newRow("bracket after blanks inside a line is no section") << QByteArray("[a]\nk=x \t[b]\nj=2\n") << "a" << "j" << "2";
        // The " [b]" that ends the long value is a trap. If it counted as the section, the real
        // "[b]" line after it would be a second copy, and "k" would not be found in the first.
        QTest::newRow("section after a line of brackets") << QByteArray("[a]\nk=" + QByteArray(1000, '[') + " [b]\n[b]\nk=2\n") << "b" << "k" << "2";
        QTest::newRow("utf-16le: section after a line of brackets") << Utf16(QStringLiteral("[a]\nk=") + QString(1000, u'[') + QStringLiteral(" [b]\n[b]\nk=2\n")) << "b" << "k" << "2";
        // There is no LF anywhere in this file, so a search that waits for one would run on to the
        // end and take the next section into the value.
        QTest::newRow("line end far into a CR-only file") << QByteArray("[a]\rk=" + QByteArray(1000, 'x') + "\r[b]\rk=2\r") << "a" << "k" << QString(1000, u'x');
        QTest::newRow("section after a long line of a CR-only file") << QByteArray("[a]\rk=" + QByteArray(1000, 'x') + "\r[b]\rk=2\r") << "b" << "k" << "2";
        QTest::newRow("line end far into an LF-only file") << QByteArray("[a]\nk=" + QByteArray(1000, 'x') + "\n[b]\nk=2\n") << "a" << "k" << QString(1000, u'x');
        // The CR must end the value although its LF comes after it; otherwise the value would have
        // 1001 characters, the last of them a CR.
        QTest::newRow("CR of a CR LF far into the line ends it") << QByteArray("[a]\r\nk=" + QByteArray(1000, 'x') + "\r\n") << "a" << "k" << QString(1000, u'x');
        QTest::newRow("value that is a line of brackets") << QByteArray("[a]\nk=" + QByteArray(1000, '[') + "\n") << "a" << "k" << QString(1000, u'[');
        QTest::newRow("keys before any section belong to none") << QByteArray("k=0\n[a]\nk=1\n") << "a" << "k" << "1";
        // Each line ends by its own form, whatever the lines before it used: here CR LF, then CR,
        // then LF.
        QTest::newRow("CR LF, LF and CR mixed") << QByteArray("[a]\r\nx=1\ry=2\nk=3\r\n") << "a" << "k" << "3";
        QTest::newRow("missing section") << QByteArray("[a]\nk=1\n") << "b" << "k" << absent;
        QTest::newRow("empty file") << QByteArray() << "a" << "k" << absent;
        QTest::newRow("utf-8 text") << QByteArray("[id1]\nshe=\xD0\x9F\xD1\x80\xD0\xB8\n") << "id1" << "she" << QStringLiteral("При");
        QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF[id1]\nshe=\xD0\x9F\n") << "id1" << "she" << QStringLiteral("П");
        // CF opens a two-byte UTF-8 sequence, but F0 cannot continue one. The bytes are therefore
        // no UTF-8, and with no mark in front the file is read as Windows-1251.
        QTest::newRow("windows-1251 file") << QByteArray("[id1]\r\nshe=\xCF\xF0\xE8\xE2\xE5\xF2\r\n") << "id1" << "she" << QStringLiteral("Привет");
        QTest::newRow("utf-16le file") << Utf16(QStringLiteral("[id1]\r\nhe=Ты 😀\r\n")) << "id1" << "he" << QStringLiteral("Ты 😀");
        // The byte left over is half a unit. It must neither join the value nor keep the rest of
        // the file from being read.
        QTest::newRow("utf-16le: odd trailing byte ignored") << Utf16(QStringLiteral("[a]\nk=v")) + 'x' << "a" << "k" << "v";
        // "ћ" is U+045B, stored as 5B 04, and 5B is also the code of "[". A search by bytes must
        // check that it stands on a whole unit, or it sees a bracket that is not there.
        QTest::newRow("utf-16le: cyrillic unit holding a bracket byte") << Utf16(QStringLiteral("[a]\nk=ћ[b]\n[b]\nk=2\n")) << "b" << "k" << "2";
        // The length 10 is given because the constructor would otherwise stop at the NUL and drop
        // the rest of the line.
        QTest::newRow("nul bytes inside") << QByteArray("[a]\nk=x\0y\n", 10) << "a" << "k" << QString(QStringLiteral("x\0y"));
        // clang-format on

        // A line's end is looked for 512 bytes at a time: a line of 511, 512 or 513 bytes
        // puts its end just inside, exactly on and just past the first window's edge, in
        // each form of line end. Both the long line's value and the key after it read whole.
        for (const char* end : {"\r\n", "\n", "\r"}) {
            const QByteArray lineEnd(end);
            // The form only goes into the row names; a bare CR or LF there would break up the
            // test's output.
            const QString form = lineEnd == "\r\n" ? QStringLiteral("CR LF")
                                 : lineEnd == "\n" ? QStringLiteral("LF")
                                                   : QStringLiteral("CR");
            // Lengths are counted without the line end. With 511 and CR LF, the CR is at offset
            // 511 from the line's start and the LF at 512, so the pair lies across the window's
            // edge.
            for (const qsizetype length : {511, 512, 513}) {
                // "save=" takes 5 bytes, so 511 leaves 506 for the value and the whole line is 511
                // bytes long.
                const QByteArray save(length - 5, 'x');
                const QByteArray file =
                    "[Count]" + lineEnd + "save=" + save + lineEnd + "count=3" + lineEnd;
                QTest::addRow("%s: a line of %lld bytes, its value", qPrintable(form),
                              qlonglong(length))
                    << file << "Count"
                    << "save" << QString::fromLatin1(save);
                // This row shows that the next line starts in the right place: a line end found
                // too late, or half of a CR LF taken for a line of its own, shows up here rather
                // than in the value.
                QTest::addRow("%s: a line of %lld bytes, the key after it", qPrintable(form),
                              qlonglong(length))
                    << file << "Count"
                    << "count"
                    << "3";
            }
        }
    }
    void read()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        // Value is asked instead of ReadString because ReadString gives its default for an absent
        // key, which would hide the difference between absent and empty.
        const std::optional<QString> got = IniDocument(file).Value(section, key);
        if (value.isNull()) {
            // On failure the message shows the value that should not have been found.
            QVERIFY2(!got, qPrintable(got.value_or(QString())));
        } else {
            // Must come before the comparison, which dereferences the optional; QVERIFY leaves the
            // function when it fails.
            QVERIFY(got);
            QCOMPARE(*got, value);
        }
    }

    void write_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        // clang-format off
        QTest::newRow("new file: LF, no mark") << QByteArray() << "Count" << "count" << "1" << QByteArray("[Count]\ncount=1\n");
        QTest::newRow("new key after the section's last line") << QByteArray("[Count]\ncount=1\n[id1]\nshe=a\n") << "Count" << "save" << "0" << QByteArray("[Count]\ncount=1\nsave=0\n[id1]\nshe=a\n");
        // The blank line stays directly above "[id1]". Added after it, the new key would look as
        // if it belonged to the next section.
        QTest::newRow("new key before the blank lines that close a section") << QByteArray("[Count]\r\ncount=1\r\n\r\n[id1]\r\nshe=a\r\n") << "Count" << "save" << "0" << QByteArray("[Count]\r\ncount=1\r\nsave=0\r\n\r\n[id1]\r\nshe=a\r\n");
        // What stands before the key name stays, as does the name's own spelling. From the equals
        // sign on the line is written anew: the blanks around the sign and after the 7 go.
        QTest::newRow("replace keeps key spelling, indent and every other byte") << QByteArray("; my phrases\n\n[COUNT]\n  Count = 7 \nsave=2\n") << "Count" << "count" << "8" << QByteArray("; my phrases\n\n[COUNT]\n  Count=8\nsave=2\n");
        QTest::newRow("replace a key that had no equals sign") << QByteArray("[a]\nk\nj=1\n") << "a" << "k" << "v" << QByteArray("[a]\nk=v\nj=1\n");
        // The open last line must be closed first, or the new key would run into its value as
        // "count=1save=2". CR LF is taken from the line above.
        QTest::newRow("new key when the last line has no line end") << QByteArray("[Count]\r\ncount=1") << "Count" << "save" << "2" << QByteArray("[Count]\r\ncount=1\r\nsave=2\r\n");
        QTest::newRow("new section when the last line has no line end") << QByteArray("[Count]\ncount=1") << "id1" << "she" << "x" << QByteArray("[Count]\ncount=1\n[id1]\nshe=x\n");
        QTest::newRow("CR-only file keeps CR") << QByteArray("[a]\rk=1\r") << "a" << "b" << "2" << QByteArray("[a]\rk=1\rb=2\r");
        QTest::newRow("write goes to the first of two sections") << QByteArray("[a]\nk=1\n[a]\nk=2\n") << "a" << "k" << "3" << QByteArray("[a]\nk=3\n[a]\nk=2\n");
        QTest::newRow("key only in a later copy is added to the first") << QByteArray("[a]\nx=1\n[a]\nk=2\n") << "a" << "k" << "9" << QByteArray("[a]\nx=1\nk=9\n[a]\nk=2\n");
        // Without the quotes the next read would trim the blank and the tab.
        QTest::newRow("blank edges are quoted") << QByteArray() << "a" << "k" << " pad\t" << QByteArray("[a]\nk=\" pad\t\"\n");
        // A read takes off one pair of quotes, so a value that has its own pair needs a second one
        // around it: ""q"" reads back as "q".
        QTest::newRow("quoted value is quoted again") << QByteArray() << "a" << "k" << "\"q\"" << QByteArray("[a]\nk=\"\"q\"\"\n");
        // Single quotes would be stripped by a read as well; the outer double pair is the one that
        // gets removed.
        QTest::newRow("single-quoted value is quoted") << QByteArray() << "a" << "k" << "'q'" << QByteArray("[a]\nk=\"'q'\"\n");
        // A lone quote is no pair and survives a read, so it needs no quoting.
        QTest::newRow("lone quote is written as is") << QByteArray() << "a" << "k" << "\"" << QByteArray("[a]\nk=\"\n");
        QTest::newRow("empty value") << QByteArray("[a]\nk=old\n") << "a" << "k" << "" << QByteArray("[a]\nk=\n");
        QTest::newRow("utf-8 mark kept") << QByteArray("\xEF\xBB\xBF[a]\nk=1\n") << "a" << "k" << QStringLiteral("Д") << QByteArray("\xEF\xBB\xBF[a]\nk=\xD0\x94\n");
        QTest::newRow("windows-1251 stays windows-1251") << QByteArray("[id1]\r\nshe=\xCF\xF0\xE8\xE2\xE5\xF2\r\n") << "id1" << "he" << QStringLiteral("Пока") << QByteArray("[id1]\r\nshe=\xCF\xF0\xE8\xE2\xE5\xF2\r\nhe=\xCF\xEE\xEA\xE0\r\n");
        // Windows-1251 has no code for the emoji, so the whole file changes its encoding: the old
        // text is decoded and written again as UTF-16LE with a mark, and its CR LF line ends stay.
        QTest::newRow("windows-1251 file that must take an emoji becomes utf-16le") << QByteArray("[id1]\r\nshe=\xCF\xF0\xE8\xE2\xE5\xF2\r\n") << "id1" << "he" << QStringLiteral("😀") << Utf16(QStringLiteral("[id1]\r\nshe=Привет\r\nhe=😀\r\n"));
        // "Рџ" in Windows-1251 is D0 9F, which is also UTF-8 for "П": once the lone CF is
        // gone, written in place the file would read as UTF-8 and "Рџ" would become "П".
        QTest::newRow("windows-1251 file that would read as utf-8 after the write becomes utf-16le") << QByteArray("[id1]\r\nshe=\xD0\x9F\r\nhe=\xCF\r\n") << "id1" << "he" << "x" << Utf16(QStringLiteral("[id1]\r\nshe=Рџ\r\nhe=x\r\n"));
        QTest::newRow("utf-16le stays utf-16le") << Utf16(QStringLiteral("[a]\r\nk=1\r\n")) << "b" << "k" << QStringLiteral("Ё") << Utf16(QStringLiteral("[a]\r\nk=1\r\n[b]\r\nk=Ё\r\n"));
        // The half unit at the end belongs to no text, but it is still a byte of the user's file
        // and must come out where it was.
        QTest::newRow("utf-16le odd trailing byte kept") << Utf16(QStringLiteral("[a]\nk=1")) + 'x' << "a" << "k" << "2" << Utf16(QStringLiteral("[a]\nk=2")) + 'x';
        // clang-format on
    }
    void write()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        // All bytes are compared, not just the new value, so a change to a comment, a blank line
        // or another section fails the row too.
        QCOMPARE(Written(before, section, key, value), after);
    }

    void writeThenRead_givesBackAwkwardValues_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("value");
        const QByteArray utf8 = "[id1]\nshe=x\n";
        // C0 can occur nowhere in valid UTF-8, so this one byte makes the file Windows-1251. It
        // belongs to "she", which the test does not write, so it is still there after "he" is
        // added.
        const QByteArray ansi = "[id1]\r\nshe=\xC0\r\n";
        const QList<std::pair<const char*, QString>> values = {
            {"hashes", QStringLiteral("#13#10 #1")},
            {"quotes", QStringLiteral("\"'\"")},
            {"blank edges", QStringLiteral("  a  ")},
            {"only blanks", QStringLiteral("   ")},
            {"equals, semicolon, brackets", QStringLiteral("=a;b[c]=\t")},
            {"cyrillic", QStringLiteral("Ты: привет, как дела?")},
            {"emoji", QStringLiteral("🙂 ok")},
            {"long", QString(100000, u'ж')},
        };
        // Each value goes through all three encodings, since an encoding can change what has to
        // happen: the emoji fits into the UTF-8 and UTF-16LE files as they are but forces the
        // Windows-1251 one to be rewritten.
        for (const auto& [name, value] : values) {
            QTest::addRow("utf-8: %s", name) << utf8 << value;
            QTest::addRow("windows-1251: %s", name) << ansi << value;
            QTest::addRow("utf-16le: %s", name) << Utf16(QStringLiteral("[id1]\nshe=x\n")) << value;
        }
    }
    void writeThenRead_givesBackAwkwardValues()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, value);
        const QByteArray written =
            Written(file, QStringLiteral("id1"), QStringLiteral("he"), value);
        // The written bytes are parsed by a new document, so the value must have survived in the
        // bytes themselves and cannot come from anything the writing document remembered.
        QCOMPARE(IniDocument(written).Value(u"id1", u"he"), std::optional<QString>(value));
        // Writing "he" must not disturb "she".
        QCOMPARE(IniDocument(written).Value(u"id1", u"she"),
                 IniDocument(file).Value(u"id1", u"she"));
    }

    // A command's reads and writes on one document, in their order: each read gives what a
    // fresh read of the bytes written so far gives, whatever the writes did to the lines
    // the reads before them found, and the bytes end as the row says.
    void stepsOnOneDocument_readAsAFreshReadDoes_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QByteArray>("after");
        // The three helpers keep the rows short. Names are decoded from UTF-8 because some rows
        // use Cyrillic or emoji section names.
        const auto read = [](const char* section, const char* key) {
            return Step{QString::fromUtf8(section), QString::fromUtf8(key), false, QString()};
        };
        const auto write = [](const char* section, const char* key, const QString& value) {
            return Step{QString::fromUtf8(section), QString::fromUtf8(key), true, value};
        };
        // The answer is stored as 1 or 0, as -1 is already taken for steps that ask nothing.
        const auto mayHold = [](const char* section, bool answer) {
            return Step{QString::fromUtf8(section), QString(), false, QString(), answer ? 1 : 0};
        };
        // clang-format off
        QTest::newRow("an add whose count grows a digit")
            << QByteArray("[Count]\ncount=9\n[id9]\nshe=a\nhe=b\n")
            << QList<Step>{read("Count", "count"), read("id10", "she"), read("id10", "he"),
                           write("Count", "count", QStringLiteral("10")), write("id10", "she", QStringLiteral("x")),
                           write("id10", "he", QStringLiteral("y")), read("id9", "he"), read("id10", "she"),
                           read("id10", "he"), read("Count", "count")}
            << QByteArray("[Count]\ncount=10\n[id9]\nshe=a\nhe=b\n[id10]\nshe=x\nhe=y\n");
        // The reads come first so that the document has found "[c]" before the lines above it
        // move. "1" to "long value" shifts what follows by 9 bytes, "j=new" and its line end by 6
        // more, and emptying the value takes 10 back.
        QTest::newRow("values grow and shrink before sections already found")
            << QByteArray("[a]\nk=1\n[b]\nk=2\n\n[c]\nk=3\n")
            << QList<Step>{read("c", "k"), write("a", "k", QStringLiteral("long value")), read("b", "k"),
                           read("c", "k"), write("b", "j", QStringLiteral("new")), read("c", "k"), read("b", "j"),
                           write("a", "k", QString()), read("b", "j"), read("c", "k"), read("a", "k")}
            << QByteArray("[a]\nk=\n[b]\nk=2\nj=new\n\n[c]\nk=3\n");
        // The key "[k" with the value "v]" makes the line "[k=v]", which is a section line. From
        // then on "j" belongs to the section "k=v", and reading it from "a" must give nothing.
        QTest::newRow("a key line written to read as a section line")
            << QByteArray("[a]\n[k\nj=0\n[b]\nx=1\n")
            << QList<Step>{read("b", "x"), read("a", "j"), write("a", "[k", QStringLiteral("v]")), read("a", "j"),
                           read("k=v", "j"), read("b", "x"), write("b", "x", QStringLiteral("2")), read("b", "x")}
            << QByteArray("[a]\n[k=v]\nj=0\n[b]\nx=2\n");
        // The added line "[x]=1" opens a section "x", since what follows the last bracket does not
        // count. A later key for "x" therefore goes below that line, and "a" ends above it.
        QTest::newRow("a new key line that reads as a section line")
            << QByteArray("[a]\nk=1\n[b]\nk=2\n")
            << QList<Step>{read("b", "k"), write("a", "[x]", QStringLiteral("1")), read("b", "k"), read("x", "k"),
                           read("a", "k"), write("x", "k", QStringLiteral("3")), read("x", "k"), read("b", "k")}
            << QByteArray("[a]\nk=1\n[x]=1\nk=3\n[b]\nk=2\n");
        // Overwriting C0 leaves C1 as the only byte that shows the file is no UTF-8, so it stays
        // Windows-1251. Overwriting C1 removes the last one, and the file must then become
        // UTF-16LE.
        QTest::newRow("windows-1251: its first byte that is no utf-8 goes, then its last")
            << QByteArray("[Count]\r\nsave=\xC0\r\n[id1]\r\nshe=x\r\nhe=\xC1\r\n")
            << QList<Step>{read("id1", "he"), write("Count", "save", QStringLiteral("1")), read("id1", "he"),
                           write("id1", "he", QStringLiteral("y")), read("Count", "save"), read("id1", "he")}
            << Utf16(QStringLiteral("[Count]\r\nsave=1\r\n[id1]\r\nshe=x\r\nhe=y\r\n"));
        // "Б" is C1, which replaces C0, so the first write changes nothing about the encoding. The
        // second leaves plain ASCII, and only then is the file converted.
        QTest::newRow("windows-1251: a write that brings a byte that is no utf-8 keeps it so")
            << QByteArray("[a]\r\nk=\xC0\r\n")
            << QList<Step>{write("a", "k", QStringLiteral("Б")), read("a", "k"), write("a", "k", QStringLiteral("x")),
                           read("a", "k")}
            << Utf16(QStringLiteral("[a]\r\nk=x\r\n"));
        // The first write puts C1 ahead of C0, and the second removes C0. The document must know
        // of the new, earlier byte, or it would take the file for one without any and convert it
        // needlessly.
        QTest::newRow("windows-1251: one written before the first that is no utf-8 comes first")
            << QByteArray("[a]\r\nk=x\r\n[b]\r\nk=\xC0\r\n")
            << QList<Step>{write("a", "k", QStringLiteral("Б")), write("b", "k", QStringLiteral("y")),
                           read("a", "k"), read("b", "k")}
            << QByteArray("[a]\r\nk=\xC1\r\n[b]\r\nk=y\r\n");
        // The mirror case: C1 is added behind C0 before C0 goes, so the later byte has to be
        // noticed as well.
        QTest::newRow("windows-1251: one written after the last that is no utf-8 comes last")
            << QByteArray("[a]\r\nk=\xC0\r\n[b]\r\nk=x\r\n")
            << QList<Step>{write("b", "k", QStringLiteral("Б")), write("a", "k", QStringLiteral("y")),
                           read("a", "k"), read("b", "k")}
            << QByteArray("[a]\r\nk=y\r\n[b]\r\nk=\xC1\r\n");
        // The emoji turns the file into UTF-16LE between the first read and the remaining steps.
        // Each character now takes two bytes and a mark stands in front, so positions found before
        // that write no longer hold.
        QTest::newRow("windows-1251 rewritten as utf-16le part-way")
            << QByteArray("[Count]\r\ncount=1\r\n[id1]\r\nshe=\xCF\r\n")
            << QList<Step>{read("id1", "she"), write("id2", "she", QStringLiteral("😀")),
                           write("Count", "count", QStringLiteral("2")), read("id1", "she"), read("id2", "she")}
            << Utf16(QStringLiteral("[Count]\r\ncount=2\r\n[id1]\r\nshe=П\r\n[id2]\r\nshe=😀\r\n"));
        // "j=2" with its CR LF is 5 characters, so "[b]", known from its own write, moves on by 10
        // bytes.
        QTest::newRow("utf-16le: a new section, then a new key before it")
            << Utf16(QStringLiteral("[a]\r\nk=1\r\n"))
            << QList<Step>{read("a", "k"), write("b", "k", QStringLiteral("Ё")), read("a", "k"), read("b", "k"),
                           write("a", "j", QStringLiteral("2")), read("b", "k"), read("a", "j")}
            << Utf16(QStringLiteral("[a]\r\nk=1\r\nj=2\r\n[b]\r\nk=Ё\r\n"));
        // An add asks whether its new pair's section may be there, and where it surely is
        // not, reads and writes it without a search; the reads still give what a fresh
        // read gives.
        QTest::newRow("an add whose section is surely absent")
            << QByteArray("[Count]\r\ncount=2\r\n[id1]\r\nshe=a\r\n[id2]\r\nshe=b\r\n")
            << QList<Step>{read("Count", "count"), mayHold("id3", false), mayHold("ID3", false),
                           write("Count", "count", QStringLiteral("3")), write("id3", "she", QStringLiteral("x")),
                           read("id3", "she"), write("id3", "he", QStringLiteral("y")), read("id3", "he"),
                           mayHold("id3", true), read("id2", "she"), read("Count", "count"), mayHold("id2", true)}
            << QByteArray("[Count]\r\ncount=3\r\n[id1]\r\nshe=a\r\n[id2]\r\nshe=b\r\n[id3]\r\nshe=x\r\nhe=y\r\n");
        // The question is only whether the section may be there: the name occurs in the file, so
        // the answer is yes although no line is that section. The read then finds nothing, and the
        // write adds a real one at the end. "id3" occurs nowhere and gets a firm no.
        QTest::newRow("its name only in values, keys and lines that are no section")
            << QByteArray("[Count]\ncount=1\n[id1]\nshe=see id2 and ID2\nid2=k\n[id2\n x[id2]\n")
            << QList<Step>{mayHold("id2", true), read("id2", "she"), write("id2", "she", QStringLiteral("x")),
                           read("id2", "she"), read("id1", "id2"), mayHold("id3", false)}
            << QByteArray("[Count]\ncount=1\n[id1]\nshe=see id2 and ID2\nid2=k\n[id2\n x[id2]\n[id2]\nshe=x\n");
        // The first read need not go beyond "[Count]". The question must look at the rest of the
        // file too, and match the name whatever its case and the blanks around it.
        QTest::newRow("there in another case and spacing, after the lines searched")
            << QByteArray("[Count]\ncount=1\n[id1]\nshe=a\n\t[ ID2 ] \nshe=kept\n")
            << QList<Step>{read("Count", "count"), mayHold("id2", true), read("id2", "she"), mayHold("iD2", true)}
            << QByteArray("[Count]\ncount=1\n[id1]\nshe=a\n\t[ ID2 ] \nshe=kept\n");
        // The place for a new section is the end of the file, but here the last line is still
        // open. The write must close it before "[b]", and the second key must count that added
        // line end in.
        QTest::newRow("absent, then written after a last line without a line end")
            << QByteArray("[a]\nk=1")
            << QList<Step>{mayHold("b", false), write("b", "k", QStringLiteral("2")), read("b", "k"),
                           write("b", "j", QStringLiteral("3")), read("b", "j"), read("a", "k"), read("b", "k")}
            << QByteArray("[a]\nk=1\n[b]\nk=2\nj=3\n");
        // "x" is first said to be absent, then the key line "[x]=2" brings it into being. The
        // earlier answer must be dropped at that write, or the next write to "x" would add a
        // second section instead of going below this line.
        QTest::newRow("a key line that reads as a section said absent, written after it")
            << QByteArray("[a]\nk=1\n[b]\nk=2\n")
            << QList<Step>{read("a", "k"), mayHold("y", false), write("y", "k", QStringLiteral("1")),
                           mayHold("x", false), write("y", "[x]", QStringLiteral("2")), read("x", "k"),
                           mayHold("x", true), read("y", "k"), write("x", "k", QStringLiteral("3")),
                           read("x", "k"), read("b", "k")}
            << QByteArray("[a]\nk=1\n[b]\nk=2\n[y]\nk=1\n[x]=2\nk=3\n");
        // The end of the file moves after "x" was found absent: the first value shrinks by 9
        // bytes, so a remembered end would be 9 too far. Then "[x]" itself is pushed on by 5 when
        // "2" becomes "longer".
        QTest::newRow("absent, then values before it shrink and grow, then written")
            << QByteArray("[a]\nk=long value\n[b]\nk=2\n")
            << QList<Step>{read("a", "k"), mayHold("x", false), write("a", "k", QStringLiteral("s")),
                           write("x", "k", QStringLiteral("1")), write("b", "k", QStringLiteral("longer")),
                           write("x", "j", QStringLiteral("2")), read("x", "k"), read("x", "j"), read("b", "k")}
            << QByteArray("[a]\nk=s\n[b]\nk=longer\n[x]\nk=1\nj=2\n");
        // Here the section exists before the lines above it change. It moves back by 9 bytes, then
        // on by 10, and each read between shows that the document followed it.
        QTest::newRow("absent, written, then values before it shrink and grow")
            << QByteArray("[a]\nk=long value\n[b]\nk=2\n")
            << QList<Step>{read("a", "k"), mayHold("x", false), write("x", "k", QStringLiteral("1")),
                           write("a", "k", QStringLiteral("s")), read("x", "k"),
                           write("b", "k", QStringLiteral("much longer")), read("x", "k"),
                           write("x", "j", QStringLiteral("2")), read("x", "j")}
            << QByteArray("[a]\nk=s\n[b]\nk=much longer\n[x]\nk=1\nj=2\n");
        // Looking for a missing key in the last section takes the search to the end of the file.
        // The answers after it must be right from what that search found, in either case of
        // letters.
        QTest::newRow("after a search to the end")
            << QByteArray("[a]\nk=1\n[b]\nk=2\n")
            << QList<Step>{read("b", "none"), mayHold("c", false), mayHold("A", true), mayHold("b", true)}
            << QByteArray("[a]\nk=1\n[b]\nk=2\n");
        // "she" keeps its CF, so the file stays Windows-1251 throughout. The emoji has no code in
        // that encoding, so no section of this file can bear it as a name, and the answer is a
        // plain no.
        QTest::newRow("windows-1251: absent, then written")
            << QByteArray("[Count]\r\ncount=1\r\n[id1]\r\nshe=\xCF\r\n")
            << QList<Step>{mayHold("id2", false), write("Count", "count", QStringLiteral("2")),
                           write("id2", "she", QStringLiteral("Б")), read("id2", "she"), read("id1", "she"),
                           mayHold("Ф", false), mayHold("😀", false)}
            << QByteArray("[Count]\r\ncount=2\r\n[id1]\r\nshe=\xCF\r\n[id2]\r\nshe=\xC1\r\n");
        // Only ASCII letters ignore case: "B" finds "[b]", but "ё" does not find "[Ё]".
        QTest::newRow("utf-16le: absent, then written, then there")
            << Utf16(QStringLiteral("[a]\r\nk=1\r\n[Ё]\r\nk=2\r\n"))
            << QList<Step>{mayHold("b", false), mayHold("ё", false), mayHold("Ё", true),
                           write("b", "k", QStringLiteral("3")), mayHold("B", true), read("b", "k")}
            << Utf16(QStringLiteral("[a]\r\nk=1\r\n[Ё]\r\nk=2\r\n[b]\r\nk=3\r\n"));
        // clang-format on
    }
    void stepsOnOneDocument_readAsAFreshReadDoes()
    {
        QFETCH(QByteArray, before);
        QFETCH(QList<Step>, steps);
        QFETCH(QByteArray, after);
        IniDocument document(before);
        for (const Step& step : steps) {
            // Questions are handled first and checked against the row's own answer. A fresh
            // document is no measure for them, since "may hold" can be yes for a section that
            // turns out not to exist.
            if (step.mayHold >= 0) {
                QCOMPARE(document.MayHoldSection(step.section), step.mayHold == 1);
                continue;
            }
            if (step.write) {
                // Nothing is compared right after a write; its effect shows in the reads that
                // follow and in the final bytes.
                document.WriteString(step.section, step.key, step.value);
                continue;
            }
            // The fresh document parses the bytes as they stand now and remembers no earlier step,
            // so it is the measure for the one that has kept its state through all of them.
            const std::optional<QString> fresh =
                IniDocument(document.Bytes()).Value(step.section, step.key);
            QCOMPARE(document.Value(step.section, step.key), fresh);
        }
        // Needed besides the reads: a misplaced write can still read back well, and some rows end
        // with no read of what they wrote.
        QCOMPARE(document.Bytes(), after);
    }

    void write_lineBreakInNameOrValue_isRefused_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // clang-format off
        QTest::newRow("value LF") << "a" << "k" << "x\ny";
        QTest::newRow("value CR") << "a" << "k" << "x\ry";
        // Written as it stands, this name would bring a whole section line "[b]" of its own into
        // the file.
        QTest::newRow("section") << "a\n[b]" << "k" << "v";
        QTest::newRow("key") << "a" << "k\r\nj" << "v";
        // No line break here, but a read splits at the first equals sign: "k=j=v" would come back
        // as the key "k" with the value "j=v", and the key asked for would never be found.
        QTest::newRow("key with equals sign") << "a" << "k=j" << "v";
        // clang-format on
    }
    void write_lineBreakInNameOrValue_isRefused()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        // Only std::invalid_argument passes. A call that returns normally or throws another type
        // fails the row.
        QVERIFY_THROWS_EXCEPTION(
            std::invalid_argument,
            IniDocument(QByteArray("[a]\nk=1\n")).WriteString(section, key, value));
    }
};

// Runs the tests without an application object, as nothing here needs an event loop. The moc
// output is included below because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_APPLESS_MAIN(IniDocumentTest)
#include "tst_inidocument.moc"
