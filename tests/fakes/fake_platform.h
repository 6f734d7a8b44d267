// SPDX-License-Identifier: GPL-3.0-or-later
// FakePlatform: a scripted plat::IPlatform for the engine's tests.
//
// It records every call (name, calling thread, key arguments, result) and
// plays devices, events and thread message queues the way Win32 defines
// them, so that the engine's decision logic can be driven step by step:
//
//   - devices are added by name; CreateFile opens one exclusively;
//   - ReadFile / WaitCommEvent / WriteFile answer from a script per
//     operation (complete at once, pend, fail with a code, take only part of
//     a write); pending operations are completed later by the test
//     (Receive, CompleteRead, CompleteCommEvent, CompleteWrite, FailPending);
//     a new comm mask ends a pending comm-event wait at once;
//   - PurgeComm and closing the device cancel pending operations the way
//     Win32 does, asynchronously: the operation is only asked to end, and it
//     ends (ERROR_OPERATION_ABORTED, its event signalled) when somebody waits
//     for it: GetOverlappedResult with wait, or a wait on its event;
//   - events are real (manual or auto reset); waits on several handles
//     answer the lowest signalled index; HoldWaits() keeps blocking waits
//     from returning so that a test can signal several handles "at once";
//   - a thread's message queue is created by its first PeekMessage, is
//     bounded, and goes away when that thread ends; PostThreadMessage fails
//     before creation and after the end (the end of a thread is known for
//     threads started through Launcher());
//   - a device has modem lines: DTR and RTS follow the DCB's DTR/RTS
//     control when it is set (enable and handshake raise them, disable
//     drops them) and EscapeCommFunction sets them and the break; the test
//     sets the input lines (SetModemStatus) that GetCommModemStatus reads.
//     A device without modem lines (SetModemLines(name, false)) fails both
//     calls with ERROR_NOT_SUPPORTED, as a pseudo-terminal does;
//   - LocalAlloc/LocalFree are counted, so a test can prove that every block
//     was released exactly once;
//   - any call can be told to fail (Inject), and a one-shot action can run
//     right after a call (AfterCall).
//
// Misuse that a real system would punish (freeing a block twice, freeing a
// buffer that a pending write still uses, closing an event that a pending
// operation will signal, starting an operation on a busy OVERLAPPED record)
// is collected in Violations().
//
// Calls are attributed to a Role from the priority the calling thread gave
// itself (SetCurrentThreadPriority): highest = Reader, above normal = Writer,
// anything else (never set) = Owner.
//
// All members may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "serial/platform/platform.h"
#include "serial/thread_launcher.h"

namespace fake {

// Upper bound for every wait on the system under test. Generous on purpose:
// a test waits for a condition, and only a fault makes it run this long.
inline constexpr std::chrono::milliseconds kLongWait{30000};

inline constexpr plat::DWORD ERROR_INVALID_THREAD_ID = 1444;
inline constexpr plat::DWORD kAll = 0xFFFFFFFFu;  // CompleteWrite / Answer::Take: every byte

enum class Role { Owner, Reader, Writer };
const char* RoleName(Role r);

struct Call {
    std::string name;
    Role role = Role::Owner;
    unsigned thread = 0;         // the fake's number for the calling thread
    std::vector<uint64_t> args;  // key arguments, in the order listed in fake_platform.cpp
    std::string text;            // CreateFile: the name
    std::vector<uint8_t> data;   // WriteFile: the bytes offered
    uint64_t result = 0;         // handles, booleans, wait results, thread ids
};

enum class Op { Read, CommEvent, Write };

// The output lines of a device, as the fake holds them.
struct LineState {
    bool dtr = false;
    bool rts = false;
    bool brk = false;
};

// How one ReadFile, WaitCommEvent or WriteFile call answers.
struct Answer {
    enum class Kind { Now, Pend, Fail };
    Kind kind = Kind::Pend;
    std::vector<uint8_t> bytes;  // Read, Now: the bytes (empty: a zero-byte completion)
    plat::DWORD value = 0;       // CommEvent, Now: the mask; Write, Now: bytes taken; Fail: code

