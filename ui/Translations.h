// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QCoreApplication;

namespace frazobor {

// Loads Qt's own Russian translations (context menus, message box buttons), whatever
// the system locale. Returns false when they are not installed.
bool InstallRussianTranslations(QCoreApplication& app);

} // namespace frazobor
