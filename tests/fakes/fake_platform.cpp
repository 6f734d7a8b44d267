// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fakes/fake_platform.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

// Key arguments recorded per call (Call::args):
//   CreateFile          access, shareMode, creationDisposition, flags (text: name)
//   CloseHandle         handle
//   GetFileType         handle
//   SetupComm           inQueue, outQueue
//   PurgeComm           flags
//   GetCommState        -
//   SetCommState        BaudRate, Flags
//   SetCommTimeouts     the five fields in declared order
//   SetCommMask         mask
//   WaitCommEvent       overlapped record address
//   ReadFile            toRead, buffer address, overlapped record address
//   WriteFile           toWrite, buffer address, overlapped record address (data: the bytes)
//   GetOverlappedResult wait, overlapped record address
//   ClearCommError      -
//   EscapeCommFunction  func
//   GetCommModemStatus  -
//   CreateEvent         manualReset, initialState
//   SetEvent            handle
//   WaitForSingleObject handle, timeout
//   WaitForMultipleObjects  count, waitAll, timeout, handles...
//   MsgWaitForMultipleObjects count, waitAll, timeout, wakeMask, handles...
//   GetCurrentThreadId  -
//   PostThreadMessage   thread, msg, wParam, lParam
//   PeekMessage         removeMsg
//   TranslateMessage, DispatchMessage  msg
//   LocalAlloc          flags, bytes
//   LocalFree           block address
//   SetCurrentThreadPriority  priority

