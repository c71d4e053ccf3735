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
    QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    // Without HOME, the account's own home, never the file system's root.
    if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir)
        return QFile::decodeName(account->pw_dir);
    return QDir::homePath();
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
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = HomeFolder() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/frazobor"));
}

StoreLocation ChooseStoreLocation(const QString& appDir, bool packaged)
{
    const QString own = UserStoreFolder() + u'/' + kStoreFileName.toString();
    if (packaged)
        return {own, QString(), true};
    const QString beside = appDir + kStoreFileName.toString();
    if (!Refused(appDir))
        return {beside, QString(), false};
    return {own, beside, true};
}

} // namespace frazobor
