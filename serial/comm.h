// SPDX-License-Identifier: GPL-3.0-or-later
// TComm: the serial port component. Owns one device, its settings, a stop
// event, the receive and transmit threads and a hidden notification window,
// and turns what the threads post into its events on the owner's thread.
//
// Everything here is called on the owner's (GUI) thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "serial/comm_error.h"
#include "serial/messages.h"
#include "serial/notify_window.h"
#include "serial/platform/platform.h"
#include "serial/thread_launcher.h"

enum class TParity : uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class TStopBits : uint8_t { _1 = 0, _1_5 = 1, _2 = 2 };
enum class TByteSize : uint8_t { _5 = 0, _6 = 1, _7 = 2, _8 = 3 };
enum class TDtrControl : uint8_t { DtrEnable = 0, DtrDisable = 1, DtrHandshake = 2 };
enum class TRtsControl : uint8_t {
    RtsEnable = 0,
    RtsDisable = 1,
    RtsHandshake = 2,
    RtsTransmissionAvailable = 3
};

class TComm;
class TReadThread;
class TWriteThread;

using TNotifyEvent = std::function<void(TComm* Sender)>;
using TReceiveDataEvent =
    std::function<void(TComm* Sender, const uint8_t* Buffer, uint16_t BufferLength)>;
using TReceiveErrorEvent = std::function<void(TComm* Sender, uint32_t EventMask)>;
using TModemStateChangeEvent = std::function<void(TComm* Sender, uint32_t ModemEvent)>;
using TSendDataEmptyEvent = std::function<void(TComm* Sender)>;
// With block times (TComm::SetBlockTimes): a received block and the time its
// read completed, or the size of a written block and the time its write
// completed; the time in milliseconds since 1970-01-01 UTC, 0 when unknown.
using TReceiveDataTimedEvent = std::function<void(TComm* Sender, const uint8_t* Buffer,
                                                  uint16_t BufferLength, int64_t TimeMs)>;
using TDataWrittenEvent = std::function<void(TComm* Sender, uint16_t Count, int64_t TimeMs)>;

// The flags word of the device control block for the given settings
// (fBinary always; everything not listed cleared).
struct TCommFlagSettings {
    bool ParityCheck = false;
    bool Outx_CtsFlow = false;
    bool Outx_DsrFlow = false;
    TDtrControl DtrControl = TDtrControl::DtrEnable;
    bool DsrSensitivity = false;
    bool TxContinueOnXoff = true;
    bool Outx_XonXoffFlow = true;
    bool Inx_XonXoffFlow = true;
    bool ReplaceWhenParityError = false;
    bool IgnoreNullChar = false;
    TRtsControl RtsControl = TRtsControl::RtsEnable;
};
uint32_t DcbFlagsFor(const TCommFlagSettings& s);

class TComm {
  public:
    // `platform` must outlive the component. `makeWindow` is called once,
    // here, to create the notification window on this thread.
    TComm(plat::IPlatform& platform, const TNotifyWindowFactory& makeWindow);
    // Closes an open port first, so that no worker thread outlives it.
    ~TComm();
    TComm(const TComm&) = delete;
    TComm& operator=(const TComm&) = delete;

    void OpenPort();   // raises ECommsError; a device that cannot be opened is not an error
    void ClosePort();  // does nothing when closed
    bool WriteData(const uint8_t* data, uint16_t count);

    plat::HANDLE PortHandle() const { return PortHandle_; }

    // The modem lines of the open port, through EscapeCommFunction and
    // GetCommModemStatus. Each raises ECommsError when the port is closed.
    // False when the device refused the call; ModemLinesError() then holds
    // the platform's code: ERROR_NOT_SUPPORTED for a device without modem
    // lines (a pseudo-terminal, many USB CDC devices), ERROR_INVALID_PARAMETER
    // for a line under handshake control, ERROR_DEVICE_NOT_CONNECTED for a
    // device that has gone (whose loss the worker threads report as a
    // hang-up, as for any other call). The line settings (DtrControl,
    // RtsControl) set the lines again whenever they are applied.
    bool SetDTR(bool on);
    bool SetRTS(bool on);
    bool SetBreak(bool on);
    bool GetModemStatus(uint32_t& status);  // MS_CTS_ON, MS_DSR_ON, MS_RING_ON, MS_RLSD_ON
    uint32_t ModemLinesError() const { return ModemLinesError_; }
    bool SendQueueEmpty() const { return SendQueueEmpty_.load(); }
    // The bytes the device has taken from the transmit thread since the
    // component was made (all opens together; wraps at 2^64).
    uint64_t BytesWritten() const { return BytesWritten_.load(std::memory_order_relaxed); }

    // The component's window procedure; called on the owner's thread.
    void NotifyWndProc(const TMessage& msg);

