// SPDX-License-Identifier: GPL-3.0-or-later
// Started by frazobor_footprint, one measurement per process:
//
//   frazobor_probe show <appDir>            the main window built on the store in appDir
//                                           and shown: CPU time and peak memory then
//   frazobor_probe store-startup <appDir>   start-up's store work alone, cold, in a fresh
//                                           process: its CPU time
//   frazobor_probe command <name> <appDir>  the window shown, then one command (random,
//                                           step, reset, add): memory before, and the
//                                           peak while it ran
//
// Prints one line of key=value pairs.

#include "MemoryView.h"
#include "ProcStatus.h"
#include "trainer/Trainer.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kOwnStatus = QStringLiteral("/proc/self/status");

long long CpuNanoseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Lets the peak resident size start again from the current one.
bool ResetPeak()
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

// Runs `then` once the window has painted for the first time.
class FirstPaint final : public QObject {
public:
    FirstPaint(QWidget* window, std::function<void()> then)
        : m_then(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_then) {
            // After this paint event has been handled, not before it.
            QTimer::singleShot(0, this, std::exchange(m_then, nullptr));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_then;
};

int Usage()
{
    std::fprintf(stderr, "usage: frazobor_probe show|store-startup <appDir>\n"
                         "       frazobor_probe command random|step|reset|add <appDir>\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3)
        return Usage();
    const QByteArray mode = argv[1];
    if (mode == "store-startup") {
        // Only the store work of start-up: in a fresh process, so that it runs cold
        // just as it does in the program.
        const QString appDir = QFile::decodeName(argv[2]);
        MemoryView view;
        frazobor::Trainer trainer(view);
        const long long before = CpuNanoseconds(CLOCK_THREAD_CPUTIME_ID);
        trainer.StartUp(appDir);
        const long long after = CpuNanoseconds(CLOCK_THREAD_CPUTIME_ID);
        std::printf("store_cpu_ns=%lld\n", after - before);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("frazobor"));
    if (mode == "show") {
        frazobor::TForm1 form(QFile::decodeName(argv[2]));
        form.show();
        FirstPaint painted(&form, [] {
            std::printf("cpu_ns=%lld hwm_kb=%lld rss_kb=%lld\n",
                        CpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID), StatusKb(kOwnStatus, "VmHWM"),
                        StatusKb(kOwnStatus, "VmRSS"));
            QApplication::quit();
        });
        return QApplication::exec();
    }
    if (mode == "command" && argc >= 4) {
        const QByteArray command = argv[2];
        // The command runs as a click runs it: through the window's error guard.
        QString control;
        if (command == "random")
            control = QStringLiteral("Button2");
        else if (command == "step")
            control = QStringLiteral("Button4");
        else if (command == "reset")
            control = QStringLiteral("Button5");
        else if (command == "add")
            control = QStringLiteral("Button1");
        else
            return Usage();
        frazobor::TForm1 form(QFile::decodeName(argv[3]));
        form.show();
        FirstPaint painted(&form, [button = form.findChild<QPushButton*>(control)] {
            const long long startHwm = StatusKb(kOwnStatus, "VmHWM");
            const long long idle = StatusKb(kOwnStatus, "VmRSS");
            const bool reset = ResetPeak();
            button->click();
            std::printf("startup_hwm_kb=%lld idle_rss_kb=%lld command_peak_kb=%lld "
                        "peak_reset=%d\n",
                        startHwm, idle, StatusKb(kOwnStatus, "VmHWM"), reset ? 1 : 0);
            QApplication::quit();
        });
        return QApplication::exec();
    }
    return Usage();
}
