// SPDX-License-Identifier: GPL-3.0-or-later
// The port component on network ports: TComm, its two threads, the device
// on its local socket and the port's pump, with the notifications pumped
// by the test. The far end is the test's own socket (tcp://) or ser2net in
// front of a pseudo-terminal (rfc2217://).
#include <gtest/gtest.h>

#include <termios.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serial/comm.h"
#include "serial/notify_queue.h"
#include "serial/platform/platform.h"
#include "tests/net/net_rig.h"
#include "tests/posix/pty_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr auto kPatience = std::chrono::milliseconds(nettest::kPatienceMs);

class NetEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        comm = std::make_unique<TComm>(plat::SystemPlatform(), TQueueNotifyWindow::Factory(window));
        ASSERT_NE(window, nullptr);
        comm->SetBaudRate(115200);
        comm->SetOutx_XonXoffFlow(false);
        comm->SetInx_XonXoffFlow(false);
        comm->OnReceiveData = [this](TComm*, const uint8_t* buf, uint16_t len) {
            received.insert(received.end(), buf, buf + len);
        };
        comm->OnRequestHangup = [this](TComm*) { ++hangups; };
    }
    void TearDown() override {
        if (comm) {
            comm->ClosePort();
            window->Pump();
        }
    }
    bool PumpUntil(const std::function<bool()>& done) { return window->PumpUntil(done, kPatience); }
    // Writes `data` in blocks of at most 65535 bytes.
    bool WriteAll(const Bytes& data) {
        for (size_t off = 0; off < data.size();) {
            auto n = static_cast<uint16_t>(std::min<size_t>(65535, data.size() - off));
            if (!comm->WriteData(data.data() + off, n)) {
                return false;
            }
            off += n;
        }
        return true;
    }

    TQueueNotifyWindow* window = nullptr;
    std::unique_ptr<TComm> comm;
    Bytes received;
    int hangups = 0;
};

// The far end of a tcp:// port: a listening socket and its one client.
struct TcpFarEnd {
    TcpFarEnd() { listener = nettest::Listener(port); }
    ~TcpFarEnd() {
        CloseClient();
        if (listener >= 0) {
            ::close(listener);
        }
    }
    std::string Name() const { return "tcp://127.0.0.1:" + std::to_string(port); }
    bool Accept() {
        client = nettest::Accept(listener);
        return client >= 0;
    }
    void CloseClient() {
        if (client >= 0) {
            ::close(client);
            client = -1;
        }
    }
    uint16_t port = 0;
    int listener = -1;
    int client = -1;
};

TEST_F(NetEngine, TcpBothWaysAtOnceByteExactThenTheFarEndCloses) {
    TcpFarEnd far;
    ASSERT_GE(far.listener, 0);
    comm->SetCommName(far.Name());
    comm->OpenPort();
    ASSERT_NE(comm->PortHandle(), nullptr);
    ASSERT_TRUE(far.Accept());

    // Both directions at once, more than the sockets buffer: the far end
    // sends from a thread of its own and reads what the port writes.
    const Bytes in = ptytest::Pattern(4 * 1024 * 1024, 21);
    const Bytes out = ptytest::Pattern(2 * 1024 * 1024, 22);
    std::atomic<bool> sent{false};
    std::thread sender([&] { sent = nettest::SendAll(far.client, in); });
    Bytes atFar;
    std::atomic<bool> readOk{false};
    std::thread reader([&] { readOk = nettest::RecvExactly(far.client, out.size(), atFar); });
    ASSERT_TRUE(WriteAll(out));
    EXPECT_TRUE(PumpUntil([&] { return received.size() >= in.size(); }));
    sender.join();
    reader.join();
    ASSERT_TRUE(sent);
    ASSERT_TRUE(readOk);
    EXPECT_TRUE(received == in);
    EXPECT_TRUE(atFar == out);
    EXPECT_EQ(hangups, 0);

    // The far end goes: what it sent last still arrives, then the hang-up.
    ASSERT_TRUE(nettest::SendAll(far.client, {1, 2, 3}));
    far.CloseClient();
    EXPECT_TRUE(PumpUntil([&] { return hangups > 0; }));
    EXPECT_EQ(received.size(), in.size() + 3);
}

TEST_F(NetEngine, TcpClosesWhileDataFlowsAndReopens) {
    TcpFarEnd far;
    ASSERT_GE(far.listener, 0);
    comm->SetCommName(far.Name());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        received.clear();
        comm->OpenPort();
        ASSERT_NE(comm->PortHandle(), nullptr);
        ASSERT_TRUE(far.Accept());
        // The far end floods the port and never reads, so the port's
        // output backs up too: both threads and the pump are busy when the
        // port closes.
        std::atomic<bool> stop{false};
        std::thread flood([&] {
            const Bytes chunk = ptytest::Pattern(64 * 1024, 23);
            while (!stop && nettest::SendAll(far.client, chunk)) {
            }
        });
        const Bytes out = ptytest::Pattern(1024 * 1024, 24);
        ASSERT_TRUE(WriteAll(out));
        EXPECT_TRUE(PumpUntil([&] { return received.size() >= 256 * 1024; }));
        comm->ClosePort();
        EXPECT_EQ(comm->PortHandle(), nullptr);
        stop = true;
        ::shutdown(far.client, SHUT_RDWR);
        flood.join();
        far.CloseClient();
        window->Pump();
    }
}

TEST_F(NetEngine, Rfc2217ThroughSer2netBothWaysByteExact) {
    if (!nettest::HaveSer2net()) {
        GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh --test)";
    }
    ptytest::Pty pty;
    ASSERT_TRUE(pty.Ok());
    termios raw{};
    ::tcgetattr(pty.Master(), &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(pty.Master(), TCSANOW, &raw);
    ptytest::TempDir dir;
    nettest::Ser2net server(pty.Slave(), dir.Path(), true);
    ASSERT_TRUE(server.Ready());
    comm->SetCommName("rfc2217://127.0.0.1:" + std::to_string(server.Port()));
    comm->OpenPort();
    ASSERT_NE(comm->PortHandle(), nullptr);

    // Every byte value, 0xFF (Telnet's IAC) in runs among them, both ways.
    Bytes data = ptytest::Pattern(256 * 1024, 25);
    for (size_t i = 0; i < data.size(); i += 97) {
        data[i] = 0xFF;
        if (i + 1 < data.size()) {
            data[i + 1] = 0xFF;
        }
    }
    Bytes atPty;
    std::atomic<bool> readOk{false};
    std::thread reader([&] { readOk = ptytest::ReadExactly(pty.Master(), data.size(), atPty); });
    ASSERT_TRUE(WriteAll(data));
    reader.join();
    ASSERT_TRUE(readOk);
    EXPECT_TRUE(atPty == data);

    std::atomic<bool> written{false};
    std::thread writer(
        [&] { written = ptytest::WriteAll(pty.Master(), data.data(), data.size()); });
    EXPECT_TRUE(PumpUntil([&] { return received.size() >= data.size(); }));
    writer.join();
    ASSERT_TRUE(written);
    EXPECT_TRUE(received == data);
    EXPECT_EQ(hangups, 0);
}

}  // namespace
