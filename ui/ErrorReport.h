// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

namespace frazobor {

// The report a command's error gets: an error box with the application's title, the
// message as plain text (a path in it is never read as markup) and an OK button.

// The message as the box shows it: a full stop is added when the last character's code
// is above that of the full stop, so "Unable to write to /x/setings.ini" ends in ".".
QString MessageWithFullStop(const QString& message);

// Shows the box and waits until it is closed.
void ShowErrorReport(QWidget* parent, const QString& message);

// The application's title, the caption of its message boxes.
inline const QString kApplicationTitle = QStringLiteral("Фразобор");

} // namespace frazobor
