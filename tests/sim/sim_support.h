// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the zcom-sim tests: a private runtime directory, the simulator
// as a child process, and the slave side opened the way a terminal opens it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace simtest {

// Generous: the tests must pass on a loaded two-core machine.
inline constexpr std::chrono::seconds kPatience{60};

// A fresh directory (mode 0700) used as XDG_RUNTIME_DIR; removed with all
// it holds.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string PortsDir() const { return path_ + "/zcom/ports"; }

  private:
    std::string path_;
};

// zcom-sim run with the given arguments and XDG_RUNTIME_DIR; standard output
// is a pipe, standard error goes to a file. Killed (SIGKILL) and reaped on
// destruction if it is still running.
class SimProcess {
  public:
    SimProcess(const std::vector<std::string>& args, const std::string& runtime_dir,
               const std::string& cwd = "");
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The next line of standard output without its '\n'; empty on end of
    // output or after kPatience.
    std::string ReadLine();
    // All of standard output from here to its end (within kPatience).
    std::string ReadRest();
    void Signal(int sig);
    // Waits for the exit; returns the exit code, or -1 when it did not end
    // within kPatience (it is then killed) or died of a signal.
    int Wait();
    bool Running();
    std::string Stderr() const;
    // Waits until standard error contains `text`; false after kPatience or
    // when the process ended without writing it.
    bool WaitForStderr(std::string_view text);

  private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string out_buf_;
    std::string err_path_;
};

// The slave of a pseudo-terminal, opened as the terminal's backend does:
// non-blocking, no controlling tty, flock + TIOCEXCL, raw unless told not to.
class Terminal {
  public:
    explicit Terminal(const std::string& path, bool make_raw = true);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& error() const { return error_; }
    void Close();

    // Writes `out` while reading; returns once `in_size` bytes were read (or
    // after kPatience with what arrived).
    std::string Exchange(std::string_view out, size_t in_size);
    std::string Read(size_t size) { return Exchange({}, size); }
    // Reads until the bytes read end with `suffix`.
    std::string ReadUntil(std::string_view suffix);

  private:
    int fd_ = -1;
    std::string error_;
};

// Reference implementations of the simulator's documented streams, written
// from the documentation independently of the simulator's own code.
uint32_t ReferenceCrc32(std::string_view bytes);
uint8_t ReferenceBinaryByte(uint64_t i);
// Checks one line of "lines" mode (with its CR LF); sets `n` to its counter.
bool CheckLine(std::string_view line, uint64_t& n, std::string& why);

std::string RandomBytes(size_t size, uint32_t seed);
std::string ReadFile(const std::string& path);
std::string ReadLinkOrEmpty(const std::string& path);
bool Exists(const std::string& path);  // lstat: also a dangling symlink
// Waits until the file holds at least `size` bytes (at most kPatience).
void WaitForFileSize(const std::string& path, size_t size);

}  // namespace simtest
