// SPDX-License-Identifier: GPL-3.0-or-later
// The helper that runs a child as an ordinary user: the child really has the user's ids
// and none of root's, sees the user's home, and may use what was handed to the user and
// nothing else.

#include "OrdinaryUser.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace frazobor::test;

namespace {

struct Run {
    int exitCode = -1;
    QString output;
};

Run RunAs(const OrdinaryUser& user, const QString& program, const QStringList& args)
{
    const QStringList command = AsUser(user, program, args);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("did not finish")};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll()).trimmed()};
}

} // namespace

class OrdinaryUserTest : public QObject {
    Q_OBJECT

    std::optional<OrdinaryUser> m_user;

private slots:
    void initTestCase()
    {
        QString whyNot;
        m_user = FindOrdinaryUser(&whyNot);
        if (!m_user)
            QSKIP(qPrintable(whyNot));
    }

    void user_isNotRoot()
    {
        QVERIFY(m_user->uid != 0);
        QVERIFY(m_user->gid != 0);
        QVERIFY(!m_user->name.isEmpty());
    }

    void child_hasTheUsersIdsAndEnvironment_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("expected"); // with {uid}, {gid}, {name} and {home} filled in

        QTest::newRow("effective user")
            << QStringList{QStringLiteral("id"), QStringLiteral("-u")} << QStringLiteral("{uid}");
        QTest::newRow("real user")
            << QStringList{QStringLiteral("id"), QStringLiteral("-ru")} << QStringLiteral("{uid}");
        QTest::newRow("effective group")
            << QStringList{QStringLiteral("id"), QStringLiteral("-g")} << QStringLiteral("{gid}");
        QTest::newRow("real group")
            << QStringList{QStringLiteral("id"), QStringLiteral("-rg")} << QStringLiteral("{gid}");
        // Root's supplementary groups are replaced by the user's own.
        QTest::newRow("no root group")
            << QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("id -G | tr ' ' '\\n' | grep -x 0 || echo none")}
            << QStringLiteral("none");
        // Capabilities go with root's id.
        QTest::newRow("no capabilities")
            << QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("grep CapEff /proc/self/status | tr -d ' \\t'")}
            << "CapEff:0000000000000000";
        QTest::newRow("home") << QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                                             QStringLiteral("echo \"$HOME\"")}
                              << QStringLiteral("{home}");
        QTest::newRow("user name") << QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                                                  QStringLiteral("echo \"$USER:$LOGNAME\"")}
                                   << QStringLiteral("{name}:{name}");
    }
    void child_hasTheUsersIdsAndEnvironment()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, expected);
        if (::geteuid() != 0 && (QTest::currentDataTag() == QByteArrayView("home") ||
                                 QTest::currentDataTag() == QByteArrayView("user name")))
            QSKIP("not root: the environment is the caller's own");

        const Run run = RunAs(*m_user, command.first(), command.mid(1));
        QCOMPARE(run.exitCode, 0);
        expected.replace(QStringLiteral("{uid}"), QString::number(m_user->uid))
            .replace(QStringLiteral("{gid}"), QString::number(m_user->gid))
            .replace(QStringLiteral("{name}"), m_user->name)
            .replace(QStringLiteral("{home}"), m_user->home);
        QCOMPARE(run.output, expected);
    }

    // The user may write in a handed folder and in the folders inside it, and may neither
    // read a file without permissions nor write into a folder of root's.
    void handedFolder_isTheUsersAndNothingElse()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("inside/deeper")));
        QString whyNot;
        QVERIFY2(HandTo(*m_user, dir.path(), &whyNot), qPrintable(whyNot));

        const QString deeper = dir.filePath(QStringLiteral("inside/deeper"));
        QCOMPARE(
            RunAs(*m_user, QStringLiteral("touch"), {deeper + QStringLiteral("/new")}).exitCode, 0);
        QFileInfo made(deeper + QStringLiteral("/new"));
        QCOMPARE(made.ownerId(), m_user->uid);

        const QString locked = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QFile(locked).open(QIODevice::WriteOnly));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        QVERIFY(RunAs(*m_user, QStringLiteral("cat"), {locked}).exitCode != 0);
        if (::geteuid() != 0)
            return; // the rest needs a folder of someone else's
        const QString roots = dir.filePath(QStringLiteral("roots"));
        QVERIFY(QDir().mkdir(roots));
        QVERIFY(::chown(QFile::encodeName(roots).constData(), 0, 0) == 0);
        QVERIFY(
            RunAs(*m_user, QStringLiteral("touch"), {roots + QStringLiteral("/new")}).exitCode !=
            0);
    }

    // A folder inside a QTemporaryDir cannot be handed over by itself: root's 0700 folder
    // above it stops the user, and HandTo says so.
    void folderBelowRootsPrivateFolder_isRefused()
    {
        if (::geteuid() != 0)
            QSKIP("needs root's private folder above");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString inside = dir.filePath(QStringLiteral("inside"));
        QVERIFY(QDir().mkdir(inside));
        QString whyNot;
        QVERIFY(!HandTo(*m_user, inside, &whyNot));
        QVERIFY2(whyNot.contains(dir.path()), qPrintable(whyNot));
    }
};

QTEST_GUILESS_MAIN(OrdinaryUserTest)
#include "tst_ordinaryuser.moc"
