// SPDX-License-Identifier: GPL-3.0-or-later
// The modem lines, flow control and line health of the 连接 tab, on the fake
// device: what they show and set, that they leave the classic window alone
// until used, and how a device without modem lines or one that vanishes is
// met (never a box, never a wrong state).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "tests/window/window_fixtures.h"
#include "window/extension/extension_panel.h"
#include "window/extension/line_tools.h"

using namespace plat;
using fake::Op;
using Lamp = TLineTools::TLamp;

namespace {

// The window's own line flags: DTR and RTS enabled, no handshake, no XON/XOFF.
constexpr DWORD kWindowFlags = 0x1091;

TLineTools* Tools(TFrmMain& w) {
    return ExtensionPanelOf(w)->ConnectionPage->findChild<TLineTools*>();
}

// A click as the user makes it (nothing happens on a disabled button); the
// window need not be on screen.
void Click(QAbstractButton* button) {
    button->click();
}

bool Open(WindowRig& rig) {
    Click(rig.W().btnSwitch);
    return rig.IsOpen();
}

// Shows the window with the panel on the 连接 tab.
bool ShowConnectionTab(TFrmMain& w) {
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        return false;
    }
    Click(w.btnExtension);
    ExtensionPanelOf(w)->Tabs->setCurrentWidget(ExtensionPanelOf(w)->ConnectionPage);
    return Tools(w)->isVisible();
}

std::vector<DWORD> Escapes(const fake::FakePlatform& p) {
    std::vector<DWORD> out;
    for (const fake::Call& c : p.CallsNamed("EscapeCommFunction")) {
        out.push_back(static_cast<DWORD>(c.args.at(0)));
    }
    return out;
}

}  // namespace

class LineToolsTest : public QObject {
    Q_OBJECT
  private slots:
    void startsOffAndLeavesThePortAsTheWindowSetsIt();
    void togglesSetTheLinesOfTheOpenPort();
    void breakLastsTheChosenDuration();
    void lampsFollowTheLinesReadAtOpenAndOnEvents();
    void deviceWithoutModemLinesShowsUnavailableWithoutABox();
    void flowControlReachesTheDevice_data();
    void flowControlReachesTheDevice();
    void flowChangeKeepsTheLinesTheTogglesShow();
    void lineErrorsAreCountedAndClearedWithTheCounters();
    void ratesAndTimeSinceTheLastByte();
    void timeSinceTheLastByteStopsWhileClosed();
    void refreshRunsOnlyWhileOpenAndShown();
    void deviceVanishingDuringAToggleIsAHangUp();
    void ratesAndTimesAsShown();
    void everyControlFitsThePanel();
};

void LineToolsTest::startsOffAndLeavesThePortAsTheWindowSetsIt() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TLineTools* t = Tools(w);
    QVERIFY(t != nullptr);
    QCOMPARE(t->cbFlowControl->currentText(), QStringLiteral("无"));
    QCOMPARE(t->seBreakMs->value(), 250);
    for (QWidget* c : {static_cast<QWidget*>(t->cbDTR), static_cast<QWidget*>(t->cbRTS),
                       static_cast<QWidget*>(t->btnBreak)}) {
        QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
    }
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(t->LampState(i), Lamp::Unavailable);
        QCOMPARE(t->Lamps[static_cast<size_t>(i)]->property("state").toString(),
                 QStringLiteral("unavailable"));
    }
    QVERIFY(!t->tmRefresh->isActive());

    // Opened with the panel never used: the device gets the window's settings
    // and no line is touched.
    QVERIFY(Open(rig));
    QCOMPARE(rig.Platform.DeviceDcb("COM1").Flags, kWindowFlags);
    QVERIFY(Escapes(rig.Platform).empty());
    QVERIFY(!t->tmRefresh->isActive());
    QVERIFY(rig.Dialogs.Boxes.empty());
}

