// The port component on the Win32 backend under Wine: COM5 (ZCOM_TEST_COM)
// backed by a pseudo-terminal with tests/win32/pty_peer.c on its far end.
// The component's transmit thread runs on the real thread message queue,
// waits and overlapped writes; the peer reports what reached the Linux side.
//
//   ZCOM_TEST_COM     the port's name (without it the tests skip)
//   ZCOM_TEST_RESUME  the Windows path the peer's report goes next to
//                     (ZCOM_TEST_RESUME + ".done")
#include "serial/comm.h"
#include "serial/notify_queue.h"
#include "serial/platform/platform.h"

#include <gtest/gtest.h>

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

    // The next byte the peer sends, or -1 when none comes.
    int ReadByte() {
        plat::OVERLAPPED ov{};
        ov.hEvent = ev_;
        uint8_t b = 0;
        plat::DWORD n = 0;
        if (!P().ReadFile(h_, &b, 1, n, ov)) {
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
        return n == 1 ? b : -1;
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

    std::string name_;
    std::string report_;
    TQueueNotifyWindow* window_ = nullptr;
    std::unique_ptr<TComm> comm_;
    int sent_ = 0;
    int hangups_ = 0;
};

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
