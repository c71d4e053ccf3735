// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Runs a child process as an ordinary user when the tests run as root (as CI does), so
// that file permissions mean for the program what they mean for its users: root reads
// a file nobody may read and writes into a folder nobody may write.
//
// As root the child gets the ids of "nobody" (65534, which every Debian system has),
// no supplementary groups and none of root's capabilities, through setpriv. Nothing on
// the machine changes for it: no account is made or touched. That id cannot be expected
// to reach the build tree, so what the child runs is copied into a fresh folder of the
// test's own (CopyForUser), and its home, data and runtime folders are there too.
//
//     QString whyNot;
//     const auto user = frazobor::test::FindOrdinaryUser(&whyNot);
//     if (!user)
//         QSKIP(qPrintable(whyNot));
//     const QString program = frazobor::test::CopyForUser(*user, built, &whyNot);
//     QVERIFY2(!program.isEmpty(), qPrintable(whyNot));
//     QVERIFY(frazobor::test::HandTo(*user, dir.path())); // what it may write
//     const QStringList command = frazobor::test::AsUser(*user, program, args);
//     process.start(command.first(), command.mid(1));

namespace frazobor::test {

struct OrdinaryUser {
    uid_t uid;
    gid_t gid;
    QString name;
    // As root, a fresh folder of the user's in the test's own scratch folder; not root,
    // the caller's own home, which AsUser leaves alone.
    QString home;
};

namespace ordinary_user_detail {

// The ids of "nobody" and "nogroup" on Debian.
inline constexpr uid_t kNobodyUid = 65534;
inline constexpr gid_t kNobodyGid = 65534;

// The test's own folder for the user's files, made once per test program and removed
// when it ends: world-traversable and root's, with the user's home (and runtime folder)
// and the programs copied for the user inside.
struct Scratch {
    QTemporaryDir dir;
    QString home;
    QString runtime;
    QString programs;
};

inline Scratch*& TheScratch()
{
    static Scratch* scratch = nullptr;
    return scratch;
}

// Whether the permission bits let the user do `what` (the bits of rwx, as for the owner)
// with the file at `path`. The user has no supplementary groups.
inline bool Allows(const OrdinaryUser& user, const QString& path, mode_t what)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    if (info.st_uid == user.uid)
        return (info.st_mode & what) == what;
    if (info.st_gid == user.gid)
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

inline QString Errno(const QString& what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// A folder inside the scratch folder, with the given mode, owned by `owner` when set.
inline QString MakeFolder(const QString& path, mode_t mode, const OrdinaryUser* owner)
{
    const QByteArray name = QFile::encodeName(path);
    if (!QDir().mkpath(path))
        return QStringLiteral("cannot make ") + path;
    if (owner && ::chown(name.constData(), owner->uid, owner->gid) != 0)
        return Errno(QStringLiteral("chown ") + path);
    if (::chmod(name.constData(), mode) != 0)
        return Errno(QStringLiteral("chmod ") + path);
    return QString();
}

inline std::optional<OrdinaryUser> Find(QString* whyNot)
{
    if (::geteuid() != 0) {
        const passwd* self = ::getpwuid(::geteuid());
        return OrdinaryUser{::geteuid(), ::getegid(),
                            self ? QFile::decodeName(self->pw_name)
                                 : QStringLiteral("uid %1").arg(::geteuid()),
                            qEnvironmentVariable("HOME")};
    }
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        *whyNot = QStringLiteral("setpriv is missing (Debian package util-linux)");
        return std::nullopt;
    }
    const passwd* nobody = ::getpwuid(kNobodyUid);
    OrdinaryUser user{kNobodyUid, kNobodyGid,
                      nobody ? QFile::decodeName(nobody->pw_name)
                             : QStringLiteral("uid %1").arg(kNobodyUid),
                      QString()};

    // Kept until the test program ends; its removal at exit takes everything inside.
    static std::unique_ptr<Scratch> scratch = std::make_unique<Scratch>();
    if (!scratch->dir.isValid()) {
        *whyNot = QStringLiteral("no temporary folder: ") + scratch->dir.errorString();
        return std::nullopt;
    }
    scratch->home = scratch->dir.filePath(QStringLiteral("home"));
    scratch->runtime = scratch->dir.filePath(QStringLiteral("runtime"));
    scratch->programs = scratch->dir.filePath(QStringLiteral("programs"));
    QString why = MakeFolder(scratch->dir.path(), 0755, nullptr);
    if (why.isEmpty())
        why = MakeFolder(scratch->programs, 0755, nullptr);
    if (why.isEmpty())
        why = MakeFolder(scratch->home, 0700, &user);
    if (why.isEmpty())
        why = MakeFolder(scratch->runtime, 0700, &user);
    if (why.isEmpty()) {
        const QString stop = FolderInTheWay(user, scratch->home);
        if (!stop.isEmpty())
            why = QStringLiteral("%1 cannot pass through %2, above the temporary folder "
                                 "(set TMPDIR to a folder others may enter)")
                      .arg(user.name, stop);
    }
    if (!why.isEmpty()) {
        *whyNot = why;
        return std::nullopt;
    }
    user.home = scratch->home;
    TheScratch() = scratch.get();
    return user;
}

} // namespace ordinary_user_detail

// When the tests run as an ordinary user: that user. As root: the ids of "nobody", with
// a home in a fresh temporary folder of the test's. Nothing when that is impossible
// (no setpriv, or a temporary folder the user cannot reach); whyNot then says why, for
// QSKIP. Looked up once per test program.
inline std::optional<OrdinaryUser> FindOrdinaryUser(QString* whyNot = nullptr)
{
    static QString why;
    static const std::optional<OrdinaryUser> user = ordinary_user_detail::Find(&why);
    if (!user && whyNot)
        *whyNot = why;
    return user;
}

// The program and arguments that run `program args` as the user, program first. As
// root: setpriv with the user's ids and no supplementary groups (root's capabilities go
// with the change of id), then env setting HOME, USER and LOGNAME to the user's, the
// data and runtime folders into the user's home and dropping root's other XDG folders,
// which the user may not use. The rest of the environment passes through as the caller
// sets it. Not root: the command unchanged.
inline QStringList AsUser(const OrdinaryUser& user, const QString& program, const QStringList& args)
{
    if (::geteuid() != 0)
        return QStringList{program} + args;
    const ordinary_user_detail::Scratch* scratch = ordinary_user_detail::TheScratch();
    const QString runtime = scratch ? scratch->runtime : user.home;
    return QStringList{QStringLiteral("setpriv"),
                       QStringLiteral("--reuid=%1").arg(user.uid),
                       QStringLiteral("--regid=%1").arg(user.gid),
                       QStringLiteral("--clear-groups"),
                       QStringLiteral("--"),
                       QStringLiteral("env"),
                       QStringLiteral("-u"),
                       QStringLiteral("XDG_CONFIG_HOME"),
                       QStringLiteral("-u"),
                       QStringLiteral("XDG_CACHE_HOME"),
                       QStringLiteral("-u"),
                       QStringLiteral("XDG_STATE_HOME"),
                       QStringLiteral("HOME=") + user.home,
                       QStringLiteral("XDG_DATA_HOME=") + user.home +
                           QStringLiteral("/.local/share"),
                       QStringLiteral("XDG_RUNTIME_DIR=") + runtime,
                       QStringLiteral("USER=") + user.name,
                       QStringLiteral("LOGNAME=") + user.name,
                       program} +
           args;
}

// A copy of the program (an executable file) that the user may run: as root, in the
// test's scratch folder, root's and 0755 like everything above it; not root, the program
// itself. Empty, with the reason in whyNot, when the copy fails. A second copy of the
// same file name replaces the first.
inline QString CopyForUser(const OrdinaryUser& user, const QString& program,
                           QString* whyNot = nullptr)
{
    if (::geteuid() != 0)
        return program;
    const ordinary_user_detail::Scratch* scratch = ordinary_user_detail::TheScratch();
    const QString copy =
        scratch ? scratch->programs + u'/' + QFileInfo(program).fileName() : QString();
    QString why;
    if (!scratch)
        why = QStringLiteral("no scratch folder for %1").arg(user.name);
    else if (QFileInfo::exists(copy) && !QFile::remove(copy))
        why = QStringLiteral("cannot replace ") + copy;
    else if (!QFile::copy(program, copy))
        why = QStringLiteral("cannot copy %1 to %2").arg(program, copy);
    else if (::chmod(QFile::encodeName(copy).constData(), 0755) != 0)
        why = ordinary_user_detail::Errno(QStringLiteral("chmod ") + copy);
    if (why.isEmpty())
        return copy;
    if (whyNot)
        *whyNot = why;
    return QString();
}

// Gives the user a folder and everything in it (as root, lchown on each; links are not
// followed). False, with the reason in whyNot, when that fails or when a folder above it
// stops the user (QTemporaryDir's own folder is 0700 and root's: hand over that folder
// itself, not one inside it, or open it to others first).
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
                why = ordinary_user_detail::Errno(QStringLiteral("chown ") + entry);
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
