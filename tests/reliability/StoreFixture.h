#pragma once

#include "TrainerView.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <array>
#include <csignal>
#include <functional>
#include <sys/resource.h>

// What the reliability tests share: a trainer view without a window, and small helpers
// for the files in a store's directory.

// Holds the texts the commands show. `onNewSheLineRead` runs when a command reads the
// entered she-line, which "add" does between writing the count and writing the pair.
class MemoryView : public frazobor::TrainerView {
public:
    QString text(frazobor::TextBox box) const override
    {
        if (box == frazobor::TextBox::NewSheLine && onNewSheLineRead)
            onNewSheLineRead();
        return texts[Index(box)];
    }
    void setText(frazobor::TextBox box, const QString& text) override { texts[Index(box)] = text; }
    void setAnswerVisible(bool visible) override { answerVisible = visible; }
    void setTotalCaption(const QString& caption) override { totalCaption = caption; }

    QString& operator[](frazobor::TextBox box) { return texts[Index(box)]; }

    std::array<QString, 4> texts;
    bool answerVisible = false;
    QString totalCaption;
    std::function<void()> onNewSheLineRead;

private:
    static std::size_t Index(frazobor::TextBox box) { return static_cast<std::size_t>(box); }
};

inline QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool Put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Every entry of a directory, hidden ones included.
inline QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Caps the size of any file this process writes while the object lives: a write past the
// cap comes back short (EFBIG), a real short write on the real file system, even for
// root. SIGXFSZ is ignored so that the write returns instead of killing the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = m_saved;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};

#include "PhraseStore.h"

// The pair a worker stores under `id` when it is the only one adding, so that whoever
// reads the store can tell a whole pair from a torn one.
inline frazobor::PhrasePair NumberedPair(qint32 id)
{
    return {QStringLiteral("Фраза №%1\r\n\"вторая\" строка #1").arg(id),
            QStringLiteral(" ответ %1 ").arg(id)};
}

// The pair a worker tagged `tag` stores as its n-th, when two workers add at once.
inline frazobor::PhrasePair TaggedPair(const QString& tag, int n)
{
    return {tag + QStringLiteral(":%1 она").arg(n), tag + QStringLiteral(":%1 ты").arg(n)};
}
