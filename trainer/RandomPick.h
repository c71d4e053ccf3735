#pragma once

#include <QtGlobal>

// The program-wide random generator and the pick of a random pair.
//
// The generator has one 32-bit state. Reseed() sets it from the low 32 bits of the
// monotonic nanosecond clock; RandomBelow() steps it and mixes the result, so seeds a
// few nanoseconds apart still give unrelated numbers.

namespace frazobor {

// Sets the state from the clock.
void Reseed();

// Sets the state to a given seed (tests use it to make a draw repeatable).
void ReseedWith(quint32 seed);

// Steps the state; returns an integer in 0..n-1, each equally likely, or 0 when n < 1.
qint32 RandomBelow(qint32 n);

// The pair id that "show a random phrase" shows, for a store of n pairs: draws k in
// 1..20, then k candidates in 1..n, each after a fresh Reseed(), then after one more
// Reseed() returns one of the k candidates. Gives 1..n for n >= 1, and 1 for n = 0.
// The caller calls Reseed() just before.
qint32 PickRandomId(qint32 n);

} // namespace frazobor
