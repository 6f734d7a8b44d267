// SPDX-License-Identifier: GPL-3.0-or-later
// The port engine's data paths on a pseudo-terminal, each against the plain
// system calls on the same kind of pty, run by turns:
//
//   receive: a thread writes a byte pattern into the master as fast as it is
//   taken; TComm has the slave open and its OnReceiveData, run by this thread
//   pumping a TQueueNotifyWindow, checks every byte against the pattern.
//   Compared with plain read() of the slave into a 2048-byte buffer.
//
//   send: WriteData of 65535-byte blocks (the largest a block can be), a
//   thread reading the master and checking every byte. Compared with a plain
//   write() loop of the same block size into the slave.
//
//   idle: the port open on a pty that sends nothing, in each kind of read
//   time-outs the properties allow; the process's CPU time (all threads,
//   getrusage) over a stretch of idle time, as a share of one core.
//
// Environment: ZCOM_BENCH_MB (bytes per run, default 64 MB),
// ZCOM_BENCH_REPS (repetitions, default 5), ZCOM_BENCH_ONLY=receive or send
// (one engine path alone, no baseline: for profiling) or idle (the idle rows
// alone), ZCOM_BENCH_IDLE_SECONDS (idle time per mode, default 3).
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "serial/comm.h"
#include "serial/notify_queue.h"

