// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: the time from starting the program to its window first shown and
// painted, and the program's peak memory once it sits idle. The program takes
// no options, so it is timed from outside: with ZCOM_REPORT_SHOWN=1 it prints
// the CLOCK_MONOTONIC time of its first paint, which is compared with the
// same clock read just before the program is started.
//
// The window goes to an X server: $DISPLAY when set, else a private Xvfb
// that this program starts (and ends). A second series uses Qt's offscreen
// platform (no display server at all).
//
// Environment: ZCOM_BENCH_REPS (timed starts per series, default 7; one
// untimed start first warms the file cache).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"

extern char** environ;

namespace {

struct Launch {
    double shownAfter = -1;  // seconds from start to first paint
    size_t idlePeak = 0;     // VmHWM after a second of idling
    size_t idleRss = 0;
};

// Reads up to a newline from `fd` within `timeout` seconds.
bool ReadLine(int fd, std::string& line, double timeout) {
    const double end = bench::Now() + timeout;
    line.clear();
    while (bench::Now() < end) {
        pollfd p{fd, POLLIN, 0};
        const int ms = static_cast<int>((end - bench::Now()) * 1000) + 1;
        if (poll(&p, 1, ms) <= 0)
            continue;
        char c;
        const ssize_t r = read(fd, &c, 1);
        if (r <= 0)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
    return false;
}

std::vector<std::string> Environment(const std::vector<std::string>& set) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string kv = *e;
        bool replaced = false;
        for (const auto& s : set) {
            if (kv.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0)
                replaced = true;
        }
        if (!replaced)
            env.push_back(kv);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            int stdoutFd) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
    std::vector<char*> a, e;
    for (const auto& s : argv)
        a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env)
        e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

Launch StartOnce(const std::vector<std::string>& env) {
    Launch result;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return result;
    const double t0 = bench::Now();
    const pid_t pid = Spawn({ZCOM_APP_PATH}, env, out[1]);
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return result;
    }
    std::string line;
    while (ReadLine(out[0], line, 20)) {
        if (line.rfind("ZCOM_SHOWN ", 0) == 0) {
            result.shownAfter = std::strtod(line.c_str() + 11, nullptr) - t0;
            break;
        }
    }
    if (result.shownAfter >= 0) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        result.idlePeak = bench::StatusBytes("VmHWM:", pid);
        result.idleRss = bench::StatusBytes("VmRSS:", pid);
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    return result;
}

// Starts a private Xvfb; returns its display name ("" on failure).
std::string StartXvfb(pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                                           "-screen",       "0",          "1280x1024x24",
                                           "-nolisten",     "tcp"};
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, devnull, 2);
    std::vector<char*> a;
    for (const auto& s : argv)
        a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(devnull);
    close(fds[1]);
    std::string display;
    if (pid > 0 && ReadLine(fds[0], display, 20) && !display.empty())
        display = ":" + display;
    close(fds[0]);
    return display;
}

struct Series {
    std::vector<double> ms;
    std::vector<double> peakMB;
    std::vector<double> rssMB;
    bool failed = false;
};

}  // namespace

int main() {
    using namespace bench;
    const int reps = static_cast<int>(EnvU64("ZCOM_BENCH_REPS", 7));
    pid_t xvfb = -1;
    std::string display;
    const char* d = std::getenv("DISPLAY");
    if (d != nullptr && *d != '\0') {
        display = d;
    } else {
        display = StartXvfb(xvfb);
        if (display.empty())
            std::fprintf(stderr, "startup: Xvfb did not start\n");
    }
    const std::vector<std::string> xEnv =
        Environment({"ZCOM_REPORT_SHOWN=1", "QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
    const std::vector<std::string> offEnv =
        Environment({"ZCOM_REPORT_SHOWN=1", "QT_QPA_PLATFORM=offscreen"});

    Series x, off;
    if (display.empty())
        x.failed = true;
    StartOnce(display.empty() ? offEnv : xEnv);  // warms the file cache
    for (int i = 0; i < reps; ++i) {
        // Alternate the two series so that both see the same machine load.
        for (int k = 0; k < 2; ++k) {
            Series& s = k == 0 ? x : off;
            if (s.failed)
                continue;
            const Launch l = StartOnce(k == 0 ? xEnv : offEnv);
            if (l.shownAfter < 0) {
                s.failed = true;
                continue;
            }
            s.ms.push_back(l.shownAfter * 1000);
            s.peakMB.push_back(l.idlePeak / 1e6);
            s.rssMB.push_back(l.idleRss / 1e6);
            std::fprintf(stderr, "startup %s rep %d: shown after %.1f ms, idle VmHWM %.1f MB\n",
                         k == 0 ? "xcb" : "offscreen", i, l.shownAfter * 1000, l.idlePeak / 1e6);
        }
    }
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }

    int code = 0;
    if (x.failed) {
        Row("5a", "start-up to window shown (X server)", "ms", "<= 300", "failed", "NO");
        code = 1;
    } else {
        const double ms = Median(x.ms);
        Row("5a", "start-up to window shown (X server)", "ms", "<= 300", Fmt(ms, 0),
            Met(ms <= 300));
        Row("5b", "peak memory at idle (X server)", "MB (VmHWM)", "-", Fmt(Median(x.peakMB)), "-");
    }
    if (off.failed) {
        Row("5c", "start-up to window shown (offscreen)", "ms", "-", "failed", "NO");
        code = 1;
    } else {
        Row("5c", "start-up to window shown (offscreen)", "ms", "-", Fmt(Median(off.ms), 0), "-");
        Row("5d", "peak memory at idle (offscreen)", "MB (VmHWM)", "-", Fmt(Median(off.peakMB)),
            "-");
    }
    return code;
}
