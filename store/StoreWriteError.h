// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <stdexcept>

namespace frazobor {

// Raised when the store file cannot be written. The command that was running stops at
// the failed write; what it wrote before stays in the file.
class StoreWriteError : public std::runtime_error {
public:
    explicit StoreWriteError(const QString& filePath)
        : std::runtime_error(MessageFor(filePath).toStdString())
        , m_filePath(filePath)
    {
    }

    // "Unable to write to " followed by the full path of the store.
    QString Message() const { return MessageFor(m_filePath); }

    static QString MessageFor(const QString& filePath)
    {
        return QStringLiteral("Unable to write to ") + filePath;
    }

private:
    QString m_filePath;
};

} // namespace frazobor
