// SPDX-License-Identifier: GPL-3.0-or-later
// The port component on the Win32 backend under Wine: COM5 (ZCOM_TEST_COM)
// backed by a pseudo-terminal with tests/win32/pty_peer.c on its far end.
// Both worker threads run on the real thread message queue, waits, overlapped
// reads, writes and comm-event waits; received blocks come through
// OnReceiveData, and the peer reports what reached the Linux side.
//
//   ZCOM_TEST_COM     the port's name (without it the tests skip)
//   ZCOM_TEST_RESUME  the Windows path the peer's report goes next to
//                     (ZCOM_TEST_RESUME + ".done")
#include "serial/comm.h"
#include "serial/notify_queue.h"
#include "serial/platform/platform.h"
#include "serial/platform/win32/wine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
constexpr uint8_t kEsc = 0x1B;
constexpr auto kPatience = 20s;

plat::IPlatform& P() {
    return plat::SystemPlatform();
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

uint32_t Fnv1a(const Bytes& data) {
    uint32_t h = 2166136261u;
    for (uint8_t b : data) {
        h = (h ^ b) * 16777619u;
    }
    return h;
}

// Data without ESC, so the peer takes every byte as data.
Bytes Block(size_t n, unsigned seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        const auto v = static_cast<uint8_t>((seed + 13 * i) & 0xFF);
        b[i] = v == kEsc ? uint8_t{kEsc + 1} : v;
    }
    return b;
}

// What the peer's "ESC B n s" sends.
Bytes BurstPattern(size_t n, unsigned seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>((seed + 7 * i) & 0xFF);
    }
    return b;
}

Bytes CommandBytes(const std::string& cmd) {
    const std::string s = std::string(1, char(kEsc)) + cmd + "\n";
    return Bytes(s.begin(), s.end());
}

using plat::win32::RunningOnWine;

// Talks to the peer directly through the backend while the component is
// closed: commands in, short answers out.
class RawPort {
  public:
    explicit RawPort(const std::string& name) {
        h_ = P().CreateFile(name, plat::GENERIC_READ | plat::GENERIC_WRITE, 0, plat::OPEN_EXISTING,
                            plat::FILE_ATTRIBUTE_NORMAL | plat::FILE_FLAG_OVERLAPPED);
        if (h_ == plat::kInvalidHandle) {
            h_ = nullptr;
            return;
        }
        plat::COMMTIMEOUTS t;
        t.ReadIntervalTimeout = 100;
        P().SetCommTimeouts(h_, t);
        ev_ = P().CreateEvent(true, true);
    }
    ~RawPort() {
        if (h_ != nullptr) {
            P().CloseHandle(h_);
            P().CloseHandle(ev_);
        }
    }
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    bool ok() const { return h_ != nullptr; }

    bool Command(const std::string& cmd) {
        const std::string s = std::string(1, char(kEsc)) + cmd + "\n";
        plat::OVERLAPPED ov{};
        ov.hEvent = ev_;
        plat::DWORD n = 0;
        if (!P().WriteFile(h_, s.data(), static_cast<plat::DWORD>(s.size()), n, ov)) {
            if (P().GetLastError() != plat::ERROR_IO_PENDING ||
                !P().GetOverlappedResult(h_, ov, n, true)) {
                return false;
            }
        }
        return n == s.size();
    }

    // Reads until the peer's "QQQQ" has come, after whatever it still had to
    // send; false if it does not come.
    bool DrainUntilQuiet() {
        if (!Command("Q")) {
            return false;
        }
        std::vector<uint8_t> buf(2048);
        int run = 0;
        while (run < 4) {
            const int n = ReadSome(buf);
            if (n <= 0) {
                return false;
            }
            for (int i = 0; i < n; ++i) {
                run = buf[i] == 'Q' ? run + 1 : 0;
            }
        }
        return true;
    }

    // The next byte the peer sends, or -1 when none comes.
    int ReadByte() {
        std::vector<uint8_t> b(1);
        return ReadSome(b) == 1 ? b[0] : -1;
    }

    // One read into `buf`: the number of bytes, or -1 when none come.
    int ReadSome(std::vector<uint8_t>& buf) {
        plat::OVERLAPPED ov{};
        ov.hEvent = ev_;
        plat::DWORD n = 0;
        const auto size = static_cast<plat::DWORD>(buf.size());
        if (!P().ReadFile(h_, buf.data(), size, n, ov)) {
            if (P().GetLastError() != plat::ERROR_IO_PENDING) {
                return -1;
            }
            if (P().WaitForSingleObject(ev_, 20000) != plat::WAIT_OBJECT_0) {
                P().PurgeComm(h_, plat::PURGE_RXABORT);
                P().GetOverlappedResult(h_, ov, n, true);
                return -1;
            }
            if (!P().GetOverlappedResult(h_, ov, n, false)) {
                return -1;
            }
        }
        return n > 0 ? static_cast<int>(n) : -1;
    }

  private:
    plat::HANDLE h_ = nullptr;
    plat::HANDLE ev_ = nullptr;
};

