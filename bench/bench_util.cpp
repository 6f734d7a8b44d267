// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/bench_util.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bench {

// CLOCK_MONOTONIC does not follow changes of the wall clock, so differences are true durations; a
// single value has no meaning as a date.
double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // An even count takes the mean of the middle two: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives
    // 2.5.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    // Ranks count from 1: p = 95 over 10 values gives ceil(9.5) = 10, the largest.
    size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * v.size()));
    // p = 0 gives rank 0, which would read before the first element; it is raised to 1, the
    // smallest value.
    rank = std::clamp<size_t>(rank, 1, v.size());
    return v[rank - 1];
}

size_t StatusBytes(const char* field, pid_t pid) {
    const std::string path =
        pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status";
    std::ifstream in(path);
    std::string line;
    const size_t len = std::strlen(field);
    while (std::getline(in, line)) {
        // The match is on the start of the line, so `field` needs its colon. strtoull skips the
        // blanks and stops at the unit: 2048 kB gives 2097152.
        if (line.compare(0, len, field) == 0) {
            return std::strtoull(line.c_str() + len, nullptr, 10) * 1024;  // "... kB"
        }
    }
    return 0;
}

void ResetPeakRss() {
    // Writing 5 to clear_refs sets VmHWM back to the current VmRSS.
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

PtyPair::PtyPair() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    }
    slaveName = name;
    termios t{};
    tcgetattr(slave, &t);
    // Raw mode turns off echo, line buffering and CR/LF translation, so the bytes arrive unchanged
    // and none are sent back.
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
}

PtyPair::~PtyPair() {
    CloseSlave();
    if (master >= 0)
        close(master);
}

void PtyPair::CloseSlave() {
    if (slave >= 0)
        close(slave);
    // Marks the end as closed, so that the destructor's call does not close a descriptor number
    // that has since been reused.
    slave = -1;
}

Pattern::Pattern(Kind kind) {
    std::vector<uint8_t> one;
    if (kind == Binary) {
        // A scrambled order, so that neither runs of equal bytes nor a plain
        // counter could hide a slip.
        for (unsigned i = 0; i < 256 * 7; ++i) {
            // 167 is odd, so 256 steps visit every byte value once, and the second term shifts
            // each further round by 31. i = 0, 1, 2 give 0, 167, 78, and i = 256 gives 31.
            const uint8_t b = static_cast<uint8_t>((i * 167u + i / 256u * 31u) & 0xFF);
            if (b != 0x11 && b != 0x13)
                one.push_back(b);
        }
    } else {
        // 16 distinct lines of 70 printable characters, then CR LF.
        for (unsigned line = 0; line < 16; ++line) {
            for (unsigned c = 0; c < 70; ++c) {
                // The 95 printable codes from space to '~' are used in a cycle, and each line
                // starts 7 codes after the one before.
                one.push_back(static_cast<uint8_t>(' ' + (line * 7 + c) % 95));
            }
            one.push_back('\r');
            one.push_back('\n');
        }
    }
    // Binary: 7 rounds of 254 values, 1778 bytes. Text: 16 lines of 72 bytes, 1152. The extra
    // kMaxChunk bytes let At() start at any place in the period and still have a full chunk in one
    // piece.
    period_ = one.size();
    data_.resize(period_ + kMaxChunk);
    for (size_t i = 0; i < data_.size(); ++i)
        data_[i] = one[i % period_];
}

size_t Pattern::Matching(uint64_t offset, const uint8_t* got, size_t count) const {
    size_t done = 0;
    while (done < count) {
        // At() promises no more than kMaxChunk bytes in a row, so longer data is compared in
        // pieces.
        const size_t n = std::min(count - done, kMaxChunk);
        const uint8_t* want = At(offset + done);
        // memcmp passes over equal blocks quickly; only a block that differs is searched byte by
        // byte.
        if (std::memcmp(want, got + done, n) != 0) {
            for (size_t i = 0; i < n; ++i) {
                if (want[i] != got[done + i])
                    return done + i;
            }
        }
        done += n;
    }
    return count;
}

Feeder::Feeder(int fd, const Pattern& pattern, uint64_t total, size_t chunk) {
    chunk = std::min(chunk, Pattern::kMaxChunk);
    // The thread keeps a reference to `pattern` and uses the caller's `fd`, so both must last
    // until Join() returns.
    thread_ = std::thread([this, fd, &pattern, total, chunk] {
        uint64_t off = 0;
        while (off < total) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, total - off));
            const ssize_t w = write(fd, pattern.At(off), n);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                failed_ = true;
                break;
            }
            // write() may take fewer than n bytes; the next round continues from what was really
            // taken.
            off += static_cast<uint64_t>(w);
            written_.store(off, std::memory_order_relaxed);
        }
        // Stored before done_, so whoever sees Done() true also reads a valid FinishedAt(). Both
        // are set after a failure as well.
        finishedAt_ = Now();
        done_ = true;
    });
}

