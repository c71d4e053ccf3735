// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreGenerator.h"

#include "store/LineBreaks.h"

#include <array>
#include <cstdint>

namespace frazobor::bench {
namespace {

// SplitMix64: tiny, and its output is fixed by its definition, unlike the standard
// library's distributions, which differ between implementations.
class Sequence {
public:
    explicit Sequence(std::uint64_t seed)
        : m_state(seed)
    {
    }
    std::uint64_t Next()
    {
        // The state only ever grows by this constant, wrapping at 64 bits; the mixing below works
        // on the copy z and never feeds back into it.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform enough in [lo, hi] for test data.
    int Between(int lo, int hi)
    {
        // Both ends can come up, hence the + 1: Between(0, 7) takes the remainder by 8 and gives 0
        // to 7. hi must not be below lo.
        return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
    }

private:
    std::uint64_t m_state;
};

// Lower-case Russian letters, vowels twice so the words look like words.
constexpr std::array<char16_t, 42> kLetters = {
    u'а', u'б', u'в', u'г', u'д', u'е', u'ё', u'ж', u'з', u'и', u'й', u'к', u'л', u'м',
    u'н', u'о', u'п', u'р', u'с', u'т', u'у', u'ф', u'х', u'ц', u'ч', u'ш', u'щ', u'ъ',
    u'ы', u'ь', u'э', u'ю', u'я', u'а', u'е', u'и', u'о', u'у', u'я', u'о', u'е', u'а',
};

} // namespace

QString GeneratePhrase(quint64 seed)
{
    // An odd factor keeps different seeds apart modulo 2^64, and the + 1 starts seed 0 at state 1.
    // The order of the draws below is part of the result: moving or adding one changes the
    // phrases.
    Sequence random(seed * 0x2545F4914F6CDD1Dull + 1);
    const int length = random.Between(20, 200);
    const bool multiLine = random.Between(0, 7) == 0;
    QString text;
    // A phrase can pass length by three: with length 20 and 19 characters so far, a full stop, CR
    // LF and the one letter a word must have make 23.
    text.reserve(length + 8);
    bool capital = true;
    while (text.size() < length) {
        if (!text.isEmpty()) {
            const int mark = random.Between(0, 15);
            if (mark == 0)
                text += u',';
            else if (mark == 1 || mark == 2) {
                text += mark == 1 ? u'?' : u'.';
                capital = true;
            }
            // The break goes in once, at the first sentence end past the middle. A phrase chosen
            // for it that has no such sentence end stays on one line.
            if (multiLine && capital && text.size() > length / 2 && !text.contains(u'\n'))
                text += QStringLiteral("\r\n");
            else
                text += u' ';
        }
        const int wordLength = random.Between(1, 9);
        // At least one letter, so that no phrase ends in a blank.
        for (int i = 0; i < wordLength && (i == 0 || text.size() < length); ++i) {
            QChar c(kLetters[static_cast<std::size_t>(
                random.Between(0, static_cast<int>(kLetters.size()) - 1))]);
            text += capital ? c.toUpper() : c;
            capital = false;
        }
    }
    return text;
}

QByteArray GenerateStore(qint32 pairs, qint32 savePos, qsizetype brackets)
{
    QByteArray file;
    file.reserve(static_cast<qsizetype>(pairs) * 420 + brackets + 64);
    file += "[Count]\ncount=" + QByteArray::number(pairs) +
            "\nsave=" + QByteArray::number(savePos) + '\n';
    for (qint32 id = 1; id <= pairs; ++id) {
        // Pair id takes seeds 2 * id and 2 * id + 1 (pair 1 has 2 and 3, pair 2 has 4 and 5), so
        // no two phrases share a seed, and a pair's text depends neither on how many pairs there
        // are nor on pair 1's brackets.
        const auto seed = static_cast<quint64>(id);
        file += "[id" + QByteArray::number(id) + "]\n";
        if (id == 1 && brackets > 0)
            file += "she=" + QByteArray(brackets, '[') + '\n';
        else
            file += "she=" + EncodeLineBreaks(GeneratePhrase(2 * seed)).toUtf8() + '\n';
        file += "he=" + EncodeLineBreaks(GeneratePhrase(2 * seed + 1)).toUtf8() + '\n';
    }
    return file;
}

} // namespace frazobor::bench