class WineComm : public testing::Test {
  protected:
    void SetUp() override {
        name_ = Env("ZCOM_TEST_COM");
        if (name_.empty()) {
            GTEST_SKIP() << "ZCOM_TEST_COM names no port (run by scripts/test-wine.sh)";
        }
        report_ = Env("ZCOM_TEST_RESUME") + ".done";
        ASSERT_NE(report_, ".done") << "ZCOM_TEST_RESUME is not set";
        comm_ = std::make_unique<TComm>(P(), TQueueNotifyWindow::Factory(window_));
        comm_->SetCommName(name_);
        comm_->SetOutx_XonXoffFlow(false);
        comm_->SetInx_XonXoffFlow(false);
        comm_->OnSendDataEmpty = [this](TComm*) { ++sent_; };
        comm_->OnRequestHangup = [this](TComm*) { ++hangups_; };
        comm_->OnReceiveError = [this](TComm*, uint32_t) { ++lineEvents_; };
        comm_->OnModemStateChange = [this](TComm*, uint32_t) { ++lineEvents_; };
        comm_->OnReceiveData = [this](TComm*, const uint8_t* data, uint16_t count) {
            blocks_.push_back(count);
            received_.insert(received_.end(), data, data + count);
        };
    }

    void TearDown() override {
        if (comm_) {
            comm_->ClosePort();
            comm_.reset();
            // Put the peer back into echo mode.
            RawPort raw(name_);
            if (raw.ok()) {
                raw.Command("R");
                raw.ReadByte();
            }
        }
    }

    // Tells the peer to swallow everything and report once `bytes` have come.
    void ExpectOnTheLinuxSide(size_t bytes) {
        std::remove(report_.c_str());
        RawPort raw(name_);
        ASSERT_TRUE(raw.ok());
        ASSERT_TRUE(raw.Command("D"));
        ASSERT_TRUE(raw.Command("W" + std::to_string(bytes)));
    }

    // The peer's report: "<count> <hash>", once it has been written.
    std::string LinuxSideReport() {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < until) {
            std::ifstream in(report_);
            std::string line;
            if (in && std::getline(in, line) && !line.empty()) {
                return line;
            }
            window_->PumpFor(10ms);
        }
        return "(no report)";
    }

    bool PumpUntilSent(int n) {
        return window_->PumpUntil([&] { return sent_ >= n; }, kPatience);
    }

    bool PumpUntilReceived(size_t n) {
        return window_->PumpUntil([&] { return received_.size() >= n; }, kPatience);
    }

    // Opens the port and waits for the transmit thread's first report.
    void Open() {
        sent_ = 0;
        comm_->OpenPort();
        ASSERT_NE(comm_->PortHandle(), nullptr);
        ASSERT_TRUE(PumpUntilSent(1));
    }

    // Has the peer send a burst of `n` bytes through the open component and
    // checks that it arrives whole, in order, in blocks of 1 to 2048 bytes.
    void ReceiveBurst(size_t n, unsigned seed) {
        received_.clear();
        blocks_.clear();
        const Bytes cmd = CommandBytes("B" + std::to_string(n) + " " + std::to_string(seed));
        ASSERT_TRUE(comm_->WriteData(cmd.data(), static_cast<uint16_t>(cmd.size())));
        ASSERT_TRUE(PumpUntilReceived(n)) << received_.size() << " of " << n << " bytes came";
        EXPECT_TRUE(received_ == BurstPattern(n, seed)) << "the burst differs";
        for (size_t b : blocks_) {
            EXPECT_GE(b, 1u);
            EXPECT_LE(b, 2048u);
        }
        EXPECT_GE(blocks_.size(), n / 2048);
        EXPECT_EQ(hangups_, 0);
        EXPECT_EQ(lineEvents_, 0);
    }

    std::string name_;
    std::string report_;
    TQueueNotifyWindow* window_ = nullptr;
    std::unique_ptr<TComm> comm_;
    int sent_ = 0;
    int hangups_ = 0;
    int lineEvents_ = 0;
    Bytes received_;
    std::vector<size_t> blocks_;
};

// The receive thread's comm-event wait stays pending on a port without modem
// lines, so the thread lives and delivers what its reads bring.
TEST_F(WineComm, BurstFromTheLinuxSideArrivesByteExactInBlocksOfAtMost2048) {
    Open();
    ReceiveBurst(150000, 5);
    // Nothing arrives beyond the burst.
    window_->PumpFor(300ms);
    EXPECT_EQ(received_.size(), 150000u);
}

TEST_F(WineComm, LineSettingsReachTheDeviceAndTheLineWorksOn) {
    Open();
    plat::DCB dcb;
    ASSERT_TRUE(P().GetCommState(comm_->PortHandle(), dcb));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, plat::NOPARITY);
    EXPECT_EQ(dcb.StopBits, plat::ONESTOPBIT);
    EXPECT_TRUE(dcb.Flags & plat::dcbflag::fBinary);

    // Set on the open port, each reaches the device at once. Wine keeps a
    // rate outside its list of standard rates as 38400 (the pseudo-terminal
    // takes any rate); Windows' drivers keep what they are given.
    struct Case {
        uint32_t baud;
        plat::DWORD expected;
    };
    const Case cases[] = {
        {115200, 115200},
        {12345, RunningOnWine() ? 38400u : 12345u},
        {9600, 9600},
    };
    unsigned seed = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        comm_->SetBaudRate(c.baud);
        ASSERT_TRUE(P().GetCommState(comm_->PortHandle(), dcb));
        EXPECT_EQ(dcb.BaudRate, c.expected);
        EXPECT_EQ(dcb.ByteSize, 8);
        ReceiveBurst(5000, ++seed);
    }
}