    // Settings. The setters of the line and time-out settings do nothing for
    // an equal value and apply at once while the port is open.
    const std::string& CommName() const { return CommName_; }
    void SetCommName(const std::string& v) { CommName_ = v; }
    uint32_t BaudRate() const { return BaudRate_; }
    void SetBaudRate(uint32_t v);
    bool ParityCheck() const { return ParityCheck_; }
    void SetParityCheck(bool v);
    bool Outx_CtsFlow() const { return Outx_CtsFlow_; }
    void SetOutx_CtsFlow(bool v);
    bool Outx_DsrFlow() const { return Outx_DsrFlow_; }
    void SetOutx_DsrFlow(bool v);
    TDtrControl DtrControl() const { return DtrControl_; }
    void SetDtrControl(TDtrControl v);
    bool DsrSensitivity() const { return DsrSensitivity_; }
    void SetDsrSensitivity(bool v);
    bool TxContinueOnXoff() const { return TxContinueOnXoff_; }
    void SetTxContinueOnXoff(bool v);
    bool Outx_XonXoffFlow() const { return Outx_XonXoffFlow_; }
    void SetOutx_XonXoffFlow(bool v);
    bool Inx_XonXoffFlow() const { return Inx_XonXoffFlow_; }
    void SetInx_XonXoffFlow(bool v);
    bool ReplaceWhenParityError() const { return ReplaceWhenParityError_; }
    void SetReplaceWhenParityError(bool v);
    bool IgnoreNullChar() const { return IgnoreNullChar_; }
    void SetIgnoreNullChar(bool v);
    TRtsControl RtsControl() const { return RtsControl_; }
    void SetRtsControl(TRtsControl v);
    uint16_t XonLimit() const { return XonLimit_; }
    void SetXonLimit(uint16_t v);
    uint16_t XoffLimit() const { return XoffLimit_; }
    void SetXoffLimit(uint16_t v);
    TByteSize ByteSize() const { return ByteSize_; }
    void SetByteSize(TByteSize v);
    TParity Parity() const { return Parity_; }
    void SetParity(TParity v);
    TStopBits StopBits() const { return StopBits_; }
    void SetStopBits(TStopBits v);
    char XonChar() const { return XonChar_; }
    void SetXonChar(char v);
    char XoffChar() const { return XoffChar_; }
    void SetXoffChar(char v);
    char ReplacedChar() const { return ReplacedChar_; }
    void SetReplacedChar(char v);
    uint32_t ReadIntervalTimeout() const { return ReadIntervalTimeout_; }
    void SetReadIntervalTimeout(uint32_t v);
    uint32_t ReadTotalTimeoutMultiplier() const { return ReadTotalTimeoutMultiplier_; }
    void SetReadTotalTimeoutMultiplier(uint32_t v);
    uint32_t ReadTotalTimeoutConstant() const { return ReadTotalTimeoutConstant_; }
    void SetReadTotalTimeoutConstant(uint32_t v);
    uint32_t WriteTotalTimeoutMultiplier() const { return WriteTotalTimeoutMultiplier_; }
    void SetWriteTotalTimeoutMultiplier(uint32_t v);
    uint32_t WriteTotalTimeoutConstant() const { return WriteTotalTimeoutConstant_; }
    void SetWriteTotalTimeoutConstant(uint32_t v);

    // Events: assigned or empty; called on the owner's thread.
    TReceiveDataEvent OnReceiveData;
    TNotifyEvent OnRequestHangup;
    TReceiveErrorEvent OnReceiveError;
    TModemStateChangeEvent OnModemStateChange;
    TSendDataEmptyEvent OnSendDataEmpty;

    // Beyond the specified events. OnReceiveDataTimed is called with each
    // received block just before OnReceiveData (which is called as always);
    // OnDataWritten after each block the transmit thread wrote, only while
    // block times are on. Off at start: the threads then take no times and
    // post nothing more than without them.
    TReceiveDataTimedEvent OnReceiveDataTimed;
    TDataWrittenEvent OnDataWritten;
    void SetBlockTimes(bool on) { BlockTimes_.store(on); }
    bool BlockTimes() const { return BlockTimes_.load(); }

    void ApplyLineSettings();
    void ApplyTimeouts();

    // How the worker threads' std::threads are started (default: directly).
    // A launcher that throws std::system_error makes OpenPort fail as on a
    // platform that cannot create a thread.
    void SetThreadLauncher(TThreadLauncher launch) { Launcher_ = std::move(launch); }

  private:
    void StopReader();
    void StopWriter();
    void NeedOpenPort() const;
    bool Escape(plat::DWORD func);

    plat::IPlatform& Platform_;

    std::unique_ptr<TReadThread> Reader;
    std::unique_ptr<TWriteThread> Writer;
    plat::HANDLE PortHandle_ = nullptr;
    plat::HANDLE StopEvent = nullptr;
    std::unique_ptr<INotifyWindow> NotifyWindow;
    std::atomic<bool> SendQueueEmpty_{true};
    std::atomic<uint64_t> BytesWritten_{0};
    std::atomic<bool> BlockTimes_{false};
    TThreadLauncher Launcher_ = DefaultThreadLauncher();
    uint32_t ModemLinesError_ = 0;

    std::string CommName_ = "COM2";
    uint32_t BaudRate_ = 9600;
    bool ParityCheck_ = false;
    bool Outx_CtsFlow_ = false;
    bool Outx_DsrFlow_ = false;
    TDtrControl DtrControl_ = TDtrControl::DtrEnable;
    bool DsrSensitivity_ = false;
    bool TxContinueOnXoff_ = true;
    bool Outx_XonXoffFlow_ = true;
    bool Inx_XonXoffFlow_ = true;
    bool ReplaceWhenParityError_ = false;
    bool IgnoreNullChar_ = false;
    TRtsControl RtsControl_ = TRtsControl::RtsEnable;
    uint16_t XonLimit_ = 500;
    uint16_t XoffLimit_ = 500;
    TByteSize ByteSize_ = TByteSize::_8;
    TParity Parity_ = TParity::None;
    TStopBits StopBits_ = TStopBits::_1;
    char XonChar_ = 0x11;
    char XoffChar_ = 0x13;
    char ReplacedChar_ = 0x00;
    uint32_t ReadIntervalTimeout_ = 100;
    uint32_t ReadTotalTimeoutMultiplier_ = 0;
    uint32_t ReadTotalTimeoutConstant_ = 0;
    uint32_t WriteTotalTimeoutMultiplier_ = 0;
    uint32_t WriteTotalTimeoutConstant_ = 0;
};