namespace fake {

using namespace plat;

namespace {

// Simulates in memory, for tests, the parts of Win32 that serial port code needs: overlapped
// device I/O, events, waits, thread message queues and local memory blocks. A typical platform
// call takes m_, is recorded, claims a matching hook, may be failed by an injected rule, and only
// then acts on the device, event or queue state. The test side changes that same state under the
// same lock, and a single condition variable wakes the threads blocked on either side. An
// operation runs from BeginOperation through a pending slot to Finish, which stores the outcome
// and signals its event. A thread's role comes from the priority it gave itself, and its last
// error is kept per thread.
thread_local DWORD tLastError = 0;
// CreateFile sets this back to 0 on entry, so a value left by an earlier injected failure does not
// outlive the next open on the same thread.
thread_local int tLastSystemError = 0;  // CreateFile's, from an injected rule
// INT_MIN stands for a thread that has not set a priority, which ThisRole maps to Owner.
thread_local int tPriority = INT_MIN;
// 0 means that no id has been handed out yet. The counter below starts at 1, so no thread gets 0
// as its id at first use.
thread_local unsigned tThread = 0;
std::atomic<unsigned> gNextThread{1};

// Ids are assigned on a thread's first use and then kept in thread-local storage. The counter is
// shared by all FakePlatform instances in the process, so a test must not expect particular
// numbers.
unsigned ThisThread() {
    if (tThread == 0) {
        tThread = gNextThread.fetch_add(1);
    }
    return tThread;
}

// The role is worked out anew on each use, so it changes as soon as the thread changes its
// priority. Calls made by a worker before SetCurrentThreadPriority are therefore booked under
// Owner.
Role ThisRole() {
    if (tPriority == THREAD_PRIORITY_HIGHEST) {
        return Role::Reader;
    }
    if (tPriority == THREAD_PRIORITY_ABOVE_NORMAL) {
        return Role::Writer;
    }
    return Role::Owner;
}

uint64_t U(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Runs a hook after the method's lock has been released (it is declared
// before the lock, so it is destroyed after it) and keeps the caller's last
// error as the method left it.
struct Deferred {
    std::function<void()> action;
    Deferred() = default;
    Deferred(const Deferred&) = delete;
    Deferred& operator=(const Deferred&) = delete;
    ~Deferred() {
        if (action) {
            // The action may call the platform itself and overwrite the thread's last error.
            // Saving and restoring it lets the caller's GetLastError still report the outcome of
            // the hooked method.
            DWORD saved = tLastError;
            action();
            tLastError = saved;
        }
    }
};

// Lets a failing method set the last error and return false in one statement. It is also used for
// ERROR_IO_PENDING, where false means started but not yet complete.
bool Fail(DWORD code) {
    tLastError = code;
    return false;
}

}  // namespace

const char* RoleName(Role r) {
    switch (r) {
        case Role::Owner:
            return "owner";
        case Role::Reader:
            return "reader";
        case Role::Writer:
            return "writer";
    }
    return "?";
}

FakePlatform::FakePlatform() = default;

// Releases the blocks that were never passed to LocalFree, so a leak seen through LiveBlocks does
// not also leak from the test process.
FakePlatform::~FakePlatform() {
    for (auto& [p, size] : blocks_) {
        std::free(p);
    }
}

// ---------------------------------------------------------------------------
// Test side

void FakePlatform::AddDevice(const std::string& name, DWORD fileType) {
    Lock lk(m_);
    Device& d = devices_[name];
    d.fileType = fileType;
}

void FakePlatform::SetDeviceDcb(const std::string& name, const DCB& dcb) {
    Lock lk(m_);
    devices_[name].dcb = dcb;
}

// The getters go through FindDevice instead of indexing the map, so asking about an unknown name
// yields a default value and does not create a device that CreateFile could then open.
DCB FakePlatform::DeviceDcb(const std::string& name) const {
    Lock lk(m_);
    const Device* d = FindDevice(name);
    return d != nullptr ? d->dcb : DCB{};
}

COMMTIMEOUTS FakePlatform::DeviceTimeouts(const std::string& name) const {
    Lock lk(m_);
    const Device* d = FindDevice(name);
    return d != nullptr ? d->timeouts : COMMTIMEOUTS{};
}

DWORD FakePlatform::DeviceMask(const std::string& name) const {
    Lock lk(m_);
    const Device* d = FindDevice(name);
    return d != nullptr ? d->mask : 0;
}

void FakePlatform::SetCommErrors(const std::string& name, DWORD ce) {
    Lock lk(m_);
    devices_[name].commErrors = ce;
}

void FakePlatform::SetModemLines(const std::string& name, bool present) {
    Lock lk(m_);
    devices_[name].modemLines = present;
}

void FakePlatform::SetModemStatus(const std::string& name, DWORD ms) {
    Lock lk(m_);
    devices_[name].modemStatus = ms;
}

LineState FakePlatform::Lines(const std::string& name) const {
    Lock lk(m_);
    const Device* d = FindDevice(name);
    return d != nullptr ? d->lines : LineState{};
}

std::vector<uint8_t> FakePlatform::Transmitted(const std::string& name) const {
    Lock lk(m_);
    const Device* d = FindDevice(name);
    return d != nullptr ? d->transmitted : std::vector<uint8_t>{};
}

size_t FakePlatform::PendingInput(const std::string& name) const {
    Lock lk(m_);
    const Device* d = FindDevice(name);
    return d != nullptr ? d->input.size() : 0;
}

// Answers queue up per operation kind and are used up in order, one for each start that gets as
// far as NextScripted. For example, Fail then Now scripted for Op::Write makes the first write
// fail and the second complete at once; the third falls back to the write default.
void FakePlatform::Script(Op op, Answer a) {
    Lock lk(m_);
    scripts_[static_cast<int>(op)].push_back(std::move(a));
}

void FakePlatform::SetWriteDefault(Answer a) {
    Lock lk(m_);
    writeDefault_ = std::move(a);
}

size_t FakePlatform::OutputHoles(const std::string& name) const {
    Lock lk(m_);
    const Device* d = FindDevice(name);
    return d != nullptr ? d->holes : 0;
}

// Appends to the open device's input and lets a pending read take what fits. With a pending read
// of 4 bytes and 6 bytes received, the read completes with 4 and 2 stay in the input. With no open
// device the bytes are dropped and the result is false.
bool FakePlatform::Receive(const std::vector<uint8_t>& bytes) {
    Lock lk(m_);
    Device* d = OpenDevice();
    if (d == nullptr) {
        return false;
    }
    d->input.insert(d->input.end(), bytes.begin(), bytes.end());
    // The test is on the whole input, not on the new bytes, since a read that was scripted to pend
    // can be waiting while input is already there. If the input is empty the read stays pending.
    if (d->pending[static_cast<int>(Op::Read)] != nullptr && !d->input.empty()) {
        CompleteReadLocked(*d, d->pending[static_cast<int>(Op::Read)], nullptr);
    }
    return true;
}

// Waits until the code under test has a read outstanding and completes it with exactly these
// bytes, ahead of any input the device already holds. An empty vector completes the read with 0
// bytes.
bool FakePlatform::CompleteRead(const std::vector<uint8_t>& bytes,
                                std::chrono::milliseconds timeout) {
    Lock lk(m_);
    if (!WaitPending(lk, Op::Read, timeout)) {
        return false;
    }
    // The lock has been held since WaitPending saw the slot filled, so both the open device and
    // its pending read are still there.
    Device* d = OpenDevice();
    CompleteReadLocked(*d, d->pending[static_cast<int>(Op::Read)], &bytes);
    return true;
}

// The mask is written through the pointer that WaitCommEvent stored, so the caller's mask variable
// has to stay alive until the operation ends. It is written before Finish signals the event, so a
// woken waiter finds it in place.
bool FakePlatform::CompleteCommEvent(DWORD mask, std::chrono::milliseconds timeout) {
    Lock lk(m_);
    if (!WaitPending(lk, Op::CommEvent, timeout)) {
        return false;
    }
    OVERLAPPED* ov = OpenDevice()->pending[static_cast<int>(Op::CommEvent)];
    *operations_[ov].maskOut = mask;
    Finish(ov, true, 0, 0);
    return true;
}

// Completes a pending write as if the device had taken the first bytes of it. With taken 3 and a
// write of 10, 3 bytes are transmitted and reported; with taken 50, all 10 are.
bool FakePlatform::CompleteWrite(DWORD taken, std::chrono::milliseconds timeout) {
    Lock lk(m_);
    if (!WaitPending(lk, Op::Write, timeout)) {
        return false;
    }
    Device* d = OpenDevice();
    OVERLAPPED* ov = d->pending[static_cast<int>(Op::Write)];
    Operation& o = operations_[ov];
    DWORD n = std::min(taken, o.size);
    // The bytes come from the copy made when the write started, not from the caller's buffer, so
    // the result does not depend on what has happened to that buffer since.
    Take(*d, o.writeData.data(), n);
    Finish(ov, true, n, 0);
    return true;
}

// Ends the pending operation with the given error, which the caller gets from GetOverlappedResult.
// No bytes are moved, and the event is still signalled, as it is for a success.
bool FakePlatform::FailPending(Op op, DWORD code, std::chrono::milliseconds timeout) {
    Lock lk(m_);
    if (!WaitPending(lk, op, timeout)) {
        return false;
    }
    Finish(OpenDevice()->pending[static_cast<int>(op)], false, 0, code);
    return true;
}

// Returns with the lock released, so the operation may have ended by the time the caller acts on
// the result. The Complete methods and FailPending do their own waiting under one lock.
bool FakePlatform::WaitForPending(Op op, std::chrono::milliseconds timeout) const {
    Lock lk(m_);
    return WaitPending(lk, op, timeout);
}

bool FakePlatform::IsPending(Op op) const {
    Lock lk(m_);
    const Device* d = OpenDevice();
    return d != nullptr && d->pending[static_cast<int>(op)] != nullptr;
}

// Gives the address the caller passed to WriteFile, so a test can tell which buffer is in use. It
// is null when no write is pending, which includes a write that has been cancelled.
const void* FakePlatform::PendingWriteBuffer() const {
    Lock lk(m_);
    const Device* d = OpenDevice();
    if (d == nullptr || d->pending[static_cast<int>(Op::Write)] == nullptr) {
        return nullptr;
    }
    return operations_.at(d->pending[static_cast<int>(Op::Write)]).writeBuffer;
}

bool FakePlatform::IsSignalled(HANDLE event) const {
    Lock lk(m_);
    auto it = events_.find(event);
    return it != events_.end() && it->second.signalled;
}

// While waits are held, a wait with a non-zero timeout ignores signalled events and queued
// messages, so a test can build up several conditions before a thread sees any of them. Polls with
// timeout 0 still see the real state, and a finite wait can still time out.
void FakePlatform::HoldWaits() {
    Lock lk(m_);
    held_ = true;
}

void FakePlatform::ReleaseWaits() {
    Lock lk(m_);
    held_ = false;
    // Held waiters are blocked on the condition variable, so they have to be woken to look again
    // at what was signalled in the meantime.
    cv_.notify_all();
}

void FakePlatform::SetQueueCapacity(size_t capacity) {
    Lock lk(m_);
    queueCapacity_ = capacity;
}

// Known only once a thread of that role has called GetCurrentThreadId or PeekMessage. If several
// threads take the same role, the latest one to make such a call is returned.
std::optional<ThreadId> FakePlatform::ThreadIdOf(Role role) const {
    Lock lk(m_);
    auto it = roleThreads_.find(role);
    if (it == roleThreads_.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Fails until the target thread has created its queue with PeekMessage, and again after the thread
// has ended. The queue capacity is not applied here, unlike in PostThreadMessage.
bool FakePlatform::PostWindowMessage(ThreadId thread, uint32_t msg) {
    Lock lk(m_);
    auto q = queues_.find(thread);
    if (q == queues_.end() || !q->second.alive) {
        return false;
    }
    MSG m;
    // The non-null window handle is what sets this message apart from one sent by
    // PostThreadMessage, which leaves hwnd as it was.
    m.hwnd = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5000));
    m.message = msg;
    q->second.messages.push_back(m);
    cv_.notify_all();
    return true;
}

size_t FakePlatform::LostMessages() const {
    Lock lk(m_);
    return lostMessages_;
}

// Rules are tried in the order they were added, and the first one that matches name and role
// decides the call; see Injected.
void FakePlatform::Inject(Rule rule) {
    Lock lk(m_);
    rules_.push_back(std::move(rule));
}

// The action runs once, after the next matching call has returned its result and released the
// lock, on the thread that made the call. It may therefore use the platform freely.
void FakePlatform::AfterCall(const std::string& name, std::function<void()> action,
                             std::optional<Role> role) {
    Lock lk(m_);
    hooks_.push_back(Hook{name, role, std::move(action)});
}

std::vector<Call> FakePlatform::Calls() const {
    Lock lk(m_);
    return calls_;
}

std::vector<Call> FakePlatform::CallsNamed(const std::string& name,
                                           std::optional<Role> role) const {
    Lock lk(m_);
    std::vector<Call> out;
    for (const Call& c : calls_) {
        if (c.name == name && (!role || c.role == *role)) {
            out.push_back(c);
        }
    }
    return out;
}

// Counts come from a separate tally rather than from the call list. Without a role, the tallies of
// the three roles are added up.
size_t FakePlatform::CountCalls(const std::string& name, std::optional<Role> role) const {
    Lock lk(m_);
    if (role) {
        auto it = counts_.find({name, *role});
        return it == counts_.end() ? 0 : it->second;
    }
    size_t n = 0;
    for (Role r : {Role::Owner, Role::Reader, Role::Writer}) {
        auto it = counts_.find({name, r});
        n += it == counts_.end() ? 0 : it->second;
    }
    return n;
}

// A call is counted on entry, so this can return while the call is still running, for instance
// blocked in a wait, and before its result has been recorded. A count of 0 is met at once.
bool FakePlatform::WaitForCalls(const std::string& name, std::optional<Role> role, size_t count,
                                std::chrono::milliseconds timeout) const {
    Lock lk(m_);
    return cv_.wait_for(lk, timeout, [&] {
        size_t n = 0;
        for (Role r : {Role::Owner, Role::Reader, Role::Writer}) {
            if (!role || *role == r) {
                auto it = counts_.find({name, r});
                n += it == counts_.end() ? 0 : it->second;
            }
        }
        return n >= count;
    });
}

void FakePlatform::ClearCalls() {
    Lock lk(m_);
    calls_.clear();
    counts_.clear();
    // A call that is still running holds a CallRef into the list just cleared. The new generation
    // makes that reference stale; without it, the late result could land in whichever new call now
    // has the same index.
    ++callGeneration_;
}

// Handles stay in this list after their event is closed, in order of creation, so a test can pick
// a thread's events by the order in which it made them.
std::vector<HANDLE> FakePlatform::EventsCreatedBy(Role role) const {
    Lock lk(m_);
    std::vector<HANDLE> out;
    for (auto& [r, h] : createdEvents_) {
        if (r == role) {
            out.push_back(h);
        }
    }
    return out;
}

size_t FakePlatform::LiveBlocks() const {
    Lock lk(m_);
    return blocks_.size();
}

// An unknown block and a live block of 0 bytes both give 0.
size_t FakePlatform::BlockSize(const void* block) const {
    Lock lk(m_);
    auto it = blocks_.find(const_cast<void*>(block));
    return it == blocks_.end() ? 0 : it->second;
}

// Counts open devices and events together, so a clean shutdown of the code under test brings it
// back to the value it had before.
size_t FakePlatform::LiveHandles() const {
    Lock lk(m_);
    return deviceHandles_.size() + events_.size();
}

std::vector<std::string> FakePlatform::Violations() const {
    Lock lk(m_);
    return violations_;
}

size_t FakePlatform::ThreadsEnded(Role role) const {
    Lock lk(m_);
    auto it = threadsEnded_.find(role);
    return it == threadsEnded_.end() ? 0 : it->second;
}

bool FakePlatform::WaitThreadEnded(Role role, size_t count,
                                   std::chrono::milliseconds timeout) const {
    Lock lk(m_);
    return cv_.wait_for(lk, timeout, [&] {
        auto it = threadsEnded_.find(role);
        return it != threadsEnded_.end() && it->second >= count;
    });
}

// Wraps the thread body so that ThreadEnded runs on the launched thread itself, after the body. It
// has to be that thread, because id and role are looked up from thread-local state. The launched
// threads keep a pointer to this object, which must outlive them.
TThreadLauncher FakePlatform::Launcher(TThreadLauncher inner) {
    return [this, inner = std::move(inner)](std::function<void()> body) {
        return inner([this, body = std::move(body)] {
            body();
            ThreadEnded();
        });
    };
}

void FakePlatform::ThreadEnded() {
    Lock lk(m_);
    const ThreadId thread = ThisThread();
    // Uses the role of the thread's last recorded call. A thread that never made a recorded call
    // has no entry and is not counted as ended.
    auto role = threadRoles_.find(thread);
    if (role != threadRoles_.end()) {
        ++threadsEnded_[role->second];
        cv_.notify_all();
    }
    auto q = queues_.find(thread);
    if (q != queues_.end()) {
        // Messages still queued can no longer be read by anyone, so they are counted as lost. With
        // 3 posted and 1 removed, 2 are added. Marking the queue dead makes later posts to this
        // thread fail.
        lostMessages_ += q->second.messages.size();
        q->second.messages.clear();
        q->second.alive = false;
    }
}

// ---------------------------------------------------------------------------
// Helpers (m_ held)

FakePlatform::CallRef FakePlatform::Record(const std::string& name, std::vector<uint64_t> args) {
    Call c;
    c.name = name;
    c.role = ThisRole();
    c.thread = ThisThread();
    c.args = std::move(args);
    calls_.push_back(std::move(c));
    ++counts_[{name, ThisRole()}];
    threadRoles_[ThisThread()] = ThisRole();
    // Besides waking WaitForCalls, this makes blocked waits check their handles again. A thread
    // waiting on an event that CloseHandle removes is woken by that call's own entry and then
    // finds the handle gone.
    cv_.notify_all();
    return CallRef{calls_.size() - 1, callGeneration_};
}

// Turns a reference back into the logged call, or null if the log has been cleared since. An index
// is used rather than a pointer because the vector may move its elements as it grows.
Call* FakePlatform::At(CallRef ref) {
    if (ref.generation != callGeneration_ || ref.index >= calls_.size()) {
        return nullptr;
    }
    return &calls_[ref.index];
}

void FakePlatform::SetResult(CallRef ref, uint64_t result) {
    if (Call* c = At(ref)) {
        c->result = result;
    }
}

// Removes the hook as it hands it out, so each runs at most once and an action that calls the same
// method does not trigger itself. It is claimed at the start of a call and therefore also runs
// when the call fails.
std::function<void()> FakePlatform::TakeHook(const std::string& name) {
    Role role = ThisRole();
    for (auto it = hooks_.begin(); it != hooks_.end(); ++it) {
        if (it->name == name && (!it->role || *it->role == role)) {
            std::function<void()> action = std::move(it->action);
            hooks_.erase(it);
            return action;
        }
    }
    return {};
}

// Decides whether this call is to fail. With skip 2 and times 1, the first two matching calls
// pass, the third fails and removes the rule, and the fourth passes. A rule whose times starts at
// 0 is never removed and fails each matching call after the skipped ones.
bool FakePlatform::Injected(const std::string& name, DWORD& code, int* systemError) {
    Role role = ThisRole();
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (it->name != name || (it->role && *it->role != role)) {
            continue;
        }
        if (it->skip > 0) {
            --it->skip;
            // The call that uses up a skip passes without a look at later rules, so a second rule
            // for the same name does not act until this one has been removed.
            return false;
        }
        code = it->code;
        if (systemError != nullptr) {
            *systemError = it->systemError;
        }
        if (it->times > 0 && --it->times == 0) {
            rules_.erase(it);
        }
        return true;
    }
    return false;
}

// Finds the device behind an open handle. Event handles and closed handles give null, since only
// CreateFile enters handles in this table and CloseHandle takes them out.
FakePlatform::Device* FakePlatform::DeviceOf(HANDLE h) {
    auto it = deviceHandles_.find(h);
    if (it == deviceHandles_.end()) {
        return nullptr;
    }
    return &devices_[it->second];
}

const FakePlatform::Device* FakePlatform::FindDevice(const std::string& name) const {
    auto it = devices_.find(name);
    return it == devices_.end() ? nullptr : &it->second;
}

// The test-side methods that complete operations take no device name and act on the first open
// device found. They are meant for tests that have one device open at a time.
FakePlatform::Device* FakePlatform::OpenDevice() {
    for (auto& [name, d] : devices_) {
        if (d.open) {
            return &d;
        }
    }
    return nullptr;
}

const FakePlatform::Device* FakePlatform::OpenDevice() const {
    for (auto& [name, d] : devices_) {
        if (d.open) {
            return &d;
        }
    }
    return nullptr;
}

// Needs the caller's lock, which is released while waiting and held again on return. A caller can
// thus use the pending slot straight away when the result is true.
bool FakePlatform::WaitPending(Lock& lk, Op op, std::chrono::milliseconds timeout) const {
    return cv_.wait_for(lk, timeout, [&] {
        const Device* d = OpenDevice();
        return d != nullptr && d->pending[static_cast<int>(op)] != nullptr;
    });
}

// Devices and events draw from the same counter and numbers are not reused. A handle that was
// closed stays unknown, so using or closing it again is noticed.
HANDLE FakePlatform::NewHandle() {
    nextHandle_ += 0x10;
    return reinterpret_cast<HANDLE>(nextHandle_);
}

// Notes a misuse for the test to check at the end, with the role of the offending thread, and does
// not stop the call. The caller decides whether the call also fails.
void FakePlatform::Violation(std::string what) {
    violations_.push_back(std::move(what) + " (by " + RoleName(ThisRole()) + ")");
}

std::optional<Answer> FakePlatform::NextScripted(Op op) {
    auto& q = scripts_[static_cast<int>(op)];
    if (q.empty()) {
        return std::nullopt;
    }
    Answer a = std::move(q.front());
    q.pop_front();
    return a;
}

// Starts an operation on `ov`: the record must not be busy, its event must
// exist; the event is reset as Win32 does when an operation starts.
bool FakePlatform::BeginOperation(Op op, Device& d, OVERLAPPED& ov) {
    auto it = operations_.find(&ov);
    // A record whose operation was cancelled but not yet waited for counts as busy too, because
    // cancelling alone does not set done. Once done, the same record can be used again and its old
    // outcome is replaced.
    if (it != operations_.end() && !it->second.done) {
        Violation("operation started on an OVERLAPPED record that is still busy");
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (d.pending[static_cast<int>(op)] != nullptr) {
        Violation("second operation of one kind started while the first is pending");
        return Fail(ERROR_INVALID_PARAMETER);
    }
    auto ev = events_.find(ov.hEvent);
    if (ev == events_.end()) {
        Violation("overlapped operation without a live event");
        return Fail(ERROR_INVALID_PARAMETER);
    }
    ev->second.signalled = false;
    Operation o;
    o.op = op;
    o.event = ov.hEvent;
    // A Device does not hold its own name, so it is found by address. The operation stores the
    // name so that Finish and Cancel can look the device up later.
    for (auto& [name, dev] : devices_) {
        if (&dev == &d) {
            o.device = name;
        }
    }
    operations_[&ov] = std::move(o);
    return true;
}

// The single place where an operation ends, whether well, with an error or by cancellation. The
// outcome is stored before the event is signalled, and the record stays in the table so that
// GetOverlappedResult can read it afterwards.
void FakePlatform::Finish(OVERLAPPED* ov, bool ok, DWORD transferred, DWORD error) {
    Operation& o = operations_[ov];
    o.done = true;
    o.ok = ok;
    o.transferred = transferred;
    o.error = error;
    auto d = devices_.find(o.device);
    // The slot is cleared only if it still belongs to this record. A cancelled operation has
    // already left it, and a newer operation of the same kind may be sitting there by the time the
    // old one is settled.
    if (d != devices_.end() && d->second.pending[static_cast<int>(o.op)] == ov) {
        d->second.pending[static_cast<int>(o.op)] = nullptr;
    }
    Signal(o.event);
    cv_.notify_all();
}

// Adds bytes to the transmitted stream and detects holes in it. If 4 bytes are taken, the output
// is purged, and 2 more are taken, holes goes up by 1, since the purge may have dropped bytes in
// the middle of the stream. A purge with nothing taken after it leaves no hole.
void FakePlatform::Take(Device& d, const uint8_t* bytes, DWORD n) {
    if (n == 0) {
        return;
    }
    if (d.clearedBehindTaken) {
        ++d.holes;
        d.clearedBehindTaken = false;
    }
    d.takenSinceClear = true;
    d.transmitted.insert(d.transmitted.end(), bytes, bytes + n);
}

// Cancellation is asynchronous: the operation leaves the device's pending
// slot (no test can complete it any more) but is not done until waited for.
void FakePlatform::Cancel(OVERLAPPED* ov) {
    Operation& o = operations_[ov];
    o.cancelling = true;
    auto d = devices_.find(o.device);
    if (d != devices_.end() && d->second.pending[static_cast<int>(o.op)] == ov) {
        d->second.pending[static_cast<int>(o.op)] = nullptr;
    }
    cv_.notify_all();
}

// A wait on an event ends the cancelled operations that will signal it.
void FakePlatform::SettleCancelled(HANDLE event) {
    for (auto& [ov, o] : operations_) {
        // Restricted to the event being waited on, so other cancelled operations stay unfinished
        // until someone waits for them. Code that reuses a record or frees a buffer right after
        // cancelling is caught by the busy checks.
        if (!o.done && o.cancelling && o.event == event) {
            Finish(ov, false, 0, ERROR_OPERATION_ABORTED);
        }
    }
}

// Completes a read either with the given bytes or, when exact is null, from the device's input. In
// both cases no more than the size asked for is copied, and the rest is kept for later reads.
void FakePlatform::CompleteReadLocked(Device& d, OVERLAPPED* ov,
                                      const std::vector<uint8_t>* exact) {
    Operation& o = operations_[ov];
    DWORD n = 0;
    if (exact != nullptr) {
        n = static_cast<DWORD>(std::min<size_t>(exact->size(), o.size));
        if (n != 0) {
            std::memcpy(o.readBuffer, exact->data(), n);
        }
        // Bytes that did not fit go to the front of the input, because they arrived before what a
        // later read should see. With 5 exact bytes and a read of 3, the last 2 lead the input.
        d.input.insert(d.input.begin(), exact->begin() + n, exact->end());
    } else {
        n = static_cast<DWORD>(std::min<size_t>(d.input.size(), o.size));
        std::copy(d.input.begin(), d.input.begin() + n, o.readBuffer);
        d.input.erase(d.input.begin(), d.input.begin() + n);
    }
    Finish(ov, true, n, 0);
}

void FakePlatform::Signal(HANDLE event) {
    auto it = events_.find(event);
    if (it != events_.end()) {
        it->second.signalled = true;
        cv_.notify_all();
    }
}

// Shared by the three wait calls; needs m_ held and gives it up while blocked. Each pass checks
// the handles, then the events, then the message queue, and only then the timeout, so something
// already signalled beats a timeout of 0.
DWORD FakePlatform::WaitLocked(Lock& lk, DWORD count, const HANDLE* handles, bool waitAll,
                               DWORD timeoutMs, bool withInput) {
    if (count == 0 && !withInput) {
        tLastError = ERROR_INVALID_PARAMETER;
        return WAIT_FAILED;
    }
    std::vector<HANDLE> hs(handles, handles + count);
    const ThreadId self = ThisThread();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool lastPass = false;
    for (;;) {
        // The handles are checked on each pass, not just the first, because another thread can
        // close an event while this one sleeps. Cancelled operations are settled here, before the
        // events are looked at, so that their signal is seen in the same pass.
        for (HANDLE h : hs) {
            if (events_.find(h) == events_.end()) {
                tLastError = ERROR_INVALID_HANDLE;
                return WAIT_FAILED;
            }
            SettleCancelled(h);
        }
        if (!(held_ && timeoutMs != 0)) {
            if (waitAll && count > 0) {
                // Auto-reset events are consumed only once all of them are signalled. If one is
                // missing, none is reset, and the others stay available to other waiters.
                bool all = std::all_of(hs.begin(), hs.end(),
                                       [&](HANDLE h) { return events_[h].signalled; });
                if (all) {
                    for (HANDLE h : hs) {
                        if (!events_[h].manual) {
                            events_[h].signalled = false;
                        }
                    }
                    return WAIT_OBJECT_0;
                }
            } else {
                // The lowest signalled index wins, and only that event is consumed. With two
                // signalled auto-reset events the result is WAIT_OBJECT_0 and the second stays
                // signalled for the next wait.
                for (DWORD i = 0; i < count; ++i) {
                    Event& e = events_[hs[i]];
                    if (e.signalled) {
                        if (!e.manual) {
                            e.signalled = false;
                        }
                        return WAIT_OBJECT_0 + i;
                    }
                }
            }
            // Messages come after the events. With 2 handles, a queued message gives WAIT_OBJECT_0
            // + 2, and only if neither event was signalled. The message is left in the queue for
            // PeekMessage.
            if (withInput) {
                auto q = queues_.find(self);
                if (q != queues_.end() && !q->second.messages.empty()) {
                    return WAIT_OBJECT_0 + count;
                }
            }
        }
        // With timeout 0 the first pass is the only one. Otherwise the timeout is reported after
        // one more pass, so an event signalled just as the deadline ran out is still seen.
        if (timeoutMs == 0 || lastPass) {
            return WAIT_TIMEOUT;
        }
        if (timeoutMs == INFINITE) {
            cv_.wait(lk);
        } else if (cv_.wait_until(lk, deadline) == std::cv_status::timeout) {
            lastPass = true;
        }
    }
}

// ---------------------------------------------------------------------------
// plat::IPlatform

HANDLE FakePlatform::CreateFile(const std::string& name, DWORD access, DWORD shareMode,
                                DWORD creationDisposition, DWORD flagsAndAttributes) {
    Deferred after;
    Lock lk(m_);
    CallRef ref =
        Record("CreateFile", {access, shareMode, creationDisposition, flagsAndAttributes});
    // The reference cannot be stale here, since the lock has been held since Record.
    At(ref)->text = name;
    after.action = TakeHook("CreateFile");
    DWORD code = 0;
    tLastSystemError = 0;
    if (Injected("CreateFile", code, &tLastSystemError)) {
        tLastError = code;
        return kInvalidHandle;
    }
    auto it = devices_.find(name);
    if (it == devices_.end()) {
        tLastError = ERROR_FILE_NOT_FOUND;
        return kInvalidHandle;
    }
    // A device can be open only once at a time; a second open is refused until CloseHandle has
    // released the first.
    if (it->second.open) {
        tLastError = ERROR_ACCESS_DENIED;
        return kInvalidHandle;
    }
    HANDLE h = NewHandle();
    it->second.open = true;
    it->second.handle = h;
    // The hole tracking starts afresh with each open, so a purge during an earlier session does
    // not count as a hole in this one. The transmitted bytes themselves are kept.
    it->second.takenSinceClear = false;
    it->second.clearedBehindTaken = false;
    deviceHandles_[h] = name;
    SetResult(ref, U(h));
    return h;
}

bool FakePlatform::CloseHandle(HANDLE h) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("CloseHandle", {U(h)});
    after.action = TakeHook("CloseHandle");
    DWORD code = 0;
    if (Injected("CloseHandle", code)) {
        return Fail(code);
    }
    if (Device* d = DeviceOf(h)) {
        // Closing a device cancels whatever is outstanding on it.
        for (OVERLAPPED* ov : d->pending) {
            // The cancelled operations are not done yet, so their events must stay open until a
            // wait on them has settled the operations. Closing such an event first is noted as a
            // violation below.
            if (ov != nullptr) {
                Cancel(ov);
            }
        }
        d->open = false;
        d->handle = nullptr;
        // Unread input is dropped with the handle, while settings such as the DCB, the timeouts
        // and the mask stay on the device for the next open or for a test to look at.
        d->input.clear();
        deviceHandles_.erase(h);
        SetResult(ref, 1);
        return true;
    }
    auto ev = events_.find(h);
    if (ev != events_.end()) {
        for (auto& [ov, o] : operations_) {
            if (!o.done && o.event == h) {
                Violation("event closed while a pending operation will still signal it");
            }
        }
        // The event is removed and success reported even after a violation; the violation list is
        // what tells the test.
        events_.erase(ev);
        SetResult(ref, 1);
        return true;
    }
    Violation("CloseHandle of a handle that is not open");
    return Fail(ERROR_INVALID_HANDLE);
}

DWORD FakePlatform::GetFileType(HANDLE h) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("GetFileType", {U(h)});
    after.action = TakeHook("GetFileType");
    Device* d = DeviceOf(h);
    if (d == nullptr) {
        tLastError = ERROR_INVALID_HANDLE;
        return FILE_TYPE_UNKNOWN;
    }
    // Takes the type given to AddDevice. A success leaves the last error as it was, so a caller
    // that needs to tell an unknown type from a failure has to clear it beforehand.
    SetResult(ref, d->fileType);
    return d->fileType;
}