    static Answer Data(std::vector<uint8_t> b) { return {Kind::Now, std::move(b), 0}; }
    static Answer Mask(plat::DWORD m) { return {Kind::Now, {}, m}; }
    static Answer Take(plat::DWORD n) { return {Kind::Now, {}, n}; }
    static Answer Pending() { return {Kind::Pend, {}, 0}; }
    static Answer Error(plat::DWORD code) { return {Kind::Fail, {}, code}; }
};

// A failure to inject. The first `skip` matching calls go through, the next
// `times` fail (-1: all of them). Calls returning BOOL return false with
// `code` as last error; CreateFile returns kInvalidHandle, CreateEvent and
// LocalAlloc null; the waits return `code` as their result.
struct Rule {
    std::string name;
    std::optional<Role> role;
    int skip = 0;
    int times = 1;
    plat::DWORD code = plat::ERROR_GEN_FAILURE;
    int systemError = 0;  // what GetLastSystemError reads after the failure (an errno)
};

class FakePlatform : public plat::IPlatform {
  public:
    FakePlatform();
    ~FakePlatform() override;
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // --- Devices
    void AddDevice(const std::string& name, plat::DWORD fileType = plat::FILE_TYPE_CHAR);
    void SetDeviceDcb(const std::string& name, const plat::DCB& dcb);
    plat::DCB DeviceDcb(const std::string& name) const;
    plat::COMMTIMEOUTS DeviceTimeouts(const std::string& name) const;
    plat::DWORD DeviceMask(const std::string& name) const;
    void SetCommErrors(const std::string& name, plat::DWORD ce);      // reported by ClearCommError
    std::vector<uint8_t> Transmitted(const std::string& name) const;  // bytes the device took
    size_t PendingInput(const std::string& name) const;               // received bytes not yet read
    // Modem lines (present unless told otherwise), the input lines as MS_
    // bits, and the output lines with the history of EscapeCommFunction
    // calls that changed them.
    void SetModemLines(const std::string& name, bool present);
    void SetModemStatus(const std::string& name, plat::DWORD ms);
    LineState Lines(const std::string& name) const;
    // Times the device took bytes after its output had been cleared
    // (PURGE_TXCLEAR) behind bytes taken earlier on the same open handle:
    // the other end may then see later bytes after a hole.
    size_t OutputHoles(const std::string& name) const;

    // --- Scripts: answers for the next calls of an operation, in order.
    // Without a script: reads complete at once with the input the device
    // holds and pend when it holds none (complete at once with no byte under
    // the time-outs MAXDWORD / 0 / 0); comm-event waits pend; writes answer
    // with the write default (initially: take every byte at once).
    void Script(Op op, Answer a);
    void SetWriteDefault(Answer a);

    // --- Completing the operations of the open device (there is one in a
    // test). Each waits up to `timeout` for the operation to be pending and
    // returns false if it never was.
    bool Receive(const std::vector<uint8_t>& bytes);  // line input; completes a pending read
    bool CompleteRead(const std::vector<uint8_t>& bytes,
                      std::chrono::milliseconds timeout = kLongWait);
    bool CompleteCommEvent(plat::DWORD mask, std::chrono::milliseconds timeout = kLongWait);
    bool CompleteWrite(plat::DWORD taken = kAll, std::chrono::milliseconds timeout = kLongWait);
    bool FailPending(Op op, plat::DWORD code, std::chrono::milliseconds timeout = kLongWait);
    bool WaitForPending(Op op, std::chrono::milliseconds timeout = kLongWait) const;
    bool IsPending(Op op) const;
    const void* PendingWriteBuffer() const;  // the buffer a pending write was given

    // --- Events and waits
    bool IsSignalled(plat::HANDLE event) const;
    void HoldWaits();     // blocking waits (time-out not 0) do not return ...
    void ReleaseWaits();  // ... until this

    // --- Message queues
    void SetQueueCapacity(size_t capacity);
    std::optional<plat::ThreadId> ThreadIdOf(Role role) const;
    bool PostWindowMessage(plat::ThreadId thread, uint32_t msg);  // a message with a window
    size_t LostMessages() const;  // left in queues whose thread ended

    // --- Threads. A launcher for the component (TComm::SetThreadLauncher)
    // whose threads report to the fake when their body has returned: their
    // queue goes, and their end is counted by role. `inner` starts the thread.
    TThreadLauncher Launcher(TThreadLauncher inner = DefaultThreadLauncher());
    size_t ThreadsEnded(Role role) const;
    bool WaitThreadEnded(Role role, size_t count = 1,
                         std::chrono::milliseconds timeout = kLongWait) const;

