// SPDX-License-Identifier: GPL-3.0-or-later
// The port component on the real POSIX backend and a pseudo-terminal: the
// data path end to end, byte for byte, with the notifications pumped by the
// test itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "serial/comm.h"
#include "serial/notify_queue.h"
#include "serial/platform/platform.h"
#include "tests/posix/pty_fixture.h"

namespace {

using namespace std::chrono_literals;
using ptytest::Pty;

constexpr auto kPatience = std::chrono::milliseconds(ptytest::kPatienceMs);

class EnginePty : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        comm = std::make_unique<TComm>(plat::SystemPlatform(), TQueueNotifyWindow::Factory(window));
        ASSERT_NE(window, nullptr);
        comm->SetCommName(pty.Slave());
        comm->SetBaudRate(115200);
        // Binary data: no XON/XOFF interpretation of 0x11 / 0x13.
        comm->SetOutx_XonXoffFlow(false);
        comm->SetInx_XonXoffFlow(false);
        comm->OnReceiveData = [this](TComm*, const uint8_t* buf, uint16_t len) {
            blocks.push_back(len);
            if (buf[len] != 0) {
                ++unterminated;
            }
            received.insert(received.end(), buf, buf + len);
        };
        comm->OnRequestHangup = [this](TComm*) { ++hangups; };
        comm->OnSendDataEmpty = [this](TComm*) { ++sentReports; };
    }
    void TearDown() override {
        if (comm) {
            comm->ClosePort();
            window->Pump();
        }
    }

    bool PumpUntil(const std::function<bool()>& done) { return window->PumpUntil(done, kPatience); }

    void ExpectBlocksWithinLimits() {
        for (uint16_t n : blocks) {
            ASSERT_GE(n, 1);
            ASSERT_LE(n, 2048);
        }
        EXPECT_EQ(unterminated, 0) << "every block holds a zero byte after its data";
    }

    Pty pty;
    TQueueNotifyWindow* window = nullptr;
    std::unique_ptr<TComm> comm;
    std::vector<uint8_t> received;
    std::vector<uint16_t> blocks;
    int unterminated = 0;
    int hangups = 0;
    int sentReports = 0;
};

// Writes `data` to the master from a thread of its own (the pty's buffer is
// smaller than the data, and the test's thread must pump meanwhile).
class MasterWriter {
  public:
    MasterWriter(int fd, const std::vector<uint8_t>& data)
        : thread_([this, fd, &data] { ok_ = ptytest::WriteAll(fd, data.data(), data.size()); }) {}
    ~MasterWriter() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool Join() {
        thread_.join();
        return ok_;
    }

  private:
    std::atomic<bool> ok_{false};
    std::thread thread_;
};

TEST_F(EnginePty, OpensAndReceivesABurstByteExact) {
    comm->OpenPort();
    ASSERT_NE(comm->PortHandle(), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return sentReports >= 1; }))
        << "the transmit thread reports its empty queue once after the start";

    auto data = ptytest::Pattern(100 * 1024, 11);
    MasterWriter writer(pty.Master(), data);
    ASSERT_TRUE(PumpUntil([&] { return received.size() >= data.size(); }));
    ASSERT_TRUE(writer.Join());
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);
    ExpectBlocksWithinLimits();
    EXPECT_GE(blocks.size(), data.size() / 2048);
    EXPECT_EQ(hangups, 0);
}

