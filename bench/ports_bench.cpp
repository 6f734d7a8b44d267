// SPDX-License-Identifier: GPL-3.0-or-later
// The port box following the machine: the real window on the offscreen
// platform with 跟随端口变化 on, its port list read from the system (sysfs
// and a private virtual-port registry), and a thread outside the GUI that
// registers and removes virtual ports as a registrant does (a link and its
// held lock), 50 changes in one second.
//
// Figures: the lateness of a 10 ms GUI timer during the burst and the second
// after it (p99); how many times the list was read for the 50 changes and
// how long after the last one the box showed the final list; and, with
// nothing changing for 5 s, how often the list was read and how much CPU
// the process used.
//
// Environment: ZCOM_BENCH_REPS (default 3).
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "tests/support/registration_lock.h"
#include "window/dialogs.h"
#include "window/extension/extension_panel.h"
#include "window/frm_main.h"
#include "window/port_watcher.h"

namespace {

double CpuMs() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Runs the event loop for `ms`, sleeping while nothing happens.
void Spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Figures {
    double p99 = 0;
    double reads = 0;
    double settleMs = -1;  // negative: never right
    double idleReads = 0;
    double idleCpuMs = 0;
};

bool RunOnce(Figures& f) {
    QTemporaryDir runtime;
    if (!runtime.isValid()) {
        return false;
    }
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const std::string ports = runtime.path().toStdString() + "/zcom/ports";
    ::mkdir((runtime.path().toStdString() + "/zcom").c_str(), 0700);
    ::mkdir(ports.c_str(), 0700);
    const std::string target = runtime.path().toStdString() + "/device";
    std::fclose(std::fopen(target.c_str(), "w"));

    bench::QuietDialogs dialogs("ports");
    TFrmMain w(plat::SystemPlatform(), dialogs);
    AttachExtensionPanel(w);
    w.show();
    const QStringList before = [&] {
        QStringList l;
        for (int i = 0; i < w.ComboBox1->count(); ++i) {
            l << w.ComboBox1->itemText(i);
        }
        return l;
    }();
    auto* watcher = w.findChild<TPortWatcher*>(QStringLiteral("PortWatcher"));
    w.findChild<QCheckBox*>(QStringLiteral("cbFollowPorts"))->setChecked(true);
    Spin(300);
    const int readsAtStart = watcher->Reads();

    std::vector<double> late;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        late.push_back(std::max(0.0, (now - last) / 1e6 - 10));
        last = now;
    });
    probe.start();

    // 50 changes in a second: 34 ports registered one after the other, then
    // 16 of them removed.
    std::atomic<bool> done{false};
    std::atomic<qint64> lastChange{0};
    std::thread machine([&] {
        std::vector<std::unique_ptr<testsupport::RegistrationLock>> locks(34);
        auto name = [](int n) { return "BURST" + std::to_string(n); };
        for (int i = 0; i < 50; ++i) {
            if (i < 34) {
                locks[i] = std::make_unique<testsupport::RegistrationLock>(ports, name(i));
                ::symlink(target.c_str(), (ports + "/" + name(i)).c_str());
            } else {
                const int n = 2 * (i - 34);
                ::unlink((ports + "/" + name(n)).c_str());
                locks[n].reset();
            }
            lastChange = clock.nsecsElapsed();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        done = true;
        while (done) {  // the remaining ports stay registered until told
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    QStringList want = before;
    for (int n = 0; n < 34; ++n) {
        if (n % 2 == 1 || n >= 32) {
            want << QStringLiteral("BURST%1").arg(n);
        }
    }
    while (!done) {
        Spin(10);
    }
    const qint64 burstEnd = lastChange;
    auto shown = [&] {
        QStringList l;
        for (int i = 0; i < w.ComboBox1->count(); ++i) {
            l << w.ComboBox1->itemText(i);
        }
        return l;
    };
    // Sorted as the window sorts: compare as sets of names.
    auto right = [&] {
        QStringList a = shown(), b = want;
        a.sort();
        b.sort();
        return a == b;
    };
    while (!right() && clock.nsecsElapsed() - burstEnd < qint64(5e9)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    f.settleMs = right() ? (clock.nsecsElapsed() - burstEnd) / 1e6 : -1;
    Spin(1000);
    probe.stop();
    f.p99 = bench::Percentile(late, 99);
    f.reads = watcher->Reads() - readsAtStart;

    // Idle.
    const int readsIdle = watcher->Reads();
    const double cpu = CpuMs();
    Spin(5000);
    f.idleCpuMs = CpuMs() - cpu;
    f.idleReads = watcher->Reads() - readsIdle;

    done = false;
    machine.join();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int reps = static_cast<int>(bench::EnvU64("ZCOM_BENCH_REPS", 3));
    std::vector<double> p99, reads, settle, idleReads, idleCpu;
    bool ok = true;
    for (int r = 0; r < reps; ++r) {
        Figures f;
        if (!RunOnce(f)) {
            ok = false;
            continue;
        }
        std::fprintf(
            stderr,
            "ports: p99 %.1f ms, %g reads, right %.0f ms after, idle %g reads %.1f ms CPU\n", f.p99,
            f.reads, f.settleMs, f.idleReads, f.idleCpuMs);
        p99.push_back(f.p99);
        reads.push_back(f.reads);
        settle.push_back(f.settleMs);
        idleReads.push_back(f.idleReads);
        idleCpu.push_back(f.idleCpuMs);
        ok = ok && f.settleMs >= 0;
    }
    using bench::Fmt;
    using bench::Median;
    const double p = Median(p99), s = Median(settle);
    bench::Row("10a", "port list following 50 registrations and removals in 1 s",
               "timer delay p99, ms", "<= 50", Fmt(p, 1), bench::Met(p <= 50));
    bench::Row("10b", "the same burst", "list reads / final list shown after, ms", "- / <= 1000",
               Fmt(Median(reads), 0) + " / " + Fmt(s, 0), bench::Met(ok && s >= 0 && s <= 1000));
    bench::Row("10c", "port list following, nothing changing for 5 s", "list reads / CPU ms",
               "0 / -", Fmt(Median(idleReads), 0) + " / " + Fmt(Median(idleCpu), 1),
               bench::Met(Median(idleReads) == 0));
    return ok ? 0 : 1;
}