bool FakePlatform::SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("SetupComm", {inQueue, outQueue});
    after.action = TakeHook("SetupComm");
    DWORD code = 0;
    if (Injected("SetupComm", code)) {
        return Fail(code);
    }
    if (DeviceOf(h) == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    SetResult(ref, 1);
    return true;
}

// The abort flags and the clear flags act separately: aborting cancels the pending operation, and
// clearing drops the buffered data. Clearing input without aborting leaves a pending read waiting.
bool FakePlatform::PurgeComm(HANDLE h, DWORD flags) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("PurgeComm", {flags});
    after.action = TakeHook("PurgeComm");
    DWORD code = 0;
    if (Injected("PurgeComm", code)) {
        return Fail(code);
    }
    Device* d = DeviceOf(h);
    if (d == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if ((flags & PURGE_RXABORT) && d->pending[static_cast<int>(Op::Read)] != nullptr) {
        Cancel(d->pending[static_cast<int>(Op::Read)]);
    }
    if (flags & PURGE_RXCLEAR) {
        d->input.clear();
    }
    if ((flags & PURGE_TXABORT) && d->pending[static_cast<int>(Op::Write)] != nullptr) {
        Cancel(d->pending[static_cast<int>(Op::Write)]);
    }
    // Only a clear that follows taken bytes can tear the stream. Clearing before anything was sent
    // is harmless, and clearing twice in a row counts as one possible hole.
    if ((flags & PURGE_TXCLEAR) && d->takenSinceClear) {
        d->clearedBehindTaken = true;
        d->takenSinceClear = false;
    }
    SetResult(ref, 1);
    return true;
}

