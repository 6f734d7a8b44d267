// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/comm.h"

#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

#include "serial/threads.h"

using namespace plat;

namespace {

// Runs one serial device for its owner: it keeps the settings, opens and closes the handle, and
// leaves reading and writing to two worker threads. Opening goes from handle to settings, stop
// event, receive thread and transmit thread, and lets the threads run last; closing ends the
// threads before it closes the handles they use. Outgoing bytes go as an allocated block from
// WriteData to the transmit thread, and received blocks come back as messages that NotifyWndProc
// turns into events. A null PortHandle_ marks the closed state that the setters, the modem calls
// and ClosePort test.
constexpr DWORD kDriverQueueSize = 4096;

// The DTR mode is a field of several bits, so its code is shifted into place. The enum's own
// number cannot be used for it: DtrEnable is 0 here, while 0 means disabled in the Win32 coding.
constexpr DWORD DtrBits(TDtrControl v) {
    switch (v) {
        case TDtrControl::DtrEnable:
            return DTR_CONTROL_ENABLE << dcbflag::fDtrControlShift;
        case TDtrControl::DtrDisable:
            return DTR_CONTROL_DISABLE << dcbflag::fDtrControlShift;
        case TDtrControl::DtrHandshake:
            return DTR_CONTROL_HANDSHAKE << dcbflag::fDtrControlShift;
    }
    return 0;
}

// RtsTransmissionAvailable becomes the toggle mode, in which the driver raises RTS while there are
// bytes to send and drops it afterwards.
constexpr DWORD RtsBits(TRtsControl v) {
    switch (v) {
        case TRtsControl::RtsEnable:
            return RTS_CONTROL_ENABLE << dcbflag::fRtsControlShift;
        case TRtsControl::RtsDisable:
            return RTS_CONTROL_DISABLE << dcbflag::fRtsControlShift;
        case TRtsControl::RtsHandshake:
            return RTS_CONTROL_HANDSHAKE << dcbflag::fRtsControlShift;
        case TRtsControl::RtsTransmissionAvailable:
            return RTS_CONTROL_TOGGLE << dcbflag::fRtsControlShift;
    }
    return 0;
}

}  // namespace

// Starts from fBinary alone and adds bits, so the result does not depend on what the device had
// before. A default TCommFlagSettings gives fBinary, fTXContinueOnXoff, fOutX and fInX, plus the
// enable codes for DTR and RTS.
uint32_t DcbFlagsFor(const TCommFlagSettings& s) {
    DWORD flags = dcbflag::fBinary;
    if (s.ParityCheck) {
        flags |= dcbflag::fParity;
    }
    if (s.Outx_CtsFlow) {
        flags |= dcbflag::fOutxCtsFlow;
    }
    if (s.Outx_DsrFlow) {
        flags |= dcbflag::fOutxDsrFlow;
    }
    flags |= DtrBits(s.DtrControl);
    if (s.DsrSensitivity) {
        flags |= dcbflag::fDsrSensitivity;
    }
    if (s.TxContinueOnXoff) {
        flags |= dcbflag::fTXContinueOnXoff;
    }
    if (s.Outx_XonXoffFlow) {
        flags |= dcbflag::fOutX;
    }
    if (s.Inx_XonXoffFlow) {
        flags |= dcbflag::fInX;
    }
    if (s.ReplaceWhenParityError) {
        flags |= dcbflag::fErrorChar;
    }
    if (s.IgnoreNullChar) {
        flags |= dcbflag::fNull;
    }
    flags |= RtsBits(s.RtsControl);
    return flags;
}

// ---------------------------------------------------------------------------
// Construction and destruction

TComm::TComm(IPlatform& platform, const TNotifyWindowFactory& makeWindow) : Platform_(platform) {
    // Without a factory there is no window: the threads then get a null NotifyWindow. The callback
    // captures `this`, which is why the destructor drops the window itself.
    if (makeWindow) {
        NotifyWindow = makeWindow([this](const TMessage& msg) { NotifyWndProc(msg); });
    }
}

