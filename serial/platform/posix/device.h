// SPDX-License-Identifier: GPL-3.0-or-later
// An open device: the file descriptor and the overlapped operations on it.
//
// The descriptor is opened non-blocking and without becoming the controlling
// terminal, and is locked for exclusive use (flock, and TIOCEXCL for ttys).
//
// Overlapped operations. At most one read, one comm-event wait and one write
// are outstanding at a time (a second one of the same kind is refused with
// ERROR_INVALID_PARAMETER). An operation first tries to complete at once on
// the caller's thread; if it cannot, it becomes pending. A pending read or
// write is run by the thread that waits for its event (below), or else by
// the device's service thread (started when first needed): a poll() on the
// descriptor and on a wake-up eventfd, with the time-outs as poll
// time-outs. The comm-event wait is always the service thread's. Completion
// stores the status in OVERLAPPED::Internal (0 or
// an error code; 0x103 while pending) and the byte count in InternalHigh,
// then signals OVERLAPPED::hEvent. Every access to an operation, to the
// caller's buffer while the operation is outstanding, and to the descriptor
// happens under the device's mutex; GetOverlappedResult takes the same mutex,
// which is what hands the completed buffer over to the caller.
//
// Reads follow COMMTIMEOUTS as Win32 defines them:
//   - interval MAXDWORD, both totals 0: return at once with what is there,
//     possibly nothing;
//   - interval MAXDWORD, total multiplier MAXDWORD, 0 < constant < MAXDWORD:
//     return as soon as at least one byte is there, or with nothing when the
//     constant has passed;
//   - otherwise: complete when the buffer is full; or when at least one byte
//     has arrived and `interval` ms have passed without another (interval 0:
//     no interval time-out); or when multiplier * bytes + constant ms have
//     passed since the read began (both 0: no total time-out), with whatever
//     has arrived.
// A read that fills the buffer at once (the data is already there) completes
// on the caller's thread without waking the service thread. While a read or
// write is pending its event is bound to it (see events.h): a thread that
// waits for the event polls the device itself and runs the operation, I/O
// and time-outs, so that arriving data wakes the waiter directly, with no
// hop through another thread. The service thread takes an operation over
// when nobody waits for it any more, or when its result is asked for.
//
// Writes take what the driver accepts at once; a partial write completes
// with the count taken (the caller goes on from the first byte not taken).
// When the driver takes nothing the write is pending until the descriptor
// is writable again, or until the write total time-out (multiplier * bytes +
// constant) passes, which completes it with 0 bytes.
//
// A vanished device (the other end of a pseudo-terminal closed, a USB
// adapter unplugged: end of file, EIO, ENODEV, or POLLHUP/POLLERR) fails the
// pending operation with ERROR_DEVICE_NOT_CONNECTED; bytes that a read had
// already collected are completed first, the failure comes with the next
// read. When no operation is outstanding the descriptor is not polled, so a
// hung-up device costs nothing.
//
// The modem lines (EscapeCommFunction, GetCommModemStatus) are TIOCMBIS /
// TIOCMBIC, TIOCSBRK / TIOCCBRK and TIOCMGET; drivers without them fail with
// ERROR_NOT_SUPPORTED, a vanished device with ERROR_DEVICE_NOT_CONNECTED.
//
// Comm events (SetCommMask / WaitCommEvent): carrier detect, ring, CTS, DSR,
// break, line errors and received characters, from the driver's interrupt
// counters (TIOCGICOUNT), or from the modem lines (TIOCMGET) where the
// driver has no counters. While a wait is outstanding and the device has
// either, the service thread reads them every kLinePollMs. Pseudo-terminals
// have neither: there a wait stays pending, with no polling at all, until it
// is cancelled. PURGE_RXABORT and CloseHandle cancel it
// (ERROR_OPERATION_ABORTED); SetCommMask completes it with a mask of 0.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "serial/platform/posix/dcb_termios.h"
#include "serial/platform/posix/events.h"
#include "serial/platform/posix/handles.h"
#include "serial/platform/posix/line_events.h"

