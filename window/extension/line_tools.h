// SPDX-License-Identifier: GPL-3.0-or-later
// TLineTools: the modem lines, flow control and line health of the 连接 tab.
//
//   Modem 线   DTR and RTS toggles that set the lines of the open port; a
//              BREAK button with its duration; lamps for CTS, DSR, RI and
//              DCD, read when the port opens, on every modem-state event,
//              and once a second while the tab is shown.
//   流控       无 / RTS/CTS / XON/XOFF / DTR/DSR, onto the component's
//              flow settings.
//   线路状态   counts of framing, parity, overrun, buffer-overflow and break
//              errors; received and sent bytes per second over the last
//              second; the time since the last received byte. 计数清零
//              clears them with the window's Rx/Tx counters.
//
// Nothing here changes the window or its port until the user uses it. A
// device without modem lines shows the lamps as unavailable and the toggles
// disabled, the reason in their tooltips; no box, and the port stays open.
// The once-a-second refresh runs only while the port is open and the tools
// are on screen.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <array>
#include <cstdint>

#include "window/extension/line_health.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class TComm;
class IToolHost;
class TPortSession;

class TLineTools : public QWidget {
    Q_OBJECT
  public:
    TLineTools(IToolHost& host, QWidget* parent);

    // A lamp's state (also its "state" property: "on", "off", "unavailable").
    enum class TLamp { Unavailable, Off, On };
    enum TLampIndex { kCTS = 0, kDSR = 1, kRI = 2, kDCD = 3 };
    TLamp LampState(int index) const { return LampStates[static_cast<size_t>(index)]; }

    static constexpr int kDefaultBreakMs = 250;
    static constexpr int kRefreshMs = 1000;

    QGroupBox* gbModemLines = nullptr;
    QCheckBox* cbDTR = nullptr;
    QCheckBox* cbRTS = nullptr;
    QPushButton* btnBreak = nullptr;
    QSpinBox* seBreakMs = nullptr;
    std::array<QLabel*, 4> Lamps{};  // lampCTS, lampDSR, lampRI, lampDCD

    QGroupBox* gbFlowControl = nullptr;
    QComboBox* cbFlowControl = nullptr;

    QGroupBox* gbLineHealth = nullptr;
    QLabel* lbFrameErrors = nullptr;
    QLabel* lbParityErrors = nullptr;
    QLabel* lbOverrunErrors = nullptr;
    QLabel* lbRxOverErrors = nullptr;
    QLabel* lbBreaks = nullptr;
    QLabel* lbRxRate = nullptr;
    QLabel* lbTxRate = nullptr;
    QLabel* lbSinceRx = nullptr;

    QTimer* tmRefresh = nullptr;  // once a second, while open and shown
    QTimer* tmBreak = nullptr;    // ends the break

    ext::TLineErrorCounts Errors;

    // Handlers.
    void PortStateChanged(bool open);
    void cbDTRClick();
    void cbRTSClick();
    void btnBreakClick();
    void tmBreakTimer();
    void cbFlowControlChange();
    void Comm1ReceiveError(TComm* Sender, uint32_t EventMask);
    void Comm1ModemStateChange(TComm* Sender, uint32_t ModemEvent);
    void BlockReceived(int count);
    void tmRefreshTimer();
    void Button5Click();  // 计数清零, after the window's own (the session's CountersReset)

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    bool PortOpen() const;
    // Reads the input lines into the lamps; false (lamps unavailable, with
    // the reason) when the device cannot tell them.
    bool ReadModemLines(bool ringSeen = false);
    void SetLamp(int index, TLamp state, const QString& tip = {});
    void SetLampsUnavailable(const QString& reason);
    // The toggles' enabled state and tooltips for the port's state.
    void UpdateToggles();
    // Sets the lines the toggles show again (line settings that were applied
    // have set them as DtrControl/RtsControl say).
    void ReassertLines();
    // A modem-line call failed: what the toggles and lamps show now.
    void LinesRefused();
    void ShowErrors();
    void ShowRates();
    void StartOrStopRefresh();
    void ResetRates();

    TPortSession& Port;
    std::array<TLamp, 4> LampStates{};
    bool LinesAvailable = false;  // the open device can tell its modem lines
    QString LinesReason;          // why not, when not
    bool BreakAvailable = true;
    QString BreakReason;
    uint32_t Session = 0;  // counts opens; a break timer of an earlier one ends nothing

    // Rates over the last second.
    QElapsedTimer RateClock;  // since the last refresh
    uint64_t RxSinceRefresh = 0;
    uint64_t TxBase = 0;  // the component's BytesWritten at the last refresh
    double RxRate = 0;
    double TxRate = 0;
    // The time since the last byte counts only while the port is open: it
    // stops when the port closes (or is lost) and goes on when it opens again.
    QElapsedTimer SinceRx;      // running while open, after a byte has come
    int64_t SinceRxHeld = 0;    // ms counted before the port last closed
    bool AnyRx = false;         // a byte has come since the counters were reset
    int64_t SinceRxMs() const;  // -1 before any byte
    void HoldSinceRx();
    void ResumeSinceRx();
};
