// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/reliability/rel_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/count_wait.h"

namespace rel {

// ---------------------------------------------------------------------------
// Run lengths

bool Sanitized() {
#ifdef ZCOM_RELIABILITY_SANITIZED
    return true;
#else
    return false;
#endif
}

// A positive number at the start of ZCOM_SOAK_CYCLES overrides both lengths, so "500" gives 500
// cycles with or without a sanitizer. Unset, empty, zero, negative or non-numeric text falls
// through to the built-in choice, as strtol yields 0 for text it can't read.
long Cycles(long plain, long sanitized) {
    if (const char* v = std::getenv("ZCOM_SOAK_CYCLES"); v != nullptr && v[0] != '\0') {
        const long n = std::strtol(v, nullptr, 10);
        if (n > 0) {
            return n;
        }
    }
    return Sanitized() ? sanitized : plain;
}

// Works like Cycles, but takes fractions, so ZCOM_SOAK_SECONDS=0.5 asks for half a second.
double Seconds(double plain, double sanitized) {
    if (const char* v = std::getenv("ZCOM_SOAK_SECONDS"); v != nullptr && v[0] != '\0') {
        const double s = std::strtod(v, nullptr);
        if (s > 0) {
            return s;
        }
    }
    return Sanitized() ? sanitized : plain;
}

void Report(const std::string& what, const std::string& figures) {
    std::printf("RELIABILITY %s %s\n", what.c_str(), figures.c_str());
    // stdout is block-buffered when it goes to a pipe or a file; flushing gets the line out even
    // if the process dies later in the run.
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// The process

namespace {

size_t CountEntries(const char* dir) {
    DIR* d = ::opendir(dir);
    // A directory that can't be opened counts as 0, which a caller can't tell from an empty one.
    if (d == nullptr) {
        return 0;
    }
    size_t n = 0;
    while (const dirent* e = ::readdir(d)) {
        // Leaves out "." and "..", and with them any other name that starts with a dot.
        if (e->d_name[0] != '.') {
            ++n;
        }
    }
    ::closedir(d);
    return n;
}

// Waits for `done`, re-testing every millisecond, up to kPatience.
bool Await(const std::function<bool()>& done) {
    // The condition is tested before the clock on each pass, so one that already holds returns
    // without sleeping, and one that comes true during the last sleep still counts.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        ::usleep(1000);
    }
    return true;
}

}  // namespace

size_t ThreadCount() {
    // A sanitizer's runtime starts a thread of its own with the first thread
    // the program makes: one thread started and ended first, so that every
    // count, the baseline included, has it.
    static const bool warmedUp = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmedUp;
    // The kernel lists one directory per live thread here, the calling thread included.
    return CountEntries("/proc/self/task");
}

// Builds one "descriptor=target " entry per open descriptor, the form ListDifference splits at
// spaces. The descriptor of the directory stream used for the listing is among them.
std::string OpenFdList() {
    std::string out;
    DIR* d = ::opendir("/proc/self/fd");
    if (d == nullptr) {
        return out;
    }
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        char target[512] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        // readlink adds no terminator, so the string below is built from the returned length. A
        // link that can't be read is shown as "?".
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        out += std::string(e->d_name) + "=" +
               (n > 0 ? std::string(target, static_cast<size_t>(n)) : "?") + " ";
    }
    ::closedir(d);
    return out;
}

size_t OpenFdCount() {
    // The directory stream's own descriptor is counted too; callers compare
    // counts taken the same way.
    return CountEntries("/proc/self/fd");
}

// Builds "id=name " entries from each thread's comm file, in the same form as OpenFdList, so that
// two snapshots can be given to ListDifference.
std::string ThreadNames() {
    std::string out;
    DIR* d = ::opendir("/proc/self/task");
    if (d == nullptr) {
        return out;
    }
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        char name[64] = {};
        const std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
        // A thread may end between the directory read and this open; its entry then stays in the
        // list with an empty name.
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            if (std::fgets(name, sizeof name, f) == nullptr) {
                name[0] = '\0';
            }
            std::fclose(f);
        }
        std::string n = name;
        // The kernel ends comm with a newline, which would otherwise land inside the entry.
        while (!n.empty() && n.back() == '\n') {
            n.pop_back();
        }
        out += std::string(e->d_name) + "=" + n + " ";
    }
    ::closedir(d);
    return out;
}

