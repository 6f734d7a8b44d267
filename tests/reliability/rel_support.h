// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the reliability tests: pseudo-terminals driven from the
// master side by threads of their own, checkable byte streams, counts of the
// process's threads and descriptors, run lengths that a soak script can
// stretch, and a platform that counts what the engine holds and injects
// faults into what it asks of the backend.
//
// Nothing here times anything: every wait is for a condition, with a bound
// that only a fault ever reaches.
#pragma once

#include <map>
#include <memory>

#include "tests/support/registration_lock.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/platform/platform.h"

namespace rel {

// How long anything that should happen at once may take before the test
// calls it a fault (a hang). Generous, for a loaded two-core machine under a
// sanitizer.
inline constexpr std::chrono::milliseconds kPatience{60000};

// ---------------------------------------------------------------------------
// Run lengths. Each test has a plain default and a shorter one for sanitizer
// builds; ZCOM_SOAK_CYCLES and ZCOM_SOAK_SECONDS replace both (scripts/soak.sh
// sets them for the long forms).

bool Sanitized();
long Cycles(long plain, long sanitized);
double Seconds(double plain, double sanitized);

// One line on stdout that the soak script and the documentation quote:
// "RELIABILITY <what> key=value ...".
void Report(const std::string& what, const std::string& figures);

// ---------------------------------------------------------------------------
// The process.

size_t ThreadCount();       // entries of /proc/self/task
size_t OpenFdCount();       // entries of /proc/self/fd
std::string OpenFdList();   // "fd=target ..." of /proc/self/fd
std::string ThreadNames();  // "tid=name ..." of /proc/self/task
// Waits until ThreadCount() is at most `n`; true when it got there.
bool WaitThreadsAtMost(size_t n);
// Waits until OpenFdCount() is `n`; true when it got there.
bool WaitFdCount(size_t n);
// What differs between two lists of OpenFdList() or ThreadNames():
// "new: <entries> gone: <entries>" (only the parts that are not empty).
std::string ListDifference(const std::string& before, const std::string& after);

// A private directory for virtual ports: XDG_RUNTIME_DIR points at a fresh
// directory for the rest of the process, with zcom/ports/ inside it.
class PrivateRuntimeDir {
  public:
    PrivateRuntimeDir();
    ~PrivateRuntimeDir();
    PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
    PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;

    bool Ok() const { return !root_.empty(); }
    const std::string& Root() const { return root_; }
    std::string PortsDir() const { return root_ + "/zcom/ports"; }
    // Makes (or replaces) the virtual port `name` as a link to `target`,
    // holding its lock as a live registrant, until Unregister.
    bool Register(const std::string& name, const std::string& target) const;
    void Unregister(const std::string& name) const;

  private:
    std::string root_;
    mutable std::map<std::string, std::unique_ptr<testsupport::RegistrationLock>> locks_;
};

// ---------------------------------------------------------------------------
// Byte streams that can be checked at any position without being stored:
// byte i of stream `seed` is a hash of (seed, i / 8).

class Stream {
  public:
    explicit Stream(uint64_t seed = 0) : seed_(seed) {}
    uint64_t Seed() const { return seed_; }
    uint8_t At(uint64_t pos) const;
    void Fill(uint64_t pos, uint8_t* out, size_t n) const;
    std::vector<uint8_t> Bytes(uint64_t pos, size_t n) const;
    // The offset of the first byte of `p` that differs from the stream at
    // `pos`, or n when all match.
    size_t Mismatch(uint64_t pos, const uint8_t* p, size_t n) const;

  private:
    uint64_t Word(uint64_t index) const;
    uint64_t seed_;
};

// ---------------------------------------------------------------------------
// A pseudo-terminal. The slave is what the port opens; the test drives the
// master. An observer descriptor on the slave (opened before the port) keeps
// the pair alive while the port is closed between cycles.

class Pty {
  public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool Ok() const { return master_ >= 0 && !slave_.empty(); }
    int Master() const { return master_; }
    const std::string& Slave() const { return slave_; }
    bool OpenObserver();
    // The device goes away: master (and observer) closed.
    void Vanish();
    // Reads and drops whatever the master holds now; returns the count.
    size_t Drain();

  private:
    int master_ = -1;
    int observer_ = -1;
    std::string slave_;
};

// The device's side of a pty: one thread that owns the master, writes one
// stream into it (the bytes the port receives) and reads and checks another
// (the bytes the port sends), as fast as the pty takes them. Writing and
// reading can be switched off and on; Vanish() closes the master from that
// same thread in the middle of the flow, as an unplugged cable would.
class MasterEnd {
  public:
    struct Plan {
        Stream out;  // written into the master
        uint64_t writeLimit = UINT64_MAX;
        bool writing = true;
        Stream in;  // expected from the master ...
        bool reading = true;
        // ... unless these bytes are given: then they are what is expected,
        // once, or over and over when `inCyclic`.
        std::vector<uint8_t> inBytes = {};
        bool inCyclic = false;
        uint64_t readLimit = UINT64_MAX;  // reading stops after this many bytes
        // Asked (on the end's thread) before each write; false holds the
        // stream back for a moment. Lets a test keep a consumer's backlog
        // bounded.
        std::function<bool()> mayWrite = {};
    };
    MasterEnd(Pty& pty, Plan plan);
    ~MasterEnd();
    MasterEnd(const MasterEnd&) = delete;
    MasterEnd& operator=(const MasterEnd&) = delete;

