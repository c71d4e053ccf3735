// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// The program-wide random generator and the pick of a random pair.
//
// The generator has one 32-bit state. Reseed() sets it from the low 32 bits of the
// monotonic nanosecond clock; RandomBelow() steps it and mixes the result, so seeds a
// few nanoseconds apart still give unrelated numbers.

namespace frazobor {

// The clock Reseed() reads: a count of nanoseconds, of which the low 32 bits count.
using ReseedClock = quint64 (*)();

// The monotonic clock, which Reseed() reads unless another one is set.
quint64 MonotonicNanoseconds();

// Makes Reseed() read the given clock, so that tests can know and count its readings;
// nullptr goes back to the monotonic clock.
void SetReseedClock(ReseedClock clock);

// Sets the state from the clock.
void Reseed();

// Sets the state to a given seed (tests use it to make a draw repeatable).
void ReseedWith(quint32 seed);

// Steps the state; returns an integer in 0..n-1, each equally likely, or 0 when n < 1.
qint32 RandomBelow(qint32 n);

// The pair id that "show a random phrase" shows, for a store of n pairs: draws k in
// 1..20 from the state the caller left, then k candidates in 1..n, each after a fresh
// Reseed(), then after one more Reseed() returns one of the k candidates. Gives 1..n
// for n >= 1, and 1 for n = 0. The caller calls Reseed() just before. Reads the clock
// k + 1 times (21 at most, 22 with the caller's) and allocates nothing.
qint32 PickRandomId(qint32 n);

} // namespace frazobor
