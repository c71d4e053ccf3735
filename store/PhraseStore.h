// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "IniChange.h"
#include "IniDocument.h"
#include "StoreLocation.h"

#include <QString>

#include <chrono>

// The phrase store: the numbered phrase pairs, their count and the position of the
// in-order walk, kept in one INI file (where, StoreLocation.h says):
//
//   [Count]
//   count=2        highest pair id handed out so far
//   save=1         pair id last shown by the in-order walk
//   [id1]          one section per pair, "id" + the pair id in decimal
//   she=...        what she says, line breaks stored as #13#10
//   he=...         an example answer
//
// A command that only reads makes a PhraseStore, which reads the file once, without a
// lock and without waiting (the file is only ever replaced whole, so a reader sees one
// whole file, the old or the new). A command that writes makes a PhraseChange instead,
// which takes the lock, reads the file once and puts all of the command's writes in
// place at once (see IniChange.h). Both read through one PhraseReader. Neither outlives
// its command. Reads are not const: each one goes on from what the reads before it found
// in the file (see IniDocument.h).

namespace frazobor {

// One phrase pair; an absent value reads as an empty text.
struct PhrasePair {
    QString she; // what she says (key "she")
    QString he;  // an example answer (key "he")

    friend bool operator==(const PhrasePair&, const PhrasePair&) = default;
};

// The reads of the store, from one read of its file (and, in a change, the change's own
// writes).
class PhraseReader {
public:
    // "count" of section "Count", 0 when absent.
    qint32 ReadCount();
    // "save" of section "Count", the given default when absent.
    qint32 ReadSavePos(qint32 defaultPos);
    // Reads "she" then "he", line breaks decoded; absent values are empty texts.
    PhrasePair ReadPair(qint32 id);

    // "id" followed by the pair id in decimal: pair 1 lives in section "id1".
    static QString PairSection(qint32 id);

protected:
    PhraseReader() = default;
    PhraseReader(const PhraseReader&) = default;
    PhraseReader& operator=(const PhraseReader&) = default;
    ~PhraseReader() = default;

    // The read the reads come from.
    virtual IniDocument& Document() = 0;
};

class PhraseStore final : public PhraseReader {
public:
    // Reads the store once: every read comes from what was read here.
    explicit PhraseStore(const StoreLocation& location);

    // Logs that something is at the store's path that cannot be read as a file, and why:
    // the window shows such a store as an empty one.
    void LogIfUnreadable() const;

private:
    IniDocument& Document() override { return m_ini; }

    IniDocument m_ini;
};

// The writes of one command, put in place together by Commit().
// Its reads are from what the change read, its own writes applied.
class PhraseChange final : public PhraseReader {
public:
    // Takes the lock, waiting up to `wait` for another copy, and reads the store once.
    PhraseChange(const StoreLocation& location, std::chrono::milliseconds wait);

    void WriteCount(qint32 count);
    void WriteSavePos(qint32 pos);
    // "she" then "he" of the pair's section, line breaks encoded.
    void WritePair(qint32 id, const PhrasePair& pair);
    // Stores a new pair as pair `id` and counts it: WriteCount(id), then WritePair(). The
    // id is the one after "count"; a "count" edited by hand or damaged reads as 0, or as
    // less than the pairs stored, and gives the id of a pair that holds text, or of one
    // too large to read, which may hold anything. The change is refused then (Commit()
    // fails and nothing moves) rather than lose that pair under the new one.
    void AddPair(qint32 id, const PhrasePair& pair);

    // Throws StoreWriteError when the change cannot be made; see IniChange::Commit().
    void Commit();

private:
    IniDocument& Document() override { return m_ini.Contents(); }

    IniChange m_ini;
};

} // namespace frazobor
