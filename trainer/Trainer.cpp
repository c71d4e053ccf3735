// SPDX-License-Identifier: GPL-3.0-or-later
#include "Trainer.h"

#include "RandomPick.h"
#include "store/PhraseStore.h"
#include "store/StoreLocation.h"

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

bool IsPackagedBuild()
{
    return FRAZOBOR_PACKAGED != 0;
}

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

static_assert(Trainer::kStoreWait.count() == StoreLock::kWaitMs);

Trainer::Trainer(TrainerView& view, std::chrono::milliseconds storeWait)
    : m_view(view)
    , m_storeWait(storeWait)
{
}

PhraseStore Trainer::OpenStore() const
{
    return PhraseStore({m_iniPath, m_shippedPath, m_makesFolder},
                       static_cast<int>(m_storeWait.count()));
}

void Trainer::StartUp(const QString& appDir, bool packaged)
{
    const StoreLocation location = ChooseStoreLocation(appDir, packaged);
    m_iniPath = location.path;
    m_shippedPath = location.shipped;
    m_makesFolder = location.makesFolder;
    const PhraseStore store = OpenStore();
    m_savePos = store.ReadSavePos(m_savePos);
    const qint32 count = store.ReadCount();
    store.LogIfUnreadable();
    m_view.SetTotalCaption(TotalCaption(count));
}

void Trainer::AddPair()
{
    // The count and the pair go in one write, planned on one read: a failure anywhere
    // leaves neither a raised count over a missing pair nor an id handed out twice.
    PhraseChange store(OpenStore());
    const qint32 id = NextId(store.ReadCount());
    store.WriteCount(id);
    store.WritePair(id, {m_view.Text(TextBox::NewSheLine), m_view.Text(TextBox::NewAnswer)});
    store.Commit();
    m_view.SetText(TextBox::NewSheLine, QString());
    m_view.SetText(TextBox::NewAnswer, QString());
    m_view.SetTotalCaption(TotalCaption(id));
}

void Trainer::ShowRandomPhrase()
{
    m_view.SetAnswerVisible(false);
    const PhraseStore store = OpenStore();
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
    PhraseChange store(OpenStore());
    m_savePos = NextId(m_savePos);
    ShowPair(m_view, store.ReadPair(m_savePos));
    store.WriteSavePos(m_savePos);
    store.Commit();
}

void Trainer::ResetWalk()
{
    PhraseChange store(OpenStore());
    m_savePos = 0;
    store.WriteSavePos(m_savePos);
    store.Commit();
}

} // namespace frazobor
