// SPDX-License-Identifier: GPL-3.0-or-later
// Idle cost: the real TFrmMain with the real engine on Qt's offscreen
// platform, a pseudo-terminal as its port, nothing arriving or sent. The CPU
// time of the whole process (every thread: GUI, receive and transmit threads,
// the backend's service thread) over a stretch of wall time, as a share of
// one core, in three states:
//   closed       the port closed (the reference);
//   open         the port open, the extension panel hidden;
//   open, tab    the port open and the panel shown on its 连接 tab, whose
//                line health refreshes once a second.
// A pseudo-terminal has no modem lines and no line counters, so no line is
// polled; on a UART the backend reads the counters every 20 ms while a
// comm-event wait is outstanding (the engine's, not the panel's, cost).
//
// Environment: ZCOM_BENCH_IDLE_S (seconds per state, default 10).
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "window/dialogs.h"
#include "window/extension/extension_panel.h"
#include "window/extension/line_tools.h"
#include "window/frm_main.h"

namespace {

double ProcessCpu() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `seconds` of wall time; the process's CPU time
// over it, in percent of one core.
double IdleShare(double seconds) {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    const double cpu0 = ProcessCpu();
    const double t0 = bench::Now();
    // A loop of its own: the application's quit() would close the window.
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return (ProcessCpu() - cpu0) / (bench::Now() - t0) * 100;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const double seconds = static_cast<double>(bench::EnvU64("ZCOM_BENCH_IDLE_S", 10));
    bench::PtyPair pty;
    bench::QuietDialogs dialogs("idle");
    const std::string port = pty.slaveName;
    TFrmMain w(plat::SystemPlatform(), dialogs, [port](std::vector<std::string>& names) {
        names = {port};
        return true;
    });
    AttachExtensionPanel(w);
    FrmMain = &w;
    w.show();

    const double closed = IdleShare(seconds);
    w.btnSwitchClick();
    if (w.Comm1->PortHandle() == nullptr) {
        std::fprintf(stderr, "idle: port %s did not open\n", port.c_str());
        return 1;
    }
    const double open = IdleShare(seconds);
    w.btnExtension->click();
    ExtensionPanelOf(w)->Tabs->setCurrentWidget(ExtensionPanelOf(w)->ConnectionPage);
    const TLineTools* tools = ExtensionPanelOf(w)->ConnectionPage->findChild<TLineTools*>();
    if (tools == nullptr || !tools->tmRefresh->isActive()) {
        std::fprintf(stderr, "idle: the 连接 tab's refresh is not running (%d %d %d %d)\n",
                     tools != nullptr, tools && tools->isVisible(), w.ExtPanel->isVisible(),
                     w.isVisible());
        return 1;
    }
    const double tab = IdleShare(seconds);
    w.btnSwitchClick();
    std::fprintf(stderr,
                 "idle over %.0f s: closed %.3f %%, open %.3f %%, open + 连接 tab %.3f %%\n",
                 seconds, closed, open, tab);

    const std::string figure = "CPU, % of one core";
    bench::Row("9a", "idle, port closed", figure, "-", bench::Fmt(closed, 3), "-");
    bench::Row("9b", "idle, port open (pty), panel hidden", figure, "<= 1", bench::Fmt(open, 3),
               bench::Met(open <= 1));
    bench::Row("9c", "idle, port open (pty), 连接 tab shown", figure, "<= 1", bench::Fmt(tab, 3),
               bench::Met(tab <= 1));
    return dialogs.boxes == 0 ? 0 : 1;
}