void LineToolsTest::togglesSetTheLinesOfTheOpenPort() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TLineTools* t = Tools(w);
    QVERIFY(ShowConnectionTab(w));
    QVERIFY(Open(rig));
    // At open the lines are what DtrControl and RtsControl made them: on.
    QVERIFY(t->cbDTR->isEnabled() && t->cbDTR->isChecked());
    QVERIFY(t->cbRTS->isEnabled() && t->cbRTS->isChecked());
    QVERIFY(rig.Platform.Lines("COM1").dtr && rig.Platform.Lines("COM1").rts);

    Click(t->cbDTR);
    QVERIFY(!rig.Platform.Lines("COM1").dtr);
    QVERIFY(rig.Platform.Lines("COM1").rts);
    Click(t->cbRTS);
    QVERIFY(!rig.Platform.Lines("COM1").rts);
    Click(t->cbDTR);
    QVERIFY(rig.Platform.Lines("COM1").dtr);
    QCOMPARE(Escapes(rig.Platform), (std::vector<DWORD>{CLRDTR, CLRRTS, SETDTR}));

    // Closed: the toggles rest; opened again, they start from the settings.
    Click(w.btnSwitch);
    QVERIFY(!rig.IsOpen());
    QVERIFY(!t->cbDTR->isEnabled() && !t->cbRTS->isEnabled());
    QVERIFY(Open(rig));
    QVERIFY(t->cbDTR->isChecked() && t->cbRTS->isChecked());
    QVERIFY(rig.Platform.Lines("COM1").rts);
    QVERIFY(rig.Dialogs.Boxes.empty());
}

void LineToolsTest::breakLastsTheChosenDuration() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TLineTools* t = Tools(w);
    QVERIFY(ShowConnectionTab(w));
    QVERIFY(Open(rig));
    t->seBreakMs->setValue(40);
    Click(t->btnBreak);
    QVERIFY(rig.Platform.Lines("COM1").brk);
    QVERIFY(!t->btnBreak->isEnabled());
    QVERIFY(t->tmBreak->isActive());
    QCOMPARE(t->tmBreak->interval(), 40);
    QVERIFY(QTest::qWaitFor([&] { return !rig.Platform.Lines("COM1").brk; }, kPatienceMs));
    QVERIFY(t->btnBreak->isEnabled());
    QCOMPARE(Escapes(rig.Platform), (std::vector<DWORD>{SETBREAK, CLRBREAK}));

    // The port closes during a break: its end touches no port, also not the
    // one opened next.
    t->seBreakMs->setValue(10000);
    Click(t->btnBreak);
    Click(w.btnSwitch);
    QVERIFY(!t->tmBreak->isActive());
    QVERIFY(Open(rig));
    QVERIFY(t->btnBreak->isEnabled());
    QCOMPARE(Escapes(rig.Platform), (std::vector<DWORD>{SETBREAK, CLRBREAK, SETBREAK}));
}

void LineToolsTest::lampsFollowTheLinesReadAtOpenAndOnEvents() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TLineTools* t = Tools(w);
    rig.Platform.SetModemStatus("COM1", MS_CTS_ON | MS_RLSD_ON);
    QVERIFY(Open(rig));
    const auto lamps = [&] {
        return std::vector<Lamp>{t->LampState(0), t->LampState(1), t->LampState(2),
                                 t->LampState(3)};
    };
    QCOMPARE(lamps(), (std::vector<Lamp>{Lamp::On, Lamp::Off, Lamp::Off, Lamp::On}));

    // Carrier lost, DSR up: the carrier event makes the window read them.
    rig.Platform.SetModemStatus("COM1", MS_DSR_ON);
    QVERIFY(rig.Platform.CompleteCommEvent(EV_RLSD));
    QVERIFY(QTest::qWaitFor([&] { return t->LampState(3) == Lamp::Off; }, kPatienceMs));
    QCOMPARE(lamps(), (std::vector<Lamp>{Lamp::Off, Lamp::On, Lamp::Off, Lamp::Off}));

    // A ring that has ended by the time the lines are read still shows.
    QVERIFY(rig.Platform.CompleteCommEvent(EV_RING));
    QVERIFY(QTest::qWaitFor([&] { return t->LampState(2) == Lamp::On; }, kPatienceMs));
    QCOMPARE(t->Lamps[2]->property("state").toString(), QStringLiteral("on"));

    Click(w.btnSwitch);
    QCOMPARE(lamps(), (std::vector<Lamp>(4, Lamp::Unavailable)));
}

