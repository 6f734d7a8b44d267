// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for tests on pseudo-terminals: a pty pair whose master side the
// test drives directly, byte patterns, and blocking reads/writes on the
// master with generous limits (they wait for a condition, they time nothing).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "serial/platform/platform.h"

namespace ptytest {

// How long a test waits for something that should happen at once. Only a
// broken backend ever reaches it.
inline constexpr plat::DWORD kPatienceMs = 20000;

class Pty {
  public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            char name[128];
            if (::ptsname_r(master_, name, sizeof name) == 0) {
                slave_ = name;
            }
        }
        if (master_ >= 0) {
            ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        }
    }
    ~Pty() { CloseMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool Ok() const { return master_ >= 0 && !slave_.empty(); }
    int Master() const { return master_; }
    const std::string& Slave() const { return slave_; }
    // The master, now the caller's to close.
    int Release() {
        const int fd = master_;
        master_ = -1;
        return fd;
    }
    void CloseMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

  private:
    int master_ = -1;
    std::string slave_;
};

inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

// Writes everything to a non-blocking descriptor, waiting for room.
inline bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::write(fd, p, n);
        if (r > 0) {
            p += r;
            n -= static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        pollfd pfd{fd, POLLOUT, 0};
        if (::poll(&pfd, 1, static_cast<int>(kPatienceMs)) <= 0) {
            return false;
        }
    }
    return true;
}

// Reads exactly n bytes from a non-blocking descriptor (false if they do
// not come).
inline bool ReadExactly(int fd, size_t n, std::vector<uint8_t>& out) {
    out.clear();
    uint8_t buf[4096];
    while (out.size() < n) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(kPatienceMs)) <= 0) {
            return false;
        }
        ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (r > 0) {
            out.insert(out.end(), buf, buf + r);
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
            return false;
        }
    }
    return true;
}

// A second descriptor on the slave, opened before the port is (the port's
// exclusive open refuses later ones). It never reads; FIONREAD on it shows
// how many bytes wait in the slave's input queue.
inline int OpenObserver(const Pty& pty) {
    return ::open(pty.Slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

inline int Queued(int observer) {
    int n = -1;
    return ::ioctl(observer, FIONREAD, &n) == 0 ? n : -1;
}

// Waits until at least n bytes wait in the slave's input queue.
inline bool WaitQueued(int observer, int n) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (Queued(observer) < n) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        ::usleep(1000);
    }
    return true;
}

// A scratch directory, removed (with what is in it, one level) at the end.
class TempDir {
  public:
    TempDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "zcom-posix-test-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) != nullptr) {
            path_ = tmpl;
        }
    }
    ~TempDir() {
        if (!path_.empty()) {
            std::string cmd = "rm -rf '" + path_ + "'";
            (void)::system(cmd.c_str());
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

inline plat::HANDLE OpenPort(plat::IPlatform& p, const std::string& name) {
    return p.CreateFile(name, plat::GENERIC_READ | plat::GENERIC_WRITE, 0, plat::OPEN_EXISTING,
                        plat::FILE_ATTRIBUTE_NORMAL | plat::FILE_FLAG_OVERLAPPED);
}

// 8 data bits, no parity, one stop bit, no flow control, raw; reads end on a
// gap of `intervalMs`.
inline bool ConfigureRaw(plat::IPlatform& p, plat::HANDLE h, plat::DWORD baud = 115200,
                         plat::DWORD intervalMs = 100) {
    plat::DCB dcb;
    if (!p.GetCommState(h, dcb)) {
        return false;
    }
    dcb.BaudRate = baud;
    dcb.Flags = plat::dcbflag::fBinary |
                (plat::DTR_CONTROL_ENABLE << plat::dcbflag::fDtrControlShift) |
                (plat::RTS_CONTROL_ENABLE << plat::dcbflag::fRtsControlShift);
    dcb.ByteSize = 8;
    dcb.Parity = plat::NOPARITY;
    dcb.StopBits = plat::ONESTOPBIT;
    plat::COMMTIMEOUTS t;
    t.ReadIntervalTimeout = intervalMs;
    return p.SetCommState(h, dcb) && p.SetCommTimeouts(h, t);
}

}  // namespace ptytest