TComm::~TComm() {
    // No worker thread may outlive the component: both hold its window and
    // the transmit thread its flag.
    ClosePort();
    if (NotifyWindow) {
        // Notifications that were never dispatched still own their blocks.
        NotifyWindow->Discard([this](const TMessage& msg) { ReleaseNotification(Platform_, msg); });
        NotifyWindow.reset();
    }
}

// ---------------------------------------------------------------------------
// Settings

namespace {

// Stores `value` and reports whether it differed from what was stored.
template <typename T>
bool Store(T& member, const T& value) {
    if (member == value) {
        return false;
    }
    member = value;
    return true;
}

}  // namespace

// Store stands first in the condition on purpose: the value is kept even while the port is closed,
// and OpenPort applies it later. With the operands swapped, a change made on a closed port would
// be lost. One changed setting sends the whole set to the device again.
#define ZCOM_LINE_SETTER(Name, Type)            \
    void TComm::Set##Name(Type v) {             \
        if (Store(Name##_, v) && PortHandle_) { \
            ApplyLineSettings();                \
        }                                       \
    }
#define ZCOM_TIMEOUT_SETTER(Name)               \
    void TComm::Set##Name(uint32_t v) {         \
        if (Store(Name##_, v) && PortHandle_) { \
            ApplyTimeouts();                    \
        }                                       \
    }

// The name is pasted into both the setter and the field: BaudRate defines SetBaudRate and stores
// into BaudRate_. A new setting needs both under matching names in the class.
ZCOM_LINE_SETTER(BaudRate, uint32_t)
ZCOM_LINE_SETTER(ParityCheck, bool)
ZCOM_LINE_SETTER(Outx_CtsFlow, bool)
ZCOM_LINE_SETTER(Outx_DsrFlow, bool)
ZCOM_LINE_SETTER(DtrControl, TDtrControl)
ZCOM_LINE_SETTER(DsrSensitivity, bool)
ZCOM_LINE_SETTER(TxContinueOnXoff, bool)
ZCOM_LINE_SETTER(Outx_XonXoffFlow, bool)
ZCOM_LINE_SETTER(Inx_XonXoffFlow, bool)
ZCOM_LINE_SETTER(ReplaceWhenParityError, bool)
ZCOM_LINE_SETTER(IgnoreNullChar, bool)
ZCOM_LINE_SETTER(RtsControl, TRtsControl)
ZCOM_LINE_SETTER(XonLimit, uint16_t)
ZCOM_LINE_SETTER(XoffLimit, uint16_t)
ZCOM_LINE_SETTER(ByteSize, TByteSize)
// Parity follows the rule of the other line settings: a parity that reached
// the device only with the next change of some other setting would leave an
// open port running with a value its owner no longer holds.
ZCOM_LINE_SETTER(Parity, TParity)
ZCOM_LINE_SETTER(StopBits, TStopBits)
ZCOM_LINE_SETTER(XonChar, char)
ZCOM_LINE_SETTER(XoffChar, char)
ZCOM_LINE_SETTER(ReplacedChar, char)
ZCOM_TIMEOUT_SETTER(ReadIntervalTimeout)
ZCOM_TIMEOUT_SETTER(ReadTotalTimeoutMultiplier)
ZCOM_TIMEOUT_SETTER(ReadTotalTimeoutConstant)
ZCOM_TIMEOUT_SETTER(WriteTotalTimeoutMultiplier)
ZCOM_TIMEOUT_SETTER(WriteTotalTimeoutConstant)

#undef ZCOM_LINE_SETTER
#undef ZCOM_TIMEOUT_SETTER

