// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/CaselessSearch.h"

#include <QTest>

using namespace frazobor;

namespace {

// The rule written out the plain way: ASCII letters fold, every other byte is itself.
char Folded(char c)
{
    // 'A' (65) becomes 'a' (97). A byte above 0x7F fails the range test whether char is signed or
    // not, so it comes back unchanged.
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}
// Digits and punctuation stay as they are, so Folded gives the same result for a byte before and
// after this swap.
char OtherCase(char c)
{
    if (c >= 'a' && c <= 'z')
        return char(c - ('a' - 'A'));
    return (c >= 'A' && c <= 'Z') ? Folded(c) : c;
}
bool PlainContains(const QByteArray& haystack, const QByteArray& needle)
{
    // A needle longer than the haystack never enters the loop and is not found. An empty needle
    // matches at place 0, even in an empty haystack.
    for (qsizetype at = 0; at + needle.size() <= haystack.size(); ++at) {
        qsizetype i = 0;
        // The bound on i is tested first, so needle[i] is never read past its end.
        while (i < needle.size() && Folded(haystack[at + i]) == Folded(needle[i]))
            ++i;
        if (i == needle.size())
            return true;
    }
    return false;
}

} // namespace

// The table checks answers written by hand; the sweep compares the search with PlainContains over
// many generated haystacks.
class CaselessSearchTest : public QObject {
    Q_OBJECT
private slots:
    void bytes_data()
    {
        QTest::addColumn<QByteArray>("haystack");
        QTest::addColumn<QByteArray>("needle");
        QTest::addColumn<bool>("found");
        // clang-format off
        QTest::newRow("same case") << QByteArray("[id10001]") << QByteArray("id10001") << true;
        QTest::newRow("upper case") << QByteArray("[ID10001]") << QByteArray("id10001") << true;
        QTest::newRow("mixed case, both ways") << QByteArray("x iD10001 y") << QByteArray("Id10001") << true;
        QTest::newRow("a shorter name only") << QByteArray("[id1000]\n[id10000]") << QByteArray("id10001") << false;
        // The bytes at 0 and 6 are the needle's first and last at the right distance, but those
        // between differ. The second candidate, at 8, matches six bytes and then meets a space.
        QTest::newRow("first and last bytes apart") << QByteArray("i.....1 id1000 1") << QByteArray("id10001") << false;
        QTest::newRow("needle longer than the bytes") << QByteArray("id1") << QByteArray("id10") << false;
        QTest::newRow("empty needle") << QByteArray("abc") << QByteArray() << true;
        QTest::newRow("empty needle, no bytes") << QByteArray() << QByteArray() << true;
        QTest::newRow("no bytes") << QByteArray() << QByteArray("a") << false;
        // Bytes that differ from a letter in bit 0x20 alone but are no letter of it.
        QTest::newRow("@ is not `") << QByteArray("`") << QByteArray("@") << false;
        QTest::newRow("[ is not {") << QByteArray("{x}") << QByteArray("[x]") << false;
        QTest::newRow("] is not }") << QByteArray("x}") << QByteArray("x]") << false;
        QTest::newRow("^ is not ~") << QByteArray("~") << QByteArray("^") << false;
        // '1' is 0x31, so a search that ignored bit 0x20 in every byte would take 0x11 for it.
        QTest::newRow("1 is not 0x11") << QByteArray("id\x11") << QByteArray("id1") << false;
        QTest::newRow("windows-1251 А is not а") << QByteArray("\xE0") << QByteArray("\xC0") << false;
        QTest::newRow("utf-8 Р is not р") << QByteArray("\xD1\x80") << QByteArray("\xD0\xA0") << false;
        QTest::newRow("utf-8 Р is itself") << QByteArray("x\xD0\xA0y") << QByteArray("\xD0\xA0") << true;
        // The length is given because the constructor would otherwise stop at the NUL and keep
        // only "a".
        QTest::newRow("a NUL among the bytes") << QByteArray("a\0b[ID2]", 8) << QByteArray("id2") << true;
        // clang-format on
    }
    void bytes()
    {
        QFETCH(QByteArray, haystack);
        QFETCH(QByteArray, needle);
        QFETCH(bool, found);
        QCOMPARE(ContainsCaseless(haystack, needle), found);
    }

    // The needle at every place of bytes a little shorter and longer than the blocks the
    // search takes at a time, and one byte of it changed: the search agrees with the rule
    // written out the plain way wherever the needle begins and ends.
    void everyPlace_agreesWithThePlainRule()
    {
        QList<QByteArray> names = {"i",
                                   "Id",
                                   "ID10001",
                                   "[count]",
                                   "0123456789abcdeF",
                                   "section name of thirty-five bytes!"};
        // These begin and end with the letter, so the case swap below, which touches even indexes,
        // turns "a-a" into "A-A".
        for (char letter = 'a'; letter <= 'z'; ++letter) // each letter first and last
            names.append(QByteArray(1, letter) + "-" + QByteArray(1, letter));
        for (const qsizetype size :
             {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 95, 127, 128, 129, 200}) {
            for (const QByteArray& name : names) {
                // The last place puts the needle's end on the haystack's last byte. A name longer
                // than size is skipped.
                for (qsizetype at = 0; at + name.size() <= size; ++at) {
                    // -1 leaves the needle whole; 0 and up name the one byte to spoil.
                    for (int change = -1; change < name.size(); ++change) {
                        QByteArray haystack(size, '.');
                        QByteArray placed = name;
                        for (qsizetype i = 0; i < placed.size(); i += 2)
                            placed[i] = OtherCase(placed[i]);
                        // No name holds '#' or the filler '.', so a spoiled needle cannot match
                        // here or at a neighbouring place.
                        if (change >= 0)
                            placed[change] = '#';
                        haystack.replace(at, placed.size(), placed);
                        const bool expected = PlainContains(haystack, name);
                        // The answer is known from change alone, so the reference is checked
                        // before the search is measured against it.
                        QVERIFY2(expected == (change < 0), "the plain rule itself went wrong");
                        if (ContainsCaseless(haystack, name) != expected)
                            QFAIL(qPrintable(QStringLiteral("%1 in %2 bytes at %3, byte %4 changed")
                                                 .arg(QString::fromLatin1(name))
                                                 .arg(size)
                                                 .arg(at)
                                                 .arg(change)));
                    }
                }
            }
        }
    }
};

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(CaselessSearchTest)
#include "tst_caselesssearch.moc"
