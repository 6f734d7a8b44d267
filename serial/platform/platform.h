// SPDX-License-Identifier: GPL-3.0-or-later
// The platform layer the port engine is written against.
//
// The engine speaks the vocabulary of the Win32 serial API: a device control
// block, a time-out record, overlapped reads, writes and comm-event waits
// completed through events, waits on several handles, and a message queue per
// thread. This header declares that vocabulary once, as the project's own
// types, and one abstract interface with a method per platform call the
// engine makes. Backends (posix/, win32/, tests/fakes/) implement it; the
// engine never calls an OS function directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// ---------------------------------------------------------------------------
// Basic types

// An opaque handle: a device, an event. Null is "no handle";
// kInvalidHandle is what CreateFile returns on failure.
using HANDLE = void*;
inline HANDLE const kInvalidHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

using DWORD = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using ThreadId = uint32_t;

// ---------------------------------------------------------------------------
// Constants (values as Win32 defines them)

// CreateFile
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;

// GetFileType
inline constexpr DWORD FILE_TYPE_UNKNOWN = 0;
inline constexpr DWORD FILE_TYPE_DISK = 1;
inline constexpr DWORD FILE_TYPE_CHAR = 2;
inline constexpr DWORD FILE_TYPE_PIPE = 3;

// PurgeComm
inline constexpr DWORD PURGE_TXABORT = 0x0001;
inline constexpr DWORD PURGE_RXABORT = 0x0002;
inline constexpr DWORD PURGE_TXCLEAR = 0x0004;
inline constexpr DWORD PURGE_RXCLEAR = 0x0008;

// Comm events (SetCommMask / WaitCommEvent)
inline constexpr DWORD EV_RXCHAR = 0x0001;
inline constexpr DWORD EV_RXFLAG = 0x0002;
inline constexpr DWORD EV_TXEMPTY = 0x0004;
inline constexpr DWORD EV_CTS = 0x0008;
inline constexpr DWORD EV_DSR = 0x0010;
inline constexpr DWORD EV_RLSD = 0x0020;
inline constexpr DWORD EV_BREAK = 0x0040;
inline constexpr DWORD EV_ERR = 0x0080;
inline constexpr DWORD EV_RING = 0x0100;

// Line errors (ClearCommError)
inline constexpr DWORD CE_RXOVER = 0x0001;
inline constexpr DWORD CE_OVERRUN = 0x0002;
inline constexpr DWORD CE_RXPARITY = 0x0004;
inline constexpr DWORD CE_FRAME = 0x0008;
inline constexpr DWORD CE_BREAK = 0x0010;

// Error codes (GetLastError)
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr DWORD ERROR_BAD_COMMAND = 22;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;  // e.g. a device without modem lines

// EscapeCommFunction
inline constexpr DWORD SETXOFF = 1;
inline constexpr DWORD SETXON = 2;
inline constexpr DWORD SETRTS = 3;
inline constexpr DWORD CLRRTS = 4;
inline constexpr DWORD SETDTR = 5;
inline constexpr DWORD CLRDTR = 6;
inline constexpr DWORD SETBREAK = 8;
inline constexpr DWORD CLRBREAK = 9;

// GetCommModemStatus
inline constexpr DWORD MS_CTS_ON = 0x0010;
inline constexpr DWORD MS_DSR_ON = 0x0020;
inline constexpr DWORD MS_RING_ON = 0x0040;
inline constexpr DWORD MS_RLSD_ON = 0x0080;

// Waits
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD QS_ALLINPUT_LOW = 0xFF;  // QS_KEY .. QS_HOTKEY

// Message queues
inline constexpr DWORD PM_NOREMOVE = 0;
inline constexpr DWORD PM_REMOVE = 1;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_USER = 0x0400;

// LocalAlloc
inline constexpr DWORD LMEM_FIXED = 0x0000;
inline constexpr DWORD LMEM_ZEROINIT = 0x0040;
inline constexpr DWORD LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// Thread priorities
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;

// Device control block: parity, stop bits, flow-control values
inline constexpr uint8_t NOPARITY = 0;
inline constexpr uint8_t ODDPARITY = 1;
inline constexpr uint8_t EVENPARITY = 2;
inline constexpr uint8_t MARKPARITY = 3;
inline constexpr uint8_t SPACEPARITY = 4;
inline constexpr uint8_t ONESTOPBIT = 0;
inline constexpr uint8_t ONE5STOPBITS = 1;
inline constexpr uint8_t TWOSTOPBITS = 2;
inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_TOGGLE = 3;

// The DCB's packed flags word, bit by bit.
namespace dcbflag {
inline constexpr DWORD fBinary = 0x0001;
inline constexpr DWORD fParity = 0x0002;
inline constexpr DWORD fOutxCtsFlow = 0x0004;
inline constexpr DWORD fOutxDsrFlow = 0x0008;
inline constexpr DWORD fDtrControlShift = 4;  // 2 bits: 0x0030
inline constexpr DWORD fDtrControlMask = 0x0030;
inline constexpr DWORD fDsrSensitivity = 0x0040;
inline constexpr DWORD fTXContinueOnXoff = 0x0080;
inline constexpr DWORD fOutX = 0x0100;
inline constexpr DWORD fInX = 0x0200;
inline constexpr DWORD fErrorChar = 0x0400;
inline constexpr DWORD fNull = 0x0800;
inline constexpr DWORD fRtsControlShift = 12;  // 2 bits: 0x3000
inline constexpr DWORD fRtsControlMask = 0x3000;
inline constexpr DWORD fAbortOnError = 0x4000;
}  // namespace dcbflag

