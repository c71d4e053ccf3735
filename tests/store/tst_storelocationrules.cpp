// SPDX-License-Identifier: GPL-3.0-or-later
// Where the store lies, as ChooseStoreLocation() decides it in this process: the rules for
// the program's folder (named or not, writable or not), the packaged build, and the
// user's own folder from XDG_DATA_HOME, HOME and the account. Each row names the store,
// the store read in its place until the first write, and whether the first write makes
// the store's folder. tests/trainer/tst_storelocation meets the same rules from outside,
// as an ordinary user.
#include "EnvironmentVariable.h"
#include "store/StoreLocation.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <pwd.h>
#include <unistd.h>

using namespace frazobor;

namespace {

// The program's folder as start-up gives it.
enum class Folder {
    Writable,   // a folder of the user's, with "/" at its end
    ReadOnly,   // one its user may not write (0555)
    Unnamed,    // "": AppDir() for a folder whose name is not valid UTF-8
    NotFromRoot // "program/": no folder start-up would give, which names the working folder
};

// Stands for the test's folders in the expected paths: "{app}" the program's folder,
// "{data}" a data folder, "{home}" a home, "{account}" the account's own home.
QString Expand(QString path, const QString& app, const QString& scratch)
{
    const passwd* account = ::getpwuid(::getuid());
    const QString accountHome = account && account->pw_dir
                                    ? QDir::cleanPath(QFile::decodeName(account->pw_dir))
                                    : QString();
    return path.replace(QLatin1String("{app}"), app)
        .replace(QLatin1String("{data}"), scratch + QStringLiteral("/data"))
        .replace(QLatin1String("{home}"), scratch + QStringLiteral("/home"))
        .replace(QLatin1String("{account}"), accountHome);
}

} // namespace

Q_DECLARE_METATYPE(Folder)

class StoreLocationRulesTest : public QObject {
    Q_OBJECT
private slots:
    void chooseStoreLocation_data();
    void chooseStoreLocation();
};

void StoreLocationRulesTest::chooseStoreLocation_data()
{
    QTest::addColumn<Folder>("folder");
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<QString>("dataHome"); // XDG_DATA_HOME; null: unset
    QTest::addColumn<QString>("home");     // HOME; null: unset
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shipped");
    QTest::addColumn<bool>("makesFolder");
    QTest::addColumn<bool>("logged"); // the log says the folder could not be named

    const QString data = QStringLiteral("{data}");
    const QString home = QStringLiteral("{home}");
    const QString own = QStringLiteral("{data}/frazobor/setings.ini");
    const QString beside = QStringLiteral("{app}setings.ini");
    const QString accountStore = QStringLiteral("{account}/.local/share/frazobor/setings.ini");
    // clang-format off
    // A portable copy keeps its store beside itself wherever its user can write there, as
    // it always has; a packaged one keeps the user's own, even for root, and ships none.
    QTest::newRow("portable, folder the user can write: beside it")
        << Folder::Writable << false << data << home << beside << QString() << false << false;
    QTest::newRow("packaged, folder the user can write: their own, nothing shipped")
        << Folder::Writable << true << data << home << own << QString() << true << false;
    QTest::newRow("portable, folder they cannot write: their own, read from beside it")
        << Folder::ReadOnly << false << data << home << own << beside << true << false;
    // A folder that cannot be named: never "/setings.ini", never the working folder.
    QTest::newRow("portable, folder not named: their own, nothing shipped, and why")
        << Folder::Unnamed << false << data << home << own << QString() << true << true;
    QTest::newRow("portable, folder not from the root: their own, nothing shipped, and why")
        << Folder::NotFromRoot << false << data << home << own << QString() << true << true;
    QTest::newRow("packaged, folder not named: their own, nothing to say")
        << Folder::Unnamed << true << data << home << own << QString() << true << false;
    // The user's folder: XDG_DATA_HOME where it is a path from the root, cleaned; else
    // ~/.local/share, "~" being HOME where that is a path from the root and otherwise the
    // account's home (a service, `env -i`), never the file system's root nor the working
    // folder, which would give each start its own store.
    QTest::newRow("XDG_DATA_HOME deep, with doubled and trailing slashes")
        << Folder::Writable << true << QStringLiteral("{data}//deep/share/") << home << QStringLiteral("{data}/deep/share/frazobor/setings.ini") << QString() << true << false;
    QTest::newRow("XDG_DATA_HOME relative: HOME's")
        << Folder::Writable << true << QStringLiteral("relative/share") << home << QStringLiteral("{home}/.local/share/frazobor/setings.ini") << QString() << true << false;
    QTest::newRow("XDG_DATA_HOME empty: HOME's")
        << Folder::Writable << true << QStringLiteral("") << home << QStringLiteral("{home}/.local/share/frazobor/setings.ini") << QString() << true << false;
    QTest::newRow("XDG_DATA_HOME unset: HOME's")
        << Folder::Writable << true << QString() << home << QStringLiteral("{home}/.local/share/frazobor/setings.ini") << QString() << true << false;
    QTest::newRow("HOME unset: the account's home")
        << Folder::Writable << true << QStringLiteral("") << QString() << accountStore << QString() << true << false;
    QTest::newRow("HOME empty: the account's home")
        << Folder::Writable << true << QStringLiteral("") << QStringLiteral("") << accountStore << QString() << true << false;
    QTest::newRow("HOME relative: the account's home")
        << Folder::Writable << true << QStringLiteral("") << QStringLiteral("relhome") << accountStore << QString() << true << false;
    QTest::newRow("HOME the working folder: the account's home")
        << Folder::Writable << true << QStringLiteral("") << QStringLiteral(".") << accountStore << QString() << true << false;
    // clang-format on
}

