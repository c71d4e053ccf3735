// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorReport.h"

#include <QMessageBox>

namespace frazobor {

QString MessageWithFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void ShowErrorReport(QWidget* parent, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, kApplicationTitle, MessageWithFullStop(message),
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorReport"));
    // The message carries a path, which may hold anything a folder name can, "<b>"
    // included: it is shown as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace frazobor