void LineToolsTest::deviceWithoutModemLinesShowsUnavailableWithoutABox() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TLineTools* t = Tools(w);
    rig.Platform.SetModemLines("COM1", false);
    QVERIFY(ShowConnectionTab(w));
    QVERIFY(Open(rig));
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(t->LampState(i), Lamp::Unavailable);
        QVERIFY(
            t->Lamps[static_cast<size_t>(i)]->toolTip().contains(QStringLiteral("没有 modem 线")));
    }
    for (QCheckBox* toggle : {t->cbDTR, t->cbRTS}) {
        QVERIFY(!toggle->isEnabled());
        QVERIFY(toggle->toolTip().contains(QStringLiteral("没有 modem 线")));
    }
    // A break it cannot send disables the button, with the reason.
    QVERIFY(t->btnBreak->isEnabled());
    Click(t->btnBreak);
    QVERIFY(!t->btnBreak->isEnabled());
    QVERIFY(!t->btnBreak->toolTip().isEmpty());
    QVERIFY(!t->tmBreak->isActive());
    // The refresh reads nothing more from a device that has no lines.
    const size_t reads = rig.Platform.CountCalls("GetCommModemStatus");
    t->tmRefreshTimer();
    QCOMPARE(rig.Platform.CountCalls("GetCommModemStatus"), reads);

    QVERIFY(rig.IsOpen());
    QCOMPARE(w.btnSwitch->text(), QStringLiteral("关闭串口"));
    QVERIFY(rig.Dialogs.Boxes.empty());
    // Data still flows.
    QVERIFY(rig.Platform.Receive({'o', 'k'}));
    QVERIFY(QTest::qWaitFor([&] { return w.edRx->text() == QStringLiteral("Rx:2"); }, kPatienceMs));
}

void LineToolsTest::flowControlReachesTheDevice_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<bool>("dtrToggle");
    QTest::addColumn<bool>("rtsToggle");
    using namespace plat::dcbflag;
    const DWORD dtrOn = DTR_CONTROL_ENABLE << fDtrControlShift;
    const DWORD rtsOn = RTS_CONTROL_ENABLE << fRtsControlShift;
    QTest::newRow("无") << 0 << uint(kWindowFlags) << true << true;
    QTest::newRow("RTS/CTS") << 1
                             << uint(fBinary | fOutxCtsFlow | dtrOn | fTXContinueOnXoff |
                                     (RTS_CONTROL_HANDSHAKE << fRtsControlShift))
                             << true << false;
    QTest::newRow("XON/XOFF") << 2 << uint(kWindowFlags | fOutX | fInX) << true << true;
    QTest::newRow("DTR/DSR") << 3
                             << uint(fBinary | fOutxDsrFlow | fTXContinueOnXoff | rtsOn |
                                     (DTR_CONTROL_HANDSHAKE << fDtrControlShift))
                             << false << true;
}

void LineToolsTest::flowControlReachesTheDevice() {
    QFETCH(int, choice);
    QFETCH(uint, flags);
    QFETCH(bool, dtrToggle);
    QFETCH(bool, rtsToggle);
    // Chosen while closed, it goes with the open; chosen while open, at once;
    // and back to 无, the window's own flags again.
    for (bool whileOpen : {false, true}) {
        WindowRig rig;
        TFrmMain& w = rig.W();
        TLineTools* t = Tools(w);
        if (whileOpen) {
            QVERIFY(Open(rig));
        }
        Choose(t->cbFlowControl, choice);
        if (!whileOpen) {
            QVERIFY(Open(rig));
        }
        QCOMPARE(uint(rig.Platform.DeviceDcb("COM1").Flags), flags);
        QCOMPARE(t->cbDTR->isEnabled(), dtrToggle);
        QCOMPARE(t->cbRTS->isEnabled(), rtsToggle);
        Choose(t->cbFlowControl, 0);
        QCOMPARE(rig.Platform.DeviceDcb("COM1").Flags, kWindowFlags);
        QVERIFY(t->cbDTR->isEnabled() && t->cbRTS->isEnabled());
    }
}

