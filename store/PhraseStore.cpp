#include "PhraseStore.h"

#include "LineBreaks.h"

namespace frazobor {
namespace {

constexpr QStringView kCountSection = u"Count";
constexpr QStringView kCountKey = u"count";
constexpr QStringView kSaveKey = u"save";
constexpr QStringView kSheKey = u"she";
constexpr QStringView kHeKey = u"he";

} // namespace

PhraseStore::PhraseStore(const QString& iniPath)
    : m_ini(iniPath)
{
}

qint32 PhraseStore::ReadCount() const
{
    return m_ini.ReadInteger(kCountSection, kCountKey, 0);
}

void PhraseStore::WriteCount(qint32 count)
{
    m_ini.WriteInteger(kCountSection, kCountKey, count);
}

qint32 PhraseStore::ReadSavePos(qint32 defaultPos) const
{
    return m_ini.ReadInteger(kCountSection, kSaveKey, defaultPos);
}

void PhraseStore::WriteSavePos(qint32 pos)
{
    m_ini.WriteInteger(kCountSection, kSaveKey, pos);
}

void PhraseStore::WritePair(qint32 id, const PhrasePair& pair)
{
    const QString section = PairSection(id);
    const QString she = EncodeLineBreaks(pair.she);
    const QString he = EncodeLineBreaks(pair.he);
    m_ini.WriteString(section, kSheKey, she);
    m_ini.WriteString(section, kHeKey, he);
}

PhrasePair PhraseStore::ReadPair(qint32 id) const
{
    const QString section = PairSection(id);
    const QString she = m_ini.ReadString(section, kSheKey, QString());
    const QString he = m_ini.ReadString(section, kHeKey, QString());
    return {DecodeLineBreaks(she), DecodeLineBreaks(he)};
}

QString PhraseStore::PairSection(qint32 id)
{
    return QStringLiteral("id") + QString::number(id);
}

} // namespace frazobor