bool FakePlatform::GetCommState(HANDLE h, DCB& dcb) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("GetCommState");
    after.action = TakeHook("GetCommState");
    DWORD code = 0;
    if (Injected("GetCommState", code)) {
        return Fail(code);
    }
    Device* d = DeviceOf(h);
    if (d == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    dcb = d->dcb;
    SetResult(ref, 1);
    return true;
}

bool FakePlatform::SetCommState(HANDLE h, const DCB& dcb) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("SetCommState", {dcb.BaudRate, dcb.Flags});
    after.action = TakeHook("SetCommState");
    DWORD code = 0;
    if (Injected("SetCommState", code)) {
        return Fail(code);
    }
    Device* d = DeviceOf(h);
    if (d == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    d->dcb = dcb;
    // On a device with modem lines, the DTR and RTS control fields of the DCB also drive the
    // lines. Any mode except disable counts as raised, the handshake modes included.
    if (d->modemLines) {
        const DWORD dtr = (dcb.Flags & dcbflag::fDtrControlMask) >> dcbflag::fDtrControlShift;
        const DWORD rts = (dcb.Flags & dcbflag::fRtsControlMask) >> dcbflag::fRtsControlShift;
        d->lines.dtr = dtr != DTR_CONTROL_DISABLE;
        d->lines.rts = rts != RTS_CONTROL_DISABLE;
    }
    SetResult(ref, 1);
    return true;
}

