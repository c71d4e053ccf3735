// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QCoreApplication;

// What the program's entry asks once, before the window opens: the folder it runs from
// and Qt's own texts in Russian. Whether the program keeps its store beside itself or in
// each user's data folder is the executable's own choice (a build for a system package),
// given to the window and the trainer as an argument.

namespace frazobor {

// The folder of the running executable, with a trailing "/": the real one, however the
// program was started (through a link, from another working folder, by a launcher that
// holds it open), never the working folder. Read from the kernel's link to the running
// file, so it needs no application object. Empty where the folder cannot be named as
// text: its path is not valid UTF-8 (a folder unpacked from a Windows-made archive may
// carry a cp866 or Windows-1251 name), which Qt's paths would turn into other bytes, and
// so into another folder or none.
QString AppDir();

// Loads Qt's own Russian translations (context menus, message box buttons), whatever
// the system locale. Returns false when they are not installed.
bool InstallRussianTranslations(QCoreApplication& app);

} // namespace frazobor
