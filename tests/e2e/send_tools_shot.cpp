// SPDX-License-Identifier: GPL-3.0-or-later
// Takes the README's picture of the send tools: the window on the X server
// (run under Xvfb by send-tools-shot.sh) with zcom-sim echo open, the
// extension panel's 发送 page showing the preview of a Modbus request with
// its CRC and a typo the hex rules skip, after one send that came back.
// Usage: e2e_send_tools_shot OUT.png
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <cstdio>

#include "tests/e2e/e2e_fixtures.h"
#include "tests/window/window_fixtures_data.h"
#include "window/extension/extension_panel.h"
#include "window/extension/send_tools.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    e2e::RuntimeDir runtime;
    e2e::SimProcess sim;
    QString error;
    if (!runtime.IsValid() || !sim.Start(QStringLiteral("SIM1"), {QStringLiteral("echo")}, error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    WindowRig w(e2e::SystemWindow());
    FrmMain = w.Window.get();
    if (!QTest::qWaitForWindowExposed(w.Window.get()) || !w.OpenPort(sim.Name())) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }
    w->btnExtension->click();
    ExtensionPanelOf(w.W())->Tabs->setCurrentWidget(ExtensionPanelOf(w.W())->SendPage);
    auto& t = *qobject_cast<TSendTools*>(ExtensionPanelOf(w.W())->SendPage);
    w->cbsendHex->setChecked(true);
    w->cbRecHex->setChecked(true);
    t.cbChecksum->setCurrentIndex(static_cast<int>(TChecksum::Crc16Modbus));
    w->Memo2->setPlainText(QStringLiteral("01 03 00 00 00 0A"));
    QTest::mouseClick(w->btnSend, Qt::LeftButton);
    if (!WaitCount([&] { return static_cast<int64_t>(w->RxCount); }, 8)) {
        return 1;
    }
    w->Memo2->setPlainText(QStringLiteral("01 06 00 01 00 O3"));  // the letter O, not zero
    QTest::qWait(300);
    const QPixmap shot = w->grab();
    FrmMain = nullptr;
    return shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
