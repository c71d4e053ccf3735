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

} // namespace

qint32 PhraseReader::ReadCount()
{
    return Document().ReadInteger(kCountSection, kCountKey, 0);
}

qint32 PhraseReader::ReadSavePos(qint32 defaultPos)
{
    return Document().ReadInteger(kCountSection, kSaveKey, defaultPos);
}

PhrasePair PhraseReader::ReadPair(qint32 id)
{
    const QString section = PairSection(id);
    const QString she = Document().ReadString(section, kSheKey, QString());
    const QString he = Document().ReadString(section, kHeKey, QString());
    return {DecodeLineBreaks(she), DecodeLineBreaks(he)};
}

QString PhraseReader::PairSection(qint32 id)
{
    return QStringLiteral("id") + QString::number(id);
}

PhraseStore::PhraseStore(const StoreLocation& location)
    : m_ini(IniDocument::ReadStore(location.path, location.shipped))
{
}

void PhraseStore::LogIfUnreadable() const
{
    const FileRead& read = m_ini.Source();
    if (read.status == FileStatus::Unreadable)
        qCWarning(lcStore).noquote() << m_ini.SourcePath() + QStringLiteral(" cannot be read (") +
                                            read.Reason() + QStringLiteral("); showing no pairs");
}

PhraseChange::PhraseChange(const StoreLocation& location, std::chrono::milliseconds wait)
    : m_ini(location, wait)
{
}

void PhraseChange::WriteCount(qint32 count)
{
    m_ini.Contents().WriteInteger(kCountSection, kCountKey, count);
}

void PhraseChange::WriteSavePos(qint32 pos)
{
    m_ini.Contents().WriteInteger(kCountSection, kSaveKey, pos);
}

void PhraseChange::WritePair(qint32 id, const PhrasePair& pair)
{
    const QString section = PhraseStore::PairSection(id);
    m_ini.Contents().WriteString(section, kSheKey, EncodeLineBreaks(pair.she));
    m_ini.Contents().WriteString(section, kHeKey, EncodeLineBreaks(pair.he));
}

void PhraseChange::AddPair(qint32 id, const PhrasePair& pair)
{
    // A pair is free when both its texts are absent or empty. One too large to read may
    // hold anything: it is taken, as one that holds text is. A new pair's section is
    // mostly absent, which is told without a search of the file. Only for speed: an add
    // to 10,000 short pairs took 1.6 in-order steps with it, 3.3 to 4.1 without
    // (instructions, measured by bench/add-against-step.sh).
    const QString section = PhraseStore::PairSection(id);
    if (m_ini.Contents().MayHoldSection(section)) {
        for (const QStringView key : {kSheKey, kHeKey}) {
            const StoredValue stored = m_ini.Contents().Lookup(section, key);
            if (stored.status == StoredValue::Status::TooLarge) {
                m_ini.Refuse(section + QStringLiteral(" cannot be read (too large to hold in "
                                                      "memory) and may hold a pair"));
                break;
            }
            if (stored.status == StoredValue::Status::Found && !stored.text.isEmpty()) {
                m_ini.Refuse(section + QStringLiteral(" holds a pair already: count is "
                                                      "unreadable or behind the stored pairs"));
                break;
            }
        }
    }
    WriteCount(id);
    WritePair(id, pair);
}

void PhraseChange::Commit()
{
    m_ini.Commit();
}

} // namespace frazobor
