// SPDX-License-Identifier: GPL-3.0-or-later
// Why a device does not open, on real devices: the code and the errno the
// POSIX backend keeps for a failed CreateFile, and the cause the window
// names from them. Opens that a root user would get through (a terminal
// held exclusively, a node without permission) run in a child process
// without privileges: as root through setpriv as nobody, otherwise as the
// user, who owns the pseudo-terminal and is refused by its mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "serial/platform/platform.h"
#include "tests/posix/pty_fixture.h"
#include "window/platform/open_failure.h"

namespace {

using namespace plat;

struct OpenResult {
    bool opened = false;
    DWORD code = 0;
    int err = 0;
    std::string failure;  // why the child could not tell; empty when it could
};

OpenResult OpenHere(const std::string& path) {
    IPlatform& p = SystemPlatform();
    HANDLE h = p.CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
    OpenResult r;
    if (h != kInvalidHandle && h != nullptr) {
        r.opened = true;
        p.CloseHandle(h);
        return r;
    }
    r.code = p.GetLastError();
    r.err = p.GetLastSystemError();
    return r;
}

std::string SelfPath() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Opens `path` in a child process of this program without root's rights.
OpenResult OpenUnprivileged(const std::string& path) {
    OpenResult r;
    const std::string self = SelfPath();
    int out[2];
    if (self.empty() || ::pipe(out) != 0) {
        r.failure = "no pipe or no path of the program";
        return r;
    }
    const bool root = ::geteuid() == 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        if (root) {
            ::execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                     self.c_str(), "--open-child", path.c_str(), static_cast<char*>(nullptr));
        } else {
            ::execl(self.c_str(), self.c_str(), "--open-child", path.c_str(),
                    static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    unsigned opened = 0;
    unsigned code = 0;
    int err = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%u %u %d", &opened, &code, &err) != 3) {
        r.failure = std::string(root ? "setpriv as nobody" : "the child") +
                    " did not report (exit " + std::to_string(status) + "): " + text;
        return r;
    }
    r.opened = opened != 0;
    r.code = code;
    r.err = err;
    return r;
}

bool SetprivMissing() {
    return ::geteuid() == 0 && std::system("setpriv --version >/dev/null 2>&1") != 0;
}

class OpenErrorsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pty.Ok()); }
    ptytest::Pty pty;
};

TEST_F(OpenErrorsTest, TerminalHeldExclusivelyIsInUse) {
    if (SetprivMissing()) {
        GTEST_SKIP() << "root without setpriv: root opens an exclusive terminal anyway";
    }
    const int holder = ::open(pty.Slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
    ASSERT_EQ(::chmod(pty.Slave().c_str(), 0666), 0);  // only the hold refuses
    const OpenResult r = OpenUnprivileged(pty.Slave());
    ::close(holder);
    ASSERT_EQ(r.failure, "");
    ASSERT_FALSE(r.opened);
    EXPECT_EQ(r.err, EBUSY);
    EXPECT_EQ(r.code, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(PosixOpenCause(r.err, r.code), TOpenCause::InUse);
}

TEST_F(OpenErrorsTest, DeviceOpenThroughTheBackendIsInUse) {
    // The backend's own hold (its lock; for a user also TIOCEXCL).
    IPlatform& p = SystemPlatform();
    HANDLE first = p.CreateFile(pty.Slave(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED);
    ASSERT_NE(first, kInvalidHandle);
    const OpenResult r = OpenHere(pty.Slave());
    p.CloseHandle(first);
    ASSERT_FALSE(r.opened);
    EXPECT_TRUE(r.err == EBUSY || r.err == EWOULDBLOCK) << r.err;
    EXPECT_EQ(r.code, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(PosixOpenCause(r.err, r.code), TOpenCause::InUse);
}

TEST_F(OpenErrorsTest, NodeWithoutPermissionNeedsTheGroup) {
    if (SetprivMissing()) {
        GTEST_SKIP() << "root without setpriv: root's open ignores the mode";
    }
    ASSERT_EQ(::chmod(pty.Slave().c_str(), 0), 0);
    const OpenResult r = OpenUnprivileged(pty.Slave());
    ASSERT_EQ(r.failure, "");
    ASSERT_FALSE(r.opened);
    EXPECT_EQ(r.err, EACCES);
    EXPECT_EQ(r.code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(PosixOpenCause(r.err, r.code), TOpenCause::NoPermission);
    EXPECT_TRUE(OpenFailureText(r.code, r.err).contains(QStringLiteral("dialout")));
}

TEST_F(OpenErrorsTest, VanishedNamesAreNotPresent) {
    const std::string slave = pty.Slave();
    pty.CloseMaster();  // the terminal goes, and its node with it
    ptytest::TempDir dir;
    for (const std::string& name : {slave, dir.Path() + "/ttyGONE"}) {
        const OpenResult r = OpenHere(name);
        ASSERT_FALSE(r.opened) << name;
        EXPECT_TRUE(r.err == ENOENT || r.err == ENXIO || r.err == EIO) << name << " " << r.err;
        if (r.err != EIO) {
            EXPECT_EQ(r.code, ERROR_FILE_NOT_FOUND) << name;
            EXPECT_EQ(PosixOpenCause(r.err, r.code), TOpenCause::NotPresent) << name;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--open-child") == 0) {
        const OpenResult r = OpenHere(argv[2]);
        std::printf("%u %u %d\n", r.opened ? 1u : 0u, r.code, r.err);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
