// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up CPU time and peak memory of the program, with no store and with a store of
// 100,000 pairs, each measured in fresh child processes and given as the median of
// several runs:
//
// - the real program, copied beside each store and started on Qt's offscreen platform:
//   its CPU time until it sits idle with the window shown, and its peak resident size;
// - frazobor_probe: CPU time to the window's first paint, start-up's store work alone,
//   and the peak resident size while one command runs on the shown window.
//
// Usage: frazobor_footprint [runs]     (default 7)

#include "ProcStatus.h"
#include "StoreGenerator.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr qint32 kPairs = 100'000;

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Child {
    pid_t pid = -1;
    int out = -1; // read end of the child's standard output
};

Child Spawn(const std::vector<std::string>& args)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    // Qt's start-up notes (no runtime directory and the like) are not results.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    Child child;
    if (::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    child.out = pipeFds[0];
    return child;
}

QByteArray ReadAll(int fd)
{
    QByteArray all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, n);
    ::close(fd);
    return all;
}

// key=value pairs of one output line.
QMap<QByteArray, double> Fields(const QByteArray& line)
{
    QMap<QByteArray, double> fields;
    for (const QByteArray& pair : line.simplified().split(' ')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq > 0)
            fields[pair.left(eq)] = pair.mid(eq + 1).toDouble();
    }
    return fields;
}

double Milliseconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// Runs a probe to its end; its output line, or empty when it failed.
QMap<QByteArray, double> RunProbe(const std::vector<std::string>& args)
{
    Child child = Spawn(args);
    if (child.pid < 0)
        return {};
    const QByteArray out = ReadAll(child.out);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return Fields(out);
}

// CPU time the main thread has had so far, from the scheduler, in nanoseconds.
long long MainThreadCpu(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    return stat.readAll().split(' ').value(0).toLongLong();
}

struct ProgramRun {
    double cpuMs = 0;
    double hwmKb = 0;
    bool ok = false;
};

// Starts the real program, waits until it has shown its window and gone idle (its main
// thread takes under a millisecond in 300 ms), notes its peak memory, and stops it. The
// CPU time is the whole process's, all threads, from the kernel's account at its end.
ProgramRun RunProgram(const std::string& executable)
{
    ProgramRun run;
    Child child = Spawn({executable});
    if (child.pid < 0)
        return run;
    long long last = -1;
    int quietPolls = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (quietPolls < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        const long long now = MainThreadCpu(child.pid);
        quietPolls = (last >= 0 && now - last < 333'000) ? quietPolls + 1 : 0;
        last = now;
    }
    run.hwmKb =
        static_cast<double>(StatusKb(QStringLiteral("/proc/%1/status").arg(child.pid), "VmHWM"));
    ::kill(child.pid, SIGKILL);
    int status = 0;
    rusage usage{};
    ::wait4(child.pid, &status, 0, &usage);
    ::close(child.out);
    run.cpuMs = Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime);
    run.ok = quietPolls >= 3 && run.hwmKb > 0;
    return run;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

const char* Verdict(bool met)
{
    return met ? "ok" : "MISS";
}

} // namespace