namespace {

using bench::Now;
using bench::Pattern;

const Pattern& Stream() {
    static const Pattern p(Pattern::Binary);
    return p;
}

// XON/XOFF on (the component's construction values) makes the kernel's line
// discipline look at every received byte, which caps a pty near 35 MB/s
// whoever reads it (row 1d); the raw line that the baselines use has it off.
// ZCOM_BENCH_XONXOFF=1 keeps it on.
void LineSettings(TComm& comm) {
    const char* keep = std::getenv("ZCOM_BENCH_XONXOFF");
    if (keep == nullptr || std::strcmp(keep, "1") != 0) {
        comm.SetOutx_XonXoffFlow(false);
        comm.SetInx_XonXoffFlow(false);
    }
}

struct Figures {
    double rate = -1;  // MB/s
    bool intact = false;
    uint64_t bytes = 0;
    uint64_t blocks = 0;
};

Figures EngineReceive(uint64_t total) {
    Figures r;
    bench::PtyPair pty;
    TQueueNotifyWindow* window = nullptr;
    TComm comm(plat::SystemPlatform(), TQueueNotifyWindow::Factory(window));
    comm.SetCommName(pty.slaveName);
    comm.SetBaudRate(115200);
    LineSettings(comm);
    uint64_t got = 0;
    bool mismatch = false;
    double lastAt = 0;
    comm.OnReceiveData = [&](TComm*, const uint8_t* buf, uint16_t len) {
        if (!mismatch && Stream().Matching(got, buf, len) != len)
            mismatch = true;
        got += len;
        ++r.blocks;
        lastAt = Now();
    };
    comm.OpenPort();
    if (comm.PortHandle() == nullptr) {
        std::fprintf(stderr, "engine: cannot open %s\n", pty.slaveName.c_str());
        return r;
    }
    const double t0 = Now();
    bench::Feeder feeder(pty.master, Stream(), total);
    window->PumpUntil([&] { return got >= total || mismatch; }, std::chrono::seconds(120));
    feeder.Join();
    comm.ClosePort();
    window->Pump();
    r.bytes = got;
    r.intact = !mismatch && got == total;
    r.rate = bench::MBps(got, lastAt - t0);
    return r;
}

Figures EngineSend(uint64_t total) {
    constexpr size_t kBlock = 65535;
    constexpr uint64_t kAhead = 32;  // blocks queued ahead of the reader
    Figures r;
    bench::PtyPair pty;
    TQueueNotifyWindow* window = nullptr;
    TComm comm(plat::SystemPlatform(), TQueueNotifyWindow::Factory(window));
    comm.SetCommName(pty.slaveName);
    comm.SetBaudRate(115200);
    LineSettings(comm);
    bool started = false;
    comm.OnSendDataEmpty = [&](TComm*) { started = true; };
    comm.OpenPort();
    if (comm.PortHandle() == nullptr) {
        std::fprintf(stderr, "engine: cannot open %s\n", pty.slaveName.c_str());
        return r;
    }
    // The transmit thread takes blocks once it has looked at its queue.
    window->PumpUntil([&] { return started; }, std::chrono::seconds(10));

    std::atomic<uint64_t> got{0};
    std::atomic<bool> mismatch{false};
    std::atomic<double> lastAt{0};
    std::thread drain([&] {
        std::vector<uint8_t> buf(1 << 20);
        uint64_t n = 0;
        while (n < total && !mismatch.load()) {
            const ssize_t k = read(pty.master, buf.data(), buf.size());
            if (k <= 0)
                break;
            if (Stream().Matching(n, buf.data(), static_cast<size_t>(k)) !=
                static_cast<size_t>(k)) {
                mismatch = true;
            }
            n += static_cast<uint64_t>(k);
            got.store(n);
        }
        lastAt = Now();
    });
    const double t0 = Now();
    uint64_t sent = 0;
    bool refused = false;
    while (sent < total && !mismatch.load()) {
        if (sent > got.load() + kAhead * kBlock) {
            window->PumpFor(std::chrono::milliseconds(1));
            continue;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, total - sent));
        if (!comm.WriteData(Stream().At(sent), static_cast<uint16_t>(n))) {
            refused = true;
            break;
        }
        sent += n;
        ++r.blocks;
    }
    if (refused) {
        std::fprintf(stderr, "engine: WriteData refused a block at %llu\n",
                     static_cast<unsigned long long>(sent));
        pty.CloseSlave();
        comm.ClosePort();  // ends the drain: the master reads EIO
        drain.join();
        return r;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (got.load() < total && !mismatch.load() && std::chrono::steady_clock::now() < deadline) {
        window->PumpFor(std::chrono::milliseconds(5));
    }
    if (got.load() < total) {
        pty.CloseSlave();
        comm.ClosePort();
    }
    drain.join();
    comm.ClosePort();
    window->Pump();
    r.bytes = got.load();
    r.intact = !mismatch.load() && r.bytes == total;
    r.rate = bench::MBps(r.bytes, lastAt.load() - t0);
    return r;
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto secs = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

struct IdleMode {
    const char* name;
    uint32_t interval, multiplier, constant;
};

constexpr uint32_t kMaxDword = 0xFFFFFFFFu;

// Every kind of read the time-outs can make (what ends a read that gets no
// byte): nothing (interval only, or no time-outs), at once, a total time-out
// (the smallest, 1 ms, is the worst case), the first byte or a time-out.
constexpr IdleMode kIdleModes[] = {
    {"interval 100 ms (default)", 100, 0, 0},
    {"no time-outs (0/0/0)", 0, 0, 0},
    {"return at once (MAXDWORD/0/0)", kMaxDword, 0, 0},
    {"first byte or 1 ms (MAXDWORD/MAXDWORD/1)", kMaxDword, kMaxDword, 1},
    {"total 1 ms (0/0/1)", 0, 0, 1},
    {"interval 1 ms, total 1 ms + 1 ms/byte (1/1/1)", 1, 1, 1},
};

// CPU share of one core, in percent, with the port open and nothing arriving.
double IdleCpuPercent(const IdleMode& m, double seconds) {
    bench::PtyPair pty;
    TQueueNotifyWindow* window = nullptr;
    TComm comm(plat::SystemPlatform(), TQueueNotifyWindow::Factory(window));
    comm.SetCommName(pty.slaveName);
    comm.SetReadIntervalTimeout(m.interval);
    comm.SetReadTotalTimeoutMultiplier(m.multiplier);
    comm.SetReadTotalTimeoutConstant(m.constant);
    comm.OpenPort();
    if (comm.PortHandle() == nullptr) {
        std::fprintf(stderr, "engine: cannot open %s\n", pty.slaveName.c_str());
        return -1;
    }
    window->PumpFor(std::chrono::milliseconds(200));  // settled
    const double c0 = ProcessCpuSeconds();
    const double t0 = Now();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    const double cpu = ProcessCpuSeconds() - c0;
    const double wall = Now() - t0;
    comm.ClosePort();
    window->Pump();
    return 100.0 * cpu / wall;
}

bool IdleRows() {
    const double seconds = static_cast<double>(bench::EnvU64("ZCOM_BENCH_IDLE_SECONDS", 3));
    bool all = true;
    char id[] = "8a";
    for (const IdleMode& m : kIdleModes) {
        const double pct = IdleCpuPercent(m, seconds);
        std::fprintf(stderr, "engine idle, %s: %.2f %% of one core over %.0f s\n", m.name, pct,
                     seconds);
        const bool ok = pct >= 0 && pct <= 1.0;
        all = all && ok;
        bench::Row(id, std::string("engine idle, port open, ") + m.name, "CPU, % of one core",
                   "<= 1", bench::Fmt(pct, 2), bench::Met(ok));
        ++id[1];
    }
    return all;
}

}  // namespace

int main() {
    using namespace bench;
    const uint64_t total = EnvU64("ZCOM_BENCH_MB", 64) * 1000000;
    const int reps = static_cast<int>(EnvU64("ZCOM_BENCH_REPS", 5));
    const char* only = std::getenv("ZCOM_BENCH_ONLY");
    if (only != nullptr && std::strcmp(only, "idle") == 0) {
        return IdleRows() ? 0 : 1;
    }
    if (only != nullptr && *only != '\0') {
        const bool receive = std::strcmp(only, "receive") == 0;
        for (int i = 0; i < reps; ++i) {
            const Figures r = receive ? EngineReceive(total) : EngineSend(total);
            std::fprintf(stderr, "engine %s alone: %.1f MB/s, %s\n", only, r.rate,
                         r.intact ? "intact" : "DAMAGED");
        }
        return 0;
    }

    std::vector<double> rawRead, engRead, readRatio, rawWrite, engWrite, writeRatio;
    bool recvIntact = true, sendIntact = true;
    uint64_t recvBlocks = 0;
    for (int i = 0; i < reps; ++i) {
        const double raw = RawPtyReadRate(total, 2048);
        const Figures e = EngineReceive(total);
        recvIntact = recvIntact && e.intact;
        recvBlocks = e.blocks;
        rawRead.push_back(raw);
        engRead.push_back(e.rate);
        readRatio.push_back(e.rate / raw);
        std::fprintf(stderr,
                     "engine receive rep %d: read() 2048 B %.1f MB/s, engine %.1f MB/s "
                     "(%llu bytes in %llu blocks, %s)\n",
                     i, raw, e.rate, static_cast<unsigned long long>(e.bytes),
                     static_cast<unsigned long long>(e.blocks), e.intact ? "intact" : "DAMAGED");

        const double rawW = RawPtyWriteRate(total, 65535);
        const Figures s = EngineSend(total);
        sendIntact = sendIntact && s.intact;
        rawWrite.push_back(rawW);
        engWrite.push_back(s.rate);
        writeRatio.push_back(s.rate / rawW);
        std::fprintf(stderr,
                     "engine send rep %d: write() 65535 B %.1f MB/s, engine %.1f MB/s "
                     "(%llu bytes, %s)\n",
                     i, rawW, s.rate, static_cast<unsigned long long>(s.bytes),
                     s.intact ? "intact" : "DAMAGED");
    }
    const std::string mb = std::to_string(total / 1000000) + " MB";
    Row("2a", "engine receive " + mb + ", OnReceiveData", "MB/s", "-", Fmt(Median(engRead)), "-");
    Row("2b", "engine receive " + mb + ", every byte checked", "bytes lost or changed", "none",
        recvIntact ? "none" : "SOME", Met(recvIntact));
    const double rr = Median(readRatio);
    Row("2c", "engine receive vs read() 2048 B, same run", "ratio", ">= 0.9", Fmt(rr, 2),
        Met(rr >= 0.9));
    Row("2d", "engine receive, mean block", "bytes", "-",
        Fmt(recvBlocks ? static_cast<double>(total) / recvBlocks : 0, 0), "-");
    Row("3a", "engine send " + mb + ", WriteData 65535 B blocks", "MB/s", "-",
        Fmt(Median(engWrite)), "-");
    Row("3b", "engine send " + mb + ", every byte checked", "bytes lost or changed", "none",
        sendIntact ? "none" : "SOME", Met(sendIntact));
    Row("3c", "engine send vs write() loop, 65535 B", "ratio", "-", Fmt(Median(writeRatio), 2),
        "-");
    const bool idle = IdleRows();
    return recvIntact && sendIntact && idle ? 0 : 1;
}
