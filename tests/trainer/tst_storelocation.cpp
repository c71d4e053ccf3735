// SPDX-License-Identifier: GPL-3.0-or-later
// Where the store lives, met as a user meets it: the program copied into a folder that
// is not theirs (root's 0755 folder, as an install into /usr/local or /opt leaves it) or
// into one that is, started as an ordinary user even when the suite runs as root, with
// $XDG_DATA_HOME set, unset, empty or relative. Where the user cannot write the
// program's folder, the store is their own, read from the store shipped beside the
// program until the first add copies it; start-up makes nothing, and the shipped store
// never changes.
#include "OrdinaryUser.h"
#include "StoreFiles.h"
#include "store/IniSnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace frazobor;
using frazobor::test::OrdinaryUser;

namespace {

const QString kWorker = QStringLiteral(FRAZOBOR_STORE_LOCATION_WORKER);

const QByteArray kShipped = "[Count]\r\ncount=2\r\n[id1]\r\nshe=Раз\r\nhe=One\r\n"
                            "[id2]\r\nshe=Два\r\nhe=Two\r\n";

enum class DataHome { Set, Unset, Empty, Relative };

struct Outcome {
    int exitCode = -1;
    QString store;
    QStringList totals;
    QString output;
};

// A program folder, a home and a data folder for one user, in a folder root owns (or,
// for a suite not run as root, the user does).
class Ground {
public:
    explicit Ground(const OrdinaryUser& user)
        : m_user(user)
    {
    }

    // Empty when all is set up, else why not.
    QString SetUp(bool programFolderIsTheUsers, bool shipped)
    {
        if (!m_root.isValid())
            return QStringLiteral("no temporary folder");
        // Others must pass through the root to reach what lies inside.
        if (::chmod(QFile::encodeName(m_root.path()).constData(), 0755) != 0)
            return QStringLiteral("chmod of the root failed");
        if (!QDir().mkpath(Program()) || !QDir().mkpath(Home()) || !QDir().mkpath(Data()))
            return QStringLiteral("cannot make the folders");
        if (!QFile::copy(kWorker, Program() + QStringLiteral("frazobor")))
            return QStringLiteral("cannot copy the program");
        if (shipped && !Put(ShippedStore(), kShipped))
            return QStringLiteral("cannot ship a store");
        QString why;
        if (!frazobor::test::HandTo(m_user, Home(), &why) ||
            !frazobor::test::HandTo(m_user, Data(), &why))
            return why;
        if (programFolderIsTheUsers) {
            if (!frazobor::test::HandTo(m_user, Program(), &why))
                return why;
        } else if (::geteuid() != 0 &&
                   ::chmod(QFile::encodeName(Program()).constData(), 0555) != 0) {
            // Not root: the user owns everything here, and only the mode can stop them.
            return QStringLiteral("chmod of the program folder failed");
        }
        return QString();
    }

    Outcome Run(DataHome dataHome, const QStringList& args = {}) const
    {
        // The data folder the user is started with is not the one this run asks for.
        QStringList command{QStringLiteral("-u"), QStringLiteral("XDG_DATA_HOME"),
                            QStringLiteral("HOME=") + Home()};
        switch (dataHome) {
        case DataHome::Set:
            command << QStringLiteral("XDG_DATA_HOME=") + Data();
            break;
        case DataHome::Empty:
            command << QStringLiteral("XDG_DATA_HOME=");
            break;
        case DataHome::Relative:
            command << QStringLiteral("XDG_DATA_HOME=relative/share");
            break;
        case DataHome::Unset:
            break;
        }
        command << Program() + QStringLiteral("frazobor") << args;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_DATA_HOME"));
        process.setProcessEnvironment(environment);
        // A relative data home would land here, in the user's home.
        process.setWorkingDirectory(Home());
        const QStringList asUser = frazobor::test::AsUser(m_user, QStringLiteral("env"), command);
        process.start(asUser.first(), asUser.mid(1));
        Outcome outcome;
        if (!process.waitForFinished(120000))
            return outcome;
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.output =
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        for (const QString& line : outcome.output.split(u'\n')) {
            if (line.startsWith(QLatin1String("store ")))
                outcome.store = line.mid(6);
            else if (line.startsWith(QLatin1String("total ")))
                outcome.totals << line.mid(6);
        }
        return outcome;
    }

    QString Program() const { return m_root.path() + QStringLiteral("/program/"); }
    QString Home() const { return m_root.path() + QStringLiteral("/home"); }
    QString Data() const { return m_root.path() + QStringLiteral("/data"); }
    QString ShippedStore() const { return Program() + QStringLiteral("setings.ini"); }

