// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Stores as a user who drills for years ends up with: Cyrillic phrases of 20 to 200
// characters, some of them over several lines, saved by the program itself (UTF-8,
// LF line ends, "[Count]" first, then one section per pair in id order). The same
// arguments always give the same bytes, so runs on different days compare.

namespace frazobor::bench {

// One phrase, 20 to 200 characters: Cyrillic words with the odd comma, question mark or
// full stop; about one in eight has a line break (CR LF) inside.
QString GeneratePhrase(quint64 seed);

// A whole store file with `pairs` pairs and the in-order walk at `savePos`. With
// `brackets`, pair 1's she-line is that many "[" instead (pasted in, say): a line every
// lookup of a later pair reads past.
QByteArray GenerateStore(qint32 pairs, qint32 savePos, qsizetype brackets = 0);

} // namespace frazobor::bench
