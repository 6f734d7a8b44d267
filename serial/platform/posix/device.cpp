// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/platform/posix/device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "serial/platform/posix/errors.h"
#include "serial/platform/posix/tty_ioctl.h"

namespace plat::posix {

namespace {

// Runs overlapped reads, writes and comm-event waits on a terminal, another file or a socket. A
// call first tries to finish at once; otherwise its operation is recorded in read_, write_ or
// wait_, so at most one of each kind is outstanding. A pending read or write is moved along by the
// thread waiting for its event, through Watch, Advance and Unwatch, or else by the service thread,
// which also polls the line state for waits. A pending operation ends in Complete, which publishes
// its result. mutex_ guards this state and is released while the service thread polls.
constexpr DWORD kMaxDword = 0xFFFFFFFFu;
// The events that make periodic polling of the line worthwhile while a wait is pending. A mask
// with none of them, such as EV_TXEMPTY alone, starts no polling; see LinePolling.
constexpr DWORD kLineEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_ERR | EV_BREAK | EV_RXCHAR;
// Total time-outs are capped (about 24 days) so that deadlines stay
// representable; a longer one behaves as no time-out at all.
constexpr uint64_t kMaxTimeoutMs = 0x7FFFFFFF;

// O_NONBLOCK is essential: reads and writes run with mutex_ held and must return EAGAIN rather
// than block. O_NOCTTY keeps the terminal from becoming the process's controlling one. An access
// with neither bit opens read-only.
int OpenFlags(DWORD access) {
    bool r = access & GENERIC_READ;
    bool w = access & GENERIC_WRITE;
    int mode = r && w ? O_RDWR : (w ? O_WRONLY : O_RDONLY);
    return mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
}

DWORD TypeOf(const struct stat& st) {
    if (S_ISCHR(st.st_mode)) {
        return FILE_TYPE_CHAR;
    }
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
        return FILE_TYPE_DISK;
    }
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        return FILE_TYPE_PIPE;
    }
    return FILE_TYPE_UNKNOWN;
}

}  // namespace

// Until the Device exists, each failure path must close the descriptor itself; afterwards the
// destructor does. The last error is set on every path that returns null.
std::shared_ptr<Device> Device::Open(const std::string& path, DWORD access, DWORD shareMode,
                                     DWORD creationDisposition) {
    if (creationDisposition != OPEN_EXISTING) {
        // Devices are never created; nor are files, through this backend.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), OpenFlags(access));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetLastOpenError(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastOpenError(EISDIR);
        return nullptr;
    }
    // Share mode 0 asks for exclusive use. The flock belongs to the open file description, so a
    // second Open conflicts even within this process, and closing the descriptor releases it.
    if (shareMode == 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        // Held by another handle, here or in another process. (File systems
        // without flock support simply go unlocked.)
        ::close(fd);
        SetLastOpenError(EWOULDBLOCK);
        return nullptr;
    }
    bool tty = ::isatty(fd) == 1;
    std::shared_ptr<Device> dev;
    try {
        dev = std::make_shared<Device>(fd, TypeOf(st), tty);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!dev->wake_.Ok()) {
        SetLastError(kErrorTooManyOpenFiles);
        return nullptr;  // the destructor closes fd
    }
    return dev;
}

// Takes ownership of `fd`, also on failure. The socket must already be non-blocking, because
// ReadInto and WriteFrom use it with mutex_ held. With `messages` set, a read completes with
// whatever its first successful receive brings, even if the buffer has room left.
std::shared_ptr<Device> Device::OpenSocket(int fd, bool messages) {
    std::shared_ptr<Device> dev;
    try {
        dev = std::make_shared<Device>(fd, FILE_TYPE_CHAR, false, true, messages);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!dev->wake_.Ok()) {
        SetLastError(kErrorTooManyOpenFiles);
        return nullptr;
    }
    return dev;
}

Device::Device(int fd, DWORD fileType, bool isTty, bool isSocket, bool messages)
    : HandleObject(HandleKind::Device),
      fd_(fd),
      fileType_(fileType),
      isTty_(isTty),
      isSocket_(isSocket),
      messages_(messages) {
    if (isTty_) {
        // Refuse further opens of the tty by others (root may still open it;
        // the flock taken by Open covers that case between handles of this
        // backend).
        TtySetExclusive(fd_, true);
        // These probes find out what the device offers and take the first baselines in the same
        // step. Later events and errors are differences from them.
        hasCounters_ = TtyGetCounters(fd_, eventBase_) == 0;
        // Errors get their own baseline, so that reporting an event does not use up an error that
        // ClearError has yet to return, and the other way round.
        errorBase_ = eventBase_;
        hasModemLines_ = TtyGetModemLines(fd_, modemBase_) == 0;
    }
}

Device::~Device() {
    Close();
}

