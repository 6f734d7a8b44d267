// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/extension/line_tools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "serial/comm.h"
#include "serial/messages.h"
#include "window/session/port_session.h"
#include "window/session/tool_host.h"
#include "window/shortcuts.h"

namespace {

// Texts in the language of the installed translators, read when shown.
QString ClosedReason() {
    return TLineTools::tr("串口未打开");
}
QString ClosedToggleTip() {
    return TLineTools::tr("打开串口后可用");
}
QString NoLinesReason() {
    return TLineTools::tr("此设备没有 modem 线（如伪终端、部分 USB CDC 设备）");
}

// These arrays, kLampBits and the widget's Lamps share the order of TLampIndex (CTS, DSR, RI, DCD)
// and are read with one index, so an entry moved in one must move in all.
const char* const kLampNames[4] = {"lampCTS", "lampDSR", "lampRI", "lampDCD"};
const char* const kLampCaptions[4] = {"CTS", "DSR", "RI", "DCD"};
// The macro only marks the texts for translation in the TLineTools context; SetLamp translates
// them with tr() each time it sets a tooltip.
const char* const kLampTips[4] = {QT_TRANSLATE_NOOP("TLineTools", "CTS：清除发送（对方可以接收）"),
                                  QT_TRANSLATE_NOOP("TLineTools", "DSR：数据设备就绪"),
                                  QT_TRANSLATE_NOOP("TLineTools", "RI：振铃指示"),
                                  QT_TRANSLATE_NOOP("TLineTools", "DCD：载波检测")};
constexpr uint32_t kLampBits[4] = {plat::MS_CTS_ON, plat::MS_DSR_ON, plat::MS_RING_ON,
                                   plat::MS_RLSD_ON};

// Turns a modem-line error into the reason shown to the user. Only the two errors with a plain
// meaning get their own words; others keep the number so that it can be reported.
QString RefusedReason(uint32_t error) {
    if (error == plat::ERROR_NOT_SUPPORTED) {
        return NoLinesReason();
    }
    if (error == plat::ERROR_DEVICE_NOT_CONNECTED) {
        return TLineTools::tr("设备已断开");
    }
    return TLineTools::tr("设备拒绝了 modem 线操作（错误 %1）").arg(error);
}

// One entry takes two grid columns, the caption in `column` and the value in the next, which is
// why the callers place entries at columns 0 and 2. The labels start without a parent; the layout
// gives them to the group box when they are added.
QLabel* MakeCount(QGridLayout* grid, int row, int column, const char* name, const QString& caption,
                  const QString& tip) {
    auto* label = new QLabel(caption);
    label->setToolTip(tip);
    auto* value = new QLabel(QStringLiteral("0"));
    value->setObjectName(QLatin1String(name));
    value->setToolTip(tip);
    value->setMinimumWidth(48);
    grid->addWidget(label, row, column);
    grid->addWidget(value, row, column + 1);
    return value;
}

}  // namespace