// An upper bound is enough here: threads that were in the baseline may have ended too.
bool WaitThreadsAtMost(size_t n) {
    return Await([n] { return ThreadCount() <= n; });
}

// Waits for equality, so a count below n keeps it waiting just as one above does.
bool WaitFdCount(size_t n) {
    return Await([n] { return OpenFdCount() == n; });
}

// Compares two snapshots entry by entry, whatever their order. From "0=a 1=b " to "0=a 2=c " the
// result is "new: 2=c gone: 1=b". A descriptor number reused for another target shows up under
// both headings, because the whole entry is compared.
std::string ListDifference(const std::string& before, const std::string& after) {
    const auto entries = [](const std::string& list) {
        std::vector<std::string> out;
        size_t at = 0;
        while (at < list.size()) {
            // find returns npos when no space is left; the minimum turns that into the end of the
            // list.
            const size_t end = std::min(list.find(' ', at), list.size());
            // Trailing or doubled spaces give empty pieces, which are dropped.
            if (end > at) {
                out.push_back(list.substr(at, end - at));
            }
            at = end + 1;
        }
        // set_difference needs both ranges sorted, and the directory order of the snapshots
        // promises nothing.
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> b = entries(before);
    const std::vector<std::string> a = entries(after);
    std::vector<std::string> added;
    std::vector<std::string> gone;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(added));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(gone));
    const auto join = [](const char* what, const std::vector<std::string>& v) {
        std::string out;
        if (!v.empty()) {
            out = what;
            for (const std::string& e : v) {
                out += " " + e;
            }
        }
        return out;
    };
    std::string out = join("new:", added);
    const std::string g = join("gone:", gone);
    if (!out.empty() && !g.empty()) {
        out += " ";
    }
    out += g;
    return out.empty() ? std::string("the same entries") : out;
}

// Makes a fresh directory tree and points XDG_RUNTIME_DIR at it. The variable is changed last, so
// a failed setup leaves the environment as it was, with root_ empty as the sign of failure.
PrivateRuntimeDir::PrivateRuntimeDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zcom-rel-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so tmpl holds the real path afterwards.
    if (::mkdtemp(tmpl.data()) == nullptr) {
        return;
    }
    root_ = tmpl;
    const std::string zcom = root_ + "/zcom";
    if (::mkdir(zcom.c_str(), 0700) != 0 || ::mkdir(PortsDir().c_str(), 0700) != 0) {
        root_.clear();
        return;
    }
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
}

PrivateRuntimeDir::~PrivateRuntimeDir() {
    // An empty root_ means the setup failed; without this test the command would run on an empty
    // path.
    if (!root_.empty()) {
        const std::string cmd = "rm -rf '" + root_ + "'";
        (void)::system(cmd.c_str());
    }
}

// Points name at target. The old link is removed first because symlink refuses to replace an
// existing one, so registering a name again moves it to the new target.
bool PrivateRuntimeDir::Register(const std::string& name, const std::string& target) const {
    const std::string link = PortsDir() + "/" + name;
    ::unlink(link.c_str());
    // The first use of a name inserts an empty pointer, filled just below. Later registrations of
    // that name reuse the lock object, which stays in the map until Unregister.
    auto& lock = locks_[name];
    if (!lock) {
        lock = std::make_unique<testsupport::RegistrationLock>(PortsDir(), name);
    }
    return lock->Held() && ::symlink(target.c_str(), link.c_str()) == 0;
}

// The link goes before the lock object is destroyed, so the name is not left pointing at a device
// after its lock has been given up.
void PrivateRuntimeDir::Unregister(const std::string& name) const {
    ::unlink((PortsDir() + "/" + name).c_str());
    locks_.erase(name);
}

// ---------------------------------------------------------------------------
// Streams

