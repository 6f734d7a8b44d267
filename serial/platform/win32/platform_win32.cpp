// SPDX-License-Identifier: GPL-3.0-or-later
// The Win32 backend: every IPlatform call forwards to its kernel32/user32
// namesake. Records are converted where the project's types differ from
// Windows' (DCB, MSG) and handed over as they are where the layout is the
// same (OVERLAPPED, HANDLE).
//
// Under Wine (and only there: on Windows every call is the system's own) two
// additions keep the documented Win32 behaviour where Wine's serial driver
// falls short of it:
//
// PurgeComm with PURGE_RXABORT / PURGE_TXABORT also cancels, with
// CancelIoEx, the reads / writes that this backend saw left pending on the
// handle, and a wait for such an operation repeats the cancel until it has
// ended. Windows' driver aborts them itself; Wine's only flushes its queues
// and would leave them pending on buffers that their owner is about to free.
//
// Comm-event waits on devices without modem lines (a pseudo-terminal behind
// a COM port): there Wine's WaitCommEvent fails at once or ends by itself,
// as if the device had gone. On such a device the backend runs the wait
// itself, as a record that stays pending until SetCommMask, PurgeComm with
// PURGE_RXABORT or CloseHandle ends it (see EmulatedCommEvents). Devices that
// have the lines get the system's calls unchanged.
#include "serial/platform/platform.h"
#include "serial/platform/win32/dcb_convert.h"
#include "serial/platform/win32/wine.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

namespace {

// The project's constants, captured before <windows.h> turns the same names
// into macros. They are compared with Windows' values below.
constexpr std::array<plat::DWORD, 60> kOurs = {
    plat::GENERIC_READ,
    plat::GENERIC_WRITE,
    plat::OPEN_EXISTING,
    plat::FILE_ATTRIBUTE_NORMAL,
    plat::FILE_FLAG_OVERLAPPED,
    plat::FILE_TYPE_UNKNOWN,
    plat::FILE_TYPE_DISK,
    plat::FILE_TYPE_CHAR,
    plat::FILE_TYPE_PIPE,
    plat::PURGE_TXABORT,
    plat::PURGE_RXABORT,
    plat::PURGE_TXCLEAR,
    plat::PURGE_RXCLEAR,
    plat::EV_RXCHAR,
    plat::EV_RXFLAG,
    plat::EV_TXEMPTY,
    plat::EV_CTS,
    plat::EV_DSR,
    plat::EV_RLSD,
    plat::EV_BREAK,
    plat::EV_ERR,
    plat::EV_RING,
    plat::CE_RXOVER,
    plat::CE_OVERRUN,
    plat::CE_RXPARITY,
    plat::CE_FRAME,
    plat::CE_BREAK,
    plat::ERROR_SUCCESS,
    plat::ERROR_FILE_NOT_FOUND,
    plat::ERROR_ACCESS_DENIED,
    plat::ERROR_INVALID_HANDLE,
    plat::ERROR_NOT_ENOUGH_MEMORY,
    plat::ERROR_GEN_FAILURE,
    plat::ERROR_SHARING_VIOLATION,
    plat::ERROR_INVALID_PARAMETER,
    plat::ERROR_OPERATION_ABORTED,
    plat::ERROR_IO_INCOMPLETE,
    plat::ERROR_IO_PENDING,
    plat::ERROR_NOT_ENOUGH_QUOTA,
    plat::ERROR_DEVICE_NOT_CONNECTED,
    plat::ERROR_BAD_COMMAND,
    plat::INFINITE,
    plat::WAIT_OBJECT_0,
    plat::WAIT_TIMEOUT,
    plat::WAIT_FAILED,
    plat::PM_NOREMOVE,
    plat::PM_REMOVE,
    plat::WM_QUIT,
    plat::WM_USER,
    plat::LMEM_FIXED,
    plat::LMEM_ZEROINIT,
    plat::LPTR,
    plat::NOPARITY,
    plat::ODDPARITY,
    plat::EVENPARITY,
    plat::MARKPARITY,
    plat::SPACEPARITY,
    plat::ONESTOPBIT,
    plat::ONE5STOPBITS,
    plat::TWOSTOPBITS,
};

constexpr std::array<plat::DWORD, 9> kOursFlow = {
    plat::DTR_CONTROL_DISABLE, plat::DTR_CONTROL_ENABLE, plat::DTR_CONTROL_HANDSHAKE,
    plat::RTS_CONTROL_DISABLE, plat::RTS_CONTROL_ENABLE, plat::RTS_CONTROL_HANDSHAKE,
    plat::RTS_CONTROL_TOGGLE,  plat::QS_ALLINPUT_LOW,    plat::dcbflag::fBinary,
};

constexpr std::array<plat::DWORD, 13> kOursModem = {
    plat::SETXOFF,
    plat::SETXON,
    plat::SETRTS,
    plat::CLRRTS,
    plat::SETDTR,
    plat::CLRDTR,
    plat::SETBREAK,
    plat::CLRBREAK,
    plat::MS_CTS_ON,
    plat::MS_DSR_ON,
    plat::MS_RING_ON,
    plat::MS_RLSD_ON,
    plat::ERROR_NOT_SUPPORTED,
};

constexpr int kOurPriorityNormal = plat::THREAD_PRIORITY_NORMAL;
constexpr int kOurPriorityAboveNormal = plat::THREAD_PRIORITY_ABOVE_NORMAL;
constexpr int kOurPriorityHighest = plat::THREAD_PRIORITY_HIGHEST;

}  // namespace

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// <windows.h> maps these names to their A/W variants; the interface uses the
// plain names.
#undef CreateFile
#undef CreateEvent
#undef PostThreadMessage
#undef PeekMessage
#undef DispatchMessage