void LineToolsTest::flowChangeKeepsTheLinesTheTogglesShow() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TLineTools* t = Tools(w);
    QVERIFY(Open(rig));
    Click(t->cbDTR);
    QVERIFY(!rig.Platform.Lines("COM1").dtr);
    // The new line settings raise DTR (DTR_CONTROL_ENABLE); the toggle says
    // off, and off it stays.
    Choose(t->cbFlowControl, 2);
    QVERIFY(!t->cbDTR->isChecked());
    QVERIFY(!rig.Platform.Lines("COM1").dtr);
    QVERIFY(rig.Platform.Lines("COM1").rts);
    // Into the DTR handshake and out again: the driver's DTR, then enabled.
    Choose(t->cbFlowControl, 3);
    QVERIFY(t->cbDTR->isChecked() && !t->cbDTR->isEnabled());
    Choose(t->cbFlowControl, 0);
    QVERIFY(t->cbDTR->isChecked() && t->cbDTR->isEnabled());
    QVERIFY(rig.Platform.Lines("COM1").dtr);
}

void LineToolsTest::lineErrorsAreCountedAndClearedWithTheCounters() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TLineTools* t = Tools(w);
    QVERIFY(Open(rig));
    const auto counts = [&] {
        return QStringList{t->lbFrameErrors->text(), t->lbParityErrors->text(),
                           t->lbOverrunErrors->text(), t->lbRxOverErrors->text(),
                           t->lbBreaks->text()};
    };
    const struct {
        DWORD ce;
        QStringList after;
    } steps[] = {
        {CE_FRAME, {"1", "0", "0", "0", "0"}},
        {CE_FRAME | CE_RXPARITY, {"2", "1", "0", "0", "0"}},
        {CE_OVERRUN | CE_RXOVER | CE_BREAK, {"2", "1", "1", "1", "1"}},
        {0, {"2", "1", "1", "1", "1"}},
    };
    for (const auto& s : steps) {
        rig.Platform.SetCommErrors("COM1", s.ce);
        const size_t before = rig.Platform.CountCalls("ClearCommError");
        QVERIFY(rig.Platform.CompleteCommEvent(EV_ERR));
        QVERIFY(QTest::qWaitFor([&] { return rig.Platform.CountCalls("ClearCommError") > before; },
                                kPatienceMs));
        QVERIFY(QTest::qWaitFor([&] { return counts() == s.after; }, kPatienceMs));
    }
    QVERIFY(rig.Platform.Receive({'a', 'b', 'c'}));
    QVERIFY(QTest::qWaitFor([&] { return w.edRx->text() == QStringLiteral("Rx:3"); }, kPatienceMs));

    // 计数清零: the window's counters as ever, and these with them.
    Click(w.Button5);
    QCOMPARE(w.edRx->text(), QStringLiteral("Rx:0"));
    QCOMPARE(w.edTx->text(), QStringLiteral("Tx:0"));
    QCOMPARE(counts(), (QStringList{"0", "0", "0", "0", "0"}));
    QCOMPARE(t->lbSinceRx->text(), QStringLiteral("—"));
    QVERIFY(rig.Dialogs.Boxes.empty());
}