// ---------------------------------------------------------------------------
// Records

// Device control block. Same fields and order as Win32's DCB; the bit fields
// of Win32 are held here as one 32-bit word, `Flags` (see dcbflag).
struct DCB {
    DWORD DCBlength = sizeof(DCB);
    DWORD BaudRate = 0;
    DWORD Flags = 0;
    uint16_t wReserved = 0;
    uint16_t XonLim = 0;
    uint16_t XoffLim = 0;
    uint8_t ByteSize = 0;
    uint8_t Parity = 0;
    uint8_t StopBits = 0;
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
    uint16_t wReserved1 = 0;
};

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout = 0;
    DWORD ReadTotalTimeoutMultiplier = 0;
    DWORD ReadTotalTimeoutConstant = 0;
    DWORD WriteTotalTimeoutMultiplier = 0;
    DWORD WriteTotalTimeoutConstant = 0;
};

// Overlapped record. Same layout as Win32's OVERLAPPED, so that the Win32
// backend can hand it to the kernel as it is. Backends keep the state of a
// pending operation in Internal/InternalHigh (Win32 does the same).
struct OVERLAPPED {
    uintptr_t Internal = 0;
    uintptr_t InternalHigh = 0;
    DWORD Offset = 0;
    DWORD OffsetHigh = 0;
    HANDLE hEvent = nullptr;
};

// A message taken from a thread's queue.
struct MSG {
    void* hwnd = nullptr;  // non-null for a window message
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// ---------------------------------------------------------------------------
// The interface: one method per platform call the engine makes. Every method
// may be called from any thread. Methods that fail set the calling thread's
// last error, read back with GetLastError().

class IPlatform {
  public:
    virtual ~IPlatform() = default;

    // Devices
    virtual HANDLE CreateFile(const std::string& name, DWORD access, DWORD shareMode,
                              DWORD creationDisposition, DWORD flagsAndAttributes) = 0;
    virtual bool CloseHandle(HANDLE h) = 0;
    virtual DWORD GetFileType(HANDLE h) = 0;
    virtual bool SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue) = 0;
    virtual bool PurgeComm(HANDLE h, DWORD flags) = 0;
    virtual bool GetCommState(HANDLE h, DCB& dcb) = 0;
    virtual bool SetCommState(HANDLE h, const DCB& dcb) = 0;
    virtual bool SetCommTimeouts(HANDLE h, const COMMTIMEOUTS& t) = 0;
    virtual bool SetCommMask(HANDLE h, DWORD mask) = 0;
    // Overlapped: true = completed at once (count/mask filled); false with
    // ERROR_IO_PENDING = outstanding, completion signals ov.hEvent.
    virtual bool WaitCommEvent(HANDLE h, DWORD& mask, OVERLAPPED& ov) = 0;
    virtual bool ReadFile(HANDLE h, void* buffer, DWORD toRead, DWORD& read, OVERLAPPED& ov) = 0;
    virtual bool WriteFile(HANDLE h, const void* buffer, DWORD toWrite, DWORD& written,
                           OVERLAPPED& ov) = 0;
    virtual bool GetOverlappedResult(HANDLE h, OVERLAPPED& ov, DWORD& transferred, bool wait) = 0;
    virtual bool ClearCommError(HANDLE h, DWORD& errors) = 0;
    // The modem lines: SETDTR, CLRDTR, SETRTS, CLRRTS, SETBREAK, CLRBREAK;
    // the input lines as MS_ bits. A device without modem lines (a
    // pseudo-terminal, many USB CDC devices) fails them with
    // ERROR_NOT_SUPPORTED; one that has gone away with
    // ERROR_DEVICE_NOT_CONNECTED.
    virtual bool EscapeCommFunction(HANDLE h, DWORD func) = 0;
    virtual bool GetCommModemStatus(HANDLE h, DWORD& status) = 0;

    // Events and waits
    virtual HANDLE CreateEvent(bool manualReset, bool initialState) = 0;
    virtual bool SetEvent(HANDLE e) = 0;
    virtual DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs) = 0;
    virtual DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll,
                                         DWORD timeoutMs) = 0;

    // Thread message queues. A thread's queue exists from its first
    // PeekMessage call; until then PostThreadMessage fails.
    virtual ThreadId GetCurrentThreadId() = 0;
    virtual bool PostThreadMessage(ThreadId thread, uint32_t msg, WPARAM wParam, LPARAM lParam) = 0;
    virtual bool PeekMessage(MSG& msg, DWORD removeMsg) = 0;
    virtual DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll,
                                            DWORD timeoutMs, DWORD wakeMask) = 0;
    virtual void TranslateMessage(const MSG& msg) = 0;
    virtual void DispatchMessage(const MSG& msg) = 0;

    // Memory for byte blocks (LPTR: fixed and zero-filled).
    virtual void* LocalAlloc(DWORD flags, size_t bytes) = 0;
    virtual void LocalFree(void* block) = 0;

    // Best effort; called by a thread for itself before it runs its body.
    virtual void SetCurrentThreadPriority(int priority) = 0;

    virtual DWORD GetLastError() = 0;
    // The OS's own error number behind the calling thread's last error,
    // where it tells more than the code (errno on POSIX, where several
    // errno values share one code); 0 where there is none.
    virtual int GetLastSystemError() { return 0; }
};

// The backend CMake selected for this build (POSIX or Win32).
IPlatform& SystemPlatform();

}  // namespace plat
