// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test: the program that e2e.quit_signal_test ends by a signal. It is
// zcom as main() builds it (the real window on the system's platform, the
// quit signals caught as the program catches them) with a log started and a
// port opened as a user would, and it tells its parent what happened:
//
//   quit_child PORT FOLDER bin|log
//
// prints "READY <log path>" once the log runs and the port is open, then
// "RX <bytes received so far>" every 10 ms and, once the window has closed,
// "FINAL <bytes received>"; then the window goes (the log is closed) and the
// program ends.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/quit_signals.h"
#include "tests/e2e/e2e_fixtures.h"
#include "window/extension/extension_panel.h"
#include "window/extension/receive_tools.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: quit_child PORT FOLDER bin|log\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    const QString port = QString::fromLocal8Bit(argv[1]);
    int code = 1;
    {
        WindowRig w(e2e::SystemWindow());
        if (!CloseOnQuitSignals(w.W())) {
            std::fputs("quit_child: no signal handlers\n", stderr);
            return 1;
        }
        auto* tools = ExtensionPanelOf(w.W())->ReceivePage->findChild<ext::TReceiveTools*>();
        w->edPath->setText(QString::fromLocal8Bit(argv[2]));
        tools->ExtLogFormat->setCurrentIndex(QByteArray(argv[3]) == "log" ? 1 : 0);
        tools->ExtLogStart->click();
        if (!tools->Log().Running() || !w.OpenPort(port)) {
            std::fprintf(stderr, "quit_child: %s\n", qPrintable(w->edStatus->text()));
            return 1;
        }
        std::printf("READY %s\n", qPrintable(tools->Log().Path()));
        std::fflush(stdout);
        QTimer report;
        QObject::connect(&report, &QTimer::timeout, [&w] {
            std::printf("RX %lld\n", static_cast<long long>(w->RxCount));
            std::fflush(stdout);
        });
        report.start(10);
        code = app.exec();
        std::printf("FINAL %lld\n", static_cast<long long>(w->RxCount));
        std::fflush(stdout);
    }
    return code;
}
