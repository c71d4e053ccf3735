// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// Running the commands a user runs, for the install tests.

namespace frazobor::test {

struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
    QString Describe() const
    {
        return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(exitCode).arg(out, err);
    }
};

// Runs a command to its end. The bound only keeps a hung child from holding the suite
// until CTest's own timeout; nothing here depends on how long a command takes.
inline Finished Run(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment, const QString& workingDirectory = {},
                    int boundMinutes = 5)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    Finished result;
    if (!process.waitForStarted()) {
        result.err = program + QStringLiteral(": ") + process.errorString();
        return result;
    }
    if (!process.waitForFinished(boundMinutes * 60 * 1000)) {
        process.kill();
        process.waitForFinished();
        result.err = program + QStringLiteral(": did not finish\n");
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err += QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The environment the commands run in: a home and a runtime directory of their own,
// made under `scratch`, and no display, so that what they write stays in the scratch
// folder and nothing depends on the user running the tests. Nothing when the
// directories cannot be made.
inline std::optional<QProcessEnvironment> OwnEnvironment(const QString& scratch)
{
    const QString home = scratch + QStringLiteral("/home");
    const QString runtime = scratch + QStringLiteral("/runtime");
    if (!QDir().mkpath(home) || !QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return std::nullopt;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// An xvfb-run that loses the race for a display number to a concurrent one says so, or
// its server goes away under the program (another xvfb-run, in another build on the same
// machine, took the number too); only then is it worth another try.
inline bool XvfbDidNotStart(const Finished& run)
{
    return (run.exitCode != 0 && run.err.contains(u"Xvfb failed to start")) ||
           run.err.contains(u"could not connect to display");
}

} // namespace frazobor::test
