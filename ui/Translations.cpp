// SPDX-License-Identifier: GPL-3.0-or-later
#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace frazobor {

// Installs the translator only once its catalogue has loaded, so a failed load leaves nothing
// behind.
bool InstallRussianTranslations(QCoreApplication& app)
{
    // Parented to app because installTranslator() takes no ownership and the translator must
    // outlive this call.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace frazobor
