// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/sim/sim_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Runs a simulator as a child process for tests, talks to it over a terminal device, and checks
// what it sends. SimProcess starts the child, collects stdout through a pipe and stderr in a file,
// and keeps the exit status once the child is reaped. Terminal locks the device and moves bytes in
// both directions. The remaining functions compute expected stream contents or look at files.
// Reads and waits take their limit from kPatience, so a silent peer gives a short or empty result
// instead of a hang.
extern char** environ;

namespace simtest {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as endless. A deadline 5 ms in the past
// gives 0, so poll checks once and returns.
int MillisLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zcom-sim-test-XXXXXX").string();
    // mkdtemp rewrites the X characters in place, so it needs a writable, null-terminated buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) != nullptr) {
        path_ = buf.data();
        ::chmod(path_.c_str(), 0700);
    }
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

SimProcess::SimProcess(const std::vector<std::string>& args, const std::string& runtime_dir,
                       const std::string& cwd) {
    // Process id plus object address keeps the names of live objects apart, even when several test
    // processes share one runtime directory.
    err_path_ = runtime_dir + "/sim-stderr-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<uintptr_t>(this)) + ".txt";
    int pipefd[2];
    // Close-on-exec applies to the pipe's own descriptors; the copies dup2 makes in the child do
    // not carry the flag and survive execve.
    if (::pipe2(pipefd, O_CLOEXEC) != 0) {
        return;
    }
    int err_fd = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    // Environment and arguments are built before fork, so the child need not allocate memory,
    // which could deadlock if another thread held the allocator lock.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        // The 16 characters include the equals sign, so longer names with the same beginning are
        // kept. Dropping the inherited entry leaves just the one added below.
        if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) {
            env_strings.emplace_back(*e);
        }
    }
    env_strings.push_back("XDG_RUNTIME_DIR=" + runtime_dir);
    std::vector<char*> envp;
    // These pointers refer to the strings' own storage, so env_strings must not change from here
    // until execve.
    for (auto& s : env_strings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{ZCOM_SIM_PATH};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    pid_ = ::fork();
    // The child leaves through _exit so that it does not run the parent's exit handlers or flush
    // its copied stdio buffers. Wait reports 126 for a failed chdir and 127 for a failed execve.
    if (pid_ == 0) {
        ::dup2(pipefd[1], 1);
        if (err_fd >= 0) {
            ::dup2(err_fd, 2);
        }
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
        }
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
            ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    if (err_fd >= 0) {
        ::close(err_fd);
    }
    // The parent has closed its write end by now; otherwise reads here would never see end of file
    // after the child exits.
    out_fd_ = pipefd[0];
    // A pidfd becomes readable when the process ends, so Wait can poll it. If the call fails, the
    // negative value sends Wait to its sleep loop.
    if (pid_ > 0) {
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }
}

SimProcess::~SimProcess() {
    // Once reaped, the process id may belong to another process, so it must not be signalled
    // again.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
    }
    if (out_fd_ >= 0) {
        ::close(out_fd_);
    }
    if (pidfd_ >= 0) {
        ::close(pidfd_);
    }
}

// Bytes after the newline stay in out_buf_ for the next call or ReadRest: reading "a\nb" returns
// "a" and keeps "b". Timeout, end of file and errors return an empty string and leave any partial
// line buffered.
std::string SimProcess::ReadLine() {
    auto deadline = Clock::now() + kPatience;
    for (;;) {
        size_t nl = out_buf_.find('\n');
        if (nl != std::string::npos) {
            std::string line = out_buf_.substr(0, nl);
            out_buf_.erase(0, nl + 1);
            return line;
        }
        pollfd p{out_fd_, POLLIN, 0};
        if (::poll(&p, 1, MillisLeft(deadline)) <= 0) {
            return {};
        }
        char buf[512];
        ssize_t n = ::read(out_fd_, buf, sizeof buf);
        if (n <= 0) {
            return {};
        }
        out_buf_.append(buf, static_cast<size_t>(n));
    }
}

