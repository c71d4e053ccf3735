// SPDX-License-Identifier: GPL-3.0-or-later
#include "EnvironmentVariable.h"
#include "MemoryView.h"
#include "store/PhraseStore.h"
#include "store/StoreWriteError.h"
#include "trainer/Trainer.h"

#include "HeldStore.h"
#include "StoreAt.h"
#include "StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace frazobor;

class TrainerTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_appDir;
    QString m_store;
    MemoryView m_view;
    std::unique_ptr<Trainer> m_trainer;

    Trainer& StartedBeside(const QByteArray& store = {})
    {
        // A store that could not be prepared shows up as a wrong caption or pair below.
        if (!store.isNull() && !Put(m_store, store))
            qWarning("could not write %s", qPrintable(m_store));
        m_trainer->StartUp(m_appDir);
        return *m_trainer;
    }

    void TypePair(const QString& she, const QString& he)
    {
        m_view[TextBox::NewSheLine] = she;
        m_view[TextBox::NewAnswer] = he;
    }

    QString Shown(TextBox box) { return m_view[box]; }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_appDir = m_dir->path() + u'/';
        m_store = m_appDir + QStringLiteral("setings.ini");
        m_view = MemoryView();
        m_trainer = std::make_unique<Trainer>(m_view);
    }

    void startUp_withoutStore_showsZero_andCreatesNoFile()
    {
        Trainer& trainer = StartedBeside();
        QCOMPARE(m_view.totalCaption, QStringLiteral("Всего: 0"));
        QCOMPARE(Entries(m_dir->path()), QStringList());
        // The walk starts at pair 1, and the store is the one beside the program.
        trainer.ShowNextInOrder();
        QCOMPARE(Contents(m_store), QByteArray("[Count]\nsave=1\n"));
    }

    // Something at the store's path that is no readable file shows as an empty store, as
    // ever; the log says so once, with the reason, so the user can find out why.
    void startUp_storeThatCannotBeRead_showsZero_andLogsWhyOnce_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder") << "folder"
                                  << "not a regular file";
        QTest::newRow("a FIFO") << "fifo"
                                << "not a regular file";
        QTest::newRow("a link to itself") << "loop" << QString::fromLocal8Bit(std::strerror(ELOOP));
    }
    void startUp_storeThatCannotBeRead_showsZero_andLogsWhyOnce()
    {
        QFETCH(QString, what);
        QFETCH(QString, reason);
        const QByteArray path = QFile::encodeName(m_store);
        if (what == u"folder")
            QVERIFY(QDir().mkdir(m_store));
        else if (what == u"fifo")
            QVERIFY(::mkfifo(path.constData(), 0600) == 0);
        else
            QVERIFY(QFile::link(m_store, m_store));

        static QStringList logged;
        logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext& context, const QString& text) {
                if (qstrcmp(context.category, "frazobor.store") == 0)
                    logged << text;
            });
        StartedBeside();
        qInstallMessageHandler(previous);

        QCOMPARE(m_view.totalCaption, QStringLiteral("Всего: 0"));
        QCOMPARE(logged, QStringList{m_store + QStringLiteral(" cannot be read (") + reason +
                                     QStringLiteral("); showing no pairs")});
    }

    void startUp_besideStore_restoresWalk_andNextStepShowsFollowingPair()
    {
        Trainer& trainer = StartedBeside(
            "[Count]\ncount=5\nsave=3\n[id3]\nshe=three\nhe=3\n[id4]\nshe=four\nhe=4\n");
        QCOMPARE(m_view.totalCaption, QStringLiteral("Всего: 5"));
        trainer.ShowNextInOrder();
        QCOMPARE(Shown(TextBox::ShownSheLine), QStringLiteral("four"));
        QCOMPARE(Shown(TextBox::ShownAnswer), QStringLiteral("4"));
    }

    void add_toEmptyStore_createsPairOne_clearsEntry_andCounts()
    {
        Trainer& trainer = StartedBeside();
        TypePair(QStringLiteral("Привет"), QStringLiteral("Здравствуй"));
        trainer.AddPair();
        QCOMPARE(Contents(m_store),
                 QStringLiteral("[Count]\ncount=1\n[id1]\nshe=Привет\nhe=Здравствуй\n").toUtf8());
        QCOMPARE(Shown(TextBox::NewSheLine), QString());
        QCOMPARE(Shown(TextBox::NewAnswer), QString());
        QCOMPARE(m_view.totalCaption, QStringLiteral("Всего: 1"));
    }

    void add_emptyTexts_stillCountsAPair()
    {
        Trainer& trainer = StartedBeside("[Count]\ncount=1\n");
        trainer.AddPair();
        QCOMPARE(Contents(m_store), QByteArray("[Count]\ncount=2\n[id2]\nshe=\nhe=\n"));
        QCOMPARE(m_view.totalCaption, QStringLiteral("Всего: 2"));
    }

    void add_atTheLargestCount_wrapsAround()
    {
        Trainer& trainer = StartedBeside("[Count]\ncount=2147483647\n");
        TypePair(QStringLiteral("a"), QStringLiteral("b"));
        trainer.AddPair();
        QCOMPARE(m_view.totalCaption, QStringLiteral("Всего: -2147483648"));
        QCOMPARE(StoreAt(m_store).ReadPair(-2147483647 - 1),
                 (PhrasePair{QStringLiteral("a"), QStringLiteral("b")}));
    }

    void add_countBehindTheStoredPairs_failsAndKeepsEveryPair_data()
    {
        // The store as a hand or a damaged disk left it, and the total start-up shows.
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<int>("shown");
        const QByteArray pairs = "[id1]\nshe=first\nhe=1\n[id2]\nshe=second\nhe=2\n";
        QTest::newRow("count beyond 32 bits") << "[Count]\ncount=4294967296\n" + pairs << 0;
        QTest::newRow("count not a number") << "[Count]\ncount=abc\n" + pairs << 0;
        QTest::newRow("count with a comment") << "[Count]\ncount=12 ;note\n" + pairs << 0;
        QTest::newRow("count missing") << QByteArray(pairs) << 0;
        QTest::newRow("count behind by one") << "[Count]\ncount=1\n" + pairs << 1;
        QTest::newRow("the next pair's section in another case and spacing")
            << QByteArray("[Count]\ncount=1\n[id1]\nshe=first\n  [ ID2 ]\t\nhe=kept\n") << 1;
        QTest::newRow("only the answer stored")
            << QByteArray("[Count]\ncount=0\n[id1]\nhe=kept\n") << 0;
    }
    void add_countBehindTheStoredPairs_failsAndKeepsEveryPair()
    {
        QFETCH(QByteArray, store);
        QFETCH(int, shown);
        Trainer& trainer = StartedBeside(store);
        QCOMPARE(m_view.totalCaption, QStringLiteral("Всего: ") + QString::number(shown));
        TypePair(QStringLiteral("новая"), QStringLiteral("new"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "count is unreadable or behind the stored pairs")));
        try {
            trainer.AddPair();
            QFAIL("the add wrote over a stored pair");
        } catch (const StoreWriteError& error) {
            QVERIFY(!error.Stored());
            QCOMPARE(error.Message(), QStringLiteral("Unable to write to ") + m_store);
        }
        QCOMPARE(Contents(m_store), store);
        QCOMPARE(Shown(TextBox::NewSheLine), QStringLiteral("новая"));
        QCOMPARE(Shown(TextBox::NewAnswer), QStringLiteral("new"));
        QCOMPARE(m_view.totalCaption, QStringLiteral("Всего: ") + QString::number(shown));
    }

    void add_afterAPairWithEmptyTextsOrAGap_takesTheNextId_data()
    {
        // Sections that hold no text are no pair to lose: the Windows program counted a
        // pair before writing it, and an empty pair reads as no pair at all.
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("an empty pair at the next id")
            << QByteArray("[Count]\ncount=1\n[id2]\nshe=\nhe=\n")
            << QByteArray("[Count]\ncount=2\n[id2]\nshe=x\nhe=y\n");
        QTest::newRow("the next id's name only in texts and lines that are no section")
            << QByteArray("[Count]\ncount=1\n[id1]\nshe=see id2\nhe=[id2\n")
            << QByteArray("[Count]\ncount=2\n[id1]\nshe=see id2\nhe=[id2\n[id2]\nshe=x\nhe=y\n");
        QTest::newRow("a pair further on")
            << QByteArray("[Count]\ncount=1\n[id3]\nshe=later\n")
            << QByteArray("[Count]\ncount=2\n[id3]\nshe=later\n[id2]\nshe=x\nhe=y\n");
    }
    void add_afterAPairWithEmptyTextsOrAGap_takesTheNextId()
    {
        QFETCH(QByteArray, store);
        QFETCH(QByteArray, expected);
        Trainer& trainer = StartedBeside(store);
        TypePair(QStringLiteral("x"), QStringLiteral("y"));
        trainer.AddPair();
        QCOMPARE(Contents(m_store), expected);
        QCOMPARE(m_view.totalCaption, QStringLiteral("Всего: 2"));
    }

    void nextId_stepsOnAndWrapsFromTheLargestToTheSmallest()
    {
        QCOMPARE(NextId(0), 1);
        QCOMPARE(NextId(41), 42);
        QCOMPARE(NextId(-1), 0);
        QCOMPARE(NextId(2147483646), 2147483647);
        QCOMPARE(NextId(2147483647), -2147483647 - 1);
    }

    void twoLineSheLine_addedThenShownInOrder_keepsItsLines()
    {
        Trainer& trainer = StartedBeside();
        TypePair(QStringLiteral("Первая строка\r\nвторая"), QStringLiteral("Ответ"));
        trainer.AddPair();
        QVERIFY(
            Contents(m_store).contains(QStringLiteral("she=Первая строка#13#10вторая\n").toUtf8()));
        trainer.ShowNextInOrder();
        QCOMPARE(Shown(TextBox::ShownSheLine), QStringLiteral("Первая строка\r\nвторая"));
    }

    void inOrder_afterReset_walksPairsThenEmpty_andStoresPosition()
    {
        Trainer& trainer =
            StartedBeside("[Count]\ncount=2\nsave=2\n[id1]\nshe=a\nhe=A\n[id2]\nshe=b\nhe=B\n");
        trainer.ResetWalk();
        QCOMPARE(StoreAt(m_store).ReadSavePos(-1), 0);
        const QStringList expected{QStringLiteral("a"), QStringLiteral("b"), QString()};
        for (const QString& she : expected) {
            m_view.answerVisible = true;
            trainer.ShowNextInOrder();
            QCOMPARE(Shown(TextBox::ShownSheLine), she);
            QCOMPARE(Shown(TextBox::ShownAnswer), she.toUpper());
            QVERIFY(!m_view.answerVisible);
        }
        QCOMPARE(StoreAt(m_store).ReadSavePos(-1), 3);
        QCOMPARE(m_view.totalCaption, QStringLiteral("Всего: 2"));
    }

    void reset_leavesViewAlone()
    {
        Trainer& trainer = StartedBeside("[Count]\ncount=1\nsave=1\n[id1]\nshe=a\nhe=b\n");
        m_view[TextBox::ShownSheLine] = QStringLiteral("shown");
        m_view.answerVisible = true;
        trainer.ResetWalk();
        QCOMPARE(Shown(TextBox::ShownSheLine), QStringLiteral("shown"));
        QVERIFY(m_view.answerVisible);
        QCOMPARE(StoreAt(m_store).ReadSavePos(-1), 0);
    }

    void random_onEmptyStore_showsEmptyTexts_andWritesNothing()
    {
        Trainer& trainer = StartedBeside();
        m_view[TextBox::ShownSheLine] = QStringLiteral("old");
        m_view[TextBox::ShownAnswer] = QStringLiteral("old");
        m_view.answerVisible = true;
        trainer.ShowRandomPhrase();
        QCOMPARE(Shown(TextBox::ShownSheLine), QString());
        QCOMPARE(Shown(TextBox::ShownAnswer), QString());
        QVERIFY(!m_view.answerVisible);
        QCOMPARE(Entries(m_dir->path()), QStringList());
    }

    void random_showsAStoredPair_withItsOwnAnswer_andKeepsWalk()
    {
        Trainer& trainer = StartedBeside("[Count]\ncount=3\nsave=2\n[id1]\nshe=a\nhe=A\n[id2]\nshe="
                                         "b\nhe=B\n[id3]\nshe=c\nhe=C\n");
        const QByteArray before = Contents(m_store);
        for (int i = 0; i < 30; ++i) {
            trainer.ShowRandomPhrase();
            const QString she = Shown(TextBox::ShownSheLine);
            QVERIFY2(QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
                         .contains(she),
                     qPrintable(she));
            QCOMPARE(Shown(TextBox::ShownAnswer), she.toUpper());
        }
        QCOMPARE(Contents(m_store), before);
        // The walk goes on from where it was.
        trainer.ShowNextInOrder();
        QCOMPARE(Shown(TextBox::ShownSheLine), QStringLiteral("c"));
    }

    // "Показать пример ответа" opens the answer box on whatever the last show put there,
    // and nothing else: it reads no pair (before any show the box stays empty, even with a
    // walk under way), writes no store, and a second press keeps the box open.
    void reveal_opensTheAnswerBoxOnTheLastShownAnswer_data()
    {
        QTest::addColumn<QByteArray>("store"); // null: none
        QTest::addColumn<QString>("first");    // the command before: "", "random", "next"
        QTest::addColumn<QString>("answer");   // in the box once it is open
        QTest::addColumn<int>("stepTo");       // where the next in-order step goes after

        const QByteArray walk =
            "[Count]\ncount=2\nsave=1\n[id1]\nshe=a\nhe=A\n[id2]\nshe=b\nhe=B\n";
        const QByteArray one = "[Count]\ncount=1\n[id1]\nshe=a\nhe=A\n";
        // clang-format off
        QTest::newRow("no store, nothing shown")         << QByteArray() << QString()               << QString()            << 1;
        QTest::newRow("walk under way, nothing shown")   << walk         << QString()               << QString()            << 2;
        QTest::newRow("after an in-order step")          << walk         << QStringLiteral("next")   << QStringLiteral("B") << 3;
        QTest::newRow("after a random show of one pair") << one          << QStringLiteral("random") << QStringLiteral("A") << 1;
        // clang-format on
    }
    void reveal_opensTheAnswerBoxOnTheLastShownAnswer()
    {
        QFETCH(QByteArray, store);
        QFETCH(QString, first);
        QFETCH(QString, answer);
        QFETCH(int, stepTo);

        Trainer& trainer = StartedBeside(store);
        if (first == u"next")
            trainer.ShowNextInOrder();
        else if (first == u"random")
            trainer.ShowRandomPhrase();
        QVERIFY(!m_view.answerVisible);
        const std::array<QString, 4> shown = m_view.texts;
        const QStringList entries = Entries(m_dir->path());
        const QByteArray bytes = Contents(m_store);

        for (int press = 1; press <= 2; ++press) {
            trainer.RevealAnswer();
            QVERIFY2(m_view.answerVisible, qPrintable(QStringLiteral("press %1").arg(press)));
            QCOMPARE(Shown(TextBox::ShownAnswer), answer);
            QVERIFY(m_view.texts == shown);
            QCOMPARE(Entries(m_dir->path()), entries);
            QCOMPARE(Contents(m_store), bytes);
        }
        // The walk goes on from where it was: a reveal moved it no more than the file.
        trainer.ShowNextInOrder();
        QCOMPARE(StoreAt(m_store).ReadSavePos(-1), stepTo);
    }

    // A build for a system package keeps the store in the user's own data folder, even
    // for root, who could write beside the program, and ships no store: a file beside the
    // program (in /usr/bin) is neither read nor written. Start-up makes nothing; the
    // first write makes the user's folders, for them alone.
    void packagedBuild_storeIsTheUsersOwn_andNothingBesideTheProgramCounts()
    {
        const QByteArray beside = "[Count]\r\ncount=2\r\n[id1]\r\nshe=Раз\r\nhe=One\r\n"
                                  "[id2]\r\nshe=Два\r\nhe=Two\r\n";
        QVERIFY(Put(m_store, beside));
        QTemporaryDir data;
        const EnvironmentVariable xdg("XDG_DATA_HOME", data.path() + QStringLiteral("/deep/share"));
        const QString own = data.path() + QStringLiteral("/deep/share/frazobor/setings.ini");

        m_trainer->StartUp(m_appDir, true);
        QCOMPARE(m_view.totalCaption, QStringLiteral("Всего: 0"));
        QCOMPARE(Entries(data.path()), QStringList());

        m_trainer->ShowNextInOrder();
        QCOMPARE(Shown(TextBox::ShownSheLine), QString());
        TypePair(QStringLiteral("Три"), QStringLiteral("Three"));
        m_trainer->AddPair();
        QCOMPARE(m_view.totalCaption, QStringLiteral("Всего: 1"));

        QCOMPARE(Contents(m_store), beside);
        QCOMPARE(Entries(m_appDir), QStringList{QStringLiteral("setings.ini")});
        QCOMPARE(Contents(own), QByteArray("[Count]\nsave=1\ncount=1\n[id1]\nshe=Три\nhe=Three\n"));
        // The folders the store made are the user's alone.
        for (const QString& folder : {QStringLiteral("/deep"), QStringLiteral("/deep/share"),
                                      QStringLiteral("/deep/share/frazobor")}) {
            struct stat info {};
            QCOMPARE(::stat(QFile::encodeName(data.path() + folder).constData(), &info), 0);
            QCOMPARE(info.st_mode & 0777, 0700u);
        }

        // A later run reads the user's store.
        MemoryView later;
        Trainer again(later);
        again.StartUp(m_appDir, true);
        QCOMPARE(later.totalCaption, QStringLiteral("Всего: 1"));
        again.ShowNextInOrder(); // past the last pair, from the restored position 1
        QCOMPARE(StoreAt(own).ReadSavePos(-1), 2);
    }

    // Another copy stopped inside its write holds the store for good. Start-up and a
    // random phrase only read: they take no lock, so they neither wait for that copy nor
    // fail. A read that did wait would outlast this holder, which lets go after 20 s.
    void readingCommands_neverWaitForAHeldStore()
    {
        QVERIFY(Put(m_store, "[Count]\ncount=1\nsave=0\n[id1]\nshe=она\nhe=ты\n"));
        FolderHolder holder(m_dir->path());
        QVERIFY(holder.Held());
        const Later letGo(std::chrono::seconds(20), [&holder] { holder.Release(); });
        MemoryView view;
        Trainer trainer(view, std::chrono::hours(1));
        trainer.StartUp(m_appDir);
        trainer.ShowRandomPhrase();
        QCOMPARE(TryLockDirectory(m_dir->path()), EWOULDBLOCK); // still held: nobody waited
        QCOMPARE(view.totalCaption, QStringLiteral("Всего: 1"));
        QCOMPARE(view[TextBox::ShownSheLine], QStringLiteral("она"));
        QCOMPARE(view[TextBox::ShownAnswer], QStringLiteral("ты"));
    }

    // Where the user's folder cannot be made, the write fails as any write does, naming
    // the user's store, and the file beside the program stays as it was.
    void packagedBuild_folderThatCannotBeMade_failsTheWrite()
    {
        const QByteArray beside = "[Count]\ncount=1\n[id1]\nshe=a\nhe=b\n";
        QVERIFY(Put(m_store, beside));
        QTemporaryDir data;
        QVERIFY(Put(data.filePath(QStringLiteral("file")), "a file, not a folder"));
        const EnvironmentVariable xdg("XDG_DATA_HOME", data.filePath(QStringLiteral("file/share")));
        m_trainer->StartUp(m_appDir, true);
        TypePair(QStringLiteral("x"), QStringLiteral("y"));
        try {
            m_trainer->AddPair();
            QFAIL("the add should have failed");
        } catch (const StoreWriteError& error) {
            QCOMPARE(error.Message(),
                     QStringLiteral("Unable to write to ") +
                         data.filePath(QStringLiteral("file/share/frazobor/setings.ini")));
        }
        QCOMPARE(Shown(TextBox::NewSheLine), QStringLiteral("x"));
        QCOMPARE(m_view.totalCaption, QStringLiteral("Всего: 0"));
        QCOMPARE(Contents(m_store), beside);
    }
};

QTEST_GUILESS_MAIN(TrainerTest)
#include "tst_trainer.moc"
