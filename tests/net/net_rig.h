// SPDX-License-Identifier: GPL-3.0-or-later
// The far end of a network port on loopback, for the net and window tests:
// sockets on ports the kernel chooses (bind to port 0), blocking sends and
// reads with generous limits (they wait for a condition, they time
// nothing), and ser2net in front of a pseudo-terminal with a configuration
// of the test's own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace nettest {

inline constexpr int kPatienceMs = 20000;

// A loopback socket bound to a port the kernel chose; -1 on failure.
inline int BoundSocket(int type, uint16_t& port) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// A listening loopback TCP socket; -1 on failure.
inline int Listener(uint16_t& port) {
    int fd = BoundSocket(SOCK_STREAM, port);
    if (fd >= 0 && ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A port number nobody listens on (bound by the kernel, then released).
inline uint16_t FreePort(int type = SOCK_STREAM) {
    uint16_t port = 0;
    int fd = BoundSocket(type, port);
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

// The next client of `listener`, waited for up to `patienceMs`; -1 if none.
inline int Accept(int listener, int patienceMs = kPatienceMs) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, patienceMs) != 1) {
        return -1;
    }
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// A client of a loopback port, tried again until it is listening.
inline int ConnectTo(uint16_t port) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            return fd;
        }
        ::close(fd);
        ::usleep(10000);
    }
    return -1;
}

inline bool SendAll(int fd, const std::vector<uint8_t>& b) {
    size_t at = 0;
    while (at < b.size()) {
        ssize_t n = ::send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        at += static_cast<size_t>(n);
    }
    return true;
}

// Exactly `n` bytes from a blocking socket; false when they do not come.
inline bool RecvExactly(int fd, size_t n, std::vector<uint8_t>& out) {
    out.clear();
    uint8_t buf[4096];
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPatienceMs) != 1) {
            return false;
        }
        ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r <= 0) {
            return false;
        }
        out.insert(out.end(), buf, buf + r);
    }
    return true;
}

inline bool HaveSer2net() {
    return std::system("command -v ser2net >/dev/null 2>&1") == 0;
}

// ser2net serving the pseudo-terminal `slave` on a free loopback port, raw
// TCP or Telnet with RFC 2217, at 9600n81 until a client changes it; its
// configuration and pid file in `dir`. Stopped when destroyed.
class Ser2net {
  public:
    Ser2net(const std::string& slave, const std::string& dir, bool telnet) {
        port_ = FreePort();
        const std::string config = dir + "/ser2net.yaml";
        std::ofstream(config) << "%YAML 1.1\n---\n"
                              << "connection: &con\n"
                              << "    accepter: " << (telnet ? "telnet(rfc2217)," : "")
                              << "tcp,127.0.0.1," << port_ << "\n"
                              << "    enable: on\n"
                              << "    options:\n"
                              << "      kickolduser: true\n"
                              << "    connector: serialdev," << slave << ",9600n81,local\n";
        const std::string pidFile = dir + "/pid";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("ser2net", "ser2net", "-n", "-d", "-c", config.c_str(), "-P", pidFile.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Listening when a connection is accepted.
        int probe = ConnectTo(port_);
        ready_ = probe >= 0;
        if (probe >= 0) {
            ::close(probe);
        }
    }
    ~Ser2net() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    bool Ready() const { return ready_; }
    uint16_t Port() const { return port_; }

  private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    bool ready_ = false;
};

}  // namespace nettest
