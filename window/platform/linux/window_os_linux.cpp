// SPDX-License-Identifier: GPL-3.0-or-later
// The window's OS pieces on Linux (X11 and Wayland through Qt).
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QWidget>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "window/platform/window_os.h"

namespace winos {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Connects the non-blocking socket `fd` to `address`, waiting until
// `deadline`.
bool Connect(int fd, const sockaddr* address, socklen_t size, Clock::time_point deadline) {
    if (::connect(fd, address, size) == 0) {
        return true;
    }
    if (errno != EINPROGRESS && errno != EAGAIN) {
        return false;
    }
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    return ::poll(&p, 1, MillisecondsLeft(deadline)) == 1 &&
           ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// True when the X server behind the connected socket `fd` answers the
// connection setup before `deadline`: any answer counts, a refusal for want
// of authorisation too (Qt brings the authorisation; a server that says no
// to a stranger is there).
bool Answers(int fd, Clock::time_point deadline) {
    // Byte order 'l', protocol 11.0, no authorisation.
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (::send(fd, setup, sizeof setup, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof setup)) {
        return false;
    }
    pollfd p{fd, POLLIN, 0};
    unsigned char reply = 0;
    return ::poll(&p, 1, MillisecondsLeft(deadline)) == 1 && ::recv(fd, &reply, 1, 0) == 1;
}

bool TryUnix(const std::string& path, bool abstract, Clock::time_point deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t at = abstract ? 1 : 0;
    if (path.size() + at >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path + at, path.data(), path.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size() +
                                             (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool ok = Connect(fd, reinterpret_cast<const sockaddr*>(&address), size, deadline) &&
                    Answers(fd, deadline);
    ::close(fd);
    return ok;
}

bool TryTcp(const std::string& host, int port, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return false;
    }
    bool ok = false;
    for (const addrinfo* a = found; a != nullptr && !ok; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0) {
            ok = Connect(fd, a->ai_addr, a->ai_addrlen, deadline) && Answers(fd, deadline);
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    return ok;
}

}  // namespace

bool AboutInSystemMenu() {
    return false;
}

void AppendAboutItem(QWidget* /*window*/, const QString& /*text*/) {}

bool SystemCommand(const QByteArray& /*eventType*/, void* /*message*/, uintptr_t& /*command*/) {
    return false;
}

void SetStayOnTop(QWidget* window, bool onTop) {
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) {
        return;
    }
    // Changing a top-level window's flags hides it; put it back where it was.
    const bool visible = window->isVisible();
    const QRect place = window->geometry();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) {
        window->setGeometry(place);
        window->show();
    }
}

bool DisplayNamed() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

bool XDisplayAnswers(const std::string& name) {
    // [host]:display[.screen]; no host, or "unix", is the local socket.
    const size_t colon = name.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    const std::string host = name.substr(0, colon);
    const std::string rest = name.substr(colon + 1);
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        ++digits;
    }
    if (digits == 0 || digits > 4 || (digits < rest.size() && rest[digits] != '.')) {
        return false;
    }
    const int number = std::stoi(rest.substr(0, digits));
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        return TryUnix(path, true, deadline) || TryUnix(path, false, deadline);
    }
    return TryTcp(host, 6000 + number, deadline);
}

}  // namespace winos
