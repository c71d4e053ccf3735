#pragma once

#include "IniFile.h"

#include <QString>

// The phrase store: the numbered phrase pairs, their count and the position of the
// in-order walk, kept in one INI file beside the executable:
//
//   [Count]
//   count=2        highest pair id handed out so far
//   save=1         pair id last shown by the in-order walk
//   [id1]          one section per pair, "id" + the pair id in decimal
//   she=...        what she says, line breaks stored as #13#10
//   he=...         an example answer
//
// A PhraseStore lives for one command: opening it takes the lock on the file, and every
// read and write goes straight to the file.

namespace frazobor {

// One phrase pair; an absent value reads as an empty text.
struct PhrasePair {
    QString she; // what she says (key "she")
    QString he;  // an example answer (key "he")

    friend bool operator==(const PhrasePair&, const PhrasePair&) = default;
};

class PhraseStore {
public:
    explicit PhraseStore(const QString& iniPath);

    // "count" of section "Count", 0 when absent.
    qint32 ReadCount() const;
    void WriteCount(qint32 count);

    // "save" of section "Count", the given default when absent.
    qint32 ReadSavePos(qint32 defaultPos) const;
    void WriteSavePos(qint32 pos);

    // Writes "she" then "he" of the pair's section, line breaks encoded.
    void WritePair(qint32 id, const PhrasePair& pair);
    // Reads "she" then "he", line breaks decoded; absent values are empty texts.
    PhrasePair ReadPair(qint32 id) const;

    // "id" followed by the pair id in decimal: pair 1 lives in section "id1".
    static QString PairSection(qint32 id);

private:
    IniFile m_ini;
};

} // namespace frazobor