    uint64_t Written() const { return written_.load(); }
    uint64_t Received() const { return received_.load(); }
    // Position of the first byte read that did not match, or UINT64_MAX.
    uint64_t FirstMismatch() const { return mismatch_.load(); }
    bool WriteFailed() const { return writeFailed_.load(); }

    void SetWriting(bool on) { writing_ = on; }
    void SetReading(bool on) { reading_ = on; }
    // Writes `bytes` (raw, outside the stream) before the next stream bytes.
    void Inject(std::vector<uint8_t> bytes);
    bool WaitReceived(uint64_t n) const;
    bool WaitWritten(uint64_t n) const;
    // After SetWriting(false): true once the thread is past its last write,
    // so that Written() is final. The Wait form blocks the calling thread.
    bool WritingStopped() const;
    bool WaitWritingStopped() const;
    // Closes the master (and the observer) from the end's own thread.
    bool Vanish();
    // Stops and joins; then, when the master is still open and reading is
    // on, reads what it holds.
    void Stop();

  private:
    void Run();
    void Take();
    size_t Mismatch(uint64_t pos, const uint8_t* p, size_t n) const;
    Pty& pty_;
    Plan plan_;
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> received_{0};
    std::atomic<uint64_t> mismatch_{UINT64_MAX};
    std::atomic<bool> writeFailed_{false};
    std::atomic<bool> writing_;
    std::atomic<bool> reading_;
    std::atomic<bool> writerIdle_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> vanish_{false};
    std::atomic<bool> vanished_{false};
    std::mutex injectMutex_;
    std::vector<uint8_t> inject_;
    std::thread thread_;
};

// ---------------------------------------------------------------------------
// A platform on top of another that counts what the engine holds (byte
// blocks, handles) and injects faults. Faults are what a real device and
// system can do: a call that fails at once, an overlapped operation that
// completes with an error, a read or write that takes fewer bytes than
// asked, an allocation or a post that is refused. Purges and closes are
// never faulted (their results are not examined, and a purge that failed
// for real would leave I/O outstanding).

class FaultyPlatform final : public plat::IPlatform {
  public:
    enum Fault {
        kFailCreateEvent,
        kFailSetCommMask,
        kFailWaitCommEvent,
        kFailReadFile,
        kFailWriteFile,
        kFailOverlappedResult,  // a completed operation reports a device error
        kFailWait,              // WAIT_FAILED
        kFailPostThreadMessage,
        kFailLocalAlloc,
        kShortRead,   // ReadFile asks the device for fewer bytes
        kShortWrite,  // WriteFile offers the device fewer bytes
        kFaultKinds
    };
    static const char* Name(Fault f);

    explicit FaultyPlatform(plat::IPlatform& real);

    // Chance of each fault per call, in parts per million; 0 disarms.
    void SetRate(Fault f, uint32_t perMillion);
    void DisarmAll();
    void Seed(uint64_t seed);

    uint64_t Injected(Fault f) const { return injected_[f].load(); }
    uint64_t InjectedTotal() const;
    // Failures (not short transfers) injected on threads other than the one
    // that made this platform: those end a worker's run.
    uint64_t WorkerFailures() const { return workerFailures_.load(); }
    long OutstandingBlocks() const { return blocks_.load(); }
    long OutstandingHandles() const { return handles_.load(); }

    // IPlatform
    plat::HANDLE CreateFile(const std::string& name, plat::DWORD access, plat::DWORD shareMode,
                            plat::DWORD creationDisposition, plat::DWORD flags) override;
    bool CloseHandle(plat::HANDLE h) override;
    plat::DWORD GetFileType(plat::HANDLE h) override;
    bool SetupComm(plat::HANDLE h, plat::DWORD in, plat::DWORD out) override;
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
    bool Roll(Fault f);            // decides, counts
    bool Fail(plat::DWORD error);  // sets this thread's injected error, returns false
    void Forwarded();              // the last error is the real platform's again

    plat::IPlatform& real_;
    std::thread::id owner_;
    std::atomic<uint32_t> rate_[kFaultKinds] = {};
    std::atomic<uint64_t> injected_[kFaultKinds] = {};
    std::atomic<uint64_t> workerFailures_{0};
    std::atomic<long> blocks_{0};
    std::atomic<long> handles_{0};
    std::mutex rngMutex_;
    uint64_t rng_ = 1;
};

}  // namespace rel
