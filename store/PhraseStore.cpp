// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhraseStore.h"

#include "LineBreaks.h"
#include "StoreLog.h"

namespace frazobor {
namespace {

constexpr QStringView kCountSection = u"Count";
constexpr QStringView kCountKey = u"count";
constexpr QStringView kSaveKey = u"save";
constexpr QStringView kSheKey = u"she";
constexpr QStringView kHeKey = u"he";

// The reads both a store and a change make, whichever bytes they read from.
template <class Ini> qint32 ReadCountFrom(const Ini& ini)
{
    return ini.ReadInteger(kCountSection, kCountKey, 0);
}

template <class Ini> PhrasePair ReadPairFrom(const Ini& ini, qint32 id)
{
    const QString section = PhraseStore::PairSection(id);
    const QString she = ini.ReadString(section, kSheKey, QString());
    const QString he = ini.ReadString(section, kHeKey, QString());
    return {DecodeLineBreaks(she), DecodeLineBreaks(he)};
}

} // namespace

PhraseStore::PhraseStore(StoreLocation location, int waitMs)
    : m_ini(std::move(location), waitMs)
{
}

PhraseStore::PhraseStore(const QString& iniPath)
    : m_ini(iniPath)
{
}

qint32 PhraseStore::ReadCount() const
{
    return ReadCountFrom(m_ini);
}

qint32 PhraseStore::ReadSavePos(qint32 defaultPos) const
{
    return m_ini.ReadInteger(kCountSection, kSaveKey, defaultPos);
}

PhrasePair PhraseStore::ReadPair(qint32 id) const
{
    return ReadPairFrom(m_ini, id);
}

void PhraseStore::LogIfUnreadable() const
{
    const FileRead& read = m_ini.LastRead();
    if (read.status == FileStatus::Unreadable)
        qCWarning(lcStore).noquote() << m_ini.Location().path +
                                            QStringLiteral(" cannot be read (") + read.Reason() +
                                            QStringLiteral("); showing no pairs");
}

void PhraseStore::WriteCount(qint32 count)
{
    PhraseChange change(*this);
    change.WriteCount(count);
    change.Commit();
}

void PhraseStore::WriteSavePos(qint32 pos)
{
    PhraseChange change(*this);
    change.WriteSavePos(pos);
    change.Commit();
}

void PhraseStore::WritePair(qint32 id, const PhrasePair& pair)
{
    PhraseChange change(*this);
    change.WritePair(id, pair);
    change.Commit();
}

QString PhraseStore::PairSection(qint32 id)
{
    return QStringLiteral("id") + QString::number(id);
}

PhraseChange::PhraseChange(const PhraseStore& store)
    : m_ini(store.Ini())
{
}

qint32 PhraseChange::ReadCount() const
{
    return ReadCountFrom(m_ini);
}

PhrasePair PhraseChange::ReadPair(qint32 id) const
{
    return ReadPairFrom(m_ini, id);
}

void PhraseChange::WriteCount(qint32 count)
{
    m_ini.WriteInteger(kCountSection, kCountKey, count);
}

void PhraseChange::WriteSavePos(qint32 pos)
{
    m_ini.WriteInteger(kCountSection, kSaveKey, pos);
}

void PhraseChange::WritePair(qint32 id, const PhrasePair& pair)
{
    const QString section = PhraseStore::PairSection(id);
    m_ini.WriteString(section, kSheKey, EncodeLineBreaks(pair.she));
    m_ini.WriteString(section, kHeKey, EncodeLineBreaks(pair.he));
}

void PhraseChange::Commit()
{
    m_ini.Commit();
}

} // namespace frazobor
