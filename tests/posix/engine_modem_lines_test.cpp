// SPDX-License-Identifier: GPL-3.0-or-later
// The modem-line calls on the POSIX backend: the pure mappings, a
// pseudo-terminal (which has no modem lines: every call reports
// ERROR_NOT_SUPPORTED and nothing else changes), a pseudo-terminal whose
// other end goes away, and the component on top of it.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "serial/comm.h"
#include "serial/notify_queue.h"
#include "serial/platform/platform.h"
#include "serial/platform/posix/errors.h"
#include "serial/platform/posix/line_events.h"
#include "tests/posix/pty_fixture.h"

namespace {

using namespace plat;
using ptytest::Pty;

// Upper bound for the pumped waits and for the toggling loop in the last test. A wait ends as soon
// as its condition holds, so only a failing run takes this long.
constexpr auto kPatience = std::chrono::milliseconds(ptytest::kPatienceMs);

TEST(ModemLineMapping, LinesBecomeModemStatusBits) {
    const struct {
        int lines;
        DWORD status;
    } cases[] = {
        {0, 0},
        {TIOCM_CTS, MS_CTS_ON},
        {TIOCM_DSR, MS_DSR_ON},
        {TIOCM_RNG, MS_RING_ON},
        {TIOCM_CAR, MS_RLSD_ON},
        // Output lines and the rest are not input lines: they do not show.
        {TIOCM_DTR | TIOCM_RTS | TIOCM_LE | TIOCM_ST | TIOCM_SR, 0},
        {TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR | TIOCM_DTR,
         MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON},
    };
    // Whole values are compared, so a stray extra bit fails as well as a missing one: CTS with DTR
    // must give MS_CTS_ON and nothing for DTR.
    for (const auto& c : cases) {
        EXPECT_EQ(posix::ModemStatusFromLines(c.lines), c.status) << c.lines;
    }
}

// Three outcomes are kept apart: the driver lacks the call, the device has gone, or the descriptor
// or the access to it is at fault. EIO must therefore not come out as ERROR_NOT_SUPPORTED.
TEST(ModemLineMapping, DriversWithoutTheCallMeanNoModemLines) {
    const struct {
        int err;
        DWORD code;
    } cases[] = {
        {ENOTTY, ERROR_NOT_SUPPORTED},       {EINVAL, ERROR_NOT_SUPPORTED},
        {ENOSYS, ERROR_NOT_SUPPORTED},       {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
        {EIO, ERROR_DEVICE_NOT_CONNECTED},   {ENODEV, ERROR_DEVICE_NOT_CONNECTED},
        {ENXIO, ERROR_DEVICE_NOT_CONNECTED}, {EBADF, ERROR_INVALID_HANDLE},
        {EACCES, ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(posix::ErrorFromModemErrno(c.err), c.code) << c.err;
    }
}

// Drives the platform interface directly, without the component or its threads, so each result and
// last error comes straight from the call under test.
class PtyModemLines : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        h = ptytest::OpenPort(p, pty.Slave());
        ASSERT_NE(h, kInvalidHandle);
        ASSERT_TRUE(ptytest::ConfigureRaw(p, h));
    }
    void TearDown() override {
        // SetUp can stop at an assertion before a port is open, and TearDown still runs then. A
        // test that closes the handle itself must put kInvalidHandle back into h.
        if (h != kInvalidHandle) {
            p.CloseHandle(h);
        }
    }

    IPlatform& p = SystemPlatform();
    Pty pty;
    HANDLE h = kInvalidHandle;
};

const DWORD kEscapes[] = {SETDTR, CLRDTR, SETRTS, CLRRTS, SETBREAK, CLRBREAK};

TEST_F(PtyModemLines, EveryCallReportsNoModemLinesAndTheDeviceGoesOn) {
    for (DWORD func : kEscapes) {
        // The last error is read straight after each refusal, before the next call can replace it.
        EXPECT_FALSE(p.EscapeCommFunction(h, func)) << func;
        EXPECT_EQ(p.GetLastError(), ERROR_NOT_SUPPORTED) << func;
    }
    DWORD status = 0xDEAD;
    EXPECT_FALSE(p.GetCommModemStatus(h, status));
    EXPECT_EQ(p.GetLastError(), ERROR_NOT_SUPPORTED);

    // The device is as it was: a write reaches the other end.
    OVERLAPPED ov{};
    DWORD written = 0;
    ASSERT_TRUE(p.WriteFile(h, "ok", 2, written, ov));
    EXPECT_EQ(written, 2u);
    std::vector<uint8_t> got;
    ASSERT_TRUE(ptytest::ReadExactly(pty.Master(), 2, got));
    EXPECT_EQ(std::string(got.begin(), got.end()), "ok");
}

TEST_F(PtyModemLines, ALineUnderHandshakeIsRefusedAsAParameter) {
    DCB dcb;
    ASSERT_TRUE(p.GetCommState(h, dcb));
    // Replaces the whole flag word from GetCommState and leaves the other DCB fields as read. Each
    // handshake mode is shifted to its own place in that word.
    dcb.Flags = dcbflag::fBinary | (DTR_CONTROL_HANDSHAKE << dcbflag::fDtrControlShift) |
                (RTS_CONTROL_HANDSHAKE << dcbflag::fRtsControlShift);
    ASSERT_TRUE(p.SetCommState(h, dcb));
    // The same pty answers ERROR_NOT_SUPPORTED when no handshake is set, so the different code
    // here shows that the handshake rule takes precedence over the missing modem lines.
    for (DWORD func : {SETDTR, CLRDTR, SETRTS, CLRRTS}) {
        EXPECT_FALSE(p.EscapeCommFunction(h, func)) << func;
        EXPECT_EQ(p.GetLastError(), ERROR_INVALID_PARAMETER) << func;
    }
    EXPECT_FALSE(p.EscapeCommFunction(h, 0x77));
    EXPECT_EQ(p.GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(PtyModemLines, AfterTheOtherEndHasGoneTheLinesReportADisconnectedDevice) {
    // The port handle stays open. Only the other end goes, which turns the answer from
    // ERROR_NOT_SUPPORTED into ERROR_DEVICE_NOT_CONNECTED.
    pty.CloseMaster();
    DWORD status = 0;
    EXPECT_FALSE(p.GetCommModemStatus(h, status));
    EXPECT_EQ(p.GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(p.EscapeCommFunction(h, CLRDTR));
    EXPECT_EQ(p.GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(PtyModemLines, AClosedHandleIsAnInvalidHandle) {
    ASSERT_TRUE(p.CloseHandle(h));
    // The old value is kept for the calls below, while h is reset so that TearDown does not close
    // it a second time.
    const HANDLE closed = h;
    h = kInvalidHandle;
    DWORD status = 0;
    EXPECT_FALSE(p.GetCommModemStatus(closed, status));
    EXPECT_EQ(p.GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(p.EscapeCommFunction(closed, SETDTR));
    EXPECT_EQ(p.GetLastError(), ERROR_INVALID_HANDLE);
}

// The component on a pty.
class EngineModemLines : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        comm = std::make_unique<TComm>(SystemPlatform(), TQueueNotifyWindow::Factory(window));
        comm->SetCommName(pty.Slave());
        comm->SetOutx_XonXoffFlow(false);
        comm->SetInx_XonXoffFlow(false);
        // Appends, because the bytes may arrive in more than one block. The handlers run while the
        // test pumps, so these members need no lock.
        comm->OnReceiveData = [this](TComm*, const uint8_t* buf, uint16_t len) {
            received.insert(received.end(), buf, buf + len);
        };
        comm->OnRequestHangup = [this](TComm*) { ++hangups; };
    }
    // Closing comes first, then a pump for notifications posted before the close. Both happen
    // while the members that the handlers write to still exist; on destruction, received would go
    // before comm.
    void TearDown() override {
        if (comm) {
            comm->ClosePort();
            window->Pump();
        }
    }
    bool PumpUntil(const std::function<bool()>& done) { return window->PumpUntil(done, kPatience); }

    Pty pty;
    // Null until the factory passed to TComm fills it in; the fixture does not delete it.
    TQueueNotifyWindow* window = nullptr;
    std::unique_ptr<TComm> comm;
    std::string received;
    int hangups = 0;
};

TEST_F(EngineModemLines, APtyRefusesTheLinesAndThePortStaysOpen) {
    comm->OpenPort();
    ASSERT_NE(comm->PortHandle(), nullptr);
    uint32_t status = 0;
    EXPECT_FALSE(comm->GetModemStatus(status));
    EXPECT_EQ(comm->ModemLinesError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(comm->SetDTR(false));
    EXPECT_FALSE(comm->SetRTS(false));
    EXPECT_FALSE(comm->SetBreak(true));
    EXPECT_EQ(comm->ModemLinesError(), ERROR_NOT_SUPPORTED);

    // The refused calls must leave the receive path working and must not count as a hang-up.
    ASSERT_TRUE(ptytest::WriteAll(pty.Master(), reinterpret_cast<const uint8_t*>("abc"), 3));
    ASSERT_TRUE(PumpUntil([&] { return received == "abc"; }));
    EXPECT_EQ(hangups, 0);
    EXPECT_NE(comm->PortHandle(), nullptr);
}

// The owner keeps toggling, breaking and reading the lines while the other
// end goes away: every call returns, the loss arrives as a hang-up, and the
// port closes with both threads ended.
TEST_F(EngineModemLines, TheDeviceVanishingDuringTheCallsIsAHangUp) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Each round needs a fresh pty, as its master is closed for good. The fixture's own pty
        // stays unused here.
        Pty local;
        ASSERT_TRUE(local.Ok());
        comm->SetCommName(local.Slave());
        hangups = 0;
        comm->OpenPort();
        ASSERT_NE(comm->PortHandle(), nullptr);
        std::atomic<bool> closed{false};
        std::thread closer([&] {
            // Delays of 0 to 4 ms, each used in four of the 20 rounds, move the close to different
            // points among the calls.
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
            local.CloseMaster();
            closed = true;
        });
        uint32_t status = 0;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        int calls = 0;
        // Results are ignored inside the loop, since they depend on whether the close has happened
        // yet.
        while (hangups == 0 && std::chrono::steady_clock::now() < deadline) {
            // Call 0 asks for DTR on, RTS off and break on; call 1 asks for the reverse.
            comm->SetDTR(calls % 2 == 0);
            comm->SetRTS(calls % 2 != 0);
            comm->SetBreak(calls % 2 == 0);
            comm->GetModemStatus(status);
            ++calls;
            // Delivers the hang-up to the handler. Without it hangups would stay 0 and the loop
            // would run to its deadline.
            window->Pump();
        }
        // Joined before local goes out of scope, because the thread uses it by reference.
        closer.join();
        EXPECT_TRUE(closed);
        // At least one, not exactly one: the receiving and the transmitting side can each report
        // the loss.
        EXPECT_GE(hangups, 1);
        // Once the device has gone, the lines say so.
        EXPECT_FALSE(comm->GetModemStatus(status));
        EXPECT_EQ(comm->ModemLinesError(), ERROR_DEVICE_NOT_CONNECTED);
        comm->ClosePort();
        EXPECT_EQ(comm->PortHandle(), nullptr);
        // With the port closed the call throws, whereas on an open port whose device has gone it
        // returns false.
        EXPECT_THROW(comm->SetDTR(true), ECommsError);
        // Takes out what this round still has queued. A late hang-up would otherwise be counted in
        // the next round and end its loop too early.
        window->Pump();
    }
}

}  // namespace