    // The user's own store for this data home.
    QString OwnStore(DataHome dataHome) const
    {
        const QString base =
            dataHome == DataHome::Set ? Data() : Home() + QStringLiteral("/.local/share");
        return base + QStringLiteral("/frazobor/setings.ini");
    }

private:
    OrdinaryUser m_user;
    QTemporaryDir m_root;
};

qint32 PhraseCount(const QString& store)
{
    return IniSnapshot::Read(store).ReadInteger(u"Count", u"count", -1);
}

std::optional<OrdinaryUser> UserOrSkipReason(QString* why)
{
    return frazobor::test::FindOrdinaryUser(why);
}

} // namespace

Q_DECLARE_METATYPE(DataHome)

class StoreLocationTest : public QObject {
    Q_OBJECT
private slots:
    void programFolderNotTheUsers_storeIsTheirOwn_startedFromTheShippedOne_data();
    void programFolderNotTheUsers_storeIsTheirOwn_startedFromTheShippedOne();
    void programFolderTheUsers_storeBesideTheProgram();
    void readOnlyStore_inTheirFolder_addFailsAndNothingMoves();
    void shippedStoreTheyMayNotRead_theirOwnStartsWithoutIt();
};

void StoreLocationTest::programFolderNotTheUsers_storeIsTheirOwn_startedFromTheShippedOne_data()
{
    QTest::addColumn<bool>("shipped");
    QTest::addColumn<DataHome>("dataHome");
    for (const bool shipped : {true, false}) {
        const char* store = shipped ? "shipped store" : "no shipped store";
        QTest::addRow("%s, XDG_DATA_HOME set", store) << shipped << DataHome::Set;
        QTest::addRow("%s, XDG_DATA_HOME unset", store) << shipped << DataHome::Unset;
        QTest::addRow("%s, XDG_DATA_HOME empty", store) << shipped << DataHome::Empty;
        QTest::addRow("%s, XDG_DATA_HOME relative", store) << shipped << DataHome::Relative;
    }
}

void StoreLocationTest::programFolderNotTheUsers_storeIsTheirOwn_startedFromTheShippedOne()
{
    QFETCH(bool, shipped);
    QFETCH(DataHome, dataHome);
    QString why;
    const std::optional<OrdinaryUser> user = UserOrSkipReason(&why);
    if (!user)
        QSKIP(qPrintable(why));
    Ground ground(*user);
    const QString setUp = ground.SetUp(false, shipped);
    QVERIFY2(setUp.isEmpty(), qPrintable(setUp));
    const QString own = ground.OwnStore(dataHome);

    // Start-up reads the shipped store and makes nothing.
    const Outcome started = ground.Run(dataHome);
    QVERIFY2(started.exitCode == 0, qPrintable(started.output));
    QCOMPARE(started.store, own);
    QCOMPARE(started.totals,
             QStringList{shipped ? QStringLiteral("Всего: 2") : QStringLiteral("Всего: 0")});
    QCOMPARE(Entries(ground.Home()), QStringList());
    QCOMPARE(Entries(ground.Data()), QStringList());

    // The first add starts the user's store from the shipped one.
    const Outcome added = ground.Run(
        dataHome, {QStringLiteral("add"), QStringLiteral("Три"), QStringLiteral("Three")});
    QVERIFY2(added.exitCode == 0, qPrintable(added.output));
    QCOMPARE(added.totals.value(1),
             shipped ? QStringLiteral("Всего: 3") : QStringLiteral("Всего: 1"));
    const QByteArray expected = shipped
                                    ? QByteArray(kShipped).replace("count=2", "count=3") +
                                          "[id3]\r\nshe=Три\r\nhe=Three\r\n"
                                    : QByteArray("[Count]\ncount=1\n[id1]\nshe=Три\nhe=Three\n");
    QCOMPARE(Contents(own), expected);

    // The shipped store and the program's folder stay as they were.
    QCOMPARE(Contents(ground.ShippedStore()), shipped ? kShipped : QByteArray());
    QStringList program{QStringLiteral("frazobor")};
    if (shipped)
        program << QStringLiteral("setings.ini");
    QCOMPARE(Entries(ground.Program()), program);

    // The store's folder is the user's, and theirs alone.
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(QFileInfo(own).path()).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0700u);
    QCOMPARE(info.st_uid, user->uid);
    QCOMPARE(Entries(QFileInfo(own).path()), QStringList{QStringLiteral("setings.ini")});

    // The next run reads the user's store.
    const Outcome again = ground.Run(dataHome);
    QCOMPARE(again.totals, added.totals.mid(1));
}