    // --- Failures and hooks
    void Inject(Rule rule);
    // Runs `action` once, on the calling thread, right after the next call of
    // `name` (by `role`, if given) has had its effect, outside the fake's lock.
    void AfterCall(const std::string& name, std::function<void()> action,
                   std::optional<Role> role = std::nullopt);

    // --- Records
    std::vector<Call> Calls() const;
    std::vector<Call> CallsNamed(const std::string& name,
                                 std::optional<Role> role = std::nullopt) const;
    size_t CountCalls(const std::string& name, std::optional<Role> role = std::nullopt) const;
    bool WaitForCalls(const std::string& name, std::optional<Role> role, size_t count,
                      std::chrono::milliseconds timeout = kLongWait) const;
    void ClearCalls();
    // Events created by a role, in order (the results of its CreateEvent calls).
    std::vector<plat::HANDLE> EventsCreatedBy(Role role) const;

    // --- Accounting
    size_t LiveBlocks() const;
    size_t BlockSize(const void* block) const;  // 0 when not a live block
    size_t LiveHandles() const;                 // devices and events not closed
    std::vector<std::string> Violations() const;

    // --- plat::IPlatform
    plat::HANDLE CreateFile(const std::string& name, plat::DWORD access, plat::DWORD shareMode,
                            plat::DWORD creationDisposition,
                            plat::DWORD flagsAndAttributes) override;
    bool CloseHandle(plat::HANDLE h) override;
    plat::DWORD GetFileType(plat::HANDLE h) override;
    bool SetupComm(plat::HANDLE h, plat::DWORD inQueue, plat::DWORD outQueue) override;
    bool PurgeComm(plat::HANDLE h, plat::DWORD flags) override;
    bool GetCommState(plat::HANDLE h, plat::DCB& dcb) override;
    bool SetCommState(plat::HANDLE h, const plat::DCB& dcb) override;
    bool SetCommTimeouts(plat::HANDLE h, const plat::COMMTIMEOUTS& t) override;
    bool SetCommMask(plat::HANDLE h, plat::DWORD mask) override;
    bool WaitCommEvent(plat::HANDLE h, plat::DWORD& mask, plat::OVERLAPPED& ov) override;
    bool ReadFile(plat::HANDLE h, void* buffer, plat::DWORD toRead, plat::DWORD& read,
                  plat::OVERLAPPED& ov) override;
    bool WriteFile(plat::HANDLE h, const void* buffer, plat::DWORD toWrite, plat::DWORD& written,
                   plat::OVERLAPPED& ov) override;
    bool GetOverlappedResult(plat::HANDLE h, plat::OVERLAPPED& ov, plat::DWORD& transferred,
                             bool wait) override;
    bool ClearCommError(plat::HANDLE h, plat::DWORD& errors) override;
    bool EscapeCommFunction(plat::HANDLE h, plat::DWORD func) override;
    bool GetCommModemStatus(plat::HANDLE h, plat::DWORD& status) override;
    plat::HANDLE CreateEvent(bool manualReset, bool initialState) override;
    bool SetEvent(plat::HANDLE e) override;
    plat::DWORD WaitForSingleObject(plat::HANDLE h, plat::DWORD timeoutMs) override;
    plat::DWORD WaitForMultipleObjects(plat::DWORD count, const plat::HANDLE* handles, bool waitAll,
                                       plat::DWORD timeoutMs) override;
    plat::ThreadId GetCurrentThreadId() override;
    bool PostThreadMessage(plat::ThreadId thread, uint32_t msg, plat::WPARAM wParam,
                           plat::LPARAM lParam) override;
    bool PeekMessage(plat::MSG& msg, plat::DWORD removeMsg) override;
    plat::DWORD MsgWaitForMultipleObjects(plat::DWORD count, const plat::HANDLE* handles,
                                          bool waitAll, plat::DWORD timeoutMs,
                                          plat::DWORD wakeMask) override;
    void TranslateMessage(const plat::MSG& msg) override;
    void DispatchMessage(const plat::MSG& msg) override;
    void* LocalAlloc(plat::DWORD flags, size_t bytes) override;
    void LocalFree(void* block) override;
    void SetCurrentThreadPriority(int priority) override;
    plat::DWORD GetLastError() override;
    int GetLastSystemError() override;