namespace plat::posix {

inline constexpr uintptr_t kOverlappedPending = 0x103;
inline constexpr int kLinePollMs = 20;

class Device final : public HandleObject,
                     public IoProgress,
                     public std::enable_shared_from_this<Device> {
  public:
    // Opens `path` (already resolved, see port_names.h). Null on failure,
    // with the last error set.
    static std::shared_ptr<Device> Open(const std::string& path, DWORD access, DWORD shareMode,
                                        DWORD creationDisposition);
    // A device on a connected stream socket (one end of a socket pair that
    // a network port's pump serves, see serial/platform/net/). The comm
    // calls are accepted without a line behind them: the settings are kept
    // as given, purging the receive side drops what the socket holds, end
    // of stream is a vanished device, and the line and modem state are what
    // RemoteLines reports (until then there are no modem lines). With
    // `messages` every read completes with what one read of the socket
    // returned (a datagram of a SOCK_SEQPACKET pair). Takes `fd` (closed on
    // failure).
    static std::shared_ptr<Device> OpenSocket(int fd, bool messages);
    ~Device() override;

    // A socket device's line and modem state from the far end: `events`
    // (EV_ bits) complete a comm-event wait as far as the mask asks for
    // them, `errors` (CE_ bits) add to what ClearError reports, `modem` (MS_
    // bits) is what ModemStatus reports from now on.
    void RemoteLines(DWORD events, DWORD errors, DWORD modem);

    // Cancels what is outstanding, stops the service thread, closes the
    // descriptor. Every later call fails with ERROR_INVALID_HANDLE.
    void Close();

    DWORD FileType() const { return fileType_; }
    bool SetupComm(DWORD inQueue, DWORD outQueue);
    bool Purge(DWORD flags);
    bool GetState(DCB& dcb);
    bool SetState(const DCB& dcb);
    bool SetTimeouts(const COMMTIMEOUTS& t);
    bool SetMask(DWORD mask);
    bool WaitEvent(DWORD& mask, OVERLAPPED& ov);
    bool Read(void* buffer, DWORD toRead, DWORD& read, OVERLAPPED& ov);
    bool Write(const void* buffer, DWORD toWrite, DWORD& written, OVERLAPPED& ov);
    bool Result(OVERLAPPED& ov, DWORD& transferred, bool wait);
    bool ClearError(DWORD& errors);
    // EscapeCommFunction and GetCommModemStatus (see platform.h). A line
    // under handshake control (DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE
    // or _TOGGLE in the last DCB set) is refused with ERROR_INVALID_PARAMETER,
    // as Win32's driver refuses it. A break on a pseudo-terminal, which the
    // kernel accepts and drops, is refused with ERROR_NOT_SUPPORTED.
    bool Escape(DWORD func);
    bool ModemStatus(DWORD& status);

    // IoProgress: a waiter on the event of a pending read or write.
    bool Watch(const Event* event, Watching& w) override;
    void Advance(const Event* event, const Watching& w, short revents) override;
    void Unwatch(const Event* event, const Watching& w) override;
    void HandOff(const Event* event) override;

    Device(int fd, DWORD fileType, bool isTty, bool isSocket = false, bool messages = false);

  private:
    using Clock = std::chrono::steady_clock;

    struct Op {
        bool active = false;
        OVERLAPPED* ov = nullptr;
        std::shared_ptr<Event> event;
        uint64_t id = 0;        // tells operations apart for their watchers
        int watchers = 0;       // waiters running it
        bool serviced = false;  // the service thread has been told of it
    };
    struct ReadOp : Op {
        uint8_t* buf = nullptr;
        DWORD want = 0;
        DWORD got = 0;
        bool anyByte = false;  // complete with the first byte(s)
        bool hasTotal = false;
        Clock::time_point totalDeadline;
        bool hasInterval = false;
        Clock::duration interval{};
        Clock::time_point lastByte;
    };
    struct WriteOp : Op {
        const uint8_t* buf = nullptr;
        DWORD want = 0;
        DWORD done = 0;
        bool hasTotal = false;
        Clock::time_point deadline;
    };
    struct WaitOp : Op {
        DWORD* mask = nullptr;
        Clock::time_point nextPoll;
    };
    enum class IoStep { Progress, WouldBlock, End, Error };

    bool CheckOpen();
    bool NeedTty();
    bool ResolveEvent(const OVERLAPPED& ov, std::shared_ptr<Event>& event);
    bool EnsureService();
    void Wake() { wake_.Set(); }
    void Pend(Op& op);
    void HandOffLocked(Op& op);
    Op* OpOf(const Event* event);
    bool ReadDeadline(Clock::time_point& when) const;
    void RunReadTimer(Clock::time_point now);
    void RunWriteTimer(Clock::time_point now);
    void Complete(Op& op, DWORD status, DWORD count);
    void CompleteWait(DWORD status, DWORD mask);
    void CancelAll(DWORD status);
    IoStep ReadInto(uint8_t* p, DWORD n, DWORD& got, int& err);
    // True once the terminal has hung up (or reports an error): a poll that
    // does not wait.
    bool HungUp() const;
    IoStep WriteFrom(const uint8_t* p, DWORD n, DWORD& put, int& err);
    void ContinueRead(bool broken);
    void ContinueWrite(bool broken);
    bool LinePolling() const;
    // The events that happened since the last report, as far as the mask
    // asks for them; 0 with `err` set when the driver failed.
    DWORD PendingLineEvents(int& err);
    void RunTimers(Clock::time_point now);
    int NextTimeout(Clock::time_point now) const;
    void ServiceLoop();

    std::mutex mutex_;
    std::condition_variable completed_;
    int fd_;
    const DWORD fileType_;
    const bool isTty_;
    const bool isSocket_;
    const bool messages_;
    bool hasRemoteLines_ = false;
    DWORD remoteModem_ = 0;
    DWORD remoteEvents_ = 0;
    DWORD remoteErrors_ = 0;
    bool closed_ = false;
    bool stop_ = false;
    SignalFd wake_;
    std::thread service_;

    COMMTIMEOUTS timeouts_{};
    DCB shadow_ = DefaultDcb();
    DWORD commMask_ = 0;
    bool hasCounters_ = false;
    bool hasModemLines_ = false;
    LineCounters eventBase_{};
    LineCounters errorBase_{};
    int modemBase_ = 0;

    ReadOp read_;
    WriteOp write_;
    WaitOp wait_;
    uint64_t lastOpId_ = 0;
};

}  // namespace plat::posix
