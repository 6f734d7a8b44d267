// SPDX-License-Identifier: GPL-3.0-or-later
// TPortSession: the port as the window drives it and the tools see it.
//
// The window owns the component (Comm1) and its handlers; the session is the
// one object that carries the port's open/close/lost/reopen cycle and the
// bytes that pass through it, and publishes each of these as a signal. The
// tools beyond the classic window listen to the session and act through it;
// they never reach into the window.
//
// Order: for every event the window's own handler runs first, then the
// session's signal, so a tool always sees what the classic window has made
// of an event (the receive area appended, the counters shown, the status
// text written). The window emits through the Publish* calls below, each at
// the end of its handler; nothing else emits.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "serial/comm.h"
#include "serial/platform/platform.h"

// The line settings a device holds, as the window's boxes name them.
struct TLineSettings {
    uint32_t BaudRate = 0;
    TParity Parity = TParity::None;
    TByteSize ByteSize = TByteSize::_8;
    TStopBits StopBits = TStopBits::_1;
    bool operator==(const TLineSettings&) const = default;
};

class TPortSession : public QObject {
    Q_OBJECT
  public:
    // `comm` and `platform` must outlive the session.
    TPortSession(TComm& comm, plat::IPlatform& platform, QObject* parent = nullptr);

    // The component, for the settings and modem-line calls of the tools
    // (flow control, time-outs, DTR/RTS/BREAK, modem status, error events).
    TComm& Comm() { return Comm_; }
    const TComm& Comm() const { return Comm_; }
    bool IsOpen() const { return Comm_.PortHandle() != nullptr; }
    // Completed opens; tells an event of an earlier session from one of the
    // session open now.
    uint32_t OpenCount() const { return OpenCount_; }

    // --- The cycle (the window's handlers call these) -------------------
    // Opens with the settings the component holds; ECommsError leaves
    // here. True when the port is open (then the device's settings have
    // been read back, see Refused()).
    bool Open();
    void Close();
    // Opens again with the settings held, for a lost port that came back;
    // true when open. Errors are not raised: false.
    bool Reopen();
    // Who takes a lost port over (reconnect): called when the open port is
    // lost; true when it took the loss, and the window then leaves it alone.
    void SetLossHandler(std::function<bool()> handler) { LossHandler_ = std::move(handler); }
    bool OfferLoss() { return LossHandler_ && LossHandler_(); }

    // What the device refused of the line settings asked for at the last
    // open: "" when it took them all (or cannot tell), otherwise one phrase
    // per setting ("停止位 1.5 被设备拒绝"), joined by "，".
    const QString& Refused() const { return Refused_; }
    // The settings the device held after the last open.
    const TLineSettings& DeviceSettings() const { return Device_; }
    // Why the last Open() or Reopen() found no device it could open, in the
    // window's language ("端口被其他程序占用", ...), from the platform's last
    // error of that open; "" when it opened or failed otherwise (ECommsError).
    const QString& OpenFailure() const { return OpenFailure_; }
    // That last error itself: GetLastError's code and the OS's own number.
    plat::DWORD OpenErrorCode() const { return OpenErrorCode_; }
    int OpenSystemError() const { return OpenSystemError_; }

    // --- Sending ---------------------------------------------------------
    // Hands `bytes` to the component in blocks of at most 65535; returns
    // how many it accepted (a refused block ends the send). What was
    // accepted is announced by Queued(), which the window counts in Tx.
    size_t Send(const QByteArray& bytes);
    size_t Send(const uint8_t* data, size_t n);

    // --- Published by the window ----------------------------------------
    void PublishOpened(const QString& name);
    void PublishClosed(bool lost);
    // After the window showed that `name` did not open (OpenFailure()).
    void PublishOpenFailed(const QString& name);
    void PublishReceived(const uint8_t* data, size_t n);
    void PublishCounters(int64_t rx, int64_t tx);
    void PublishCountersReset();
    void PublishEncoding(const QString& name);
    // From the component's timed events: the receive time of the block
    // about to be received, and a written block.
    void NoteReceiveTime(int64_t timeMs) { RxTime_ = timeMs; }
    void NoteWritten(uint16_t count, int64_t timeMs);

  signals:
    // The port has been opened (by the user, or again by reconnect).
    void Opened(const QString& name);
    // The port has been closed: by the user, or after a loss (lost true).
    void Closed(bool lost);
    // The user's open found no device it could open: `why` is OpenFailure().
    void OpenFailed(const QString& name, const QString& why);
    // The open port went away; Closed(true) follows unless a tool took the
    // loss over.
    void Lost();
    // A received block, after the window showed and counted it; `timeMs`
    // is its receive time (ms since 1970 UTC) while block times are on,
    // else 0.
    void BlockReceived(const uint8_t* data, size_t n, int64_t timeMs);
    // A block the device took, with the time its write completed (only
    // while block times are on).
    void BlockWritten(const uint8_t* data, size_t n, int64_t timeMs);
    // Bytes accepted for sending.
    void Queued(size_t n);
    // The device did not take some of the line settings asked for.
    void SettingsRefused(const QString& what);
    void CountersChanged(int64_t rx, int64_t tx);
    // 计数清零: after the window set its counters to 0.
    void CountersReset();
    // The text encoding of the receive area and of text sends (a
    // TCharCodec::Choices() name, "" for the system's).
    void EncodingChanged(const QString& name);

  private:
    void ReadBack();
    // After an OpenPort that returned without a device: keeps the last error.
    void NoteOpenFailure();

    TComm& Comm_;
    plat::IPlatform& Platform_;
    uint32_t OpenCount_ = 0;
    std::function<bool()> LossHandler_;
    QString Refused_;
    QString OpenFailure_;
    plat::DWORD OpenErrorCode_ = 0;
    int OpenSystemError_ = 0;
    TLineSettings Device_;
    int64_t RxTime_ = 0;
    std::vector<QByteArray> TxPending_;  // blocks handed over, not yet reported written
};