Feeder::~Feeder() {
    // Destroying a thread that is still joinable would terminate the program, so this waits for
    // the writes to end.
    Join();
}

void Feeder::Join() {
    if (thread_.joinable())
        thread_.join();
}

double RawPtyReadRate(uint64_t total, size_t bufSize, unsigned extraIflag) {
    static const Pattern pattern(Pattern::Binary);
    PtyPair pty;
    if (extraIflag != 0) {
        termios t{};
        tcgetattr(pty.slave, &t);
        // PtyPair's raw mode has cleared flags such as IXON, so they are added afterwards.
        t.c_iflag |= extraIflag;
        tcsetattr(pty.slave, TCSANOW, &t);
    }
    std::vector<uint8_t> buf(bufSize);
    const double t0 = Now();
    Feeder feeder(pty.master, pattern, total);
    uint64_t got = 0;
    while (got < total) {
        const ssize_t r = read(pty.slave, buf.data(), buf.size());
        if (r <= 0) {
            if (r < 0 && errno == EINTR)
                continue;
            std::perror("read from pty");
            std::_Exit(1);  // the feeder would block on a pty nobody drains
        }
        got += static_cast<uint64_t>(r);
    }
    const double t1 = Now();
    feeder.Join();
    return MBps(total, t1 - t0);
}

double RawPtyWriteRate(uint64_t total, size_t chunk) {
    static const Pattern pattern(Pattern::Binary);
    PtyPair pty;
    std::atomic<uint64_t> got{0};
    std::atomic<double> gotAll{0};
    std::thread drain([&] {
        std::vector<uint8_t> buf(1 << 20);
        while (got.load() < total) {
            const ssize_t r = read(pty.master, buf.data(), buf.size());
            if (r <= 0) {
                if (r < 0 && errno == EINTR)
                    continue;
                break;
            }
            got += static_cast<uint64_t>(r);
        }
        // The clock stops at the last byte read, not the last write, since written bytes may still
        // be waiting in the pty.
        gotAll = Now();
    });
    const double t0 = Now();
    uint64_t off = 0;
    bool ok = true;
    while (off < total) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, total - off));
        const ssize_t w = write(pty.slave, pattern.At(off), n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        off += static_cast<uint64_t>(w);
    }
    if (!ok)
        pty.CloseSlave();  // ends the drain
    drain.join();
    // A drain that stopped early also makes the run a failure, as gotAll would then not be the
    // time of the full total.
    if (!ok || got.load() < total)
        return -1;
    return MBps(total, gotAll.load() - t0);
}

void Row(const std::string& id, const std::string& benchmark, const std::string& figure,
         const std::string& goal, const std::string& measured, const std::string& met) {
    std::printf("| %s | %s | %s | %s | %s | %s |\n", id.c_str(), benchmark.c_str(), figure.c_str(),
                goal.c_str(), measured.c_str(), met.c_str());
    std::fflush(stdout);
}

std::string Fmt(double v, int decimals) {
    // Median and Percentile return NAN for an empty list, which ends up here.
    if (std::isnan(v))
        return "n/a";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string Met(bool ok) {
    return ok ? "yes" : "NO";
}

uint64_t EnvU64(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0')
        return fallback;
    const uint64_t n = std::strtoull(v, nullptr, 10);
    // Text without leading digits parses as 0, so "abc" and "0" both give the fallback, while
    // "12x" gives 12.
    return n > 0 ? n : fallback;
}

void QuietDialogs::ShowException(QWidget*, const QString& message) {
    std::fprintf(stderr, "%s: exception: %s\n", program_, message.toLocal8Bit().constData());
    ++boxes;
}

void Result(const char* key, double value) {
    std::printf("RESULT %s %.6g\n", key, value);
    std::fflush(stdout);
}

bool RunResults(const std::string& command, Results& out, std::string& echo) {
    out.clear();
    echo.clear();
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return false;
    }
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::istringstream in(line);
        std::string tag, key;
        double value = 0;
        // Other output of the child is ignored. A repeated key replaces its value in `out` but
        // appears again in `echo`.
        if (in >> tag >> key >> value && tag == "RESULT") {
            out[key] = value;
            echo += " " + key + "=" + Fmt(value, 3);
        }
    }
    // pclose waits for the child and returns its status. On false, `out` still holds the figures
    // read so far.
    return pclose(p) == 0;
}

}  // namespace bench