// Builds the controls, puts them in their closed-port state and connects the events last. Port is
// a reference to the host's session, so the session must outlive this widget.
TLineTools::TLineTools(IToolHost& host, QWidget* parent) : QWidget(parent), Port(host.Session()) {
    setObjectName(QStringLiteral("LineTools"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // --- Modem lines -----------------------------------------------------
    gbModemLines = new QGroupBox(tr("Modem 线"), this);
    gbModemLines->setObjectName(QStringLiteral("gbModemLines"));
    auto* lines = new QVBoxLayout(gbModemLines);
    auto* outputs = new QHBoxLayout;
    cbDTR = new QCheckBox(QStringLiteral("DTR"), gbModemLines);
    cbDTR->setObjectName(QStringLiteral("cbDTR"));
    cbRTS = new QCheckBox(QStringLiteral("RTS"), gbModemLines);
    cbRTS->setObjectName(QStringLiteral("cbRTS"));
    btnBreak = new QPushButton(QStringLiteral("BREAK"), gbModemLines);
    btnBreak->setObjectName(QStringLiteral("btnBreak"));
    btnBreak->setAutoDefault(false);
    seBreakMs = new QSpinBox(gbModemLines);
    seBreakMs->setObjectName(QStringLiteral("seBreakMs"));
    seBreakMs->setRange(1, 10000);
    seBreakMs->setValue(kDefaultBreakMs);
    seBreakMs->setSuffix(QStringLiteral(" ms"));
    seBreakMs->setToolTip(tr("BREAK 的时长"));
    outputs->addWidget(cbDTR);
    outputs->addWidget(cbRTS);
    outputs->addStretch(1);
    outputs->addWidget(btnBreak);
    outputs->addWidget(seBreakMs);
    lines->addLayout(outputs);
    auto* inputs = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        auto* lamp = new QLabel(QLatin1String(kLampCaptions[i]), gbModemLines);
        lamp->setObjectName(QLatin1String(kLampNames[i]));
        lamp->setAlignment(Qt::AlignCenter);
        lamp->setMinimumSize(56, 22);
        lamp->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        Lamps[static_cast<size_t>(i)] = lamp;
        inputs->addWidget(lamp);
    }
    lines->addLayout(inputs);
    layout->addWidget(gbModemLines);

    // --- Flow control ----------------------------------------------------
    gbFlowControl = new QGroupBox(tr("流控"), this);
    gbFlowControl->setObjectName(QStringLiteral("gbFlowControl"));
    auto* flow = new QHBoxLayout(gbFlowControl);
    cbFlowControl = new QComboBox(gbFlowControl);
    cbFlowControl->setObjectName(QStringLiteral("cbFlowControl"));
    // The items must stay in the order of ext::TFlowControl: cbFlowControlChange casts the current
    // index straight to the enum, so index 2 has to be XON/XOFF.
    cbFlowControl->addItems({tr("无"), QStringLiteral("RTS/CTS"), QStringLiteral("XON/XOFF"),
                             QStringLiteral("DTR/DSR")});
    cbFlowControl->setCurrentIndex(0);
    cbFlowControl->setItemData(0, tr("不做流控"), Qt::ToolTipRole);
    cbFlowControl->setItemData(1, tr("硬件流控：CTS 控制发送，RTS 由驱动控制"), Qt::ToolTipRole);
    cbFlowControl->setItemData(2, tr("软件流控：收发双向识别 XON(0x11)/XOFF(0x13)"),
                               Qt::ToolTipRole);
    cbFlowControl->setItemData(3, tr("DSR 控制发送，DTR 由驱动控制（Linux 的 termios 没有此流控）"),
                               Qt::ToolTipRole);
    cbFlowControl->setToolTip(tr("流控方式，打开串口时或立即生效"));
    flow->addWidget(cbFlowControl);
    flow->addStretch(1);
    layout->addWidget(gbFlowControl);

    // --- Line health -----------------------------------------------------
    gbLineHealth = new QGroupBox(tr("线路状态"), this);
    gbLineHealth->setObjectName(QStringLiteral("gbLineHealth"));
    auto* grid = new QGridLayout(gbLineHealth);
    lbFrameErrors =
        MakeCount(grid, 0, 0, "lbFrameErrors", tr("帧错误"), tr("停止位不对：常见于波特率不符"));
    lbParityErrors = MakeCount(grid, 0, 2, "lbParityErrors", tr("校验错误"), tr("校验位不符"));
    lbOverrunErrors =
        MakeCount(grid, 1, 0, "lbOverrunErrors", tr("溢出"), tr("串口芯片来不及取走字节"));
    lbRxOverErrors =
        MakeCount(grid, 1, 2, "lbRxOverErrors", tr("缓冲区溢出"), tr("驱动的接收缓冲区满了"));
    lbBreaks = MakeCount(grid, 2, 0, "lbBreaks", QStringLiteral("BREAK"), tr("收到的 BREAK 次数"));
    lbRxRate = MakeCount(grid, 3, 0, "lbRxRate", tr("接收"), tr("最近一秒每秒接收的字节"));
    lbTxRate = MakeCount(grid, 3, 2, "lbTxRate", tr("发送"), tr("最近一秒每秒由设备发出的字节"));
    lbSinceRx =
        MakeCount(grid, 4, 0, "lbSinceRx", tr("距上次接收"), tr("距最后一个接收字节的时间"));
    lbRxRate->setText(ext::FormatRate(0));
    lbTxRate->setText(ext::FormatRate(0));
    lbSinceRx->setText(QStringLiteral("—"));
    layout->addWidget(gbLineHealth);

    tmRefresh = new QTimer(this);
    tmRefresh->setObjectName(QStringLiteral("tmRefresh"));
    tmRefresh->setInterval(kRefreshMs);
    tmBreak = new QTimer(this);
    tmBreak->setObjectName(QStringLiteral("tmBreak"));
    tmBreak->setSingleShot(true);

    // Both timers must exist by now, because UpdateToggles asks tmBreak whether a break is
    // running.
    SetLampsUnavailable(ClosedReason());
    UpdateToggles();

    // `clicked` comes from the user's click or from click(), not from setChecked(). The handlers
    // rely on this: they can put a box back, or follow the port's settings, without setting the
    // line again.
    connect(cbDTR, &QCheckBox::clicked, this, [this] { cbDTRClick(); });
    connect(cbRTS, &QCheckBox::clicked, this, [this] { cbRTSClick(); });
    // Their keys work the toggles also while the tab is not shown.
    for (const TShortcut& s : Shortcuts()) {
        // Shortcuts for other controls give nullptr here and are skipped. The key goes through
        // click(), which does nothing on a disabled box, so a shortcut obeys the same conditions
        // as the mouse.
        QCheckBox* box = std::strcmp(s.control, "cbDTR") == 0   ? cbDTR
                         : std::strcmp(s.control, "cbRTS") == 0 ? cbRTS
                                                                : nullptr;
        if (box != nullptr) {
            MakeShortcut(host.HostWidget(), s.keys, [box] { box->click(); });
        }
    }
    connect(btnBreak, &QPushButton::clicked, this, [this] { btnBreakClick(); });
    connect(tmBreak, &QTimer::timeout, this, [this] { tmBreakTimer(); });
    // `activated` reports only a choice made by the user, so setting the index from code would not
    // change the port's settings.
    connect(cbFlowControl, &QComboBox::activated, this, [this] { cbFlowControlChange(); });
    connect(tmRefresh, &QTimer::timeout, this, [this] { tmRefreshTimer(); });
    connect(&Port, &TPortSession::Opened, this, [this] { PortStateChanged(true); });
    connect(&Port, &TPortSession::Closed, this, [this] { PortStateChanged(false); });
    connect(&Port, &TPortSession::BlockReceived, this,
            [this](const uint8_t*, size_t n, int64_t) { BlockReceived(static_cast<int>(n)); });
    connect(&Port, &TPortSession::CountersReset, this, [this] { Button5Click(); });

    // The window leaves these events unassigned; earlier owners, if any, go on
    // being called.
    TComm& comm = Port.Comm();
    // `before` copies the earlier handler while the lambda is being built, ahead of the assignment
    // that replaces it. The new handler therefore calls the old one and not itself. The
    // modem-state event below is chained the same way.
    comm.OnReceiveError = [this, before = comm.OnReceiveError](TComm* sender, uint32_t mask) {
        if (before) {
            before(sender, mask);
        }
        Comm1ReceiveError(sender, mask);
    };
    comm.OnModemStateChange = [this, before = comm.OnModemStateChange](TComm* sender,
                                                                       uint32_t event) {
        if (before) {
            before(sender, event);
        }
        Comm1ModemStateChange(sender, event);
    };
}

bool TLineTools::PortOpen() const {
    return Port.IsOpen();
}

// ---------------------------------------------------------------------------
// Lamps and toggles

void TLineTools::SetLamp(int index, TLamp state, const QString& tip) {
    // The stored state, the "state" property, the enabled flag, the colours and the tooltip are
    // all set here, so they agree as long as lamps are changed only through this method.
    const auto i = static_cast<size_t>(index);
    QLabel* lamp = Lamps[i];
    LampStates[i] = state;
    const char* name = state == TLamp::On ? "on" : (state == TLamp::Off ? "off" : "unavailable");
    lamp->setProperty("state", QLatin1String(name));
    lamp->setEnabled(state != TLamp::Unavailable);
    switch (state) {
        case TLamp::On:
            lamp->setStyleSheet(QStringLiteral("background:#20c040;color:#ffffff;"));
            break;
        case TLamp::Off:
            lamp->setStyleSheet(QStringLiteral("background:#305030;color:#c0d0c0;"));
            break;
        case TLamp::Unavailable:
            lamp->setStyleSheet(QStringLiteral("background:#d0d0d0;color:#909090;"));
            break;
    }
    const QString base = tr(kLampTips[index]);
    // The lamp's own description stays on the first line; a reason, when given, is added as a
    // second line.
    lamp->setToolTip(tip.isEmpty() ? base : base + QStringLiteral("\n") + tip);
}

void TLineTools::SetLampsUnavailable(const QString& reason) {
    for (int i = 0; i < 4; ++i) {
        SetLamp(i, TLamp::Unavailable, reason);
    }
}

bool TLineTools::ReadModemLines(bool ringSeen) {
    if (!PortOpen()) {
        return false;
    }
    uint32_t status = 0;
    if (!Port.Comm().GetModemStatus(status)) {
        // With LinesAvailable false, the refresh timer and the modem-state events stop asking the
        // device. The next attempt comes when the port opens again, since PortStateChanged reads
        // the lines without checking the flag.
        LinesAvailable = false;
        LinesReason = RefusedReason(Port.Comm().ModemLinesError());
        SetLampsUnavailable(LinesReason);
        UpdateToggles();
        return false;
    }
    // Runs only on the change from unavailable to available, so the reading made every second does
    // not rebuild the toggles' tooltips each time.
    if (!LinesAvailable) {
        LinesAvailable = true;
        LinesReason.clear();
        UpdateToggles();
    }
    for (int i = 0; i < 4; ++i) {
        // A ring shows until the next reading, even when it has already
        // ended by the time the lines are read.
        const bool on = (status & kLampBits[i]) != 0 || (i == kRI && ringSeen);
        SetLamp(i, on ? TLamp::On : TLamp::Off);
    }
    return true;
}

void TLineTools::UpdateToggles() {
    const bool open = PortOpen();
    const TComm& comm = Port.Comm();
    struct Toggle {
        QCheckBox* box;
        bool handshake;
        QString handshakeTip;
    } const toggles[] = {
        {cbDTR, ext::DtrUnderHandshake(comm), tr("DTR 由 DTR/DSR 流控控制")},
        {cbRTS, ext::RtsUnderHandshake(comm), tr("RTS 由驱动控制（RTS/CTS 流控）")},
    };
    // The reasons are tried in order: port closed, lines unavailable, line held by a handshake.
    // The first that applies becomes the tooltip, and a box is enabled exactly when no reason was
    // found, so a disabled box always explains itself.
    for (const Toggle& t : toggles) {
        QString tip;
        if (!open) {
            tip = ClosedToggleTip();
        } else if (!LinesAvailable) {
            tip = LinesReason;
        } else if (t.handshake) {
            tip = t.handshakeTip;
        }
        t.box->setEnabled(tip.isEmpty());
        t.box->setToolTip(
            WithShortcutTip(tip.isEmpty() ? tr("勾选：线为有效电平；不勾选：无效") : tip,
                            t.box == cbDTR ? "cbDTR" : "cbRTS"));
    }
    // BREAK has its own availability flag and does not look at LinesAvailable: a device that
    // cannot tell its modem lines may still be able to send a break. While a break runs the button
    // is disabled but keeps its usual tooltip.
    const bool breaking = tmBreak->isActive();
    QString breakTip;
    if (!open) {
        breakTip = ClosedToggleTip();
    } else if (!BreakAvailable) {
        breakTip = BreakReason;
    }
    btnBreak->setEnabled(breakTip.isEmpty() && !breaking);
    btnBreak->setToolTip(breakTip.isEmpty() ? tr("发送 BREAK（时长见右边）") : breakTip);
}

void TLineTools::LinesRefused() {
    const uint32_t error = Port.Comm().ModemLinesError();
    // Only "not supported" makes the lines unavailable for the rest of this opening. After another
    // error the toggles stay usable, so the user can try again.
    if (error == plat::ERROR_NOT_SUPPORTED) {
        LinesAvailable = false;
        LinesReason = RefusedReason(error);
        SetLampsUnavailable(LinesReason);
    }
    UpdateToggles();
}

void TLineTools::ReassertLines() {
    if (!PortOpen() || !LinesAvailable) {
        return;
    }
    const TComm& comm = Port.Comm();
    // Any setting other than Disable counts as a line that is on after the settings were applied.
    // A line is set only where its box disagrees: with DtrEnable and cbDTR unchecked, true differs
    // from false and SetDTR(false) follows; with cbDTR checked nothing is sent. A line under
    // handshake is left alone, as the driver controls it.
    const bool dtrAtApply = comm.DtrControl() != TDtrControl::DtrDisable;
    const bool rtsAtApply = comm.RtsControl() != TRtsControl::RtsDisable;
    if (!ext::DtrUnderHandshake(comm) && cbDTR->isChecked() != dtrAtApply) {
        Port.Comm().SetDTR(cbDTR->isChecked());
    }
    if (!ext::RtsUnderHandshake(comm) && cbRTS->isChecked() != rtsAtApply) {
        Port.Comm().SetRTS(cbRTS->isChecked());
    }
}

// ---------------------------------------------------------------------------
// Handlers

void TLineTools::PortStateChanged(bool open) {
    // A break timer left from the previous state has nothing to end now, whether the port has
    // opened or closed. It must stop before UpdateToggles below, which keeps the BREAK button
    // disabled while the timer is active.
    tmBreak->stop();
    if (open) {
        // Gives this opening its own number, which btnBreakClick stores with the break it starts.
        ++Session;
        const TComm& comm = Port.Comm();
        // The lines as the line settings set them at open.
        cbDTR->setChecked(comm.DtrControl() != TDtrControl::DtrDisable);
        cbRTS->setChecked(comm.RtsControl() != TRtsControl::RtsDisable);
        BreakAvailable = true;
        BreakReason.clear();
        // Starting from false makes the first successful reading count as a change, so
        // ReadModemLines clears any old reason and updates the toggles.
        LinesAvailable = false;
        ReadModemLines();
        ResetRates();
        ResumeSinceRx();
    } else {
        // Moves the running time into the held total, so the label keeps the value reached at
        // closing while both rates drop to 0.
        HoldSinceRx();
        LinesAvailable = false;
        LinesReason.clear();
        SetLampsUnavailable(ClosedReason());
        RxRate = 0;
        TxRate = 0;
        ShowRates();
    }
    UpdateToggles();
    StartOrStopRefresh();
}

void TLineTools::cbDTRClick() {
    if (!PortOpen()) {
        return;
    }
    // The box has already flipped when the click arrives, so its new state is the level wanted. If
    // the device refuses, it is flipped back to go on showing the level the line still has.
    if (!Port.Comm().SetDTR(cbDTR->isChecked())) {
        cbDTR->setChecked(!cbDTR->isChecked());
        LinesRefused();
    }
}

void TLineTools::cbRTSClick() {
    if (!PortOpen()) {
        return;
    }
    // A refusal is handled as for DTR: the box goes back first, then LinesRefused decides whether
    // the lines are still usable.
    if (!Port.Comm().SetRTS(cbRTS->isChecked())) {
        cbRTS->setChecked(!cbRTS->isChecked());
        LinesRefused();
    }
}

// Starts the break and returns at once; tmBreak ends it after the chosen time, 250 ms by default,
// so the window stays responsive. A click while a break is running is ignored and does not
// lengthen it.
void TLineTools::btnBreakClick() {
    if (!PortOpen() || tmBreak->isActive()) {
        return;
    }
    if (!Port.Comm().SetBreak(true)) {
        // Only "not supported" disables the button, and only until the next opening, when
        // PortStateChanged sets BreakAvailable again. Other errors leave it ready for another try.
        if (Port.Comm().ModemLinesError() == plat::ERROR_NOT_SUPPORTED) {
            BreakAvailable = false;
            BreakReason = tr("此设备不能发送 BREAK（如伪终端）");
        }
        UpdateToggles();
        return;
    }
    // The timer carries the number of the opening it belongs to, so that tmBreakTimer can tell
    // whether the port is still the one on which the break began.
    tmBreak->setProperty("session", Session);
    tmBreak->start(seBreakMs->value());
    UpdateToggles();
}

void TLineTools::tmBreakTimer() {
    // The port closed meanwhile (which ends the break) or was opened again:
    // nothing to end.
    if (PortOpen() && tmBreak->property("session").toUInt() == Session) {
        Port.Comm().SetBreak(false);
    }
    // A single-shot timer is no longer active when its timeout arrives, so this enables the BREAK
    // button again.
    UpdateToggles();
}

void TLineTools::cbFlowControlChange() {
    // The settings are changed on a closed port too, ready for the next opening. The boxes and
    // lines below need attention only when the port is open.
    ext::SetFlowControl(Port.Comm(), static_cast<ext::TFlowControl>(cbFlowControl->currentIndex()));
    if (PortOpen()) {
        const TComm& comm = Port.Comm();
        // A line that leaves a handshake is back as the settings enable it.
        if (ext::DtrUnderHandshake(comm)) {
            // The box is checked while the handshake holds the line, so that it already agrees
            // when the line is released. For example, RTS unchecked, then RTS/CTS chosen: the box
            // becomes checked. Choosing None later sets RtsEnable, which matches the box, and
            // ReassertLines sends nothing for RTS.
            cbDTR->setChecked(true);
        }
        if (ext::RtsUnderHandshake(comm)) {
            cbRTS->setChecked(true);
        }
        // Applying the settings also sets a line the user had switched off. With DTR unchecked, a
        // change to XON/XOFF brings DTR back on through DtrEnable, and this call turns it off
        // again.
        ReassertLines();
    }
    UpdateToggles();
}

void TLineTools::Comm1ReceiveError(TComm* /*Sender*/, uint32_t EventMask) {
    Errors.Add(EventMask);
    ShowErrors();
}

void TLineTools::Comm1ModemStateChange(TComm* /*Sender*/, uint32_t ModemEvent) {
    // The event only prompts a new reading, and levels come from the device. The ring bit alone is
    // passed on, because a short ring may be over before the lines are read.
    if (LinesAvailable) {
        ReadModemLines((ModemEvent & kModemRing) != 0);
    }
}

void TLineTools::BlockReceived(int count) {
    RxSinceRefresh += static_cast<uint64_t>(count);
    // Restarting the clock and clearing the held time belong together: SinceRxMs adds the two, so
    // both must begin again at this block.
    SinceRx.start();
    SinceRxHeld = 0;
    AnyRx = true;
}

int64_t TLineTools::SinceRxMs() const {
    if (!AnyRx) {
        return -1;
    }
    // Adds the time held from earlier openings to the time running now: 3000 ms held at closing
    // and 500 ms since reopening give 3500. While the port is closed the clock is invalid and adds
    // 0.
    return SinceRxHeld + (SinceRx.isValid() ? SinceRx.elapsed() : 0);
}

void TLineTools::HoldSinceRx() {
    // Invalidating the clock makes a second call harmless: tmRefreshTimer calls this on every tick
    // while the port is closed, and the elapsed time is still added only once.
    if (SinceRx.isValid()) {
        SinceRxHeld += SinceRx.elapsed();
        SinceRx.invalidate();
    }
}

void TLineTools::ResumeSinceRx() {
    // The clock is started only when it is not running. tmRefreshTimer calls this on every tick
    // with an open port, and an unconditional start would lose the time counted so far.
    if (AnyRx && !SinceRx.isValid()) {
        SinceRx.start();
    }
}

void TLineTools::tmRefreshTimer() {
    // A port lost while the window waits to reopen it is closed: the time
    // since the last byte stands still until it is open again.
    if (PortOpen()) {
        ResumeSinceRx();
    } else {
        HoldSinceRx();
    }
    // The time really elapsed is used and not the nominal second, so a late tick does not inflate
    // the rate: 11520 bytes over 1200 ms give 9600 bytes per second. The minimum of 1 ms prevents
    // a division by zero.
    const double seconds = std::max<qint64>(1, RateClock.restart()) / 1000.0;
    const uint64_t tx = Port.Comm().BytesWritten();
    RxRate = static_cast<double>(RxSinceRefresh) / seconds;
    // The subtraction is unsigned, so TxBase must not be larger than the component's count;
    // otherwise the difference would wrap to a huge rate. ResetRates takes a new base at opening
    // and whenever the counters are reset.
    TxRate = static_cast<double>(tx - TxBase) / seconds;
    RxSinceRefresh = 0;
    TxBase = tx;
    ShowRates();
    // CTS and DSR changes come with no event: they are read here.
    if (LinesAvailable) {
        ReadModemLines();
    }
}

// Besides clearing the error counts, this forgets that a byte ever came: with AnyRx false the
// label shows a dash, and ResumeSinceRx does not start the clock until the next block arrives. The
// rates also start from a new base.
void TLineTools::Button5Click() {
    Errors.Clear();
    ShowErrors();
    ResetRates();
    SinceRx.invalidate();
    SinceRxHeld = 0;
    AnyRx = false;
    ShowRates();
}

void TLineTools::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    StartOrStopRefresh();
}