// Operations are aborted and the service thread is told to stop under the lock, but the join
// happens without it: the thread needs mutex_ to leave its loop. The descriptor is closed only
// after the join, so the service thread cannot poll a number that the system has given to
// something else. A second call returns at once.
void Device::Close() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        closed_ = true;
        CancelAll(ERROR_OPERATION_ABORTED);
        stop_ = true;
        Wake();
    }
    if (service_.joinable()) {
        service_.join();
    }
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) {
        // Exclusive mode belongs to the terminal, not to the descriptor, so it would outlast this
        // close if another descriptor still had the terminal open.
        if (isTty_) {
            TtySetExclusive(fd_, false);
        }
        ::close(fd_);
        fd_ = -1;
    }
}

bool Device::CheckOpen() {
    return closed_ ? Fail(ERROR_INVALID_HANDLE) : true;
}

bool Device::NeedTty() {
    if (!CheckOpen()) {
        return false;
    }
    // The comm calls exist only for terminals: a disk file, a pipe or a
    // character device such as /dev/null has no line to set up.
    return isTty_ || isSocket_ ? true : Fail(ERROR_BAD_COMMAND);
}

// A null hEvent is allowed and yields a null event; the caller then learns of completion through
// Result. The shared_ptr keeps the event object alive for as long as the operation holds it.
bool Device::ResolveEvent(const OVERLAPPED& ov, std::shared_ptr<Event>& event) {
    if (ov.hEvent == nullptr) {
        event.reset();
        return true;
    }
    event = LookupHandleAs<Event>(ov.hEvent, HandleKind::Event);
    return event ? true : Fail(ERROR_INVALID_HANDLE);
}

