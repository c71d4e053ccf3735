// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreLocation.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

namespace frazobor {
namespace {

QString HomeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    // Without HOME, the account's own home, never the file system's root.
    if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir)
        return QFile::decodeName(account->pw_dir);
    return QDir::homePath();
}

// Whether the operating system refuses this user the right to replace the file at
// `path` (or to make it) in its folder `folder`: permissions, or a read-only file system,
// which refuses even root. access() asks for the real user, who runs the program. A
// folder or store that is missing or broken is not refused: the user's write of it fails
// and says so, as it always has.
bool Refused(const char* path, int mode)
{
    return ::access(path, mode) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS);
}

bool MayWrite(const QString& folder, const QString& path)
{
    return !Refused(QFile::encodeName(folder).constData(), W_OK | X_OK) &&
           !Refused(QFile::encodeName(path).constData(), W_OK);
}

} // namespace

QString UserStoreFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value would make the store depend on the working directory; the XDG
    // rules say to ignore it.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = HomeFolder() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/frazobor"));
}

StoreLocation ChooseStoreLocation(const QString& appDir, bool perUserAlways)
{
    const QString beside = appDir + kStoreFileName.toString();
    if (!perUserAlways && MayWrite(appDir, beside))
        return {beside, QString(), false};
    return {UserStoreFolder() + u'/' + kStoreFileName.toString(), beside, true};
}

} // namespace frazobor