namespace {

constexpr std::array<plat::DWORD, 60> kWindows = {
    GENERIC_READ,
    GENERIC_WRITE,
    OPEN_EXISTING,
    FILE_ATTRIBUTE_NORMAL,
    FILE_FLAG_OVERLAPPED,
    FILE_TYPE_UNKNOWN,
    FILE_TYPE_DISK,
    FILE_TYPE_CHAR,
    FILE_TYPE_PIPE,
    PURGE_TXABORT,
    PURGE_RXABORT,
    PURGE_TXCLEAR,
    PURGE_RXCLEAR,
    EV_RXCHAR,
    EV_RXFLAG,
    EV_TXEMPTY,
    EV_CTS,
    EV_DSR,
    EV_RLSD,
    EV_BREAK,
    EV_ERR,
    EV_RING,
    CE_RXOVER,
    CE_OVERRUN,
    CE_RXPARITY,
    CE_FRAME,
    CE_BREAK,
    ERROR_SUCCESS,
    ERROR_FILE_NOT_FOUND,
    ERROR_ACCESS_DENIED,
    ERROR_INVALID_HANDLE,
    ERROR_NOT_ENOUGH_MEMORY,
    ERROR_GEN_FAILURE,
    ERROR_SHARING_VIOLATION,
    ERROR_INVALID_PARAMETER,
    ERROR_OPERATION_ABORTED,
    ERROR_IO_INCOMPLETE,
    ERROR_IO_PENDING,
    ERROR_NOT_ENOUGH_QUOTA,
    ERROR_DEVICE_NOT_CONNECTED,
    ERROR_BAD_COMMAND,
    INFINITE,
    WAIT_OBJECT_0,
    WAIT_TIMEOUT,
    WAIT_FAILED,
    PM_NOREMOVE,
    PM_REMOVE,
    WM_QUIT,
    WM_USER,
    LMEM_FIXED,
    LMEM_ZEROINIT,
    LPTR,
    NOPARITY,
    ODDPARITY,
    EVENPARITY,
    MARKPARITY,
    SPACEPARITY,
    ONESTOPBIT,
    ONE5STOPBITS,
    TWOSTOPBITS,
};

constexpr std::array<plat::DWORD, 9> kWindowsFlow = {
    DTR_CONTROL_DISABLE,
    DTR_CONTROL_ENABLE,
    DTR_CONTROL_HANDSHAKE,
    RTS_CONTROL_DISABLE,
    RTS_CONTROL_ENABLE,
    RTS_CONTROL_HANDSHAKE,
    RTS_CONTROL_TOGGLE,
    QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_SENDMESSAGE |
        QS_HOTKEY,
    1,
};

constexpr std::array<plat::DWORD, 13> kWindowsModem = {
    SETXOFF,
    SETXON,
    SETRTS,
    CLRRTS,
    SETDTR,
    CLRDTR,
    SETBREAK,
    CLRBREAK,
    MS_CTS_ON,
    MS_DSR_ON,
    MS_RING_ON,
    MS_RLSD_ON,
    ERROR_NOT_SUPPORTED,
};

// Index of the first pair that differs, or the size when all agree.
template <size_t N>
constexpr size_t FirstDifference(const std::array<plat::DWORD, N>& a,
                                 const std::array<plat::DWORD, N>& b) {
    for (size_t i = 0; i < N; ++i) {
        if (a[i] != b[i]) {
            return i;
        }
    }
    return N;
}

static_assert(FirstDifference(kOurs, kWindows) == kOurs.size(),
              "a constant in platform.h differs from Windows' value");
static_assert(FirstDifference(kOursFlow, kWindowsFlow) == kOursFlow.size(),
              "a flow-control or wake-mask constant differs from Windows' value");

static_assert(FirstDifference(kOursModem, kWindowsModem) == kOursModem.size(),
              "a modem-line constant differs from Windows' value");

static_assert(sizeof(plat::DWORD) == sizeof(::DWORD));
static_assert(sizeof(plat::WPARAM) == sizeof(::WPARAM));
static_assert(sizeof(plat::LPARAM) == sizeof(::LPARAM));
static_assert(sizeof(plat::HANDLE) == sizeof(::HANDLE));

// OVERLAPPED is passed to the kernel by reinterpret_cast.
static_assert(sizeof(plat::OVERLAPPED) == sizeof(::OVERLAPPED));
static_assert(alignof(plat::OVERLAPPED) == alignof(::OVERLAPPED));
static_assert(offsetof(plat::OVERLAPPED, Internal) == offsetof(::OVERLAPPED, Internal));
static_assert(offsetof(plat::OVERLAPPED, InternalHigh) == offsetof(::OVERLAPPED, InternalHigh));
static_assert(offsetof(plat::OVERLAPPED, Offset) == offsetof(::OVERLAPPED, Offset));
static_assert(offsetof(plat::OVERLAPPED, OffsetHigh) == offsetof(::OVERLAPPED, OffsetHigh));
static_assert(offsetof(plat::OVERLAPPED, hEvent) == offsetof(::OVERLAPPED, hEvent));

::OVERLAPPED* Win(plat::OVERLAPPED& ov) {
    return reinterpret_cast<::OVERLAPPED*>(&ov);
}

// The last message each thread took from its queue, in full. TranslateMessage
// and DispatchMessage get its time and cursor position back when they are
// handed that same message.
thread_local ::MSG tLastMsg{};

::MSG ToWindows(const plat::MSG& m) {
    ::MSG w{};
    plat::win32::ToWindowsMsg(m, w);
    if (w.hwnd == tLastMsg.hwnd && w.message == tLastMsg.message && w.wParam == tLastMsg.wParam &&
        w.lParam == tLastMsg.lParam) {
        w.time = tLastMsg.time;
        w.pt = tLastMsg.pt;
    }
    return w;
}

// Reads and writes left pending on each handle, for PurgeComm's aborts.
class PendingIo {
  public:
    enum class Kind { Read, Write };

