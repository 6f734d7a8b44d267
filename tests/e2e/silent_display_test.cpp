// SPDX-License-Identifier: GPL-3.0-or-later
// zcom started on an X display that does not answer: one line that names
// the display, exit 1 (not Qt's abort). The displays are the test's own
// sockets: an X socket that refuses, one that takes the connection and says
// nothing (a stopped server), and a TCP display that does the same (an ssh
// forwarding whose far end is gone).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The path of an X display's local socket.
std::string SocketPath(int number) {
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

// A socket bound to the abstract name of display `number`'s local socket,
// listening (taking connections, never answering) or not (refusing them);
// -1 when the name is taken.
int BindLocal(int number, bool listen) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = SocketPath(number);
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        (listen && ::listen(fd, 8) != 0)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

// A TCP socket on 127.0.0.1 at display `number`'s port that takes
// connections and never answers; -1 when the port is taken.
int ListenTcp(int number) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(6000 + number));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

struct Outcome {
    int code = -1;  // exit code, or 128 + signal
    std::string err;
};

// Runs zcom with DISPLAY=`display` and no Wayland display or platform named.
Outcome RunZcom(const std::string& display, const char* platform = nullptr) {
    char errName[] = "/tmp/zcom-silent-display-XXXXXX";
    const int errFd = ::mkstemp(errName);
    Outcome run;
    if (errFd < 0) {
        return run;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(errFd, 2);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        if (platform != nullptr) {
            ::setenv("QT_QPA_PLATFORM", platform, 1);
            ::setenv("ZCOM_SCREENSHOT", (std::string(errName) + ".png").c_str(), 1);
            ::setenv("ZCOM_SCREENSHOT_DELAY", "0", 1);
        } else {
            ::unsetenv("QT_QPA_PLATFORM");
        }
        ::execl(ZCOM_APP_PATH, ZCOM_APP_PATH, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Without its own check zcom would hang in Qt on a display that says
    // nothing: it is ended after a minute (the check takes three seconds).
    int status = 0;
    for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; ++waited) {
        if (waited == 600) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        ::usleep(100 * 1000);
    }
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    char buf[4096];
    for (ssize_t n;
         (n = ::pread(errFd, buf, sizeof buf, static_cast<off_t>(run.err.size()))) > 0;) {
        run.err.append(buf, static_cast<size_t>(n));
    }
    ::close(errFd);
    ::unlink(errName);
    ::unlink((std::string(errName) + ".png").c_str());
    return run;
}

TEST(SilentDisplay, NamesTheDisplayAndExits1) {
    // Display numbers nobody uses: no socket file, the abstract names and
    // the TCP port ours for the whole test.
    int refusing = -1;
    int silent = -1;
    int tcp = -1;
    int number = 0;
    for (int n = 400; n < 1400 && tcp < 0; n += 3) {
        struct stat st {};
        if (::stat(SocketPath(n).c_str(), &st) == 0 ||
            ::stat(SocketPath(n + 1).c_str(), &st) == 0) {
            continue;
        }
        refusing = BindLocal(n, false);
        silent = refusing >= 0 ? BindLocal(n + 1, true) : -1;
        tcp = silent >= 0 ? ListenTcp(n + 2) : -1;
        if (tcp < 0) {
            for (int fd : {refusing, silent}) {
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        }
        number = n;
    }
    ASSERT_GE(tcp, 0) << "no free display number";

    const std::string displays[] = {
        ":" + std::to_string(number),
        "unix:" + std::to_string(number + 1) + ".0",
        "127.0.0.1:" + std::to_string(number + 2),
    };
    for (const std::string& display : displays) {
        SCOPED_TRACE(display);
        const Outcome run = RunZcom(display);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, "zcom: no display: " + display +
                               " does not answer; set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) "
                               "to the desktop's display, or run it on a virtual one (xvfb-run "
                               "zcom)\n");
    }

    // On a platform without X the display is not asked.
    const Outcome offscreen = RunZcom(displays[0], "offscreen");
    EXPECT_EQ(offscreen.code, 0) << offscreen.err;
    EXPECT_EQ(offscreen.err.find("no display"), std::string::npos) << offscreen.err;

    for (int fd : {refusing, silent, tcp}) {
        ::close(fd);
    }
}

}  // namespace
