// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <stdexcept>

namespace frazobor {

// Raised when the store file cannot be written. The command that was running stops
// there. Nearly always nothing was written; only when the new file is already in place
// and what failed is making that last, Stored() says so, and the command shows what it
// stored before it reports the error.
class StoreWriteError : public std::runtime_error {
public:
    enum class Outcome {
        NothingStored, // the store is as it was before the command
        Stored,        // the store holds the command's change, which may not survive a power cut
    };

    explicit StoreWriteError(const QString& filePath, Outcome outcome = Outcome::NothingStored)
        : std::runtime_error(MessageFor(filePath).toStdString())
        , m_filePath(filePath)
        , m_outcome(outcome)
    {
    }

    // "Unable to write to " followed by the full path of the store.
    QString Message() const { return MessageFor(m_filePath); }

    bool Stored() const { return m_outcome == Outcome::Stored; }

    static QString MessageFor(const QString& filePath)
    {
        return QStringLiteral("Unable to write to ") + filePath;
    }

private:
    QString m_filePath;
    Outcome m_outcome;
};

} // namespace frazobor