  private:
    struct Device {
        plat::DWORD fileType = plat::FILE_TYPE_CHAR;
        bool open = false;
        plat::HANDLE handle = nullptr;
        plat::DCB dcb;
        plat::COMMTIMEOUTS timeouts;
        plat::DWORD mask = 0;
        plat::DWORD commErrors = 0;
        bool modemLines = true;
        plat::DWORD modemStatus = 0;
        LineState lines;
        std::deque<uint8_t> input;
        std::vector<uint8_t> transmitted;
        bool takenSinceClear = false;
        bool clearedBehindTaken = false;
        size_t holes = 0;
        plat::OVERLAPPED* pending[3] = {nullptr, nullptr, nullptr};  // by Op
    };
    struct Operation {
        Op op = Op::Read;
        std::string device;
        plat::HANDLE event = nullptr;
        bool done = false;
        bool ok = false;
        plat::DWORD transferred = 0;
        plat::DWORD error = 0;
        uint8_t* readBuffer = nullptr;
        plat::DWORD size = 0;
        plat::DWORD* maskOut = nullptr;
        const uint8_t* writeBuffer = nullptr;
        std::vector<uint8_t> writeData;
        bool cancelling = false;  // asked to end; ends when waited for
    };
    struct Event {
        bool manual = true;
        bool signalled = false;
    };
    struct Queue {
        std::deque<plat::MSG> messages;
        bool alive = true;
    };
    struct Hook {
        std::string name;
        std::optional<Role> role;
        std::function<void()> action;
    };
    struct CallRef {
        size_t index;
        uint64_t generation;
    };

    using Lock = std::unique_lock<std::mutex>;

    CallRef Record(const std::string& name, std::vector<uint64_t> args = {});
    Call* At(CallRef ref);
    void SetResult(CallRef ref, uint64_t result);
    std::function<void()> TakeHook(const std::string& name);
    bool Injected(const std::string& name, plat::DWORD& code, int* systemError = nullptr);
    Device* DeviceOf(plat::HANDLE h);
    const Device* FindDevice(const std::string& name) const;
    Device* OpenDevice();
    const Device* OpenDevice() const;
    bool WaitPending(Lock& lk, Op op, std::chrono::milliseconds timeout) const;
    bool BeginOperation(Op op, Device& d, plat::OVERLAPPED& ov);
    plat::HANDLE NewHandle();
    void Finish(plat::OVERLAPPED* ov, bool ok, plat::DWORD transferred, plat::DWORD error);
    void Cancel(plat::OVERLAPPED* ov);
    void SettleCancelled(plat::HANDLE event);
    void CompleteReadLocked(Device& d, plat::OVERLAPPED* ov, const std::vector<uint8_t>* exact);
    void Take(Device& d, const uint8_t* bytes, plat::DWORD n);
    void Signal(plat::HANDLE event);
    plat::DWORD WaitLocked(Lock& lk, plat::DWORD count, const plat::HANDLE* handles, bool waitAll,
                           plat::DWORD timeoutMs, bool withInput);
    void Violation(std::string what);
    void ThreadEnded();  // the calling thread's body has returned
    std::optional<Answer> NextScripted(Op op);

    mutable std::mutex m_;
    mutable std::condition_variable cv_;

    std::map<std::string, Device> devices_;
    std::map<plat::HANDLE, std::string> deviceHandles_;
    std::map<plat::HANDLE, Event> events_;
    std::map<plat::OVERLAPPED*, Operation> operations_;
    std::map<plat::ThreadId, Queue> queues_;
    std::map<void*, size_t> blocks_;
    std::deque<Answer> scripts_[3];
    Answer writeDefault_ = Answer::Take(kAll);
    std::vector<Rule> rules_;
    std::vector<Hook> hooks_;
    std::vector<Call> calls_;
    uint64_t callGeneration_ = 0;
    std::map<std::pair<std::string, Role>, size_t> counts_;
    std::vector<std::pair<Role, plat::HANDLE>> createdEvents_;
    std::vector<std::string> violations_;
    std::map<Role, plat::ThreadId> roleThreads_;
    std::map<plat::ThreadId, Role> threadRoles_;
    std::map<Role, size_t> threadsEnded_;
    uintptr_t nextHandle_ = 0x1000;
    size_t queueCapacity_ = 10000;
    size_t lostMessages_ = 0;
    bool held_ = false;
};

}  // namespace fake