void TLineTools::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    StartOrStopRefresh();
}

// ---------------------------------------------------------------------------
// Line health

void TLineTools::ShowErrors() {
    lbFrameErrors->setText(QString::number(Errors.Frame));
    lbParityErrors->setText(QString::number(Errors.Parity));
    lbOverrunErrors->setText(QString::number(Errors.Overrun));
    lbRxOverErrors->setText(QString::number(Errors.RxOver));
    lbBreaks->setText(QString::number(Errors.Break));
}

void TLineTools::ShowRates() {
    lbRxRate->setText(ext::FormatRate(RxRate));
    lbTxRate->setText(ext::FormatRate(TxRate));
    const int64_t since = SinceRxMs();
    // SinceRxMs gives -1 until a byte has come, which is shown as a dash; 0 is a real time and
    // appears as "0.0 s".
    lbSinceRx->setText(since >= 0 ? ext::FormatSince(since) : QStringLiteral("—"));
}

void TLineTools::ResetRates() {
    RateClock.start();
    RxSinceRefresh = 0;
    // Takes the present total as the base, so bytes written earlier are not counted in the next
    // rate: with 5000 written before and 5200 at the next tick, only 200 count.
    TxBase = Port.Comm().BytesWritten();
    RxRate = 0;
    TxRate = 0;
}

void TLineTools::StartOrStopRefresh() {
    // Acts only when the wanted state differs from the timer's, so the show, hide and port
    // handlers may call it in any order or repeatedly without restarting a running second.
    const bool run = PortOpen() && isVisible();
    if (run && !tmRefresh->isActive()) {
        // A fresh second: what came while nobody looked is not a rate.
        ResetRates();
        ShowRates();
        // The timer does not read the lamps while the tools are hidden, so they are read at once
        // here and do not show old levels until the first tick.
        if (LinesAvailable) {
            ReadModemLines();
        }
        tmRefresh->start();
    } else if (!run && tmRefresh->isActive()) {
        tmRefresh->stop();
    }
}