TEST_F(WineComm, TwoHundredKilobytesSentReachTheLinuxSide) {
    Bytes all;
    std::vector<Bytes> blocks;
    for (unsigned i = 0; i < 4; ++i) {
        blocks.push_back(Block(50000, 30 + i));
        all.insert(all.end(), blocks.back().begin(), blocks.back().end());
    }
    ExpectOnTheLinuxSide(all.size());
    Open();
    // All queued at once: the transmit thread writes them one after another.
    for (const Bytes& b : blocks) {
        ASSERT_TRUE(comm_->WriteData(b.data(), static_cast<uint16_t>(b.size())));
    }
    EXPECT_EQ(LinuxSideReport(), std::to_string(all.size()) + " " + std::to_string(Fnv1a(all)));
    EXPECT_EQ(hangups_, 0);
}

TEST_F(WineComm, ReceivesAgainAfterCloseAndReopen) {
    for (unsigned round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Open();
        ReceiveBurst(20000, 40 + round);
        comm_->ClosePort();
        EXPECT_EQ(comm_->PortHandle(), nullptr);
    }
}

// Closing while a burst comes in and blocks are queued for sending: the close
// returns, nothing is reported as a hang-up, and what was delivered is the
// start of the burst without a gap.
TEST_F(WineComm, ClosesWhileDataFlows) {
    constexpr size_t kBurst = 1000000;
    Open();
    const Bytes discard = CommandBytes("D");
    const Bytes burst = CommandBytes("B" + std::to_string(kBurst) + " 9");
    ASSERT_TRUE(comm_->WriteData(discard.data(), static_cast<uint16_t>(discard.size())));
    ASSERT_TRUE(comm_->WriteData(burst.data(), static_cast<uint16_t>(burst.size())));
    ASSERT_TRUE(PumpUntilReceived(50000));
    const Bytes out = Block(65535, 7);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(comm_->WriteData(out.data(), static_cast<uint16_t>(out.size())));
    }
    comm_->ClosePort();
    EXPECT_EQ(comm_->PortHandle(), nullptr);
    window_->Pump();
    EXPECT_EQ(hangups_, 0);
    EXPECT_EQ(lineEvents_, 0);
    ASSERT_LE(received_.size(), kBurst);
    EXPECT_TRUE(received_ == BurstPattern(received_.size(), 9)) << "a gap or a changed byte";
    // Take what the peer still has to send, so that the next test starts clean.
    RawPort raw(name_);
    ASSERT_TRUE(raw.ok());
    EXPECT_TRUE(raw.DrainUntilQuiet());
}

TEST_F(WineComm, BlocksWrittenByTheTransmitThreadReachTheLinuxSide) {
    const std::vector<Bytes> blocks = {Block(1, 1), Block(4096, 2), Block(65535, 3), Block(300, 4)};
    Bytes all;
    for (const Bytes& b : blocks) {
        all.insert(all.end(), b.begin(), b.end());
    }
    ExpectOnTheLinuxSide(all.size());

    comm_->OpenPort();
    ASSERT_NE(comm_->PortHandle(), nullptr);
    // The transmit thread reports its empty queue once it is up; from then on
    // its queue takes blocks.
    ASSERT_TRUE(PumpUntilSent(1));
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(comm_->WriteData(blocks[i].data(), static_cast<uint16_t>(blocks[i].size())));
        ASSERT_TRUE(PumpUntilSent(static_cast<int>(i) + 2)) << "hang-ups: " << hangups_;
    }
    EXPECT_EQ(LinuxSideReport(), std::to_string(all.size()) + " " + std::to_string(Fnv1a(all)));
}

TEST_F(WineComm, OpensAndClosesAnyNumberOfTimes) {
    const Bytes block = Block(1000, 9);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ExpectOnTheLinuxSide(block.size());
        sent_ = 0;
        comm_->OpenPort();
        ASSERT_NE(comm_->PortHandle(), nullptr);
        ASSERT_TRUE(PumpUntilSent(1));
        ASSERT_TRUE(comm_->WriteData(block.data(), static_cast<uint16_t>(block.size())));
        ASSERT_TRUE(PumpUntilSent(2));
        EXPECT_EQ(LinuxSideReport(),
                  std::to_string(block.size()) + " " + std::to_string(Fnv1a(block)));
        comm_->ClosePort();
        EXPECT_EQ(comm_->PortHandle(), nullptr);
        EXPECT_FALSE(comm_->WriteData(block.data(), 1));
    }
}

}  // namespace
