// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the benchmark programs: clocks, medians, memory figures
// from /proc, pseudo-terminal pairs, a checkable byte pattern, the dialogs
// of a window that nobody answers, the figures a child process reports, and
// the rows of the table that bench/run.sh prints.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "window/dialogs.h"

namespace bench {

// Monotonic clock in seconds.
double Now();

double Median(std::vector<double> v);
// The p-th percentile (0 to 100), nearest rank.
double Percentile(std::vector<double> v, double p);

// A "VmHWM:"-style field of /proc/<pid>/status in bytes (pid 0: this
// process); 0 when it cannot be read.
size_t StatusBytes(const char* field, pid_t pid = 0);
// Resets this process's peak resident size (VmHWM) to its current size.
void ResetPeakRss();

// A pseudo-terminal pair. The slave is in raw mode; both ends block.
struct PtyPair {
    int master = -1;
    int slave = -1;
    std::string slaveName;
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    void CloseSlave();
};

// A repeating byte sequence. Binary: every byte value but XON (0x11) and
// XOFF (0x13), so software flow control, if a port has it on, takes none of
// them. Text: lines of printable characters ended by CR LF.
class Pattern {
  public:
    enum Kind { Binary, Text };
    explicit Pattern(Kind kind);
    size_t Period() const { return period_; }
    // `count` bytes of the stream starting at stream offset `offset`,
    // contiguous in memory (count <= kMaxChunk).
    const uint8_t* At(uint64_t offset) const { return data_.data() + offset % period_; }
    // Compares `count` received bytes with the stream at `offset`; the number
    // of bytes that match before the first difference.
    size_t Matching(uint64_t offset, const uint8_t* got, size_t count) const;
    uint8_t Byte(uint64_t offset) const { return data_[offset % period_]; }
    static constexpr size_t kMaxChunk = 1 << 20;

  private:
    size_t period_;
    std::vector<uint8_t> data_;  // period_ + kMaxChunk bytes
};

// Pushes `total` bytes of `pattern` into `fd` as fast as it takes them, in
// writes of up to `chunk` bytes, on its own thread. Done() once every byte is
// written or a write failed (`failed` then).
class Feeder {
  public:
    Feeder(int fd, const Pattern& pattern, uint64_t total, size_t chunk = 65536);
    ~Feeder();
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;
    void Join();
    bool Done() const { return done_.load(); }
    bool Failed() const { return failed_.load(); }
    uint64_t Written() const { return written_.load(); }
    double FinishedAt() const { return finishedAt_.load(); }

  private:
    std::atomic<bool> done_{false};
    std::atomic<bool> failed_{false};
    std::atomic<uint64_t> written_{0};
    std::atomic<double> finishedAt_{0};
    std::thread thread_;
};

// The physical limit: reads `total` bytes from the slave of a fresh pty pair
// with plain read() into a buffer of `bufSize` bytes while a thread fills the
// master. MB/s (1 MB = 10^6 bytes), or a negative value on failure.
// `extraIflag` is or-ed into the slave's input flags (IXON, say).
double RawPtyReadRate(uint64_t total, size_t bufSize, unsigned extraIflag = 0);
// Writes `total` bytes into the slave with plain write() of `chunk` bytes
// while a thread drains the master. MB/s, or negative on failure.
double RawPtyWriteRate(uint64_t total, size_t chunk);

inline double MBps(uint64_t bytes, double seconds) {
    return bytes / 1e6 / seconds;
}

// One row of the result table: | id | benchmark | figure | goal | measured | met |
// `met` is "yes", "NO" or "-" (no goal).
void Row(const std::string& id, const std::string& benchmark, const std::string& figure,
         const std::string& goal, const std::string& measured, const std::string& met);
std::string Fmt(double v, int decimals = 1);
std::string Met(bool ok);

// The window's dialogs in a benchmark: nothing is shown and nothing chosen;
// boxes are counted (a run that showed one went wrong), and an exception's
// message goes to stderr after `program`.
class QuietDialogs : public IDialogs {
  public:
    explicit QuietDialogs(const char* program) : program_(program) {}
    int boxes = 0;
    void MessageBox(QWidget*, const QString&, const QString&, Icon) override { ++boxes; }
    void ShowException(QWidget*, const QString& message) override;
    QString GetOpenFileName(QWidget*) override { return {}; }
    bool BrowseForDirectory(QWidget*, const QString&, QString&) override { return false; }

  private:
    const char* program_;
};

// A child's figure: prints "RESULT <key> <value>" (and flushes).
void Result(const char* key, double value);
using Results = std::map<std::string, double>;
// Runs `command` and collects the RESULT lines it prints into `out`, and
// "key=value" of each into `echo`; true when it exited with 0.
bool RunResults(const std::string& command, Results& out, std::string& echo);

// Reads a positive integer from the environment, or `fallback`.
uint64_t EnvU64(const char* name, uint64_t fallback);

}  // namespace bench