void StoreLocationRulesTest::chooseStoreLocation()
{
    QFETCH(Folder, folder);
    QFETCH(bool, packaged);
    QFETCH(QString, dataHome);
    QFETCH(QString, home);
    QFETCH(QString, path);
    QFETCH(QString, shipped);
    QFETCH(bool, makesFolder);
    QFETCH(bool, logged);

    if (folder == Folder::ReadOnly && ::geteuid() == 0)
        QSKIP("root may write any folder; tst_storelocation runs this case as an ordinary user");
    if (path.contains(QLatin1String("{account}"))) {
        const passwd* account = ::getpwuid(::getuid());
        QVERIFY2(account && account->pw_dir && *account->pw_dir == '/',
                 "the account running the tests has a home");
    }
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString programFolder = scratch.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(programFolder));
    QString appDir;
    switch (folder) {
    case Folder::Writable:
        appDir = programFolder + u'/';
        break;
    case Folder::ReadOnly:
        appDir = programFolder + u'/';
        QVERIFY(QFile::setPermissions(programFolder, QFile::ReadOwner | QFile::ExeOwner));
        break;
    case Folder::Unnamed:
        break;
    case Folder::NotFromRoot:
        appDir = QStringLiteral("program/");
        break;
    }
    const auto expand = [&](const QString& text) {
        return text.isNull() ? text : Expand(text, appDir, scratch.path());
    };
    const EnvironmentVariable xdg("XDG_DATA_HOME", QFile::encodeName(expand(dataHome)));
    const EnvironmentVariable homeVariable("HOME", QFile::encodeName(expand(home)));

    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    if (logged)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(kUnnamedProgramFolder.toString()));
    const StoreLocation location = ChooseStoreLocation(appDir, packaged);
    QCOMPARE(location.path, expand(path));
    QCOMPARE(location.shipped, shipped.isNull() ? QString() : expand(shipped));
    QCOMPARE(location.makesFolder, makesFolder);
}

QTEST_GUILESS_MAIN(StoreLocationRulesTest)
#include "tst_storelocationrules.moc"