void LineToolsTest::ratesAndTimeSinceTheLastByte() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TLineTools* t = Tools(w);
    QVERIFY(ShowConnectionTab(w));
    QVERIFY(Open(rig));
    QCOMPARE(t->lbSinceRx->text(), QStringLiteral("—"));
    QVERIFY(rig.Platform.Receive(std::vector<uint8_t>(1500, 'x')));
    w.Memo2->setPlainText(QStringLiteral("hello"));
    Click(w.btnSend);
    QVERIFY(QTest::qWaitFor([&] { return w.Comm1->BytesWritten() == 5; }, kPatienceMs));
    QVERIFY(QTest::qWaitFor([&] { return w.RxCount == 1500; }, kPatienceMs));
    // The next refresh shows what the last second carried.
    QVERIFY(QTest::qWaitFor([&] { return t->lbRxRate->text() != QStringLiteral("0 B/s"); },
                            kPatienceMs));
    QVERIFY(t->lbTxRate->text() != QStringLiteral("0 B/s"));
    QVERIFY(t->lbRxRate->text().endsWith(QStringLiteral("B/s")));
    QVERIFY(t->lbSinceRx->text().endsWith(QStringLiteral(" s")));
    // A second with nothing: the rates go back to 0, the time goes on.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return t->lbRxRate->text() == QStringLiteral("0 B/s") &&
                   t->lbTxRate->text() == QStringLiteral("0 B/s");
        },
        kPatienceMs));
    QVERIFY(t->lbSinceRx->text() != QStringLiteral("—"));
}

void LineToolsTest::timeSinceTheLastByteStopsWhileClosed() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TLineTools* t = Tools(w);
    QVERIFY(ShowConnectionTab(w));
    QVERIFY(Open(rig));
    QVERIFY(rig.Platform.Receive(std::vector<uint8_t>(10, 'x')));
    QVERIFY(QTest::qWaitFor([&] { return w.RxCount == 10; }, kPatienceMs));
    // Long enough between two readings for a running time to show a change
    // (it shows tenths of a second).
    const auto later = [&] {
        QTest::qWait(300);
        t->tmRefreshTimer();
        return t->lbSinceRx->text();
    };
    const QString running = later();
    QVERIFY(running.endsWith(QStringLiteral(" s")));
    QVERIFY(later() != running);
    // The port lost while the window waits to reopen it (as 自动重连 does):
    // closed, the window still in its open state.
    w.Comm1->ClosePort();
    QVERIFY(!rig.IsOpen());
    const QString held = later();
    QCOMPARE(later(), held);
    QCOMPARE(later(), held);
    // Open again: it goes on from where it stood (from the first reading
    // that finds the port open).
    QVERIFY(w.Session().Reopen());
    later();
    QVERIFY(later() != held);
    // Closed by the user: it stands still too, also shown again.
    Click(w.btnSwitch);
    QVERIFY(!rig.IsOpen());
    const QString closed = t->lbSinceRx->text();
    QTest::qWait(300);
    Click(w.btnExtension);
    Click(w.btnExtension);
    ExtensionPanelOf(w)->Tabs->setCurrentWidget(ExtensionPanelOf(w)->ConnectionPage);
    QCOMPARE(later(), closed);
}

void LineToolsTest::refreshRunsOnlyWhileOpenAndShown() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TLineTools* t = Tools(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(Open(rig));
    QVERIFY(!t->tmRefresh->isActive());  // the panel is hidden
    Click(w.btnExtension);
    ExtensionPanelOf(w)->Tabs->setCurrentWidget(ExtensionPanelOf(w)->ReceivePage);
    QVERIFY(!t->tmRefresh->isActive());  // another tab
    ExtensionPanelOf(w)->Tabs->setCurrentWidget(ExtensionPanelOf(w)->ConnectionPage);
    QVERIFY(t->tmRefresh->isActive());
    QCOMPARE(t->tmRefresh->interval(), 1000);
    Click(w.btnSwitch);
    QVERIFY(!t->tmRefresh->isActive());  // closed
    QVERIFY(Open(rig));
    QVERIFY(t->tmRefresh->isActive());
    Click(w.btnExtension);
    QVERIFY(!t->tmRefresh->isActive());  // panel hidden again
}