    void Started(HANDLE h, ::OVERLAPPED* ov, Kind kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        Forget(h, ov);
        entries_.push_back(Entry{h, ov, kind, false});
    }

    // The operation on `ov` is over (completed at once, concluded, or the
    // record is reused for something else).
    void Ended(HANDLE h, ::OVERLAPPED* ov) {
        std::lock_guard<std::mutex> lock(mutex_);
        Forget(h, ov);
    }

    void Closed(HANDLE h) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(entries_, [h](const Entry& e) { return e.handle == h; });
    }

    // Cancels the pending operations of `kind` on `h`. They stay listed,
    // marked, until they are seen to end: a cancel may miss (see Cancelled).
    void Cancel(HANDLE h, Kind kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Entry& e : entries_) {
            if (e.handle == h && e.kind == kind) {
                e.cancelled = true;
                ::CancelIoEx(h, e.ov);
            }
        }
    }

    // Whether a purge has cancelled the operation on `ov`, which has not been
    // seen to end since.
    bool Cancelled(HANDLE h, ::OVERLAPPED* ov) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::any_of(entries_.begin(), entries_.end(), [h, ov](const Entry& e) {
            return e.handle == h && e.ov == ov && e.cancelled;
        });
    }

  private:
    struct Entry {
        HANDLE handle;
        ::OVERLAPPED* ov;
        Kind kind;
        bool cancelled = false;
    };

    void Forget(HANDLE h, ::OVERLAPPED* ov) {
        std::erase_if(entries_, [h, ov](const Entry& e) { return e.handle == h && e.ov == ov; });
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Keeps the calling thread's last error across bookkeeping that may touch it.
class KeepLastError {
  public:
    KeepLastError() : error_(::GetLastError()) {}
    ~KeepLastError() { ::SetLastError(error_); }
    KeepLastError(const KeepLastError&) = delete;
    KeepLastError& operator=(const KeepLastError&) = delete;

  private:
    DWORD error_;
};

// Comm-event waits on devices without modem lines.
//
// A device whose modem status cannot be read (GetCommModemStatus fails with
// ERROR_NOT_SUPPORTED), or whose WaitCommEvent fails with ERROR_NOT_SUPPORTED,
// has no carrier, ring, CTS or DSR to report. Wine on a pseudo-terminal is
// such a device: its WaitCommEvent fails at once when the mask holds a modem
// event and otherwise ends by itself a few milliseconds later with
// ERROR_OPERATION_ABORTED; a receive thread that waits for line events would
// take either for a vanished device.
//
// On these devices the wait is kept here. SetCommMask records the mask per
// handle; WaitCommEvent with a non-empty mask resets the record's event and
// leaves the record pending (FALSE, ERROR_IO_PENDING), with no thread or
// timer behind it: no event ever comes. It ends only as on Win32:
//   - SetCommMask (any mask, 0 included): success, event mask 0;
//   - PurgeComm with PURGE_RXABORT, CloseHandle: ERROR_OPERATION_ABORTED.
// Then the record's Internal/InternalHigh hold the status as the system
// would leave them, the event is signalled, and GetOverlappedResult (which
// recognises the record by its address) answers for it until it has reported
// the end once or the record is reused for another operation. A second wait
// while one is pending, or a wait with an empty mask, fails with
// ERROR_INVALID_PARAMETER, as Win32's serial driver answers.
class EmulatedCommEvents {
  public:
    // Whether comm-event waits on `h` are kept here. Asks the device once per
    // handle; a failure other than ERROR_NOT_SUPPORTED decides nothing (the
    // system's own calls then report it).
    bool LinesAbsent(HANDLE h) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = devices_.find(h);
            if (it != devices_.end() && it->second.lines != Lines::Unknown) {
                return it->second.lines == Lines::Absent;
            }
        }
        KeepLastError keep;
        DWORD status = 0;
        Lines lines = Lines::Unknown;
        if (::GetCommModemStatus(h, &status)) {
            lines = Lines::Present;
        } else if (::GetLastError() == ERROR_NOT_SUPPORTED) {
            lines = Lines::Absent;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (lines != Lines::Unknown) {
            devices_[h].lines = lines;
        }
        return lines == Lines::Absent;
    }

    // The device refused a modem-line call with ERROR_NOT_SUPPORTED.
    void MarkLinesAbsent(HANDLE h) {
        std::lock_guard<std::mutex> lock(mutex_);
        devices_[h].lines = Lines::Absent;
    }

    // SetCommMask succeeded (or was taken as done): the new mask, and a
    // pending wait on `h` ends with event mask 0.
    void MaskSet(HANDLE h, DWORD mask) {
        KeepLastError keep;
        std::lock_guard<std::mutex> lock(mutex_);
        devices_[h].mask = mask;
        EndPending(h, kStatusSuccess, ERROR_SUCCESS, sizeof(DWORD));
    }

    // PURGE_RXABORT.
    void Abort(HANDLE h) {
        KeepLastError keep;
        std::lock_guard<std::mutex> lock(mutex_);
        EndPending(h, kStatusCancelled, ERROR_OPERATION_ABORTED, 0);
    }

    void Closed(HANDLE h) {
        KeepLastError keep;
        std::lock_guard<std::mutex> lock(mutex_);
        EndPending(h, kStatusCancelled, ERROR_OPERATION_ABORTED, 0);
        devices_.erase(h);
    }

    // Starts a wait on a device without lines; the result is WaitCommEvent's.
    BOOL Start(HANDLE h, DWORD* maskOut, ::OVERLAPPED* ov) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(waits_, [ov](const Wait& w) { return w.ov == ov; });
        const bool busy = std::any_of(waits_.begin(), waits_.end(),
                                      [h](const Wait& w) { return w.handle == h && !w.done; });
        if (busy || devices_[h].mask == 0) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        waits_.push_back(Wait{h, maskOut, ov, false, ERROR_SUCCESS, 0});
        *maskOut = 0;
        ov->Internal = kStatusPending;
        ov->InternalHigh = 0;
        if (ov->hEvent != nullptr) {
            ::ResetEvent(ov->hEvent);
        }
        ::SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }

    // The record is used for another operation now.
    void Forget(::OVERLAPPED* ov) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(waits_, [ov](const Wait& w) { return w.ov == ov; });
    }

    // GetOverlappedResult for a record kept here: true, with `ok`,
    // `transferred` and the last error set, when `ov` is one; false when it
    // is not (the system answers).
    bool Result(::OVERLAPPED* ov, DWORD& transferred, bool wait, BOOL& ok) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto it = Find(ov);
        if (it == waits_.end()) {
            return false;
        }
        if (!it->done && !wait) {
            transferred = 0;
            ok = FALSE;
            ::SetLastError(ERROR_IO_INCOMPLETE);
            return true;
        }
        // Woken by the end of the wait, not by the record's event: that event
        // belongs to the caller, who may set it for reasons of his own.
        ended_.wait(lock, [&] {
            it = Find(ov);
            return it == waits_.end() || it->done;
        });
        if (it == waits_.end()) {
            return false;  // reused meanwhile: the record itself holds the status
        }
        transferred = it->transferred;
        const DWORD error = it->error;
        waits_.erase(it);
        ok = error == ERROR_SUCCESS ? TRUE : FALSE;
        ::SetLastError(error);
        return true;
    }

  private:
    enum class Lines { Unknown, Present, Absent };
    struct Device {
        DWORD mask = 0;
        Lines lines = Lines::Unknown;
    };
    struct Wait {
        HANDLE handle;
        DWORD* maskOut;
        ::OVERLAPPED* ov;
        bool done;
        DWORD error;
        DWORD transferred;
    };

    // The NTSTATUS values the system leaves in OVERLAPPED::Internal.
    static constexpr ULONG_PTR kStatusSuccess = 0x00000000;
    static constexpr ULONG_PTR kStatusPending = 0x00000103;
    static constexpr ULONG_PTR kStatusCancelled = 0xC0000120;

    std::vector<Wait>::iterator Find(::OVERLAPPED* ov) {
        return std::find_if(waits_.begin(), waits_.end(),
                            [ov](const Wait& w) { return w.ov == ov; });
    }

    void EndPending(HANDLE h, ULONG_PTR status, DWORD error, DWORD transferred) {
        bool any = false;
        for (Wait& w : waits_) {
            if (w.handle != h || w.done) {
                continue;
            }
            *w.maskOut = 0;
            w.done = true;
            w.error = error;
            w.transferred = transferred;
            w.ov->Internal = status;
            w.ov->InternalHigh = transferred;
            if (w.ov->hEvent != nullptr) {
                ::SetEvent(w.ov->hEvent);
            }
            any = true;
        }
        if (any) {
            ended_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    std::map<HANDLE, Device> devices_;
    std::vector<Wait> waits_;
};

int WindowsPriority(int ours) {
    switch (ours) {
        case kOurPriorityHighest:
            return THREAD_PRIORITY_HIGHEST;
        case kOurPriorityAboveNormal:
            return THREAD_PRIORITY_ABOVE_NORMAL;
        case kOurPriorityNormal:
        default:
            return THREAD_PRIORITY_NORMAL;
    }
}

class Win32Platform final : public plat::IPlatform {
  public:
    Win32Platform() : wine_(plat::win32::RunningOnWine()) {}

    plat::HANDLE CreateFile(const std::string& name, plat::DWORD access, plat::DWORD shareMode,
                            plat::DWORD creationDisposition,
                            plat::DWORD flagsAndAttributes) override {
        return ::CreateFileA(name.c_str(), access, shareMode, nullptr, creationDisposition,
                             flagsAndAttributes, nullptr);
    }

    bool CloseHandle(plat::HANDLE h) override {
        if (!wine_) {
            return ::CloseHandle(h) != FALSE;
        }
        // A kept comm-event wait ends before the handle goes, as the
        // system's own wait would.
        events_.Closed(h);
        const BOOL ok = ::CloseHandle(h);
        KeepLastError keep;
        pending_.Closed(h);
        return ok != FALSE;
    }

    plat::DWORD GetFileType(plat::HANDLE h) override { return ::GetFileType(h); }

    bool SetupComm(plat::HANDLE h, plat::DWORD inQueue, plat::DWORD outQueue) override {
        return ::SetupComm(h, inQueue, outQueue) != FALSE;
    }

    bool PurgeComm(plat::HANDLE h, plat::DWORD flags) override {
        const BOOL ok = ::PurgeComm(h, flags);
        if (!wine_) {
            return ok != FALSE;
        }
        KeepLastError keep;
        if (flags & PURGE_RXABORT) {
            pending_.Cancel(h, PendingIo::Kind::Read);
            events_.Abort(h);
        }
        if (flags & PURGE_TXABORT) {
            pending_.Cancel(h, PendingIo::Kind::Write);
        }
        return ok != FALSE;
    }

    bool GetCommState(plat::HANDLE h, plat::DCB& dcb) override {
        ::DCB w{};
        w.DCBlength = sizeof(w);
        if (!::GetCommState(h, &w)) {
            return false;
        }
        plat::win32::FromWindowsDcb(w, dcb);
        return true;
    }

    bool SetCommState(plat::HANDLE h, const plat::DCB& dcb) override {
        ::DCB w{};
        plat::win32::ToWindowsDcb(dcb, w);
        return ::SetCommState(h, &w) != FALSE;
    }

    bool SetCommTimeouts(plat::HANDLE h, const plat::COMMTIMEOUTS& t) override {
        ::COMMTIMEOUTS w{};
        w.ReadIntervalTimeout = t.ReadIntervalTimeout;
        w.ReadTotalTimeoutMultiplier = t.ReadTotalTimeoutMultiplier;
        w.ReadTotalTimeoutConstant = t.ReadTotalTimeoutConstant;
        w.WriteTotalTimeoutMultiplier = t.WriteTotalTimeoutMultiplier;
        w.WriteTotalTimeoutConstant = t.WriteTotalTimeoutConstant;
        return ::SetCommTimeouts(h, &w) != FALSE;
    }

    // Under Wine, a device that refuses the mask for want of modem lines gets
    // it all the same: its waits are kept by the backend (EmulatedCommEvents).
    bool SetCommMask(plat::HANDLE h, plat::DWORD mask) override {
        BOOL ok = ::SetCommMask(h, mask);
        if (!wine_) {
            return ok != FALSE;
        }
        if (!ok && ::GetLastError() == ERROR_NOT_SUPPORTED) {
            events_.MarkLinesAbsent(h);
            ok = TRUE;
        }
        if (ok) {
            events_.MaskSet(h, mask);
        }
        return ok != FALSE;
    }

    // The system writes the mask when the wait completes, which for a pending
    // wait is later: it gets the caller's word itself, not a copy.
    bool WaitCommEvent(plat::HANDLE h, plat::DWORD& mask, plat::OVERLAPPED& ov) override {
        auto* word = reinterpret_cast<::DWORD*>(&mask);
        if (!wine_) {
            return ::WaitCommEvent(h, word, Win(ov)) != FALSE;
        }
        {
            KeepLastError keep;
            pending_.Ended(h, Win(ov));  // the record now serves a comm-event wait
            events_.Forget(Win(ov));
        }
        if (events_.LinesAbsent(h)) {
            return events_.Start(h, word, Win(ov)) != FALSE;
        }
        if (::WaitCommEvent(h, word, Win(ov))) {
            return true;
        }
        if (::GetLastError() != ERROR_NOT_SUPPORTED) {
            return false;
        }
        events_.MarkLinesAbsent(h);
        return events_.Start(h, word, Win(ov)) != FALSE;
    }

    // The byte count is written only when the call completes at once, so a
    // local is enough; a pending operation reports its count through
    // GetOverlappedResult.
    bool ReadFile(plat::HANDLE h, void* buffer, plat::DWORD toRead, plat::DWORD& read,
                  plat::OVERLAPPED& ov) override {
        ::DWORD n = 0;
        const BOOL ok = ::ReadFile(h, buffer, toRead, &n, Win(ov));
        read = n;
        Track(h, ov, ok, PendingIo::Kind::Read);
        return ok != FALSE;
    }

    bool WriteFile(plat::HANDLE h, const void* buffer, plat::DWORD toWrite, plat::DWORD& written,
                   plat::OVERLAPPED& ov) override {
        ::DWORD n = 0;
        const BOOL ok = ::WriteFile(h, buffer, toWrite, &n, Win(ov));
        written = n;
        Track(h, ov, ok, PendingIo::Kind::Write);
        return ok != FALSE;
    }

    bool GetOverlappedResult(plat::HANDLE h, plat::OVERLAPPED& ov, plat::DWORD& transferred,
                             bool wait) override {
        ::DWORD n = 0;
        if (!wine_) {
            const BOOL ok = ::GetOverlappedResult(h, Win(ov), &n, wait ? TRUE : FALSE);
            transferred = n;
            return ok != FALSE;
        }
        BOOL kept = FALSE;
        if (events_.Result(Win(ov), n, wait, kept)) {
            transferred = n;
            return kept != FALSE;
        }
        const BOOL ok = wait && pending_.Cancelled(h, Win(ov))
                            ? AwaitCancelled(h, Win(ov), n)
                            : ::GetOverlappedResult(h, Win(ov), &n, wait ? TRUE : FALSE);
        transferred = n;
        if (ok || ::GetLastError() != ERROR_IO_INCOMPLETE) {
            KeepLastError keep;
            pending_.Ended(h, Win(ov));
        }
        return ok != FALSE;
    }

    bool ClearCommError(plat::HANDLE h, plat::DWORD& errors) override {
        ::DWORD e = 0;
        const BOOL ok = ::ClearCommError(h, &e, nullptr);
        errors = e;
        return ok != FALSE;
    }

    bool EscapeCommFunction(plat::HANDLE h, plat::DWORD func) override {
        return ::EscapeCommFunction(h, func) != FALSE;
    }

    bool GetCommModemStatus(plat::HANDLE h, plat::DWORD& status) override {
        ::DWORD s = 0;
        const BOOL ok = ::GetCommModemStatus(h, &s);
        status = s;
        return ok != FALSE;
    }

    plat::HANDLE CreateEvent(bool manualReset, bool initialState) override {
        return ::CreateEventA(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE,
                              nullptr);
    }

    bool SetEvent(plat::HANDLE e) override { return ::SetEvent(e) != FALSE; }

    plat::DWORD WaitForSingleObject(plat::HANDLE h, plat::DWORD timeoutMs) override {
        return ::WaitForSingleObject(h, timeoutMs);
    }

    plat::DWORD WaitForMultipleObjects(plat::DWORD count, const plat::HANDLE* handles, bool waitAll,
                                       plat::DWORD timeoutMs) override {
        return ::WaitForMultipleObjects(count, handles, waitAll ? TRUE : FALSE, timeoutMs);
    }

    plat::ThreadId GetCurrentThreadId() override { return ::GetCurrentThreadId(); }

    bool PostThreadMessage(plat::ThreadId thread, uint32_t msg, plat::WPARAM wParam,
                           plat::LPARAM lParam) override {
        return ::PostThreadMessageA(thread, msg, wParam, lParam) != FALSE;
    }

    bool PeekMessage(plat::MSG& msg, plat::DWORD removeMsg) override {
        ::MSG w{};
        if (!::PeekMessageA(&w, nullptr, 0, 0, removeMsg)) {
            return false;
        }
        tLastMsg = w;
        plat::win32::FromWindowsMsg(w, msg);
        return true;
    }

    plat::DWORD MsgWaitForMultipleObjects(plat::DWORD count, const plat::HANDLE* handles,
                                          bool waitAll, plat::DWORD timeoutMs,
                                          plat::DWORD wakeMask) override {
        return ::MsgWaitForMultipleObjects(count, handles, waitAll ? TRUE : FALSE, timeoutMs,
                                           wakeMask);
    }

    void TranslateMessage(const plat::MSG& msg) override {
        const ::MSG w = ToWindows(msg);
        ::TranslateMessage(&w);
    }

    void DispatchMessage(const plat::MSG& msg) override {
        const ::MSG w = ToWindows(msg);
        ::DispatchMessageA(&w);
    }

    void* LocalAlloc(plat::DWORD flags, size_t bytes) override {
        return ::LocalAlloc(flags, bytes);
    }

    void LocalFree(void* block) override { ::LocalFree(block); }

    void SetCurrentThreadPriority(int priority) override {
        ::SetThreadPriority(::GetCurrentThread(), WindowsPriority(priority));
    }

    plat::DWORD GetLastError() override { return ::GetLastError(); }

  private:
    // GetOverlappedResult(wait) for an operation that a purge cancelled.
    // Wine's CancelIoEx can miss an overlapped serial I/O that its driver
    // is handling at that moment (it fails with ERROR_NOT_FOUND, and the
    // operation goes back to pending afterwards, for good when the device
    // takes no more bytes). So the wait looks again now and then and repeats
    // the cancel until the operation has ended. Where the first cancel hits,
    // as on Windows, the first wait returns with the result.
    BOOL AwaitCancelled(HANDLE h, ::OVERLAPPED* ov, ::DWORD& n) {
        constexpr DWORD kLookAgainMs = 50;
        for (;;) {
            const BOOL ok = ::GetOverlappedResult(h, ov, &n, FALSE);
            if (ok || ::GetLastError() != ERROR_IO_INCOMPLETE) {
                return ok;
            }
            ::WaitForSingleObject(ov->hEvent != nullptr ? ov->hEvent : h, kLookAgainMs);
            KeepLastError keep;
            ::CancelIoEx(h, ov);
        }
    }

    void Track(HANDLE h, plat::OVERLAPPED& ov, BOOL ok, PendingIo::Kind kind) {
        if (!wine_) {
            return;
        }
        const bool pending = !ok && ::GetLastError() == ERROR_IO_PENDING;
        KeepLastError keep;
        events_.Forget(Win(ov));
        if (pending) {
            pending_.Started(h, Win(ov), kind);
        } else {
            pending_.Ended(h, Win(ov));
        }
    }

    const bool wine_;
    PendingIo pending_;
    EmulatedCommEvents events_;
};

}  // namespace

namespace plat {

namespace win32 {

bool RunningOnWine() {
    static const bool wine = [] {
        const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
        return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

}  // namespace win32

IPlatform& SystemPlatform() {
    static Win32Platform platform;
    return platform;
}

}  // namespace plat