uint64_t Stream::Word(uint64_t index) const {
    // splitmix64 of (seed, index)
    uint64_t z = seed_ * 0x9E3779B97F4A7C15ull + index + 0x632BE59BD9B4E019ull;
    // Each step can be undone (an xor with a right shift, a multiplication by an odd number modulo
    // 2^64), so under one seed different indexes give different words. No state is kept, and any
    // position can be computed without the ones before it.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Words are laid out lowest byte first: position 10 is byte 2 of word 1, reached by a shift of 16.
// Fill must keep the same layout.
uint8_t Stream::At(uint64_t pos) const {
    return static_cast<uint8_t>(Word(pos / 8) >> (8 * (pos % 8)));
}

// Gives the same bytes as At, whatever the chunking, but computes each whole word once. For pos 5
// and n 20 the first loop writes positions 5 to 7, the second the two words at 8 to 23, and the
// last the single byte at 24.
void Stream::Fill(uint64_t pos, uint8_t* out, size_t n) const {
    size_t i = 0;
    while (i < n && (pos + i) % 8 != 0) {
        out[i] = At(pos + i);
        ++i;
    }
    while (i + 8 <= n) {
        uint64_t w = Word((pos + i) / 8);
        for (int k = 0; k < 8; ++k) {
            out[i + static_cast<size_t>(k)] = static_cast<uint8_t>(w >> (8 * k));
        }
        i += 8;
    }
    while (i < n) {
        out[i] = At(pos + i);
        ++i;
    }
}

std::vector<uint8_t> Stream::Bytes(uint64_t pos, size_t n) const {
    std::vector<uint8_t> v(n);
    Fill(pos, v.data(), n);
    return v;
}

// Returns the offset within p of the first wrong byte, or n when all match; the caller adds pos to
// get a stream position.
size_t Stream::Mismatch(uint64_t pos, const uint8_t* p, size_t n) const {
    uint8_t expected[4096];
    size_t done = 0;
    while (done < n) {
        const size_t k = std::min(sizeof expected, n - done);
        Fill(pos + done, expected, k);
        // Whole blocks are compared first; the byte search runs just for a block known to differ.
        if (std::memcmp(expected, p + done, k) != 0) {
            for (size_t i = 0; i < k; ++i) {
                if (expected[i] != p[done + i]) {
                    return done + i;
                }
            }
        }
        done += k;
    }
    return n;
}

// ---------------------------------------------------------------------------
// Pseudo-terminals

Pty::Pty() {
    // O_NOCTTY keeps the terminal from becoming the controlling one of the test process, and
    // O_CLOEXEC keeps it out of programs the test executes.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
        char name[128];
        // slave_ stays empty if any step fails, even when master_ itself was opened.
        if (::ptsname_r(master_, name, sizeof name) == 0) {
            slave_ = name;
        }
    }
    // Non-blocking reads let Drain and MasterEnd::Take run until nothing is left instead of
    // stalling there.
    if (master_ >= 0) {
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
}

Pty::~Pty() {
    Vanish();
}

// Holds a slave descriptor of its own, so the master sees no hangup when the program under test
// closes its end. Calling it again keeps the descriptor already open.
bool Pty::OpenObserver() {
    if (observer_ < 0) {
        observer_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    return observer_ >= 0;
}

// Closing the master is what the slave side sees as a hangup. Resetting both descriptors to -1
// makes a second call, such as the destructor's, do nothing.
void Pty::Vanish() {
    if (observer_ >= 0) {
        ::close(observer_);
        observer_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

size_t Pty::Drain() {
    size_t n = 0;
    uint8_t buf[4096];
    for (;;) {
        const ssize_t r = ::read(master_, buf, sizeof buf);
        if (r > 0) {
            n += static_cast<size_t>(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            // End of file, EAGAIN (nothing left for now) and other errors all end the drain with
            // the count so far.
            return n;
        }
    }
}

MasterEnd::MasterEnd(Pty& pty, Plan plan)
    : pty_(pty), plan_(std::move(plan)), writing_(plan_.writing), reading_(plan_.reading) {
    // Started in the body, when all the members are initialised, because Run uses them at once.
    // The Pty is held by reference and must outlive this object.
    thread_ = std::thread([this] { Run(); });
}

MasterEnd::~MasterEnd() {
    Stop();
}

// Queues bytes that Run sends ahead of further stream bytes, once its current buffer is out. They
// neither move the stream position nor count as written.
void MasterEnd::Inject(std::vector<uint8_t> bytes) {
    std::lock_guard lock(injectMutex_);
    inject_.insert(inject_.end(), bytes.begin(), bytes.end());
}

namespace {

// Waits for a count to reach `n`; gives up as soon as it stands still for
// testsupport::kStallPatience, saying where it stood.
bool AwaitCount(const std::atomic<uint64_t>& count, uint64_t n, const char* what) {
    std::string why;
    if (testsupport::WaitForCount([&] { return count.load(); }, n, [] { ::usleep(1000); },
                                  kPatience, testsupport::kStallPatience, &why)) {
        return true;
    }
    std::fprintf(stderr, "waiting for the device to have %s %llu bytes: %s\n", what,
                 static_cast<unsigned long long>(n), why.c_str());
    return false;
}

}  // namespace

bool MasterEnd::WaitReceived(uint64_t n) const {
    return AwaitCount(received_, n, "received");
}

bool MasterEnd::WaitWritten(uint64_t n) const {
    return AwaitCount(written_, n, "written");
}

// Switching writing_ off is not enough, as Run may still hold bytes it has taken from the stream;
// writerIdle_ tells that none are pending. After a vanish or a failed write there is no more
// stream output to wait for.
bool MasterEnd::WritingStopped() const {
    return !writing_.load() && (writerIdle_.load() || vanished_.load() || writeFailed_.load());
}

bool MasterEnd::WaitWritingStopped() const {
    return Await([&] { return WritingStopped(); });
}

// Asks Run to close the terminal on its own thread, so the descriptor isn't closed under its poll
// or read. If Stop has already joined the thread, this returns true at once.
bool MasterEnd::Vanish() {
    vanish_ = true;
    return Await([&] { return vanished_.load() || !thread_.joinable(); });
}

void MasterEnd::Stop() {
    stop_ = true;
    // A second call, such as the destructor's after an explicit Stop, finds nothing to join and
    // skips the last read as well.
    if (thread_.joinable()) {
        thread_.join();
        // With the thread joined, this is the place to collect bytes that arrived after its last
        // pass; before the join, two threads would race over the received position.
        if (!vanished_ && reading_ && pty_.Master() >= 0) {
            Take();
        }
    }
}

void MasterEnd::Take() {
    uint8_t buf[16384];
    // The bound of 8 rounds, at most 131072 bytes, brings Run back to its writing and its stop
    // flags even when input never dries up.
    for (int rounds = 0; rounds < 8; ++rounds) {
        // Each read is capped at room, so received_ can't pass readLimit and the unsigned
        // subtraction can't wrap.
        const uint64_t room = plan_.readLimit - received_.load();
        if (room == 0) {
            return;
        }
        const ssize_t r =
            ::read(pty_.Master(), buf, static_cast<size_t>(std::min<uint64_t>(sizeof buf, room)));
        if (r <= 0) {
            return;
        }
        const uint64_t at = received_.load();
        const size_t bad = Mismatch(at, buf, static_cast<size_t>(r));
        // UINT64_MAX stands for no mismatch yet, so the first one is kept. The value is an
        // absolute position: a block starting at 1000 with its sixth byte wrong records 1005.
        if (bad < static_cast<size_t>(r) && mismatch_.load() == UINT64_MAX) {
            mismatch_ = at + bad;
        }
        // Stored after mismatch_, so a thread that has seen this count also sees any mismatch
        // within it.
        received_ = at + static_cast<uint64_t>(r);
    }
}

// Checks against the generated stream unless the plan gives explicit bytes. With 10 such bytes
// repeated cyclically, position 23 is compared with byte 3; without repetition, anything from
// position 10 on is a mismatch.
size_t MasterEnd::Mismatch(uint64_t pos, const uint8_t* p, size_t n) const {
    const std::vector<uint8_t>& want = plan_.inBytes;
    if (want.empty()) {
        return plan_.in.Mismatch(pos, p, n);
    }
    for (size_t i = 0; i < n; ++i) {
        const uint64_t at = pos + i;
        if (!plan_.inCyclic && at >= want.size()) {
            return i;
        }
        if (p[i] != want[static_cast<size_t>(at % want.size())]) {
            return i;
        }
    }
    return n;
}

void MasterEnd::Run() {
    const int fd = pty_.Master();
    uint8_t out[4096];
    size_t outLen = 0;  // bytes of `out` not yet taken by the master
    size_t outOff = 0;
    uint64_t pos = 0;       // stream position after the bytes in `out`
    bool injected = false;  // `out` holds injected bytes, not stream bytes
    while (!stop_) {
        if (vanish_) {
            // vanished_ is set after the close, so whoever waits for it finds the master gone.
            pty_.Vanish();
            vanished_ = true;
            return;
        }
        // Refills only once the whole buffer is out, so a partial write carries on where it
        // stopped and injected bytes don't split a buffered chunk.
        if (outOff == outLen) {
            outOff = outLen = 0;
            injected = false;
            {
                std::lock_guard lock(injectMutex_);
                if (!inject_.empty()) {
                    outLen = std::min(sizeof out, inject_.size());
                    std::memcpy(out, inject_.data(), outLen);
                    inject_.erase(inject_.begin(), inject_.begin() + static_cast<long>(outLen));
                    injected = true;
                }
            }
            // The limit applies to bytes taken from the stream: a writeLimit of 10000 is sent as
            // chunks of 4096, 4096 and 1808.
            if (outLen == 0 && writing_ && pos < plan_.writeLimit && !writeFailed_) {
                outLen =
                    static_cast<size_t>(std::min<uint64_t>(sizeof out, plan_.writeLimit - pos));
                plan_.out.Fill(pos, out, outLen);
                pos += outLen;
            }
        }
        // Stream bytes already taken out of the stream are written even when
        // writing has just been switched off, so that Written() ends on what
        // the master really took.
        const bool pending = outOff < outLen;
        // mayWrite is asked again on each pass; while it refuses, the bytes stay pending and the
        // writer does not count as idle.
        const bool wantWrite = pending && (!plan_.mayWrite || plan_.mayWrite());
        writerIdle_ = !pending;
        short events = 0;
        if (reading_ && received_.load() < plan_.readLimit) {
            events |= POLLIN;
        }
        if (wantWrite) {
            events |= POLLOUT;
        }
        // poll reports a hangup even when no events are asked for. The descriptor -1 makes it
        // ignore the entry and just wait out the 10 ms, after which the flags are looked at again.
        pollfd p{events != 0 ? fd : -1, events, 0};
        const int r = ::poll(&p, 1, 10);
        if (r <= 0) {
            continue;
        }
        if (p.revents & POLLIN) {
            Take();
        }
        if (p.revents & POLLOUT) {
            const ssize_t n = ::write(fd, out + outOff, outLen - outOff);
            if (n > 0) {
                outOff += static_cast<size_t>(n);
                if (!injected) {
                    written_ += static_cast<uint64_t>(n);
                }
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // EAGAIN and EINTR keep the bytes for the next pass. Any other error drops the
                // buffer, so that the writer becomes idle, and ends the stream output.
                writeFailed_ = true;
                outOff = outLen;
            }
        }
        // poll returns at once for as long as the hangup lasts, so without a pause the loop would
        // spin. With POLLIN also set there is still data to take, and no pause is made.
        if ((p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) {
            // No slave open: nothing moves until one is again.
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 5);
        }
    }
}

// ---------------------------------------------------------------------------
// The faulty platform

namespace {

// Kept per thread, like the last error it stands in for, so a fault injected on one thread doesn't
// show up in another's GetLastError. Fail sets it and Forwarded clears it.
thread_local bool t_injected = false;
thread_local plat::DWORD t_injectedError = 0;

}  // namespace

const char* FaultyPlatform::Name(Fault f) {
    switch (f) {
        case kFailCreateEvent:
            return "CreateEvent";
        case kFailSetCommMask:
            return "SetCommMask";
        case kFailWaitCommEvent:
            return "WaitCommEvent";
        case kFailReadFile:
            return "ReadFile";
        case kFailWriteFile:
            return "WriteFile";
        case kFailOverlappedResult:
            return "GetOverlappedResult";
        case kFailWait:
            return "Wait";
        case kFailPostThreadMessage:
            return "PostThreadMessage";
        case kFailLocalAlloc:
            return "LocalAlloc";
        case kShortRead:
            return "ShortRead";
        case kShortWrite:
            return "ShortWrite";
        case kFaultKinds:
            break;
    }
    return "?";
}

// The constructing thread becomes the owner; Roll counts failures on the other threads separately.
FaultyPlatform::FaultyPlatform(plat::IPlatform& real)
    : real_(real), owner_(std::this_thread::get_id()) {}

// A rate of 1000 fails about one call in a thousand, 1000000 fails every one, and 0 turns the
// fault off.
void FaultyPlatform::SetRate(Fault f, uint32_t perMillion) {
    rate_[f] = perMillion;
}

void FaultyPlatform::DisarmAll() {
    for (auto& r : rate_) {
        r = 0;
    }
}

void FaultyPlatform::Seed(uint64_t seed) {
    std::lock_guard lock(rngMutex_);
    // The result is odd and so never zero, even for seed 0, which gives 1. The xorshift in Roll
    // would stay at zero for good if it started there.
    rng_ = seed * 2 + 1;
}

uint64_t FaultyPlatform::InjectedTotal() const {
    uint64_t n = 0;
    for (const auto& i : injected_) {
        n += i.load();
    }
    return n;
}

// Decides whether this call gets fault f and counts it if so. A rate of 0 returns before the lock
// and leaves the generator where it is.
bool FaultyPlatform::Roll(Fault f) {
    const uint32_t rate = rate_[f].load();
    if (rate == 0) {
        return false;
    }
    uint64_t x;
    {
        std::lock_guard lock(rngMutex_);
        // All threads draw from one sequence, hence the lock. A seed fixes the sequence, but the
        // order in which threads arrive decides which call gets which number.
        rng_ ^= rng_ << 13;
        rng_ ^= rng_ >> 7;
        rng_ ^= rng_ << 17;
        x = rng_;
    }
    // The remainder runs from 0 to 999999, so a rate of 1000 is hit by 0 to 999.
    if (x % 1000000 >= rate) {
        return false;
    }
    ++injected_[f];
    // Short transfers are not failures: the call still goes through, with a smaller request.
    if (f != kShortRead && f != kShortWrite && std::this_thread::get_id() != owner_) {
        ++workerFailures_;
    }
    return true;
}

// Returns false so that a bool call can return it directly; calls with another result type ignore
// it and return their own failure value.
bool FaultyPlatform::Fail(plat::DWORD error) {
    t_injected = true;
    t_injectedError = error;
    return false;
}

// Called before the real call, so that GetLastError goes back to the real platform's error.
void FaultyPlatform::Forwarded() {
    t_injected = false;
}

plat::HANDLE FaultyPlatform::CreateFile(const std::string& name, plat::DWORD access,
                                        plat::DWORD shareMode, plat::DWORD creationDisposition,
                                        plat::DWORD flags) {
    Forwarded();
    plat::HANDLE h = real_.CreateFile(name, access, shareMode, creationDisposition, flags);
    // handles_ is the balance of handles opened here or in CreateEvent and closed in CloseHandle,
    // so a failed open must not be counted.
    if (h != plat::kInvalidHandle && h != nullptr) {
        ++handles_;
    }
    return h;
}

bool FaultyPlatform::CloseHandle(plat::HANDLE h) {
    Forwarded();
    const bool ok = real_.CloseHandle(h);
    if (ok) {
        --handles_;
    }
    return ok;
}

plat::DWORD FaultyPlatform::GetFileType(plat::HANDLE h) {
    Forwarded();
    return real_.GetFileType(h);
}

bool FaultyPlatform::SetupComm(plat::HANDLE h, plat::DWORD in, plat::DWORD out) {
    Forwarded();
    return real_.SetupComm(h, in, out);
}

bool FaultyPlatform::PurgeComm(plat::HANDLE h, plat::DWORD flags) {
    Forwarded();
    return real_.PurgeComm(h, flags);
}

bool FaultyPlatform::GetCommState(plat::HANDLE h, plat::DCB& dcb) {
    Forwarded();
    return real_.GetCommState(h, dcb);
}

bool FaultyPlatform::SetCommState(plat::HANDLE h, const plat::DCB& dcb) {
    Forwarded();
    return real_.SetCommState(h, dcb);
}

bool FaultyPlatform::SetCommTimeouts(plat::HANDLE h, const plat::COMMTIMEOUTS& t) {
    Forwarded();
    return real_.SetCommTimeouts(h, t);
}

bool FaultyPlatform::SetCommMask(plat::HANDLE h, plat::DWORD mask) {
    // The roll comes before forwarding, so an injected failure leaves the real device untouched.
    if (Roll(kFailSetCommMask)) {
        return Fail(plat::ERROR_GEN_FAILURE);
    }
    Forwarded();
    return real_.SetCommMask(h, mask);
}

bool FaultyPlatform::WaitCommEvent(plat::HANDLE h, plat::DWORD& mask, plat::OVERLAPPED& ov) {
    if (Roll(kFailWaitCommEvent)) {
        return Fail(plat::ERROR_GEN_FAILURE);
    }
    Forwarded();
    return real_.WaitCommEvent(h, mask, ov);
}

bool FaultyPlatform::ReadFile(plat::HANDLE h, void* buffer, plat::DWORD toRead, plat::DWORD& read,
                              plat::OVERLAPPED& ov) {
    if (Roll(kFailReadFile)) {
        return Fail(plat::ERROR_DEVICE_NOT_CONNECTED);
    }
    // A one-byte request can't be shortened, and its modulus would be zero. Otherwise the new size
    // lies between 1 and toRead - 1: with 100 asked for and 7 short reads so far, this one
    // included, it is 1 + 7 % 99 = 8.
    if (toRead > 1 && Roll(kShortRead)) {
        toRead = 1 + static_cast<plat::DWORD>(injected_[kShortRead].load() % (toRead - 1));
    }
    Forwarded();
    return real_.ReadFile(h, buffer, toRead, read, ov);
}

bool FaultyPlatform::WriteFile(plat::HANDLE h, const void* buffer, plat::DWORD toWrite,
                               plat::DWORD& written, plat::OVERLAPPED& ov) {
    if (Roll(kFailWriteFile)) {
        return Fail(plat::ERROR_GEN_FAILURE);
    }
    // Shortened as in ReadFile, so the caller sees a successful write of part of its data and has
    // to send the rest.
    if (toWrite > 1 && Roll(kShortWrite)) {
        toWrite = 1 + static_cast<plat::DWORD>(injected_[kShortWrite].load() % (toWrite - 1));
    }
    Forwarded();
    return real_.WriteFile(h, buffer, toWrite, written, ov);
}

bool FaultyPlatform::GetOverlappedResult(plat::HANDLE h, plat::OVERLAPPED& ov,
                                         plat::DWORD& transferred, bool wait) {
    Forwarded();
    const bool ok = real_.GetOverlappedResult(h, ov, transferred, wait);
    // Only a completed operation can complete with an error: one still in
    // progress is left alone.
    if (ok && Roll(kFailOverlappedResult)) {
        // The real operation has finished by now and transferred is already filled in, though the
        // caller is told that it failed.
        return Fail(plat::ERROR_GEN_FAILURE);
    }
    return ok;
}

bool FaultyPlatform::ClearCommError(plat::HANDLE h, plat::DWORD& errors) {
    Forwarded();
    return real_.ClearCommError(h, errors);
}

bool FaultyPlatform::EscapeCommFunction(plat::HANDLE h, plat::DWORD func) {
    Forwarded();
    return real_.EscapeCommFunction(h, func);
}

bool FaultyPlatform::GetCommModemStatus(plat::HANDLE h, plat::DWORD& status) {
    Forwarded();
    return real_.GetCommModemStatus(h, status);
}

plat::HANDLE FaultyPlatform::CreateEvent(bool manualReset, bool initialState) {
    if (Roll(kFailCreateEvent)) {
        Fail(plat::ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Forwarded();
    plat::HANDLE h = real_.CreateEvent(manualReset, initialState);
    if (h != nullptr) {
        ++handles_;
    }
    return h;
}

bool FaultyPlatform::SetEvent(plat::HANDLE e) {
    Forwarded();
    return real_.SetEvent(e);
}

plat::DWORD FaultyPlatform::WaitForSingleObject(plat::HANDLE h, plat::DWORD timeoutMs) {
    Forwarded();
    return real_.WaitForSingleObject(h, timeoutMs);
}

plat::DWORD FaultyPlatform::WaitForMultipleObjects(plat::DWORD count, const plat::HANDLE* handles,
                                                   bool waitAll, plat::DWORD timeoutMs) {
    // Shares its rate and its count with MsgWaitForMultipleObjects.
    if (Roll(kFailWait)) {
        Fail(plat::ERROR_INVALID_PARAMETER);
        return plat::WAIT_FAILED;
    }
    Forwarded();
    return real_.WaitForMultipleObjects(count, handles, waitAll, timeoutMs);
}

plat::ThreadId FaultyPlatform::GetCurrentThreadId() {
    Forwarded();
    return real_.GetCurrentThreadId();
}

bool FaultyPlatform::PostThreadMessage(plat::ThreadId thread, uint32_t msg, plat::WPARAM wParam,
                                       plat::LPARAM lParam) {
    if (Roll(kFailPostThreadMessage)) {
        return Fail(plat::ERROR_NOT_ENOUGH_QUOTA);
    }
    Forwarded();
    return real_.PostThreadMessage(thread, msg, wParam, lParam);
}

bool FaultyPlatform::PeekMessage(plat::MSG& msg, plat::DWORD removeMsg) {
    Forwarded();
    return real_.PeekMessage(msg, removeMsg);
}

plat::DWORD FaultyPlatform::MsgWaitForMultipleObjects(plat::DWORD count,
                                                      const plat::HANDLE* handles, bool waitAll,
                                                      plat::DWORD timeoutMs, plat::DWORD wakeMask) {
    if (Roll(kFailWait)) {
        Fail(plat::ERROR_INVALID_PARAMETER);
        return plat::WAIT_FAILED;
    }
    Forwarded();
    return real_.MsgWaitForMultipleObjects(count, handles, waitAll, timeoutMs, wakeMask);
}

// This call, DispatchMessage, LocalFree and SetCurrentThreadPriority don't go through Forwarded
// themselves, so by themselves they leave an injected error in place.
void FaultyPlatform::TranslateMessage(const plat::MSG& msg) {
    real_.TranslateMessage(msg);
}

void FaultyPlatform::DispatchMessage(const plat::MSG& msg) {
    real_.DispatchMessage(msg);
}

void* FaultyPlatform::LocalAlloc(plat::DWORD flags, size_t bytes) {
    if (Roll(kFailLocalAlloc)) {
        Fail(plat::ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Forwarded();
    void* block = real_.LocalAlloc(flags, bytes);
    // blocks_ is the balance of allocations and frees; a failed allocation is left out here, as a
    // null pointer is in LocalFree.
    if (block != nullptr) {
        ++blocks_;
    }
    return block;
}

void FaultyPlatform::LocalFree(void* block) {
    if (block != nullptr) {
        --blocks_;
    }
    real_.LocalFree(block);
}

void FaultyPlatform::SetCurrentThreadPriority(int priority) {
    real_.SetCurrentThreadPriority(priority);
}

plat::DWORD FaultyPlatform::GetLastError() {
    // Reading does not clear the injected error, so it can be asked for repeatedly until the
    // thread's next forwarded call.
    return t_injected ? t_injectedError : real_.GetLastError();
}

int FaultyPlatform::GetLastSystemError() {
    // An injected failure has no system call behind it, so 0 is given instead of a stale error
    // from the real platform.
    return t_injected ? 0 : real_.GetLastSystemError();
}

}  // namespace rel