void LineToolsTest::deviceVanishingDuringAToggleIsAHangUp() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TLineTools* t = Tools(w);
    QVERIFY(ShowConnectionTab(w));
    QVERIFY(Open(rig));
    QVERIFY(rig.Platform.WaitForPending(Op::Read));
    rig.Platform.Inject({"EscapeCommFunction", std::nullopt, 0, 1, ERROR_DEVICE_NOT_CONNECTED});
    rig.Platform.AfterCall("EscapeCommFunction",
                           [&] { rig.Platform.FailPending(Op::Read, ERROR_DEVICE_NOT_CONNECTED); });
    Click(t->cbDTR);
    QVERIFY(t->cbDTR->isChecked());  // not taken: the toggle shows the line as it was
    QVERIFY(QTest::qWaitFor([&] { return !rig.IsOpen(); }, kPatienceMs));
    QVERIFY(w.edStatus->text().contains(QStringLiteral("Lost")));
    QVERIFY(!t->cbDTR->isEnabled());
    QCOMPARE(t->LampState(0), Lamp::Unavailable);
    QVERIFY(!t->tmRefresh->isActive());
    QVERIFY(rig.Dialogs.Boxes.empty());
}

void LineToolsTest::ratesAndTimesAsShown() {
    const struct {
        double rate;
        const char* text;
    } rates[] = {{0, "0 B/s"},           {0.4, "0 B/s"},          {999.4, "999 B/s"},
                 {1000, "1.0 KB/s"},     {11520, "11.5 KB/s"},    {999949, "999.9 KB/s"},
                 {1000000, "1.00 MB/s"}, {23456789, "23.46 MB/s"}};
    for (const auto& r : rates) {
        QCOMPARE(ext::FormatRate(r.rate), QString::fromUtf8(r.text));
    }
    const struct {
        int64_t ms;
        const char* text;
    } times[] = {{0, "0.0 s"},           {420, "0.4 s"},           {9949, "9.9 s"},
                 {10000, "10 s"},        {59999, "59 s"},          {60000, "1 min 00 s"},
                 {185000, "3 min 05 s"}, {3599999, "59 min 59 s"}, {3600000, "1 h 00 min"},
                 {7260000, "2 h 01 min"}};
    for (const auto& t : times) {
        QCOMPARE(ext::FormatSince(t.ms), QString::fromUtf8(t.text));
    }
}

// Every control of the tab is whole inside the panel, in use as a user sees
// it. With ZCOM_SCREENSHOTS=DIR the panel is also saved as
// DIR/connection-tools.png (the README's picture).
void LineToolsTest::everyControlFitsThePanel() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TLineTools* t = Tools(w);
    rig.Platform.SetModemStatus("COM1", MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
    QVERIFY(ShowConnectionTab(w));
    QVERIFY(Open(rig));
    Click(t->cbRTS);
    rig.Platform.SetCommErrors("COM1", CE_FRAME);
    QVERIFY(rig.Platform.CompleteCommEvent(EV_ERR));
    QVERIFY(QTest::qWaitFor([&] { return t->lbFrameErrors->text() == QStringLiteral("1"); },
                            kPatienceMs));
    QVERIFY(rig.Platform.Receive(std::vector<uint8_t>(1152, 'U')));
    QVERIFY(QTest::qWaitFor([&] { return t->lbRxRate->text() != QStringLiteral("0 B/s"); },
                            kPatienceMs));

    const QRect panel = w.ExtPanel->rect();
    for (QWidget* c : t->findChildren<QWidget*>()) {
        if (!c->isVisible() || c->parentWidget() == nullptr) {
            continue;
        }
        const QRect r(c->mapTo(w.ExtPanel, QPoint(0, 0)), c->size());
        QVERIFY2(panel.contains(r), qPrintable(c->objectName() + QStringLiteral(" is cut off")));
        QVERIFY2(c->width() >= c->minimumSizeHint().width() || c->minimumSizeHint().width() <= 0,
                 qPrintable(c->objectName() + QStringLiteral(" is squeezed")));
    }
    const QString dir = qEnvironmentVariable("ZCOM_SCREENSHOTS");
    if (!dir.isEmpty()) {
        QVERIFY(w.ExtPanel->grab().save(dir + QStringLiteral("/connection-tools.png")));
    }
}

QTEST_MAIN(LineToolsTest)
#include "line_tools_test.moc"