bool FakePlatform::SetCommTimeouts(HANDLE h, const COMMTIMEOUTS& t) {
    Deferred after;
    Lock lk(m_);
    CallRef ref =
        Record("SetCommTimeouts",
               {t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
                t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant});
    after.action = TakeHook("SetCommTimeouts");
    DWORD code = 0;
    if (Injected("SetCommTimeouts", code)) {
        return Fail(code);
    }
    Device* d = DeviceOf(h);
    if (d == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    d->timeouts = t;
    SetResult(ref, 1);
    return true;
}

bool FakePlatform::SetCommMask(HANDLE h, DWORD mask) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("SetCommMask", {mask});
    after.action = TakeHook("SetCommMask");
    DWORD code = 0;
    if (Injected("SetCommMask", code)) {
        return Fail(code);
    }
    Device* d = DeviceOf(h);
    if (d == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // The new mask is stored before the pending wait ends, so a thread that wakes and calls
    // WaitCommEvent again is judged by the new mask. If that is 0, the new wait is refused.
    d->mask = mask;
    // A new mask ends a pending wait, which reports an empty mask.
    if (OVERLAPPED* ov = d->pending[static_cast<int>(Op::CommEvent)]) {
        *operations_[ov].maskOut = 0;
        Finish(ov, true, 0, 0);
    }
    SetResult(ref, 1);
    return true;
}

bool FakePlatform::WaitCommEvent(HANDLE h, DWORD& mask, OVERLAPPED& ov) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("WaitCommEvent", {U(&ov)});
    after.action = TakeHook("WaitCommEvent");
    DWORD code = 0;
    if (Injected("WaitCommEvent", code)) {
        return Fail(code);
    }
    Device* d = DeviceOf(h);
    if (d == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (d->mask == 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // The script is consulted only after the handle and mask checks, so a call refused by those
    // does not use up an answer.
    std::optional<Answer> a = NextScripted(Op::CommEvent);
    if (a && a->kind == Answer::Kind::Fail) {
        return Fail(a->value);
    }
    if (!BeginOperation(Op::CommEvent, *d, ov)) {
        return false;
    }
    Operation& o = operations_[&ov];
    // A pointer to the caller's variable is kept, since the mask may be filled in long after this
    // call has returned.
    o.maskOut = &mask;
    if (a && a->kind == Answer::Kind::Now) {
        mask = a->value;
        Finish(&ov, true, 0, 0);
        SetResult(ref, 1);
        return true;
    }
    d->pending[static_cast<int>(Op::CommEvent)] = &ov;
    // Wakes tests blocked in WaitPending, which look for exactly this slot. The same notification
    // follows a pending read and a pending write.
    cv_.notify_all();
    return Fail(ERROR_IO_PENDING);
}

bool FakePlatform::ReadFile(HANDLE h, void* buffer, DWORD toRead, DWORD& read, OVERLAPPED& ov) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("ReadFile", {toRead, U(buffer), U(&ov)});
    after.action = TakeHook("ReadFile");
    DWORD code = 0;
    if (Injected("ReadFile", code)) {
        return Fail(code);
    }
    Device* d = DeviceOf(h);
    if (d == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    std::optional<Answer> a = NextScripted(Op::Read);
    if (a && a->kind == Answer::Kind::Fail) {
        return Fail(a->value);
    }
    if (!BeginOperation(Op::Read, *d, ov)) {
        return false;
    }
    Operation& o = operations_[&ov];
    o.readBuffer = static_cast<uint8_t*>(buffer);
    o.size = toRead;
    // Unscripted: the input the device holds, or, when it holds none, a
    // pending read; under the time-outs that make a read return at once
    // (interval MAXDWORD, both totals 0) a read with no byte.
    const bool returnAtOnce = d->timeouts.ReadIntervalTimeout == 0xFFFFFFFFu &&
                              d->timeouts.ReadTotalTimeoutMultiplier == 0 &&
                              d->timeouts.ReadTotalTimeoutConstant == 0;
    // A script, if there is one, overrides the state of the device: an answer that is neither Fail
    // nor Now makes the read pend even when input is available.
    bool now = a ? a->kind == Answer::Kind::Now : (!d->input.empty() || returnAtOnce);
    if (now) {
        CompleteReadLocked(*d, &ov, a ? &a->bytes : nullptr);
        // The count is taken from the finished operation, as it can be lower than toRead, or 0
        // when the read returns at once without input.
        read = operations_[&ov].transferred;
        SetResult(ref, 1);
        return true;
    }
    d->pending[static_cast<int>(Op::Read)] = &ov;
    cv_.notify_all();
    return Fail(ERROR_IO_PENDING);
}

bool FakePlatform::WriteFile(HANDLE h, const void* buffer, DWORD toWrite, DWORD& written,
                             OVERLAPPED& ov) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("WriteFile", {toWrite, U(buffer), U(&ov)});
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    // The bytes are logged before anything can fail, so a test also sees what a refused write
    // tried to send.
    At(ref)->data.assign(bytes, bytes + toWrite);
    after.action = TakeHook("WriteFile");
    DWORD code = 0;
    if (Injected("WriteFile", code)) {
        return Fail(code);
    }
    Device* d = DeviceOf(h);
    if (d == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Unlike reads and comm events, an unscripted write follows a default that the test can set.
    // With a Fail default, every write beyond the scripted ones is refused.
    Answer a = NextScripted(Op::Write).value_or(writeDefault_);
    if (a.kind == Answer::Kind::Fail) {
        return Fail(a.value);
    }
    if (!BeginOperation(Op::Write, *d, ov)) {
        return false;
    }
    Operation& o = operations_[&ov];
    o.writeBuffer = bytes;
    // A copy is kept for CompleteWrite, while writeBuffer keeps the caller's address so that
    // LocalFree can notice a block released during the write.
    o.writeData.assign(bytes, bytes + toWrite);
    o.size = toWrite;
    if (a.kind == Answer::Kind::Now) {
        // The answer's value limits how much is taken at once. With value 3 and a write of 10, 3
        // bytes are transmitted and reported, and sending the other 7 is up to the caller.
        DWORD n = std::min(a.value, toWrite);
        Take(*d, bytes, n);
        written = n;
        Finish(&ov, true, n, 0);
        SetResult(ref, 1);
        return true;
    }
    d->pending[static_cast<int>(Op::Write)] = &ov;
    cv_.notify_all();
    return Fail(ERROR_IO_PENDING);
}

// Reads the outcome stored by Finish. It does not remove it, so asking again about a completed
// record gives the same answer until a new operation starts on that record.
bool FakePlatform::GetOverlappedResult(HANDLE h, OVERLAPPED& ov, DWORD& transferred, bool wait) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("GetOverlappedResult", {wait ? 1u : 0u, U(&ov)});
    after.action = TakeHook("GetOverlappedResult");
    DWORD code = 0;
    if (Injected("GetOverlappedResult", code)) {
        return Fail(code);
    }
    if (DeviceOf(h) == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    auto it = operations_.find(&ov);
    if (it == operations_.end()) {
        Violation("GetOverlappedResult on a record that carries no operation");
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (!it->second.done) {
        if (!wait) {
            return Fail(ERROR_IO_INCOMPLETE);
        }
        // A cancelled operation is settled here by the waiting thread itself, since nothing else
        // may ever finish it. The condition is checked before sleeping, so one cancelled earlier
        // returns without blocking, and Cancel's notification wakes a thread that is already
        // waiting.
        cv_.wait(lk, [&] {
            Operation& o = operations_[&ov];
            if (!o.done && o.cancelling) {
                Finish(&ov, false, 0, ERROR_OPERATION_ABORTED);
            }
            return o.done;
        });
    }
    const Operation& o = operations_[&ov];
    // The count is set for a failed operation too, so the caller's variable never keeps an old
    // value once the operation is done.
    transferred = o.transferred;
    if (!o.ok) {
        return Fail(o.error);
    }
    SetResult(ref, 1);
    return true;
}

bool FakePlatform::ClearCommError(HANDLE h, DWORD& errors) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("ClearCommError");
    after.action = TakeHook("ClearCommError");
    DWORD code = 0;
    if (Injected("ClearCommError", code)) {
        return Fail(code);
    }
    Device* d = DeviceOf(h);
    if (d == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    errors = d->commErrors;
    // Reading the errors clears them, so each set given to SetCommErrors is reported to one call
    // and the next call gets 0.
    d->commErrors = 0;
    SetResult(ref, 1);
    return true;
}

bool FakePlatform::EscapeCommFunction(HANDLE h, DWORD func) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("EscapeCommFunction", {func});
    after.action = TakeHook("EscapeCommFunction");
    DWORD code = 0;
    if (Injected("EscapeCommFunction", code)) {
        return Fail(code);
    }
    Device* d = DeviceOf(h);
    if (d == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Without modem lines the line functions fail, which lets a test act out a port that has none.
    // GetCommModemStatus answers the same way.
    if (!d->modemLines) {
        return Fail(ERROR_NOT_SUPPORTED);
    }
    switch (func) {
        case SETDTR:
        case CLRDTR:
            d->lines.dtr = func == SETDTR;
            break;
        case SETRTS:
        case CLRRTS:
            d->lines.rts = func == SETRTS;
            break;
        case SETBREAK:
        case CLRBREAK:
            d->lines.brk = func == SETBREAK;
            break;
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
    SetResult(ref, 1);
    return true;
}

bool FakePlatform::GetCommModemStatus(HANDLE h, DWORD& status) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("GetCommModemStatus");
    after.action = TakeHook("GetCommModemStatus");
    DWORD code = 0;
    if (Injected("GetCommModemStatus", code)) {
        return Fail(code);
    }
    Device* d = DeviceOf(h);
    if (d == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (!d->modemLines) {
        return Fail(ERROR_NOT_SUPPORTED);
    }
    status = d->modemStatus;
    SetResult(ref, 1);
    return true;
}

// Initial state and reset mode are kept as given. A manual-reset event stays signalled until a new
// operation begins on it, while an auto-reset one is cleared by the wait it satisfies.
HANDLE FakePlatform::CreateEvent(bool manualReset, bool initialState) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("CreateEvent", {manualReset ? 1u : 0u, initialState ? 1u : 0u});
    after.action = TakeHook("CreateEvent");
    DWORD code = 0;
    if (Injected("CreateEvent", code)) {
        tLastError = code;
        return nullptr;
    }
    HANDLE h = NewHandle();
    events_[h] = Event{manualReset, initialState};
    createdEvents_.emplace_back(ThisRole(), h);
    SetResult(ref, U(h));
    return h;
}

bool FakePlatform::SetEvent(HANDLE e) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("SetEvent", {U(e)});
    after.action = TakeHook("SetEvent");
    DWORD code = 0;
    if (Injected("SetEvent", code)) {
        return Fail(code);
    }
    if (events_.find(e) == events_.end()) {
        Violation("SetEvent on a handle that is not an open event");
        return Fail(ERROR_INVALID_HANDLE);
    }
    Signal(e);
    SetResult(ref, 1);
    return true;
}

DWORD FakePlatform::WaitForSingleObject(HANDLE h, DWORD timeoutMs) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("WaitForSingleObject", {U(h), timeoutMs});
    after.action = TakeHook("WaitForSingleObject");
    DWORD code = 0;
    if (Injected("WaitForSingleObject", code)) {
        // For the wait calls the injected code is the return value itself, such as WAIT_FAILED,
        // not a last error. The last error is set to a fixed general failure instead.
        SetResult(ref, code);
        tLastError = ERROR_GEN_FAILURE;
        return code;
    }
    DWORD r = WaitLocked(lk, 1, &h, false, timeoutMs, false);
    SetResult(ref, r);
    return r;
}

DWORD FakePlatform::WaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll,
                                           DWORD timeoutMs) {
    Deferred after;
    Lock lk(m_);
    std::vector<uint64_t> args{count, waitAll ? 1u : 0u, timeoutMs};
    for (DWORD i = 0; i < count; ++i) {
        args.push_back(U(handles[i]));
    }
    CallRef ref = Record("WaitForMultipleObjects", std::move(args));
    after.action = TakeHook("WaitForMultipleObjects");
    DWORD code = 0;
    if (Injected("WaitForMultipleObjects", code)) {
        SetResult(ref, code);
        tLastError = ERROR_GEN_FAILURE;
        return code;
    }
    DWORD r = WaitLocked(lk, count, handles, waitAll, timeoutMs, false);
    SetResult(ref, r);
    return r;
}

