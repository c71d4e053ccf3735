// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreLocation.h"

#include "StoreLog.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

namespace frazobor {
namespace {

// Only a path from the root names the same folder whatever folder the program was
// started from.
bool IsAbsolute(const QString& path)
{
    return path.startsWith(u'/');
}

// The user's home, or empty where none is known.
QString HomeFolder()
{
    QString home = qEnvironmentVariable("HOME");
    if (IsAbsolute(home))
        return home;
    if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir) {
        QString own = QFile::decodeName(account->pw_dir);
        if (IsAbsolute(own))
            return own;
    }
    return QString();
}

// Whether the operating system refuses this user the right to make and replace files in
// `folder`: permissions, or a read-only file system, which refuses even root. access()
// asks for the real user, who runs the program. A folder that is missing or broken is not
// refused: the user's write there fails and says so, as it always has.
bool Refused(const QString& folder)
{
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0 &&
           (errno == EACCES || errno == EPERM || errno == EROFS);
}

} // namespace

QString UserStoreFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value would make the store depend on the working directory; the XDG
    // rules say to ignore it.
    if (!IsAbsolute(base)) {
        const QString home = HomeFolder();
        if (home.isEmpty())
            return QString();
        base = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(base + QStringLiteral("/frazobor"));
}

StoreLocation ChooseStoreLocation(const QString& appDir, bool packaged)
{
    // An empty appDir is a folder that cannot be named: no path leads beside it, and one
    // that is not from the root would lead into the working folder.
    const bool named = IsAbsolute(appDir);
    if (!packaged && !named)
        qCWarning(lcStore).noquote() << kUnnamedProgramFolder;
    const QString beside = appDir + kStoreFileName.toString();
    if (!packaged && named && !Refused(appDir))
        return {beside, QString(), false};
    const QString shipped = packaged || !named ? QString() : beside;
    const QString folder = UserStoreFolder();
    if (folder.isEmpty())
        return {QString(), shipped, false};
    return {folder + u'/' + kStoreFileName.toString(), shipped, true};
}

} // namespace frazobor