int main(int argc, char* argv[])
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QTemporaryDir root;
    const QString emptyDir = root.path() + QStringLiteral("/empty/");
    const QString bigDir = root.path() + QStringLiteral("/pairs/");
    QDir().mkpath(emptyDir);
    QDir().mkpath(bigDir);
    const QByteArray store = frazobor::bench::GenerateStore(kPairs, kPairs / 2);
    const double fileKb = static_cast<double>(store.size()) / 1024.0;
    const QString bigStore = bigDir + QStringLiteral("setings.ini");
    // The program finds its store beside its own executable, so each directory gets a
    // copy of it.
    for (const QString& dir : {emptyDir, bigDir}) {
        if (!QFile::copy(QStringLiteral(FRAZOBOR_PROGRAM), dir + QStringLiteral("frazobor"))) {
            std::fprintf(stderr, "cannot copy the program into %s\n", qPrintable(dir));
            return 1;
        }
    }
    const std::string probe = FRAZOBOR_PROBE;
    std::printf("Store: %d pairs, %.1f MB. Median of %d runs each.\n\n", kPairs,
                static_cast<double>(store.size()) / 1e6, runs);

    // The real program.
    std::vector<double> cpu[2], hwm[2];
    for (int i = 0; i < runs; ++i) {
        for (int which = 0; which < 2; ++which) {
            if (which == 1 && !WriteFile(bigStore, store))
                return 1;
            const QString dir = which == 0 ? emptyDir : bigDir;
            const ProgramRun run = RunProgram((dir + QStringLiteral("frazobor")).toStdString());
            if (!run.ok) {
                std::fprintf(stderr, "the program did not settle\n");
                return 1;
            }
            cpu[which].push_back(run.cpuMs);
            hwm[which].push_back(run.hwmKb);
        }
    }

    // The probe: to the first paint, and start-up's store work alone.
    std::vector<double> paint[2], storeWork[2];
    for (int i = 0; i < runs; ++i) {
        for (int which = 0; which < 2; ++which) {
            const std::string dir = (which == 0 ? emptyDir : bigDir).toStdString();
            const auto shown = RunProbe({probe, "show", dir});
            const auto work = RunProbe({probe, "store-startup", dir});
            if (!shown.contains("cpu_ns") || !work.contains("store_cpu_ns")) {
                std::fprintf(stderr, "the probe failed\n");
                return 1;
            }
            paint[which].push_back(shown["cpu_ns"] / 1e6);
            storeWork[which].push_back(work["store_cpu_ns"] / 1e6);
        }
    }

    // The probe: peak memory while one command runs, against the shown, idle window.
    const char* const commands[] = {"random", "step", "reset", "add"};
    QMap<QByteArray, std::vector<double>> commandPeak;
    for (int i = 0; i < runs; ++i) {
        for (const char* command : commands) {
            if (!WriteFile(bigStore, store))
                return 1;
            const auto result = RunProbe({probe, "command", command, bigDir.toStdString()});
            if (!result.contains("command_peak_kb") || result["peak_reset"] != 1) {
                std::fprintf(stderr, "the probe failed on %s\n", command);
                return 1;
            }
            commandPeak[command].push_back(result["command_peak_kb"] - result["idle_rss_kb"]);
        }
    }

    const double cpuEmpty = Median(cpu[0]), cpuBig = Median(cpu[1]);
    const double paintEmpty = Median(paint[0]), paintBig = Median(paint[1]);
    const double workEmpty = Median(storeWork[0]), workBig = Median(storeWork[1]);
    const double hwmEmpty = Median(hwm[0]), hwmBig = Median(hwm[1]);

    std::printf("Start-up CPU time (user + system, all threads)      no store   %6d pairs  "
                "ratio  target\n",
                kPairs);
    std::printf("  program, until idle with the window shown  %10.1f ms %11.1f ms %6.2f  <= 2   "
                "%s\n",
                cpuEmpty, cpuBig, cpuBig / cpuEmpty, Verdict(cpuBig <= 2 * cpuEmpty));
    std::printf("  probe, to the window's first paint         %10.1f ms %11.1f ms %6.2f  <= 2   "
                "%s\n",
                paintEmpty, paintBig, paintBig / paintEmpty, Verdict(paintBig <= 2 * paintEmpty));
    std::printf("  start-up's store work alone (cold)         %10.3f ms %11.3f ms\n", workEmpty,
                workBig);
    std::printf("  store work / program start-up, no store    %10.2f %%                   "
                "<= 5 %%  %s\n",
                100 * workEmpty / cpuEmpty, Verdict(workEmpty <= 0.05 * cpuEmpty));
    std::printf("  store work / first paint, no store         %10.2f %%                   "
                "<= 5 %%  %s\n\n",
                100 * workEmpty / paintEmpty, Verdict(workEmpty <= 0.05 * paintEmpty));

    std::printf("Peak memory (resident)                  MB    x file  target\n");
    std::printf("  program, no store                %8.1f\n", hwmEmpty / 1024);
    std::printf("  program, %d pairs            %8.1f\n", kPairs, hwmBig / 1024);
    std::printf("  difference                       %8.1f  %6.2f  <= 1.2  %s\n",
                (hwmBig - hwmEmpty) / 1024, (hwmBig - hwmEmpty) / fileKb,
                Verdict(hwmBig - hwmEmpty <= 1.2 * fileKb));
    for (const char* command : commands) {
        const double peak = Median(commandPeak[command]);
        std::printf("  %-6s over the idle window      %8.1f  %6.2f  <= 1.2  %s\n", command,
                    peak / 1024, peak / fileKb, Verdict(peak <= 1.2 * fileKb));
    }
    return 0;
}