ThreadId FakePlatform::GetCurrentThreadId() {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("GetCurrentThreadId");
    after.action = TakeHook("GetCurrentThreadId");
    // This is how a test gets to know the thread behind a role, so the id a worker asks for is the
    // one ThreadIdOf reports.
    roleThreads_[ThisRole()] = ThisThread();
    SetResult(ref, ThisThread());
    return ThisThread();
}

bool FakePlatform::PostThreadMessage(ThreadId thread, uint32_t msg, WPARAM wParam, LPARAM lParam) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("PostThreadMessage", {thread, msg, wParam, static_cast<uint64_t>(lParam)});
    after.action = TakeHook("PostThreadMessage");
    DWORD code = 0;
    if (Injected("PostThreadMessage", code)) {
        return Fail(code);
    }
    // As in Win32, a thread has no queue until it first asks for messages. Posts made before its
    // first PeekMessage fail, so a thread that expects messages has to call PeekMessage before it
    // gives out its id.
    auto q = queues_.find(thread);
    if (q == queues_.end() || !q->second.alive) {
        return Fail(ERROR_INVALID_THREAD_ID);
    }
    // With a capacity of 2, the third post fails until the thread has removed a message. A
    // capacity of 0 makes each post fail.
    if (q->second.messages.size() >= queueCapacity_) {
        return Fail(ERROR_NOT_ENOUGH_QUOTA);
    }
    MSG m;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    q->second.messages.push_back(m);
    cv_.notify_all();
    SetResult(ref, 1);
    return true;
}

