// SPDX-License-Identifier: GPL-3.0-or-later
// A read of a pseudo-terminal's port that is under way when the master
// closes. The hang-up drops the input the line discipline holds, and the
// kernel can still hand that read bytes that arrived after them (seen as one
// byte, the last one the master wrote, right after the bytes read before):
// the port must deliver the hang-up, never those bytes. The moment is a race
// in the kernel, so this program plays it: its read() closes the master on
// the armed read of the port's terminal and returns such a byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "serial/platform/platform.h"
#include "tests/posix/pty_fixture.h"

namespace {

// The terminal whose next read plays the hang-up (0: none), the master to
// close then, and the byte that read returns.
std::atomic<dev_t> armedTerminal{0};
std::atomic<int> masterToClose{-1};
std::atomic<uint8_t> strayByte{0};
std::atomic<int> hangUpsPlayed{0};

bool IsArmedTerminal(int fd) {
    struct stat st {};
    const dev_t armed = armedTerminal.load();
    return armed != 0 && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == armed;
}

}  // namespace

// libc's own parameter names are reserved ones.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t read(int fd, void* buf, size_t n) {
    if (n > 0 && IsArmedTerminal(fd)) {
        armedTerminal = 0;
        ::close(masterToClose.exchange(-1));  // the hang-up begins
        static_cast<uint8_t*>(buf)[0] = strayByte.load();
        ++hangUpsPlayed;
        return 1;
    }
    return ::syscall(SYS_read, fd, buf, n);
}

namespace {

using namespace plat;
using ptytest::kPatienceMs;

IPlatform& P() {
    return SystemPlatform();
}

struct ReadResult {
    bool ok = false;
    DWORD got = 0;
    DWORD err = ERROR_SUCCESS;
};

// One read of the port: completed at once, or pending and then waited for.
ReadResult ReadOnce(HANDLE h, OVERLAPPED& ov, uint8_t* buf, DWORD n) {
    ReadResult r;
    if (P().ReadFile(h, buf, n, r.got, ov)) {
        r.ok = true;
        return r;
    }
    r.err = P().GetLastError();
    if (r.err != ERROR_IO_PENDING) {
        return r;
    }
    if (P().WaitForSingleObject(ov.hEvent, kPatienceMs) != WAIT_OBJECT_0) {
        r.err = WAIT_TIMEOUT;
        return r;
    }
    r.ok = P().GetOverlappedResult(h, ov, r.got, false);
    r.err = r.ok ? ERROR_SUCCESS : P().GetLastError();
    return r;
}

// The armed read is the one the read call makes at once, or the one the
// backend's own thread makes for a pending read when bytes come.
class PtyHangUpRead : public ::testing::TestWithParam<bool> {};

TEST_P(PtyHangUpRead, BytesReadOnceTheHangUpHasBegunAreNotDelivered) {
    const bool waiting = GetParam();
    ptytest::Pty pty;
    ASSERT_TRUE(pty.Ok());
    struct stat st {};
    ASSERT_EQ(::stat(pty.Slave().c_str(), &st), 0);
    HANDLE h = ptytest::OpenPort(P(), pty.Slave());
    ASSERT_NE(h, kInvalidHandle);
    ASSERT_TRUE(ptytest::ConfigureRaw(P(), h));
    OVERLAPPED ov{};
    ov.hEvent = P().CreateEvent(true, true);
    ASSERT_NE(ov.hEvent, nullptr);

    // Bytes before the hang-up arrive as they are.
    const std::vector<uint8_t> data = ptytest::Pattern(1500, 7);
    ASSERT_TRUE(ptytest::WriteAll(pty.Master(), data.data(), data.size()));
    std::vector<uint8_t> received;
    uint8_t buf[2048];
    while (received.size() < data.size()) {
        const ReadResult r = ReadOnce(h, ov, buf, sizeof buf);
        ASSERT_TRUE(r.ok) << r.err;
        ASSERT_GT(r.got, 0u);
        received.insert(received.end(), buf, buf + r.got);
    }
    ASSERT_EQ(received, data);

    // More bytes are on their way; the next read of the terminal meets the
    // hang-up.
    const std::vector<uint8_t> more = ptytest::Pattern(4096, 8);
    strayByte = more.back();
    masterToClose = pty.Release();
    DWORD got = 0;
    ReadResult r;
    if (!waiting) {
        armedTerminal = st.st_rdev;
        r.ok = P().ReadFile(h, buf, sizeof buf, got, ov);
        r.err = r.ok ? DWORD{ERROR_SUCCESS} : P().GetLastError();
    } else {
        ASSERT_FALSE(P().ReadFile(h, buf, sizeof buf, got, ov));
        ASSERT_EQ(P().GetLastError(), DWORD{ERROR_IO_PENDING});
        armedTerminal = st.st_rdev;
        ASSERT_TRUE(ptytest::WriteAll(masterToClose.load(), more.data(), more.size()));
        ASSERT_EQ(P().WaitForSingleObject(ov.hEvent, kPatienceMs), WAIT_OBJECT_0);
        r.ok = P().GetOverlappedResult(h, ov, got, false);
        r.err = r.ok ? DWORD{ERROR_SUCCESS} : P().GetLastError();
    }
    r.got = got;
    ASSERT_EQ(hangUpsPlayed.exchange(0), 1) << "the armed read ran";
    EXPECT_FALSE(r.ok) << r.got << " byte(s) delivered from after the hang-up's gap";
    EXPECT_NE(r.err, ERROR_SUCCESS);
    EXPECT_NE(r.err, ERROR_IO_PENDING);
    EXPECT_NE(r.err, ERROR_OPERATION_ABORTED);

    // And every later read fails the same way.
    const ReadResult later = ReadOnce(h, ov, buf, sizeof buf);
    EXPECT_FALSE(later.ok);
    EXPECT_NE(later.err, ERROR_IO_PENDING);
    P().CloseHandle(h);
    P().CloseHandle(ov.hEvent);
}

INSTANTIATE_TEST_SUITE_P(Read, PtyHangUpRead, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pending" : "AtOnce"; });

}  // namespace