TEST_F(EnginePty, SendsByteExact) {
    comm->OpenPort();
    ASSERT_NE(comm->PortHandle(), nullptr);
    // The report of the empty queue after the start, handled first: the one
    // awaited below must come from the run of writes.
    ASSERT_TRUE(PumpUntil([&] { return sentReports >= 1; }));
    const int before = sentReports;
    auto data = ptytest::Pattern(200 * 1024, 12);
    std::vector<uint8_t> atMaster;
    std::atomic<bool> readOk{false};
    std::thread reader([&] { readOk = ptytest::ReadExactly(pty.Master(), data.size(), atMaster); });
    for (size_t off = 0; off < data.size();) {
        auto n = static_cast<uint16_t>(std::min<size_t>(65535, data.size() - off));
        ASSERT_TRUE(comm->WriteData(data.data() + off, n));
        off += n;
    }
    reader.join();
    ASSERT_TRUE(readOk);
    EXPECT_TRUE(atMaster == data);
    EXPECT_TRUE(PumpUntil([&] { return sentReports > before; }))
        << "OnSendDataEmpty follows the last write";
    EXPECT_TRUE(comm->SendQueueEmpty());
    EXPECT_EQ(hangups, 0);
}

TEST_F(EnginePty, ClosesWhileDataFlowsAndReopens) {
    comm->OpenPort();
    ASSERT_NE(comm->PortHandle(), nullptr);

    // The master floods the port and never reads, so the port's output backs
    // up too: both threads are busy when the port closes.
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        auto chunk = ptytest::Pattern(4096, 13);
        while (!stop) {
            if (::write(pty.Master(), chunk.data(), chunk.size()) < 0) {
                pollfd pfd{pty.Master(), POLLOUT, 0};
                ::poll(&pfd, 1, 20);
            }
        }
    });
    auto out = ptytest::Pattern(65535, 14);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(comm->WriteData(out.data(), 65535));
    }
    ASSERT_TRUE(PumpUntil([&] { return received.size() > 20000; }));
    comm->ClosePort();
    EXPECT_EQ(comm->PortHandle(), nullptr);
    EXPECT_FALSE(comm->WriteData(out.data(), 10));
    stop = true;
    flood.join();
    window->Pump();  // notifications posted before the close still arrive
    ExpectBlocksWithinLimits();

    // Drain what the master holds of the old output, then open again.
    uint8_t sink[4096];
    while (::read(pty.Master(), sink, sizeof sink) > 0) {
    }
    received.clear();
    blocks.clear();
    comm->OpenPort();
    ASSERT_NE(comm->PortHandle(), nullptr);
    const std::string marker = "after the reopen";
    ASSERT_TRUE(ptytest::WriteAll(pty.Master(), reinterpret_cast<const uint8_t*>(marker.data()),
                                  marker.size()));
    ASSERT_TRUE(PumpUntil([&] {
        return std::string(received.begin(), received.end()).find(marker) != std::string::npos;
    }));
    ASSERT_TRUE(comm->WriteData(reinterpret_cast<const uint8_t*>("ok"), 2));
    std::vector<uint8_t> back;
    ASSERT_TRUE(ptytest::ReadExactly(pty.Master(), 2, back));
    EXPECT_EQ(std::string(back.begin(), back.end()), "ok");
    EXPECT_EQ(hangups, 0);
}

TEST_F(EnginePty, ClosingTheMasterIsAHangUp) {
    comm->OpenPort();
    ASSERT_NE(comm->PortHandle(), nullptr);
    ASSERT_TRUE(ptytest::WriteAll(pty.Master(), reinterpret_cast<const uint8_t*>("hi"), 2));
    ASSERT_TRUE(PumpUntil([&] { return received.size() >= 2; }));

    pty.CloseMaster();
    ASSERT_TRUE(PumpUntil([&] { return hangups >= 1; }));
    EXPECT_NE(comm->PortHandle(), nullptr) << "closing is the owner's decision";
    // The transmit thread meets the hang-up with its next write.
    comm->WriteData(reinterpret_cast<const uint8_t*>("x"), 1);
    EXPECT_TRUE(PumpUntil([&] { return hangups >= 2; }));
    comm->ClosePort();
    EXPECT_EQ(comm->PortHandle(), nullptr);
    EXPECT_EQ(std::string(received.begin(), received.end()), "hi");
}

}  // namespace
