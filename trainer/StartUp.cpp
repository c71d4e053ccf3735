// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartUp.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

#include <unistd.h>

namespace frazobor {
namespace {

// The path of the running executable's file as the kernel holds it, in bytes; empty
// where /proc is not there to say.
QByteArray ExecutablePath()
{
    QByteArray path(256, '\0');
    for (;;) {
        const ssize_t length =
            ::readlink("/proc/self/exe", path.data(), static_cast<size_t>(path.size()));
        if (length < 0)
            return QByteArray();
        if (length < path.size()) {
            path.truncate(length);
            return path;
        }
        path.resize(path.size() * 2); // cut short: ask again with more room
    }
}

// The folder of an absolute path, with a trailing "/".
QByteArray FolderOf(const QByteArray& path)
{
    return path.left(path.lastIndexOf('/') + 1);
}

} // namespace

QString AppDir()
{
    QByteArray folder = FolderOf(ExecutablePath());
    if (!folder.startsWith('/')) {
        // No /proc: Qt's own answer, which it works out from the command line.
        const QString qt =
            QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
        // A name Qt could not decode holds U+FFFD in place of its bytes: another folder.
        if (!qt.startsWith(u'/') || qt.contains(QChar::ReplacementCharacter))
            return QString();
        folder = QFile::encodeName(qt.endsWith(u'/') ? qt : qt + u'/');
    }
    // The name is text only where the text names the same bytes again.
    const QString named = QFile::decodeName(folder);
    return QFile::encodeName(named) == folder ? named : QString();
}

bool InstallRussianTranslations(QCoreApplication& app)
{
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
