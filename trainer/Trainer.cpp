// SPDX-License-Identifier: GPL-3.0-or-later
#include "Trainer.h"

#include "RandomPick.h"
#include "store/PhraseStore.h"
#include "store/StoreWriteError.h"

#include <cstdint>

namespace frazobor {
namespace {

void ShowPair(TrainerView& view, const PhrasePair& pair)
{
    view.SetText(TextBox::ShownSheLine, pair.she);
    view.SetText(TextBox::ShownAnswer, pair.he);
}

} // namespace

QString TotalCaption(qint32 count)
{
    return QStringLiteral("Всего: ") + QString::number(count);
}

qint32 NextId(qint32 id)
{
    return static_cast<qint32>(static_cast<std::uint32_t>(id) + 1u);
}

Trainer::Trainer(TrainerView& view, std::chrono::milliseconds storeWait)
    : m_view(view)
    , m_storeWait(storeWait)
{
}

void Trainer::StartUp(const QString& appDir, bool packaged)
{
    m_location = ChooseStoreLocation(appDir, packaged);
    PhraseStore store(m_location);
    m_savePos = store.ReadSavePos(m_savePos);
    const qint32 count = store.ReadCount();
    store.LogIfUnreadable();
    m_view.SetTotalCaption(TotalCaption(count));
}

void Trainer::AddPair()
{
    // The count and the pair go in one write, planned on one read: a failure anywhere
    // leaves neither a raised count over a missing pair nor an id handed out twice.
    PhraseChange store(m_location, m_storeWait);
    const qint32 id = NextId(store.ReadCount());
    store.AddPair(id, {m_view.Text(TextBox::NewSheLine), m_view.Text(TextBox::NewAnswer)});
    const auto showStored = [this, id] {
        m_view.SetText(TextBox::NewSheLine, QString());
        m_view.SetText(TextBox::NewAnswer, QString());
        m_view.SetTotalCaption(TotalCaption(id));
    };
    try {
        store.Commit();
    } catch (const StoreWriteError& error) {
        // Stored, but perhaps not for good: the window shows the store as it is, so that
        // pressing again does not store the pair twice, and the error still says so.
        if (error.Stored())
            showStored();
        throw;
    }
    showStored();
}

void Trainer::ShowRandomPhrase()
{
    m_view.SetAnswerVisible(false);
    PhraseStore store(m_location);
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
    PhraseChange store(m_location, m_storeWait);
    m_savePos = NextId(m_savePos);
    ShowPair(m_view, store.ReadPair(m_savePos));
    store.WriteSavePos(m_savePos);
    store.Commit();
}

void Trainer::ResetWalk()
{
    PhraseChange store(m_location, m_storeWait);
    m_savePos = 0;
    store.WriteSavePos(m_savePos);
    store.Commit();
}

} // namespace frazobor