bool FakePlatform::PeekMessage(MSG& msg, DWORD removeMsg) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("PeekMessage", {removeMsg});
    after.action = TakeHook("PeekMessage");
    const ThreadId self = ThisThread();
    roleThreads_[ThisRole()] = self;
    auto q = queues_.find(self);
    if (q == queues_.end()) {
        // The queue is created even though the call then finds nothing, because creating it is
        // often the purpose of a first peek.
        q = queues_.emplace(self, Queue{}).first;
    }
    if (q->second.messages.empty()) {
        return false;
    }
    msg = q->second.messages.front();
    // Without PM_REMOVE the message stays at the front, so the next peek returns it again and
    // MsgWaitForMultipleObjects keeps reporting input.
    if (removeMsg & PM_REMOVE) {
        q->second.messages.pop_front();
    }
    SetResult(ref, 1);
    return true;
}

DWORD FakePlatform::MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll,
                                              DWORD timeoutMs, DWORD wakeMask) {
    Deferred after;
    Lock lk(m_);
    std::vector<uint64_t> args{count, waitAll ? 1u : 0u, timeoutMs, wakeMask};
    for (DWORD i = 0; i < count; ++i) {
        args.push_back(U(handles[i]));
    }
    CallRef ref = Record("MsgWaitForMultipleObjects", std::move(args));
    after.action = TakeHook("MsgWaitForMultipleObjects");
    DWORD code = 0;
    if (Injected("MsgWaitForMultipleObjects", code)) {
        SetResult(ref, code);
        tLastError = ERROR_GEN_FAILURE;
        return code;
    }
    // The wake mask is used only as a switch: any non-zero value lets a queued message end the
    // wait, and 0 makes it a plain wait on the handles.
    DWORD r = WaitLocked(lk, count, handles, waitAll, timeoutMs, wakeMask != 0);
    SetResult(ref, r);
    return r;
}