// Starts the thread on first need, with mutex_ held. A device whose calls all finish at once never
// has one. The thread stays joinable until Close, so it is started at most once.
bool Device::EnsureService() {
    if (service_.joinable()) {
        return true;
    }
    try {
        service_ = std::thread(&Device::ServiceLoop, this);
    } catch (const std::system_error&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    return true;
}

// Needs mutex_ held and op.ov valid. Status and count are stored before the event is set, so the
// woken thread finds them ready. From then on the slot is free and the caller's record and buffer
// are no longer touched. All threads blocked in Result are notified, since each has to check its
// own record.
void Device::Complete(Op& op, DWORD status, DWORD count) {
    op.ov->Internal = status;
    op.ov->InternalHigh = count;
    if (op.event) {
        op.event->Bind(nullptr);
        op.event->Set();
    }
    op.active = false;
    op.ov = nullptr;
    op.event.reset();
    op.watchers = 0;
    completed_.notify_all();
}

// The mask goes to the caller's variable before Complete sets the event, because the woken thread
// may read it immediately.
void Device::CompleteWait(DWORD status, DWORD mask) {
    *wait_.mask = mask;
    wait_.mask = nullptr;
    Complete(wait_, status, 0);
}

// Reads and writes report the bytes moved so far along with the status; a wait reports an empty
// mask.
void Device::CancelAll(DWORD status) {
    if (read_.active) {
        Complete(read_, status, read_.got);
    }
    if (write_.active) {
        Complete(write_, status, write_.done);
    }
    if (wait_.active) {
        CompleteWait(status, 0);
    }
}

// ---------------------------------------------------------------------------
// Comm calls

bool Device::SetupComm(DWORD, DWORD) {
    std::lock_guard lock(mutex_);
    // The kernel's queues have fixed sizes; asking for sizes is advisory.
    return NeedTty();
}

// Aborting comes before discarding, so that a cancelled operation keeps the count of bytes it
// really moved. Unknown flag bits are refused before anything is changed.
bool Device::Purge(DWORD flags) {
    std::lock_guard lock(mutex_);
    if (!NeedTty()) {
        return false;
    }
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if ((flags & PURGE_TXABORT) && write_.active) {
        Complete(write_, ERROR_OPERATION_ABORTED, write_.done);
    }
    // The receive side includes the comm-event wait, so PURGE_RXABORT ends that as well.
    if (flags & PURGE_RXABORT) {
        if (read_.active) {
            Complete(read_, ERROR_OPERATION_ABORTED, read_.got);
        }
        if (wait_.active) {
            CompleteWait(ERROR_OPERATION_ABORTED, 0);
        }
    }
    Wake();
    if (isSocket_) {
        // What the socket holds is dropped; what it has sent is gone.
        if (flags & PURGE_RXCLEAR) {
            // Reads until the socket is empty, closed or failing; MSG_DONTWAIT keeps the loop from
            // blocking while the lock is held.
            uint8_t sink[4096];
            while (::recv(fd_, sink, sizeof sink, MSG_DONTWAIT) > 0) {
            }
        }
        return true;
    }
    int err = TtyFlush(fd_, flags & PURGE_RXCLEAR, flags & PURGE_TXCLEAR);
    return err == 0 ? true : FailIo(err);
}

// A terminal is asked each time, so changes made by other programs show up; the shadow fills in
// what termios does not hold. A socket has only the shadow.
bool Device::GetState(DCB& dcb) {
    std::lock_guard lock(mutex_);
    if (!NeedTty()) {
        return false;
    }
    if (isSocket_) {
        dcb = shadow_;
        return true;
    }
    Termios2 t;
    if (int err = TtyGetTermios2(fd_, t)) {
        return FailIo(err);
    }
    dcb = Termios2ToDcb(t, shadow_);
    return true;
}

// The shadow is replaced only after the terminal has accepted the settings. On failure GetState
// and Escape go on working from the previous DCB.
bool Device::SetState(const DCB& dcb) {
    std::lock_guard lock(mutex_);
    if (!NeedTty()) {
        return false;
    }
    if (!DcbIsValid(dcb)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (isSocket_) {
        shadow_ = dcb;
        return true;
    }
    // The present record is fetched first because the conversion keeps the fields that a DCB does
    // not describe.
    Termios2 current;
    if (int err = TtyGetTermios2(fd_, current)) {
        return FailIo(err);
    }
    if (int err = TtySetTermios2(fd_, DcbToTermios2(dcb, current))) {
        return FailIo(err);
    }
    // The lines themselves. Pseudo-terminals have none: the calls fail there
    // and that is not an error of the settings.
    DWORD dtr = (dcb.Flags & dcbflag::fDtrControlMask) >> dcbflag::fDtrControlShift;
    DWORD rts = (dcb.Flags & dcbflag::fRtsControlMask) >> dcbflag::fRtsControlShift;
    // Every control value but DISABLE raises the line, so handshake and toggle do so too.
    TtySetDtr(fd_, dtr != DTR_CONTROL_DISABLE);
    TtySetRts(fd_, rts != RTS_CONTROL_DISABLE);
    shadow_ = dcb;
    return true;
}

bool Device::SetTimeouts(const COMMTIMEOUTS& t) {
    std::lock_guard lock(mutex_);
    if (!NeedTty()) {
        return false;
    }
    // Used by the reads and writes that start from now on. The interval
    // between bytes also applies to the read waiting, from its next byte on:
    // a changed silence then ends the read it is waiting for, not only the
    // next one.
    const bool intervalChanged = t.ReadIntervalTimeout != timeouts_.ReadIntervalTimeout;
    timeouts_ = t;
    // An any-byte read has no interval to change. For others, 0 and the maximum value both mean no
    // interval. With a new value of 20 ms, a read whose last byte came 30 ms ago is already due
    // and ends when its timer next runs.
    if (intervalChanged && read_.active && !read_.anyByte) {
        read_.hasInterval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != kMaxDword;
        read_.interval = std::chrono::milliseconds(t.ReadIntervalTimeout);
        Wake();
    }
    return true;
}

// A pending wait is finished successfully with mask 0, which tells its caller that the mask
// changed rather than that an event occurred.
bool Device::SetMask(DWORD mask) {
    std::lock_guard lock(mutex_);
    if (!NeedTty()) {
        return false;
    }
    commMask_ = mask;
    remoteEvents_ = 0;
    if (wait_.active) {
        CompleteWait(ERROR_SUCCESS, 0);
    }
    // Events count from now on.
    if (hasCounters_) {
        TtyGetCounters(fd_, eventBase_);
    }
    if (hasModemLines_) {
        TtyGetModemLines(fd_, modemBase_);
    }
    Wake();
    return true;
}

// Returns the errors gathered since the previous call and clears them. Where there are no counters
// and no socket, the result is 0.
bool Device::ClearError(DWORD& errors) {
    std::lock_guard lock(mutex_);
    if (!NeedTty()) {
        return false;
    }
    errors = 0;
    if (isSocket_) {
        errors = remoteErrors_;
        remoteErrors_ = 0;
    }
    if (hasCounters_) {
        LineCounters now;
        if (int err = TtyGetCounters(fd_, now)) {
            return FailIo(err);
        }
        errors = CommErrorsFromCounters(errorBase_, now);
        errorBase_ = now;
    }
    return true;
}

// Only the line is changed, not shadow_, so GetState still shows the control modes of the last
// SetState.
bool Device::Escape(DWORD func) {
    std::lock_guard lock(mutex_);
    if (!NeedTty()) {
        return false;
    }
    if (isSocket_) {
        return Fail(ERROR_NOT_SUPPORTED);  // a plain socket has no lines
    }
    const DWORD dtr = (shadow_.Flags & dcbflag::fDtrControlMask) >> dcbflag::fDtrControlShift;
    const DWORD rts = (shadow_.Flags & dcbflag::fRtsControlMask) >> dcbflag::fRtsControlShift;
    int err = 0;
    switch (func) {
        case SETDTR:
        case CLRDTR:
            // In handshake mode the DCB gives the line to flow control, so setting it by hand is
            // refused. RTS below follows the same rule and adds toggle mode.
            if (dtr == DTR_CONTROL_HANDSHAKE) {
                return Fail(ERROR_INVALID_PARAMETER);
            }
            err = TtySetDtr(fd_, func == SETDTR);
            break;
        case SETRTS:
        case CLRRTS:
            if (rts == RTS_CONTROL_HANDSHAKE || rts == RTS_CONTROL_TOGGLE) {
                return Fail(ERROR_INVALID_PARAMETER);
            }
            err = TtySetRts(fd_, func == SETRTS);
            break;
        case SETBREAK:
        case CLRBREAK:
            if (TtyIsPseudoTerminal(fd_)) {
                return Fail(ERROR_NOT_SUPPORTED);
            }
            err = TtySetBreak(fd_, func == SETBREAK);
            break;
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
    return err == 0 ? true : Fail(ErrorFromModemErrno(err));
}

// On a socket the lines are known only once RemoteLines has been called; before that the call
// fails with ERROR_NOT_SUPPORTED.
bool Device::ModemStatus(DWORD& status) {
    std::lock_guard lock(mutex_);
    if (!NeedTty()) {
        return false;
    }
    if (isSocket_) {
        status = remoteModem_;
        return hasRemoteLines_ ? true : Fail(ERROR_NOT_SUPPORTED);
    }
    int lines = 0;
    if (int err = TtyGetModemLines(fd_, lines)) {
        return Fail(ErrorFromModemErrno(err));
    }
    status = ModemStatusFromLines(lines);
    return true;
}

// True when the service thread has a reason to wake up periodically. Sockets have neither counters
// nor modem lines here; RemoteLines completes their waits directly.
bool Device::LinePolling() const {
    return wait_.active && (hasCounters_ || hasModemLines_) && (commMask_ & kLineEvents) != 0;
}

// Feeds in line state received from the far end. The modem bits are a current level and replace
// the old value; errors and events accumulate until they are collected. A report arriving after
// Close is ignored.
void Device::RemoteLines(DWORD events, DWORD errors, DWORD modem) {
    std::lock_guard lock(mutex_);
    if (closed_ || !isSocket_) {
        return;
    }
    hasRemoteLines_ = true;
    remoteModem_ = modem;
    remoteErrors_ |= errors;
    remoteEvents_ |= events;
    int err = 0;
    if (wait_.active) {
        if (DWORD now = PendingLineEvents(err)) {
            CompleteWait(ERROR_SUCCESS, now);
        }
    }
}

// Returns the events selected by the mask and consumes them, so each is reported once. On a
// socket, with 0x0018 (EV_CTS | EV_DSR) stored and a mask of 0x0008, it returns 0x0008 and keeps
// 0x0010. A failing query sets `err` and returns 0, so callers must check `err` first.
DWORD Device::PendingLineEvents(int& err) {
    err = 0;
    if (isSocket_) {
        DWORD events = remoteEvents_ & commMask_;
        remoteEvents_ &= ~events;
        return events;
    }
    if (hasCounters_) {
        LineCounters now;
        if ((err = TtyGetCounters(fd_, now)) != 0) {
            return 0;
        }
        DWORD events = CommEventsFromCounters(eventBase_, now) & commMask_;
        // The baseline moves only when something is reported. Differences outside the mask
        // therefore remain until a reported event or SetMask resets it.
        if (events != 0) {
            eventBase_ = now;
        }
        return events;
    }
    if (hasModemLines_) {
        int now = 0;
        if ((err = TtyGetModemLines(fd_, now)) != 0) {
            return 0;
        }
        DWORD events = CommEventsFromModemLines(modemBase_, now) & commMask_;
        if (events != 0) {
            modemBase_ = now;
        }
        return events;
    }
    return 0;
}

// Only one wait may be outstanding, and the mask must not be empty. `mask` and `ov` are kept by
// address, so the caller must leave both in place until the wait has completed.
bool Device::WaitEvent(DWORD& mask, OVERLAPPED& ov) {
    std::lock_guard lock(mutex_);
    if (!NeedTty()) {
        return false;
    }
    if (wait_.active || commMask_ == 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::shared_ptr<Event> event;
    if (!ResolveEvent(ov, event)) {
        return false;
    }
    int err = 0;
    // Picks up changes that happened between two waits. Without this check they would be noticed
    // only at the next poll.
    DWORD events = PendingLineEvents(err);
    if (err != 0) {
        ov.Internal = ErrorFromIoErrno(err);
        ov.InternalHigh = 0;
        return FailIo(err);
    }
    if (events != 0) {
        mask = events;
        ov.Internal = ERROR_SUCCESS;
        ov.InternalHigh = 0;
        if (event) {
            event->Set();
        }
        return true;
    }
    // Started before the slot is filled, so a failure leaves no half-recorded wait behind. The
    // event is not bound to the device as Pend does, since only the service thread polls for
    // waits.
    if (!EnsureService()) {
        return false;
    }
    wait_.active = true;
    wait_.ov = &ov;
    wait_.event = std::move(event);
    wait_.mask = &mask;
    wait_.nextPoll = Clock::now() + std::chrono::milliseconds(kLinePollMs);
    if (wait_.event) {
        wait_.event->Reset();
    }
    ov.Internal = kOverlappedPending;
    ov.InternalHigh = 0;
    mask = 0;
    Wake();
    SetLastError(ERROR_IO_PENDING);
    return false;
}

// ---------------------------------------------------------------------------
// Reads and writes

bool Device::HungUp() const {
    // No events are requested because poll reports POLLHUP and POLLERR regardless. The zero
    // time-out makes this a pure check.
    pollfd p{fd_, 0, 0};
    int r = 0;
    do {
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

// Makes one successful read at most. `got` is set only for Progress and `err` only for Error. `n`
// must not be 0: the read would return 0 and look like End.
Device::IoStep Device::ReadInto(uint8_t* p, DWORD n, DWORD& got, int& err) {
    for (;;) {
        ssize_t r = ::read(fd_, p, n);
        if (r > 0) {
            // A terminal that hangs up drops the input its line discipline
            // holds, and a read under way meanwhile can still return bytes
            // that came in after that gap. Bytes read once the hang-up has
            // begun may be such bytes: they are not delivered (they would not
            // follow on from those before), the hang-up is.
            if (isTty_ && HungUp()) {
                return IoStep::End;
            }
            got = static_cast<DWORD>(r);
            return IoStep::Progress;
        }
        if (r == 0) {
            return IoStep::End;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return IoStep::WouldBlock;
        }
        err = errno;
        return IoStep::Error;
    }
}

// May take fewer than `n` bytes; `put` says how many, and is set only for Progress. A result of 0
// counts as no room yet, so the caller tries again later.
Device::IoStep Device::WriteFrom(const uint8_t* p, DWORD n, DWORD& put, int& err) {
    for (;;) {
        // A socket whose far end has gone fails with EPIPE, without a signal.
        ssize_t r = isSocket_ ? ::send(fd_, p, n, MSG_NOSIGNAL) : ::write(fd_, p, n);
        if (r > 0) {
            put = static_cast<DWORD>(r);
            return IoStep::Progress;
        }
        if (r == 0) {
            return IoStep::WouldBlock;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return IoStep::WouldBlock;
        }
        err = errno;
        return IoStep::Error;
    }
}

// Tries the descriptor first and returns true if that satisfies the request. Otherwise the
// operation is recorded with the bytes already received, and Pend decides who continues it.
// `buffer` and `ov` must stay valid until completion; the final count then comes from Result, as
// `read` is not written again.
bool Device::Read(void* buffer, DWORD toRead, DWORD& read, OVERLAPPED& ov) {
    std::unique_lock lock(mutex_);
    if (!CheckOpen()) {
        return false;
    }
    if (read_.active) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::shared_ptr<Event> event;
    if (!ResolveEvent(ov, event)) {
        return false;
    }
    const COMMTIMEOUTS& t = timeouts_;
    // Maximum interval with both totals 0 means return at once with whatever is there, even
    // nothing.
    bool immediate = t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == 0 &&
                     t.ReadTotalTimeoutConstant == 0;
    // Maximum interval and multiplier with a constant between them and 0 means wait up to that
    // constant for input, then return with the first bytes that arrive.
    bool anyByte = t.ReadIntervalTimeout == kMaxDword &&
                   t.ReadTotalTimeoutMultiplier == kMaxDword && t.ReadTotalTimeoutConstant > 0 &&
                   t.ReadTotalTimeoutConstant < kMaxDword;

    auto* buf = static_cast<uint8_t*>(buffer);
    DWORD got = 0;
    DWORD status = ERROR_SUCCESS;
    bool done = toRead == 0;
    if (!done) {
        int err = 0;
        switch (ReadInto(buf, toRead, got, err)) {
            case IoStep::Progress:
                // Of 10 bytes wanted and 4 received, an ordinary read goes on waiting for the
                // other 6, while the immediate, any-byte and message modes finish with 4.
                done = got == toRead || immediate || anyByte || messages_;
                break;
            case IoStep::WouldBlock:
                done = immediate;
                break;
            case IoStep::End:
                // A terminal reads end-of-file only once it has hung up; a
                // file or a pipe has simply come to its end.
                done = true;
                status = isTty_ || isSocket_ ? ERROR_DEVICE_NOT_CONNECTED : ERROR_SUCCESS;
                break;
            case IoStep::Error:
                done = true;
                status = ErrorFromIoErrno(err);
                break;
        }
    }
    if (done) {
        ov.Internal = status;
        ov.InternalHigh = got;
        read = got;
        if (status != ERROR_SUCCESS) {
            return Fail(status);
        }
        if (event) {
            event->Set();
        }
        return true;
    }

    Clock::time_point now = Clock::now();
    read_.active = true;
    read_.ov = &ov;
    read_.event = std::move(event);
    read_.buf = buf;
    read_.want = toRead;
    read_.got = got;
    // The interval runs from the bytes just received. If there were none, ReadDeadline ignores it
    // until the first byte arrives.
    read_.lastByte = now;
    read_.anyByte = anyByte;
    uint64_t totalMs = 0;
    if (anyByte) {
        totalMs = t.ReadTotalTimeoutConstant;
        read_.hasInterval = false;
    } else {
        // Computed in 64 bits, since the product can exceed a DWORD. A multiplier of 10, 100 bytes
        // and a constant of 50 give 1050 ms.
        totalMs = static_cast<uint64_t>(t.ReadTotalTimeoutMultiplier) * toRead +
                  t.ReadTotalTimeoutConstant;
        read_.hasInterval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != kMaxDword;
        read_.interval = std::chrono::milliseconds(t.ReadIntervalTimeout);
    }
    // Zero and anything above the cap both mean no total time-out. The min below only keeps the
    // unused deadline within range.
    read_.hasTotal = totalMs != 0 && totalMs <= kMaxTimeoutMs;
    read_.totalDeadline = now + std::chrono::milliseconds(std::min(totalMs, kMaxTimeoutMs));
    // The record is marked pending before Pend, because Pend completes the operation itself when
    // the service thread cannot start. Marking it later would overwrite that result.
    ov.Internal = kOverlappedPending;
    ov.InternalHigh = 0;
    read = 0;
    Pend(read_);
    if (!read_.active) {
        return Fail(static_cast<DWORD>(ov.Internal));  // the service thread could not start
    }
    SetLastError(ERROR_IO_PENDING);
    return false;
}

// Completes as soon as some bytes are accepted: if the kernel takes 60 of 100, the write succeeds
// with a count of 60 and the caller sends the rest. Only a write that could place nothing becomes
// pending. Its buffer must then stay valid until completion.
bool Device::Write(const void* buffer, DWORD toWrite, DWORD& written, OVERLAPPED& ov) {
    std::unique_lock lock(mutex_);
    if (!CheckOpen()) {
        return false;
    }
    if (write_.active) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::shared_ptr<Event> event;
    if (!ResolveEvent(ov, event)) {
        return false;
    }
    auto* buf = static_cast<const uint8_t*>(buffer);
    DWORD put = 0;
    DWORD status = ERROR_SUCCESS;
    bool done = toWrite == 0;
    if (!done) {
        int err = 0;
        switch (WriteFrom(buf, toWrite, put, err)) {
            case IoStep::Progress:
                done = true;
                break;
            case IoStep::WouldBlock:
            case IoStep::End:
                break;
            case IoStep::Error:
                done = true;
                status = ErrorFromIoErrno(err);
                break;
        }
    }
    if (done) {
        ov.Internal = status;
        ov.InternalHigh = put;
        written = put;
        if (status != ERROR_SUCCESS) {
            return Fail(status);
        }
        if (event) {
            event->Set();
        }
        return true;
    }

    const COMMTIMEOUTS& t = timeouts_;
    uint64_t totalMs = static_cast<uint64_t>(t.WriteTotalTimeoutMultiplier) * toWrite +
                       t.WriteTotalTimeoutConstant;
    write_.active = true;
    write_.ov = &ov;
    write_.event = std::move(event);
    write_.buf = buf;
    write_.want = toWrite;
    write_.done = 0;
    write_.hasTotal = totalMs != 0 && totalMs <= kMaxTimeoutMs;
    write_.deadline = Clock::now() + std::chrono::milliseconds(std::min(totalMs, kMaxTimeoutMs));
    ov.Internal = kOverlappedPending;
    ov.InternalHigh = 0;
    written = 0;
    Pend(write_);
    if (!write_.active) {
        return Fail(static_cast<DWORD>(ov.Internal));  // the service thread could not start
    }
    SetLastError(ERROR_IO_PENDING);
    return false;
}

// Reports the state of the operation that owns `ov`. The count is filled in even when the
// operation failed, so the caller learns how much was moved before an abort.
bool Device::Result(OVERLAPPED& ov, DWORD& transferred, bool wait) {
    std::unique_lock lock(mutex_);
    auto outstanding = [&] {
        return (read_.active && read_.ov == &ov) || (write_.active && write_.ov == &ov) ||
               (wait_.active && wait_.ov == &ov);
    };
    // The caller is asking here instead of waiting on the event, so no thread may be driving the
    // operation. Handing it to the service thread keeps the wait below from lasting forever.
    if (ov.Internal == kOverlappedPending) {
        if (read_.active && read_.ov == &ov) {
            HandOffLocked(read_);
        } else if (write_.active && write_.ov == &ov) {
            HandOffLocked(write_);
        }
    }
    // The record is checked again after each wake-up, because completed_ is notified for any
    // operation of the device.
    while (ov.Internal == kOverlappedPending) {
        if (!outstanding()) {
            // Marked pending, but not an operation of this device.
            return Fail(ERROR_INVALID_PARAMETER);
        }
        if (!wait) {
            return Fail(ERROR_IO_INCOMPLETE);
        }
        completed_.wait(lock);
    }
    transferred = static_cast<DWORD>(ov.InternalHigh);
    DWORD status = static_cast<DWORD>(ov.Internal);
    return status == ERROR_SUCCESS ? true : Fail(status);
}

// ---------------------------------------------------------------------------
// Waiters moving operations along

void Device::Pend(Op& op) {
    // A fresh id lets a waiter recognise that the slot it was watching now holds another
    // operation.
    op.id = ++lastOpId_;
    op.watchers = 0;
    op.serviced = false;
    if (op.event) {
        op.event->Reset();
        // The thread that waits for the event will run the operation; only
        // if nobody does is the service thread woken (HandOff).
        op.event->Bind(shared_from_this());
    } else {
        HandOffLocked(op);
    }
}

// `serviced` avoids waking the thread again for an operation it already knows about. If the thread
// cannot start, the operation is completed with an error, so callers must check that it is still
// active.
void Device::HandOffLocked(Op& op) {
    if (!op.serviced) {
        op.serviced = true;
        if (!EnsureService()) {
            Complete(op, ERROR_NOT_ENOUGH_MEMORY, 0);
            return;
        }
        Wake();
    }
}

// Matches active reads and writes only; waits are left to the service thread. If both share one
// event, the read is found first.
Device::Op* Device::OpOf(const Event* event) {
    if (read_.active && read_.event.get() == event) {
        return &read_;
    }
    if (write_.active && write_.event.get() == event) {
        return &write_;
    }
    return nullptr;
}

// Gives the earlier of the two deadlines and leaves `when` alone if there is none. With a total
// ending at 500 ms, an interval of 20 ms and the last byte at 100 ms, the read is due at 120 ms.
// The interval counts only after a first byte.
bool Device::ReadDeadline(Clock::time_point& when) const {
    bool has = false;
    if (read_.hasTotal) {
        when = read_.totalDeadline;
        has = true;
    }
    if (read_.hasInterval && read_.got > 0) {
        Clock::time_point t = read_.lastByte + read_.interval;
        when = has ? std::min(when, t) : t;
        has = true;
    }
    return has;
}

// Tells a waiting thread what to poll and until when; false means there is nothing to drive. It
// may be called again on every round: the token ensures that a waiter is counted once per
// operation. While the count is above 0, the service thread keeps off that operation.
bool Device::Watch(const Event* event, Watching& w) {
    std::lock_guard lock(mutex_);
    Op* op = closed_ ? nullptr : OpOf(event);
    if (op == nullptr) {
        return false;
    }
    if (w.token != op->id) {
        w.token = op->id;
        ++op->watchers;
    }
    if (op == &read_) {
        w.pfd = pollfd{fd_, POLLIN, 0};
        w.hasDeadline = ReadDeadline(w.deadline);
    } else {
        w.pfd = pollfd{fd_, POLLOUT, 0};
        w.hasDeadline = write_.hasTotal;
        w.deadline = write_.deadline;
    }
    return true;
}

// Takes the poll result of a waiter that has called Watch. The token check drops a result that
// belongs to an earlier operation in the same slot. I/O comes before the timer, so bytes that
// arrive right at the deadline are still delivered.
void Device::Advance(const Event* event, const Watching& w, short revents) {
    std::lock_guard lock(mutex_);
    Op* op = closed_ ? nullptr : OpOf(event);
    if (op == nullptr || op->id != w.token || (revents & POLLNVAL)) {
        return;
    }
    bool broken = revents & (POLLHUP | POLLERR);
    if (op == &read_) {
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
            ContinueRead(broken);
        }
        RunReadTimer(Clock::now());
    } else {
        if (revents & (POLLOUT | POLLHUP | POLLERR)) {
            ContinueWrite(broken);
        }
        RunWriteTimer(Clock::now());
    }
}

// Ends one waiter's share. If the operation completed meanwhile, its id no longer matches or the
// slot is empty, and there is nothing to undo.
void Device::Unwatch(const Event* event, const Watching& w) {
    std::lock_guard lock(mutex_);
    Op* op = closed_ ? nullptr : OpOf(event);
    if (op == nullptr || op->id != w.token) {
        return;
    }
    if (--op->watchers == 0) {
        // Still pending and nobody waits for it: the service thread goes on.
        op->serviced = false;
        HandOffLocked(*op);
    }
}

void Device::HandOff(const Event* event) {
    std::lock_guard lock(mutex_);
    if (Op* op = closed_ ? nullptr : OpOf(event)) {
        HandOffLocked(*op);
    }
}

// ---------------------------------------------------------------------------
// The service thread

void Device::ContinueRead(bool broken) {
    // Continues behind the bytes already stored: with 4 of 10 received, it asks for 6 at offset 4.
    // `broken` says that poll reported a hang-up or error.
    DWORD n = 0;
    int err = 0;
    switch (ReadInto(read_.buf + read_.got, read_.want - read_.got, n, err)) {
        case IoStep::Progress:
            read_.got += n;
            read_.lastByte = Clock::now();
            if (read_.got == read_.want || read_.anyByte || messages_) {
                Complete(read_, ERROR_SUCCESS, read_.got);
            }
            return;
        case IoStep::WouldBlock:
            // Nothing to read is normal on a working device, but together with a hang-up it means
            // that no more will come.
            if (!broken) {
                return;
            }
            break;
        case IoStep::End:
            if (!isTty_ && !isSocket_) {
                Complete(read_, ERROR_SUCCESS, read_.got);
                return;
            }
            break;
        case IoStep::Error:
            // With bytes in hand the error is held back, and the read succeeds with what it has.
            if (read_.got == 0) {
                Complete(read_, ErrorFromIoErrno(err), 0);
                return;
            }
            break;
    }
    // The device has gone. Bytes already collected are delivered first; the
    // next read meets the failure.
    if (read_.got > 0) {
        Complete(read_, ERROR_SUCCESS, read_.got);
    } else {
        Complete(read_, ERROR_DEVICE_NOT_CONNECTED, 0);
    }
}

void Device::ContinueWrite(bool broken) {
    DWORD n = 0;
    int err = 0;
    switch (WriteFrom(write_.buf + write_.done, write_.want - write_.done, n, err)) {
        case IoStep::Progress:
            write_.done += n;
            Complete(write_, ERROR_SUCCESS, write_.done);
            return;
        case IoStep::WouldBlock:
        case IoStep::End:
            // Without a hang-up the write simply stays pending until the descriptor accepts data.
            if (broken) {
                Complete(write_, ERROR_DEVICE_NOT_CONNECTED, write_.done);
            }
            return;
        case IoStep::Error:
            Complete(write_, ErrorFromIoErrno(err), write_.done);
            return;
    }
}

// A time-out is a success with the bytes collected so far, possibly 0; callers recognise it by the
// short count.
void Device::RunReadTimer(Clock::time_point now) {
    Clock::time_point when;
    if (read_.active && ReadDeadline(when) && now >= when) {
        Complete(read_, ERROR_SUCCESS, read_.got);
    }
}

void Device::RunWriteTimer(Clock::time_point now) {
    if (write_.active && write_.hasTotal && now >= write_.deadline) {
        Complete(write_, ERROR_SUCCESS, write_.done);
    }
}

// Also runs the line check of a pending wait, which moves its next poll on by kLinePollMs when
// nothing has changed.
void Device::RunTimers(Clock::time_point now) {
    RunReadTimer(now);
    RunWriteTimer(now);
    if (LinePolling() && now >= wait_.nextPoll) {
        int err = 0;
        DWORD events = PendingLineEvents(err);
        if (err != 0) {
            CompleteWait(ErrorFromIoErrno(err), 0);
        } else if (events != 0) {
            CompleteWait(ERROR_SUCCESS, events);
        } else {
            wait_.nextPoll = now + std::chrono::milliseconds(kLinePollMs);
        }
    }
}

// The poll time-out until the nearest deadline; -1 means sleep until something happens.
int Device::NextTimeout(Clock::time_point now) const {
    bool any = false;
    Clock::time_point next;
    auto consider = [&](Clock::time_point t) {
        if (!any || t < next) {
            next = t;
            any = true;
        }
    };
    Clock::time_point readAt;
    if (read_.active && ReadDeadline(readAt)) {
        consider(readAt);
    }
    if (write_.active && write_.hasTotal) {
        consider(write_.deadline);
    }
    if (LinePolling()) {
        consider(wait_.nextPoll);
    }
    if (!any) {
        return -1;
    }
    if (next <= now) {
        return 0;
    }
    // Rounded up: a remainder of 0.4 ms cut down to 0 would make the service loop spin until the
    // deadline passed.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

// Holds mutex_ except during poll, so all decisions are taken on a consistent state. Each round
// handles expired timers, then sleeps, then moves on the operations that no waiter is driving.
void Device::ServiceLoop() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        Clock::time_point now = Clock::now();
        RunTimers(now);
        // An operation that a waiter runs is left to it. With nothing to read
        // or write the descriptor stays out of the set: a hung-up device
        // reports POLLHUP whatever is asked for.
        short events = 0;
        if (read_.active && read_.watchers == 0) {
            events |= POLLIN;
        }
        if (write_.active && write_.watchers == 0) {
            events |= POLLOUT;
        }
        // poll ignores a negative descriptor, so the second entry is inactive when no transfer
        // needs it. The wake descriptor stays in the set, so that a changed deadline or a new
        // operation can interrupt the sleep.
        pollfd fds[2] = {{wake_.Fd(), POLLIN, 0}, {events != 0 ? fd_ : -1, events, 0}};
        int timeout = NextTimeout(now);
        lock.unlock();
        int r = ::poll(fds, 2, timeout);
        // errno is saved before the lock is taken again, as that could change it.
        int pollErr = r < 0 ? errno : 0;
        lock.lock();
        // Cleared with the lock held. Callers change the state and wake the thread under the same
        // lock, so whatever a cleared signal stood for is seen in the next round.
        wake_.Reset();
        if (stop_) {
            break;
        }
        if (r < 0) {
            if (pollErr != EINTR) {
                CancelAll(ErrorFromIoErrno(pollErr));
            }
            continue;
        }
        short rev = fds[1].revents;
        if (rev & POLLNVAL) {
            CancelAll(ERROR_INVALID_HANDLE);
            continue;
        }
        bool broken = rev & (POLLHUP | POLLERR);
        // Checked again because the operation may have ended or gained a waiter while the lock was
        // free. If a new one took its place, a stale readiness report does no harm without a
        // hang-up: the transfer just finds that it would block.
        if (read_.active && read_.watchers == 0 && (rev & (POLLIN | POLLHUP | POLLERR))) {
            ContinueRead(broken);
        }
        if (write_.active && write_.watchers == 0 && (rev & (POLLOUT | POLLHUP | POLLERR))) {
            ContinueWrite(broken);
        }
    }
}

}  // namespace plat::posix