void TComm::ApplyLineSettings() {
    // Read-modify-write: what is not set here goes back as the device had it.
    // Results are not examined; a refused value simply leaves the device as
    // it was.
    DCB dcb;
    Platform_.GetCommState(PortHandle_, dcb);
    dcb.BaudRate = BaudRate_;
    // The flags word is replaced as a whole, unlike the rest of the DCB. The values are matched by
    // position, so they must stay in the order in which TCommFlagSettings declares its fields; two
    // swapped bools would still compile.
    dcb.Flags = DcbFlagsFor(
        TCommFlagSettings{ParityCheck_, Outx_CtsFlow_, Outx_DsrFlow_, DtrControl_, DsrSensitivity_,
                          TxContinueOnXoff_, Outx_XonXoffFlow_, Inx_XonXoffFlow_,
                          ReplaceWhenParityError_, IgnoreNullChar_, RtsControl_});
    dcb.XonLim = XonLimit_;
    dcb.XoffLim = XoffLimit_;
    // TByteSize counts from 0 for five data bits, so _8, stored as 3, becomes 3 + 5 = 8.
    dcb.ByteSize = static_cast<uint8_t>(static_cast<uint8_t>(ByteSize_) + 5);
    // The numbers of TParity and TStopBits are already the DCB codes (even parity 2, two stop bits
    // 2), so a cast is enough; renumbering the enums would change what the device gets.
    dcb.Parity = static_cast<uint8_t>(Parity_);
    dcb.StopBits = static_cast<uint8_t>(StopBits_);
    dcb.XonChar = XonChar_;
    dcb.XoffChar = XoffChar_;
    dcb.ErrorChar = ReplacedChar_;
    Platform_.SetCommState(PortHandle_, dcb);
}

void TComm::ApplyTimeouts() {
    // All five fields are set, so nothing has to be read back first. With the defaults a read ends
    // once the gap between two bytes exceeds 100 ms, and the zero totals set no overall limit on
    // reads or writes.
    COMMTIMEOUTS t;
    t.ReadIntervalTimeout = ReadIntervalTimeout_;
    t.ReadTotalTimeoutMultiplier = ReadTotalTimeoutMultiplier_;
    t.ReadTotalTimeoutConstant = ReadTotalTimeoutConstant_;
    t.WriteTotalTimeoutMultiplier = WriteTotalTimeoutMultiplier_;
    t.WriteTotalTimeoutConstant = WriteTotalTimeoutConstant_;
    Platform_.SetCommTimeouts(PortHandle_, t);
}

// ---------------------------------------------------------------------------
// Open and close

