// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Runs a child process as an ordinary user when the tests run as root (as CI does), so
// that file permissions mean for the program what they mean for its users: root reads
// a file nobody may read and writes into a folder nobody may write.
//
//     QString whyNot;
//     const auto user = frazobor::test::FindOrdinaryUser(&whyNot);
//     if (!user)
//         QSKIP(qPrintable(whyNot));
//     QVERIFY(frazobor::test::HandTo(*user, dir.path()));
//     const QStringList command = frazobor::test::AsUser(*user, program, args);
//     process.start(command.first(), command.mid(1));

namespace frazobor::test {

struct OrdinaryUser {
    uid_t uid;
    gid_t gid;
    QString name;
    QString home;
};

namespace ordinary_user_detail {

// The account of the test's own making, when no other fits.
inline const QString kOwnAccount = QStringLiteral("frazobor-test");

inline std::optional<OrdinaryUser> Account(const passwd* entry)
{
    if (!entry)
        return std::nullopt;
    return OrdinaryUser{entry->pw_uid, entry->pw_gid, QFile::decodeName(entry->pw_name),
                        QFile::decodeName(entry->pw_dir)};
}

inline std::optional<OrdinaryUser> AccountNamed(const QString& name)
{
    return Account(::getpwnam(QFile::encodeName(name).constData()));
}

// The user's groups, the primary one included, as --init-groups gives them.
inline std::vector<gid_t> Groups(const OrdinaryUser& user)
{
    const QByteArray name = QFile::encodeName(user.name);
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (::getgrouplist(name.constData(), user.gid, groups.data(), &count) < 0)
        groups.resize(static_cast<std::size_t>(count));
    groups.resize(static_cast<std::size_t>(count));
    return groups;
}

// Whether the permission bits let the user do `what` (the bits of rwx, as for the owner)
// with the file at `path`.
inline bool Allows(const OrdinaryUser& user, const QString& path, mode_t what)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    if (info.st_uid == user.uid)
        return (info.st_mode & what) == what;
    const std::vector<gid_t> groups = Groups(user);
    for (const gid_t group : groups)
        if (group == info.st_gid)
            return (info.st_mode & (what >> 3)) == (what >> 3);
    return (info.st_mode & (what >> 6)) == (what >> 6);
}

// Empty when the user can pass through every folder above `path` and reach it; else the
// first folder that stops them.
inline QString FolderInTheWay(const OrdinaryUser& user, const QString& path)
{
    QString folder = QFileInfo(path).absolutePath();
    for (;;) {
        if (!Allows(user, folder, S_IXUSR))
            return folder;
        if (folder == u'/')
            return QString();
        folder = QFileInfo(folder).absolutePath();
    }
}

// Why the account cannot stand in for an ordinary user; empty when it can.
inline QString AccountUnfit(const OrdinaryUser& user)
{
    if (user.uid == 0 || user.gid == 0)
        return QStringLiteral("%1 has root's user or group id").arg(user.name);
    // --init-groups looks the account up by its id: a second name on the same id would
    // bring that name's groups.
    const std::optional<OrdinaryUser> byId = Account(::getpwuid(user.uid));
    if (!byId || byId->name != user.name)
        return QStringLiteral("%1's user id %2 has another name").arg(user.name).arg(user.uid);
    for (const gid_t group : Groups(user))
        if (group == 0)
            return QStringLiteral("%1 is in root's group").arg(user.name);
    return QString();
}

// Why the user cannot run the test program (the tests run their own executables and
// what they build as this user); empty when they can.
inline QString ProgramOutOfReach(const OrdinaryUser& user)
{
    if (!QCoreApplication::instance())
        return QString();
    const QString program = QCoreApplication::applicationFilePath();
    const QString stop = FolderInTheWay(user, program);
    if (!stop.isEmpty())
        return QStringLiteral("%1 cannot pass through %2, above the tests (chmod o+x it)")
            .arg(user.name, stop);
    if (!Allows(user, program, S_IRUSR | S_IXUSR))
        return QStringLiteral("%1 cannot run %2").arg(user.name, program);
    return QString();
}

inline bool MakeOwnAccount(QString* whyNot)
{
    const QString useradd = QStandardPaths::findExecutable(
        QStringLiteral("useradd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (useradd.isEmpty()) {
        *whyNot = QStringLiteral("no account fits and useradd is missing (Debian package passwd)");
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Two tests at once may both make it, and useradd then fails for the one that comes
    // second (or finds the user database locked): what counts is the account afterwards.
    for (int attempt = 0; attempt < 5 && !AccountNamed(kOwnAccount); ++attempt) {
        process.start(useradd, {QStringLiteral("--system"), QStringLiteral("--user-group"),
                                QStringLiteral("--no-create-home"), QStringLiteral("--home-dir"),
                                QStringLiteral("/nonexistent"), QStringLiteral("--shell"),
                                QStringLiteral("/usr/sbin/nologin"), QStringLiteral("--comment"),
                                QStringLiteral("Frazobor tests, not for logging in"), kOwnAccount});
        if (!process.waitForFinished(60000))
            process.kill();
        if (!AccountNamed(kOwnAccount))
            ::usleep(200'000);
    }
    if (AccountNamed(kOwnAccount))
        return true;
    *whyNot = QStringLiteral("useradd %1 failed: %2")
                  .arg(kOwnAccount, QString::fromLocal8Bit(process.readAll()).trimmed());
    return false;
}

inline std::optional<OrdinaryUser> Find(QString* whyNot)
{
    if (::geteuid() != 0) {
        std::optional<OrdinaryUser> self = Account(::getpwuid(::geteuid()));
        if (!self)
            self = OrdinaryUser{::geteuid(), ::getegid(), QStringLiteral("uid %1").arg(::geteuid()),
                                QString()};
        self->gid = ::getegid();
        return self;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        *whyNot = QStringLiteral("setpriv is missing (Debian package util-linux)");
        return std::nullopt;
    }
    QStringList unfit;
    for (const QString& name : {kOwnAccount, QStringLiteral("nobody")}) {
        const std::optional<OrdinaryUser> user = AccountNamed(name);
        if (!user)
            continue;
        QString why = AccountUnfit(*user);
        if (why.isEmpty())
            why = ProgramOutOfReach(*user);
        if (why.isEmpty())
            return user;
        unfit << why;
    }
    // A new account would meet the build tree as a stranger, as "nobody" does: make one
    // only when a stranger can run the tests.
    const OrdinaryUser stranger{static_cast<uid_t>(-2), static_cast<gid_t>(-2),
                                QStringLiteral("another user"), QString()};
    const QString closed = ProgramOutOfReach(stranger);
    if (!AccountNamed(kOwnAccount) && closed.isEmpty()) {
        if (!MakeOwnAccount(whyNot))
            return std::nullopt;
        const std::optional<OrdinaryUser> made = AccountNamed(kOwnAccount);
        const QString why = AccountUnfit(*made) + ProgramOutOfReach(*made);
        if (why.isEmpty())
            return made;
        unfit << why;
    }
    if (!closed.isEmpty())
        unfit << closed;
    *whyNot = QStringLiteral("no ordinary user can run the tests here: ") +
              unfit.join(QStringLiteral("; "));
    return std::nullopt;
}

} // namespace ordinary_user_detail

// When the tests run as an ordinary user: that user. As root: an existing account that
// fits (not root's user or group, and able to reach and run the test program: the build
// tree must be open to it), "frazobor-test" or else "nobody"; when neither fits, the
// account "frazobor-test" made with `useradd --system`. Nothing when that is impossible;
// whyNot then says why, for QSKIP. Looked up once per test program.
inline std::optional<OrdinaryUser> FindOrdinaryUser(QString* whyNot = nullptr)
{
    static QString why;
    static const std::optional<OrdinaryUser> user = ordinary_user_detail::Find(&why);
    if (!user && whyNot)
        *whyNot = why;
    return user;
}

// The program and arguments that run `program args` as the user, program first. As
// root: setpriv with the user's ids and groups (root's capabilities go with the change
// of id), then env setting HOME, USER and LOGNAME to the user's and dropping root's
// XDG_RUNTIME_DIR, which the user may not use. The rest of the environment, XDG_*_HOME
// included, passes through as the caller sets it. Not root: the command unchanged.
inline QStringList AsUser(const OrdinaryUser& user, const QString& program, const QStringList& args)
{
    if (::geteuid() != 0)
        return QStringList{program} + args;
    return QStringList{QStringLiteral("setpriv"),
                       QStringLiteral("--reuid=%1").arg(user.uid),
                       QStringLiteral("--regid=%1").arg(user.gid),
                       QStringLiteral("--init-groups"),
                       QStringLiteral("--"),
                       QStringLiteral("env"),
                       QStringLiteral("-u"),
                       QStringLiteral("XDG_RUNTIME_DIR"),
                       QStringLiteral("HOME=") + user.home,
                       QStringLiteral("USER=") + user.name,
                       QStringLiteral("LOGNAME=") + user.name,
                       program} +
           args;
}

// Gives the user a folder and everything in it (as root, lchown on each; links are not
// followed). False, with the reason in whyNot, when that fails or when a folder above it
// stops the user (QTemporaryDir's own folder is 0700 and root's: hand over that folder
// itself, not one inside it).
inline bool HandTo(const OrdinaryUser& user, const QString& path, QString* whyNot = nullptr)
{
    QString why;
    const auto fail = [&why, whyNot] {
        if (whyNot)
            *whyNot = why;
        return false;
    };
    if (!QFileInfo::exists(path)) {
        why = path + QStringLiteral(" does not exist");
        return fail();
    }
    if (::geteuid() == 0) {
        QStringList paths{path};
        QDirIterator entries(path,
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext())
            paths << entries.next();
        for (const QString& entry : paths) {
            if (::lchown(QFile::encodeName(entry).constData(), user.uid, user.gid) != 0) {
                why = QStringLiteral("chown %1: %2")
                          .arg(entry, QString::fromLocal8Bit(std::strerror(errno)));
                return fail();
            }
        }
    }
    const QString stop = ordinary_user_detail::FolderInTheWay(user, path);
    if (!stop.isEmpty()) {
        why = QStringLiteral("%1 cannot pass through %2").arg(user.name, stop);
        return fail();
    }
    return true;
}

} // namespace frazobor::test