void StoreLocationTest::programFolderTheUsers_storeBesideTheProgram()
{
    QString why;
    const std::optional<OrdinaryUser> user = UserOrSkipReason(&why);
    if (!user)
        QSKIP(qPrintable(why));
    Ground ground(*user);
    const QString setUp = ground.SetUp(true, true);
    QVERIFY2(setUp.isEmpty(), qPrintable(setUp));

    const Outcome added = ground.Run(
        DataHome::Set, {QStringLiteral("add"), QStringLiteral("Три"), QStringLiteral("Three")});
    QVERIFY2(added.exitCode == 0, qPrintable(added.output));
    QCOMPARE(added.store, ground.ShippedStore());
    QCOMPARE(added.totals, (QStringList{QStringLiteral("Всего: 2"), QStringLiteral("Всего: 3")}));
    QCOMPARE(PhraseCount(ground.ShippedStore()), 3);
    QCOMPARE(Entries(ground.Data()), QStringList());
    QCOMPARE(Entries(ground.Home()), QStringList());
}

// A store its user made read-only in their own folder is still their store: the add fails
// with the store-write error, as on Windows, and nothing moves to a store elsewhere, where
// the pairs would drop out of sight once the file is writable again.
void StoreLocationTest::readOnlyStore_inTheirFolder_addFailsAndNothingMoves()
{
    QString why;
    const std::optional<OrdinaryUser> user = UserOrSkipReason(&why);
    if (!user)
        QSKIP(qPrintable(why));
    Ground ground(*user);
    const QString setUp = ground.SetUp(true, true);
    QVERIFY2(setUp.isEmpty(), qPrintable(setUp));
    QVERIFY(::chmod(QFile::encodeName(ground.ShippedStore()).constData(), 0444) == 0);

    const Outcome added = ground.Run(
        DataHome::Set, {QStringLiteral("add"), QStringLiteral("Три"), QStringLiteral("Three")});
    QVERIFY2(added.exitCode == 3, qPrintable(added.output));
    QCOMPARE(added.store, ground.ShippedStore());
    QVERIFY2(
        added.output.contains(QStringLiteral("error Unable to write to ") + ground.ShippedStore()),
        qPrintable(added.output));
    QCOMPARE(added.totals, QStringList{QStringLiteral("Всего: 2")});
    QCOMPARE(Contents(ground.ShippedStore()), kShipped);
    QCOMPARE(Entries(ground.Data()), QStringList());
    QCOMPARE(Entries(ground.Home()), QStringList());
}

// A store shipped beside a program the user cannot write, which they may not even read
// (made by root under umask 077): it is none of theirs. Their own store starts without
// it, and the log names the file that was passed over, once.
void StoreLocationTest::shippedStoreTheyMayNotRead_theirOwnStartsWithoutIt()
{
    QString why;
    const std::optional<OrdinaryUser> user = UserOrSkipReason(&why);
    if (!user)
        QSKIP(qPrintable(why));
    if (::geteuid() != 0)
        QSKIP("only root can ship a store its user may not read");
    Ground ground(*user);
    const QString setUp = ground.SetUp(false, true);
    QVERIFY2(setUp.isEmpty(), qPrintable(setUp));
    QVERIFY(::chmod(QFile::encodeName(ground.ShippedStore()).constData(), 0600) == 0);
    const QString own = ground.OwnStore(DataHome::Set);

    const Outcome added = ground.Run(
        DataHome::Set, {QStringLiteral("add"), QStringLiteral("Три"), QStringLiteral("Three")});
    QVERIFY2(added.exitCode == 0, qPrintable(added.output));
    QCOMPARE(added.store, own);
    QCOMPARE(added.totals, (QStringList{QStringLiteral("Всего: 0"), QStringLiteral("Всего: 1")}));
    QCOMPARE(Contents(own), QByteArray("[Count]\ncount=1\n[id1]\nshe=Три\nhe=Three\n"));
    QCOMPARE(Contents(ground.ShippedStore()), kShipped);
    QCOMPARE(added.output.count(ground.ShippedStore() + QStringLiteral(" cannot be read")), 1);
    QVERIFY2(!added.output.contains(own + QStringLiteral(" cannot")), qPrintable(added.output));
}

QTEST_GUILESS_MAIN(StoreLocationTest)
#include "tst_storelocation.moc"