std::string SimProcess::ReadRest() {
    auto deadline = Clock::now() + kPatience;
    std::string all = std::move(out_buf_);
    // A moved-from string has unspecified contents, so it is emptied explicitly.
    out_buf_.clear();
    for (;;) {
        pollfd p{out_fd_, POLLIN, 0};
        if (::poll(&p, 1, MillisLeft(deadline)) <= 0) {
            return all;
        }
        char buf[4096];
        ssize_t n = ::read(out_fd_, buf, sizeof buf);
        if (n <= 0) {
            return all;
        }
        all.append(buf, static_cast<size_t>(n));
    }
}

void SimProcess::Signal(int sig) {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, sig);
    }
}

// More than a query: it reaps a child that has ended and stores the status that Wait later
// returns.
bool SimProcess::Running() {
    if (pid_ <= 0 || reaped_) {
        return false;
    }
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
        reaped_ = true;
        return false;
    }
    return true;
}

// Gives the exit code, or -1 if the child never started, died from a signal or had to be killed at
// the deadline. Later calls reuse the stored status.
int SimProcess::Wait() {
    if (pid_ <= 0) {
        return -1;
    }
    if (!reaped_) {
        auto deadline = Clock::now() + kPatience;
        bool ended = false;
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            ended = ::poll(&p, 1, MillisLeft(deadline)) > 0;
        } else {
            while (!(ended = !Running()) && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        // The sleep loop reaps through Running, while polling the pidfd only reports the end.
        // Hence waitpid is called below only if reaped_ is still false.
        if (reaped_) {
            ended = true;
        } else if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
            reaped_ = true;
            return -1;
        } else {
            ::waitpid(pid_, &status_, 0);
            reaped_ = true;
        }
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::string SimProcess::Stderr() const {
    return ReadFile(err_path_);
}

bool SimProcess::WaitForStderr(std::string_view text) {
    auto deadline = Clock::now() + kPatience;
    for (;;) {
        if (Stderr().find(text) != std::string::npos) {
            return true;
        }
        if (!Running() || Clock::now() >= deadline) {
            // Reads once more, because the child may have written the text between the check above
            // and its exit.
            return Stderr().find(text) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Terminal::Terminal(const std::string& path, bool make_raw) {
    // O_NOCTTY stops the device from becoming the controlling terminal; O_NONBLOCK keeps open from
    // waiting for a carrier and leaves the waiting to poll.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = "open " + path + ": " + std::strerror(errno);
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd_, TIOCEXCL) != 0) {
        // The message is built before Close, whose system calls may overwrite errno.
        error_ = "lock " + path + ": " + std::strerror(errno);
        Close();
        return;
    }
    if (make_raw) {
        termios t{};
        if (::tcgetattr(fd_, &t) != 0) {
            error_ = "tcgetattr: " + std::string(std::strerror(errno));
            Close();
            return;
        }
        ::cfmakeraw(&t);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
}

Terminal::~Terminal() {
    Close();
}

void Terminal::Close() {
    if (fd_ >= 0) {
        // A pseudo-terminal slave keeps its exclusive flag after the last
        // close while the master lives; clear it so the next open works for
        // users other than root.
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        // Makes Close repeatable, as when the constructor fails and the destructor runs later.
        fd_ = -1;
    }
}

// Sends and receives in one loop, so neither side stalls on full buffers while the other waits. On
// timeout or error it returns what has arrived.
std::string Terminal::Exchange(std::string_view out, size_t in_size) {
    std::string in;
    size_t sent = 0;
    auto deadline = Clock::now() + kPatience;
    char buf[65536];
    while ((in.size() < in_size || sent < out.size()) && Clock::now() < deadline) {
        pollfd p{fd_, 0, 0};
        if (in.size() < in_size) {
            p.events |= POLLIN;
        }
        // Asking for POLLOUT after everything is sent would make poll return at once and spin.
        if (sent < out.size()) {
            p.events |= POLLOUT;
        }
        if (::poll(&p, 1, MillisLeft(deadline)) <= 0) {
            break;
        }
        if (p.revents & POLLIN) {
            // With in_size 10 and 7 bytes held, at most 3 are read; further bytes stay queued for
            // the next call.
            ssize_t n = ::read(fd_, buf, std::min(sizeof buf, in_size - in.size()));
            if (n > 0) {
                in.append(buf, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                break;
            }
        }
        if (p.revents & POLLOUT) {
            ssize_t n = ::write(fd_, out.data() + sent, std::min<size_t>(out.size() - sent, 65536));
            if (n > 0) {
                sent += static_cast<size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            }
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            break;
        }
    }
    return in;
}

std::string Terminal::ReadUntil(std::string_view suffix) {
    std::string in;
    auto deadline = Clock::now() + kPatience;
    while (!(in.size() >= suffix.size() &&
             in.compare(in.size() - suffix.size(), suffix.size(), suffix) == 0) &&
           Clock::now() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, MillisLeft(deadline)) <= 0) {
            break;
        }
        // Reading single bytes leaves everything after the suffix in the terminal.
        char c;
        ssize_t n = ::read(fd_, &c, 1);
        if (n == 1) {
            in.push_back(c);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    return in;
}

// Bitwise CRC-32 in reflected form. "123456789" gives CBF43926 and empty input gives 0.
uint32_t ReferenceCrc32(std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (char ch : bytes) {
        crc ^= static_cast<uint8_t>(ch);
        for (int k = 0; k < 8; ++k) {
            // The mask is all ones when the low bit is set and zero otherwise, which applies the
            // polynomial without a branch.
            uint32_t mask = 0u - (crc & 1u);
            crc = (crc >> 1) ^ (0xEDB88320u & mask);
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

// The hash h is fixed within each 256-byte block, and 167 is odd, so every block holds each byte
// value once. Block 0 has h = 0 and starts 0, 167, 78.
uint8_t ReferenceBinaryByte(uint64_t i) {
    uint32_t h = static_cast<uint32_t>(i / 256);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return static_cast<uint8_t>((167u * (i % 256) + h) % 256);
}

// The line must include its final CR LF. n is set as soon as the digit count is accepted, even if
// a later check fails; why is written only on failure.
bool CheckLine(std::string_view line, uint64_t& n, std::string& why) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') {
        ++digits;
    }
    if (digits < 8 || digits > 20) {
        why = "counter has " + std::to_string(digits) + " digits";
        return false;
    }
    n = std::stoull(std::string(line.substr(0, digits)));
    // Zero padding is allowed only up to 8 digits: "00000042" passes, "000000042" does not.
    if (digits > 8 && line[0] == '0') {
        why = "counter padded beyond 8 digits";
        return false;
    }
    // An 8-digit counter makes 61 bytes. Checking the size first keeps the fixed offsets below in
    // range.
    const size_t expected_size = digits + 1 + 40 + 1 + 1 + 8 + 2;
    if (line.size() != expected_size) {
        why = "line has " + std::to_string(line.size()) + " bytes, not " +
              std::to_string(expected_size);
        return false;
    }
    size_t p = digits;
    if (line[p] != ' ' || line[p + 41] != ' ' || line[p + 42] != '*' ||
        line.substr(expected_size - 2) != "\r\n") {
        why = "separators wrong";
        return false;
    }
    for (size_t j = 0; j < 40; ++j) {
        // The payload starts at a position set by the counter and wraps: n = 60 gives "89AB" and
        // so on.
        if (line[p + 1 + j] != alphabet[(n + j) % 62]) {
            why = "payload character " + std::to_string(j) + " wrong";
            return false;
        }
    }
    char hex[9];
    // The check value covers the counter, payload and both spaces, but not the asterisk.
    std::snprintf(hex, sizeof hex, "%08X", ReferenceCrc32(line.substr(0, p + 42)));
    if (line.substr(p + 43, 8) != hex) {
        why = "check value " + std::string(line.substr(p + 43, 8)) + ", expected " + hex;
        return false;
    }
    return true;
}

std::string RandomBytes(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    // Zero would stay zero through every shift and xor, so seed 0 gives the same bytes as seed 1.
    uint32_t x = seed ? seed : 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string ReadLinkOrEmpty(const std::string& path) {
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    // readlink adds no terminator, so the length must come from n.
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// Gives up silently at the deadline, so callers must check the file themselves. A file that does
// not exist yet counts as too small.
void WaitForFileSize(const std::string& path, size_t size) {
    auto deadline = Clock::now() + kPatience;
    struct stat st {};
    while (Clock::now() < deadline &&
           (::stat(path.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) < size)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace simtest
