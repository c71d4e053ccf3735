// SPDX-License-Identifier: GPL-3.0-or-later
// The error box's message: when it gets a full stop at its end.
#include "ui/ErrorReport.h"

#include <QTest>

using namespace frazobor;

class ErrorReportTest : public QObject {
    Q_OBJECT
private slots:
    void errorBox_addsFullStop_onlyAfterCharactersAboveIt_data();
    void errorBox_addsFullStop_onlyAfterCharactersAboveIt();
};

// The box ends its message with a full stop unless the last character's code is the full
// stop's or below it: "!", ")", a closing quote and a space keep the message as it is.
void ErrorReportTest::errorBox_addsFullStop_onlyAfterCharactersAboveIt_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    // clang-format off
    QTest::newRow("store path") << QStringLiteral("Unable to write to /a/setings.ini") << QStringLiteral("Unable to write to /a/setings.ini.");
    QTest::newRow("folder path: slash is above") << QStringLiteral("Unable to write to /a/") << QStringLiteral("Unable to write to /a/.");
    QTest::newRow("digit") << QStringLiteral("code 5") << QStringLiteral("code 5.");
    QTest::newRow("Cyrillic letter") << QStringLiteral("Нет места") << QStringLiteral("Нет места.");
    QTest::newRow("question mark is above") << QStringLiteral("Why?") << QStringLiteral("Why?.");
    QTest::newRow("full stop already") << QStringLiteral("Done.") << QStringLiteral("Done.");
    QTest::newRow("exclamation mark") << QStringLiteral("Stop!") << QStringLiteral("Stop!");
    QTest::newRow("closing bracket") << QStringLiteral("(disk full)") << QStringLiteral("(disk full)");
    QTest::newRow("closing quote") << QStringLiteral("\"x\"") << QStringLiteral("\"x\"");
    QTest::newRow("hyphen") << QStringLiteral("a-") << QStringLiteral("a-");
    QTest::newRow("trailing space") << QStringLiteral("a ") << QStringLiteral("a ");
    QTest::newRow("empty") << QString() << QString();
    // clang-format on
}

void ErrorReportTest::errorBox_addsFullStop_onlyAfterCharactersAboveIt()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(MessageWithFullStop(message), shown);
}

QTEST_APPLESS_MAIN(ErrorReportTest)
#include "tst_errorreport.moc"