void TComm::OpenPort() {
    if (PortHandle_ != nullptr) {
        throw ECommsError("这个端口已经打开！");
    }

    // Share mode 0 asks for exclusive use. Overlapped mode lets the two threads have a read and a
    // write pending on the same handle at once.
    HANDLE h = Platform_.CreateFile(CommName_, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
    if (h == kInvalidHandle || h == nullptr) {
        return;  // no such device: the owner tells by PortHandle()
    }
    // Until these checks pass the handle stays in the local variable, so a throw here leaves the
    // component closed.
    if (Platform_.GetFileType(h) != FILE_TYPE_CHAR) {
        Platform_.CloseHandle(h);
        throw ECommsError("File handle is not a comm handle ");
    }
    if (!Platform_.SetupComm(h, kDriverQueueSize, kDriverQueueSize)) {
        Platform_.CloseHandle(h);
        throw ECommsError("Cannot setup comm buffer");
    }

    // The apply calls below work on the member, so it is set before them; from here on each
    // failure path must reset it through closeDevice.
    PortHandle_ = h;
    // Drops whatever the driver still holds from before this open, so that it is neither received
    // nor sent now.
    Platform_.PurgeComm(PortHandle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    SendQueueEmpty_.store(true);
    ApplyTimeouts();
    ApplyLineSettings();

    // Undo steps for a failed open, called in reverse order of creation. Clearing the member
    // matters as much as closing the handle: otherwise the next OpenPort would report the port as
    // already open.
    auto closeDevice = [this] {
        Platform_.CloseHandle(PortHandle_);
        PortHandle_ = nullptr;
    };
    auto closeStopEvent = [this] {
        Platform_.CloseHandle(StopEvent);
        StopEvent = nullptr;
    };

    // Takes back the StopPosts of an earlier StopReader; without it a reopened port could not
    // deliver its notifications.
    if (NotifyWindow) {
        NotifyWindow->ResumePosts();
    }
    // Manual reset, not signalled at first: one SetEvent has to reach both threads, and an
    // auto-reset event would release just one of them.
    StopEvent = Platform_.CreateEvent(true, false);
    if (StopEvent == nullptr) {
        closeDevice();
        throw ECommsError("Unable to create event");
    }

    // A thread that cannot be started and a lack of memory both end as a null Reader, so that one
    // branch cleans up and raises ECommsError.
    try {
        Reader = std::make_unique<TReadThread>(Platform_, Launcher_);
    } catch (const std::system_error&) {
        Reader.reset();
    } catch (const std::bad_alloc&) {
        Reader.reset();
    }
    if (!Reader) {
        closeStopEvent();
        closeDevice();
        throw ECommsError("Unable to create read thread");
    }
    // The fields are filled in before Resume, while the thread is not yet working with them. The
    // window and BlockTimes_ are borrowed and must outlive the thread.
    Reader->PortHandle = PortHandle_;
    Reader->StopEvent = StopEvent;
    Reader->NotifyWindow = NotifyWindow.get();
    Reader->BlockTimes = &BlockTimes_;
    Reader->SetPriority(THREAD_PRIORITY_HIGHEST);

    try {
        Writer = std::make_unique<TWriteThread>(Platform_, Launcher_);
    } catch (const std::system_error&) {
        Writer.reset();
    } catch (const std::bad_alloc&) {
        Writer.reset();
    }
    if (!Writer) {
        // The receive thread has not run yet; with the stop signal set it
        // ends before its first read.
        StopReader();
        closeStopEvent();
        closeDevice();
        throw ECommsError("Unable to create write thread");
    }
    Writer->PortHandle = PortHandle_;
    Writer->StopEvent = StopEvent;
    Writer->NotifyWindow = NotifyWindow.get();
    Writer->SendQueueEmpty = &SendQueueEmpty_;
    Writer->BytesWritten = &BytesWritten_;
    Writer->BlockTimes = &BlockTimes_;
    Writer->SetPriority(THREAD_PRIORITY_ABOVE_NORMAL);

    // Neither thread is resumed until both exist, so a failure to create the second finds no read
    // in progress.
    Reader->Resume();
    Writer->Resume();
    // From here on WriteData may post: the transmit thread's queue exists.
    Writer->WaitQueueReady();
}

// The stop event and the device are closed after both threads have been waited for, since they use
// these handles to their end.
void TComm::ClosePort() {
    if (PortHandle_ == nullptr) {
        return;
    }
    StopReader();
    StopWriter();
    Platform_.CloseHandle(StopEvent);
    StopEvent = nullptr;
    Platform_.CloseHandle(PortHandle_);
    PortHandle_ = nullptr;
}

void TComm::StopReader() {
    if (!Reader) {
        return;
    }
    // Signalled before the purge, so that a read aborted by it finds the stop request already
    // there.
    Platform_.SetEvent(StopEvent);
    if (NotifyWindow) {
        // The receive thread may be waiting for room in the window.
        NotifyWindow->StopPosts();
    }
    Platform_.PurgeComm(PortHandle_, PURGE_RXABORT | PURGE_RXCLEAR);
    Reader->WaitFor();
    Reader.reset();
}

void TComm::StopWriter() {
    if (!Writer) {
        return;
    }
    // On a normal close StopReader has already set the event; setting it again changes nothing and
    // keeps this method independent of the order of calls.
    Platform_.SetEvent(StopEvent);
    // Through the thread, so that no write of it starts after the purge.
    Writer->PurgeOutput(PURGE_TXABORT | PURGE_TXCLEAR);
    // Purged blocks no longer count as waiting, so the owner sees an empty queue after closing.
    SendQueueEmpty_.store(true);
    Writer->WaitFor();
    Writer.reset();
}

// ---------------------------------------------------------------------------
// Modem lines

void TComm::NeedOpenPort() const {
    if (PortHandle_ == nullptr) {
        throw ECommsError("这个端口没有打开！");
    }
}

// A closed port throws, so false means that the device refused. The error code is fetched right
// after the failed call, before another platform call can replace it, and a success resets it.
bool TComm::Escape(DWORD func) {
    NeedOpenPort();
    if (!Platform_.EscapeCommFunction(PortHandle_, func)) {
        ModemLinesError_ = Platform_.GetLastError();
        return false;
    }
    ModemLinesError_ = ERROR_SUCCESS;
    return true;
}

bool TComm::SetDTR(bool on) {
    return Escape(on ? SETDTR : CLRDTR);
}

bool TComm::SetRTS(bool on) {
    return Escape(on ? SETRTS : CLRRTS);
}

bool TComm::SetBreak(bool on) {
    return Escape(on ? SETBREAK : CLRBREAK);
}

bool TComm::GetModemStatus(uint32_t& status) {
    NeedOpenPort();
    // Read into a local first: on failure the caller's `status` keeps its old value.
    DWORD ms = 0;
    if (!Platform_.GetCommModemStatus(PortHandle_, ms)) {
        ModemLinesError_ = Platform_.GetLastError();
        return false;
    }
    ModemLinesError_ = ERROR_SUCCESS;
    status = ms;
    return true;
}

// ---------------------------------------------------------------------------
// Sending

bool TComm::WriteData(const uint8_t* data, uint16_t count) {
    if (!Writer || count == 0) {
        return false;
    }
    // The bytes are copied, so the caller may reuse its buffer on return. LPTR zeroes the block,
    // which leaves a zero byte after the data; a count of 65535 allocates 65536 bytes.
    auto* block = static_cast<uint8_t*>(Platform_.LocalAlloc(LPTR, size_t{count} + 1));
    if (block == nullptr) {
        return false;
    }
    std::memcpy(block, data, count);
    // Cleared before the post: once posted, the block may be written and the
    // flag set again by the transmit thread at any moment.
    const bool wasEmpty = SendQueueEmpty_.exchange(false);
    if (!Writer->PostBlock(count, block)) {
        Platform_.LocalFree(block);  // never handed over: still ours
        // Restored only if this call cleared the flag. If it was already false, earlier blocks may
        // still be waiting, and setting it would report an empty queue too soon.
        if (wasEmpty) {
            SendQueueEmpty_.store(true);
        }
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Notifications

void TComm::NotifyWndProc(const TMessage& msg) {
    switch (msg.Msg) {
        case WM_COMM_DATA: {
            // Released after the handler, also when the handler throws.
            struct BlockGuard {
                IPlatform& platform;
                void* block;
                ~BlockGuard() { platform.LocalFree(block); }
            } guard{Platform_, reinterpret_cast<void*>(msg.LParam)};
            // Both handlers get the same block, valid until this case is left, so a handler must
            // copy what it wants to keep. The low 16 bits of WParam are the length; BlockTimeOf
            // takes the time from the same value.
            if (OnReceiveDataTimed) {
                OnReceiveDataTimed(this, static_cast<const uint8_t*>(guard.block),
                                   static_cast<uint16_t>(msg.WParam & 0xFFFF),
                                   BlockTimeOf(msg.WParam));
            }
            if (OnReceiveData) {
                OnReceiveData(this, static_cast<const uint8_t*>(guard.block),
                              static_cast<uint16_t>(msg.WParam & 0xFFFF));
            }
            break;
        }
        // Carries no block to free: the count and the time both come from WParam.
        case WM_COMM_WRITTEN:
            if (OnDataWritten) {
                OnDataWritten(this, static_cast<uint16_t>(msg.WParam & 0xFFFF),
                              BlockTimeOf(msg.WParam));
            }
            break;
        case WM_COMM_ERROR:
            if (OnReceiveError) {
                OnReceiveError(this, static_cast<uint32_t>(msg.LParam));
            }
            break;
        case WM_COMM_HANGUP:
            if (OnRequestHangup) {
                OnRequestHangup(this);
            }
            break;
        case WM_COMM_MODEM:
            if (OnModemStateChange) {
                OnModemStateChange(this, static_cast<uint32_t>(msg.LParam));
            }
            break;
        case WM_COMM_SENT:
            if (OnSendDataEmpty) {
                OnSendDataEmpty(this);
            }
            break;
        default:
            break;
    }
}
