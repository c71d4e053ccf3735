#include "Trainer.h"

#include "RandomPick.h"
#include "store/PhraseStore.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdint>

namespace frazobor {
namespace {

void ShowPair(TrainerView& view, const PhrasePair& pair)
{
    view.SetText(TextBox::ShownSheLine, pair.she);
    view.SetText(TextBox::ShownAnswer, pair.he);
}

} // namespace

QString AppDir()
{
    return AppDirFrom(QStringLiteral("/proc/self/exe"));
}

QString AppDirFrom(const QString& executableLink)
{
    const QString executable = QFile::symLinkTarget(executableLink);
    if (!executable.isEmpty())
        return executable.left(executable.lastIndexOf(u'/') + 1);
    const QString dir = QCoreApplication::applicationDirPath();
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

QString TotalCaption(qint32 count)
{
    return QStringLiteral("Всего: ") + QString::number(count);
}

qint32 NextId(qint32 id)
{
    return static_cast<qint32>(static_cast<std::uint32_t>(id) + 1u);
}

Trainer::Trainer(TrainerView& view)
    : m_view(view)
{
}

void Trainer::StartUp(const QString& appDir)
{
    m_iniPath = appDir + kStoreFileName.toString();
    const PhraseStore store(m_iniPath);
    m_savePos = store.ReadSavePos(m_savePos);
    const qint32 count = store.ReadCount();
    m_view.SetTotalCaption(TotalCaption(count));
}

void Trainer::AddPair()
{
    PhraseStore store(m_iniPath);
    const qint32 id = NextId(store.ReadCount());
    store.WriteCount(id);
    store.WritePair(id, {m_view.Text(TextBox::NewSheLine), m_view.Text(TextBox::NewAnswer)});
    m_view.SetText(TextBox::NewSheLine, QString());
    m_view.SetText(TextBox::NewAnswer, QString());
    m_view.SetTotalCaption(TotalCaption(id));
}

void Trainer::ShowRandomPhrase()
{
    m_view.SetAnswerVisible(false);
    const PhraseStore store(m_iniPath);
    const qint32 count = store.ReadCount();
    Reseed();
    const qint32 id = PickRandomId(count);
    ShowPair(m_view, store.ReadPair(id));
}

void Trainer::RevealAnswer()
{
    m_view.SetAnswerVisible(true);
}

void Trainer::ShowNextInOrder()
{
    m_view.SetAnswerVisible(false);
    PhraseStore store(m_iniPath);
    m_savePos = NextId(m_savePos);
    ShowPair(m_view, store.ReadPair(m_savePos));
    store.WriteSavePos(m_savePos);
}

void Trainer::ResetWalk()
{
    PhraseStore store(m_iniPath);
    m_savePos = 0;
    store.WriteSavePos(m_savePos);
}

} // namespace frazobor