void FakePlatform::TranslateMessage(const MSG& msg) {
    Deferred after;
    Lock lk(m_);
    Record("TranslateMessage", {msg.message});
    after.action = TakeHook("TranslateMessage");
}

void FakePlatform::DispatchMessage(const MSG& msg) {
    Deferred after;
    Lock lk(m_);
    Record("DispatchMessage", {msg.message});
    after.action = TakeHook("DispatchMessage");
}

void* FakePlatform::LocalAlloc(DWORD flags, size_t bytes) {
    Deferred after;
    Lock lk(m_);
    CallRef ref = Record("LocalAlloc", {flags, bytes});
    after.action = TakeHook("LocalAlloc");
    DWORD code = 0;
    if (Injected("LocalAlloc", code)) {
        tLastError = code;
        return nullptr;
    }
    // A request for 0 bytes still gets a real address of its own, so it can be tracked and freed
    // like any other block. Its size is recorded as 0.
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) {
        tLastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    // Memory asked for without LMEM_ZEROINIT is not zero: a caller that
    // relies on zeros without asking for them shows up.
    std::memset(p, (flags & LMEM_ZEROINIT) ? 0x00 : 0xCD, bytes == 0 ? 1 : bytes);
    blocks_[p] = bytes;
    SetResult(ref, U(p));
    return p;
}

void FakePlatform::LocalFree(void* block) {
    Deferred after;
    Lock lk(m_);
    Record("LocalFree", {U(block)});
    after.action = TakeHook("LocalFree");
    // Freeing null is recorded as a call but is otherwise a no-op, not a violation.
    if (block == nullptr) {
        return;
    }
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
        Violation("LocalFree of a block that is not live (freed twice, or never allocated)");
        return;
    }
    const uint8_t* lo = static_cast<const uint8_t*>(block);
    const uint8_t* hi = lo + it->second;
    for (auto& [ov, o] : operations_) {
        // A cancelled write that nobody has waited for is not done and still counts as using its
        // buffer. The caller has to wait for the end of the write before it releases the block.
        if (!o.done && o.op == Op::Write && o.writeBuffer >= lo && o.writeBuffer <= hi) {
            Violation("block released while a pending write still uses it");
        }
    }
    std::free(block);
    blocks_.erase(it);
}

void FakePlatform::SetCurrentThreadPriority(int priority) {
    // Set before the call is recorded, so the call is logged under the new role and matches hooks
    // for that role. A worker's own priority call is thus the first one booked as Reader or
    // Writer.
    tPriority = priority;
    Deferred after;
    Lock lk(m_);
    // Widening through a signed type keeps negative priorities recognisable: -1 is logged as the
    // 64-bit pattern with all bits set, and casting it back gives -1.
    Record("SetCurrentThreadPriority", {static_cast<uint64_t>(static_cast<int64_t>(priority))});
    after.action = TakeHook("SetCurrentThreadPriority");
}

// Neither recorded nor locked, since the value belongs to the calling thread alone. Asking for it
// leaves the call log unchanged.
DWORD FakePlatform::GetLastError() {
    return tLastError;
}

int FakePlatform::GetLastSystemError() {
    return tLastSystemError;
}

}  // namespace fake
