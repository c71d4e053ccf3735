// SPDX-License-Identifier: GPL-3.0-or-later
// Replays every input the store fuzzer kept (tests/reliability/corpus) through the same
// check the fuzzer runs, so that what it once found stays found in every build,
// sanitized or not.
#include "StoreInput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class FuzzReplay : public QObject {
    Q_OBJECT
private slots:
    void keptInput_passesStoreCheck_data();
    void keptInput_passesStoreCheck();
};

void FuzzReplay::keptInput_passesStoreCheck_data()
{
    QTest::addColumn<QString>("path");
    const QDir corpus(QStringLiteral(FRAZOBOR_FUZZ_CORPUS));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    QVERIFY2(names.size() > 100, "the kept corpus is missing");
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << corpus.filePath(name);
}

void FuzzReplay::keptInput_passesStoreCheck()
{
    QFETCH(QString, path);
    QFile input(path);
    QVERIFY(input.open(QIODevice::ReadOnly));
    const QByteArray bytes = input.readAll();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fault = frazobor::fuzz::CheckStoreBytes(bytes, dir.path());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

QTEST_GUILESS_MAIN(FuzzReplay)
#include "tst_fuzzreplay.moc"
