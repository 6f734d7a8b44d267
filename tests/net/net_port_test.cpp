// SPDX-License-Identifier: GPL-3.0-or-later
// Network ports through plat::SystemPlatform() on loopback: the test holds
// the far end (a listening socket, a client, a UDP socket, or ser2net in
// front of a pseudo-terminal). Ports come from the kernel (bind to port 0).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../posix/pty_fixture.h"
#include "serial/platform/platform.h"
#include "tests/net/net_rig.h"

using namespace plat;
using namespace nettest;
using Bytes = std::vector<uint8_t>;

namespace {

IPlatform& P() {
    return SystemPlatform();
}

Bytes AllBytes(int rounds) {
    Bytes v;
    for (int r = 0; r < rounds; ++r) {
        for (int b = 0; b < 256; ++b) {
            v.push_back(static_cast<uint8_t>(b));
        }
    }
    return v;
}

// An open port with its event, read and written the way the engine does:
// overlapped, completed through GetOverlappedResult.
class Port {
  public:
    explicit Port(const std::string& name) {
        h_ = P().CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED);
        error_ = h_ == kInvalidHandle ? P().GetLastError() : ERROR_SUCCESS;
        event_ = P().CreateEvent(true, false);
        if (Ok()) {
            // Complete with what has arrived, or after 100 ms with nothing.
            COMMTIMEOUTS t;
            t.ReadIntervalTimeout = 0xFFFFFFFFu;
            t.ReadTotalTimeoutMultiplier = 0xFFFFFFFFu;
            t.ReadTotalTimeoutConstant = 100;
            P().SetCommTimeouts(h_, t);
        }
    }
    ~Port() {
        if (Ok()) {
            P().CloseHandle(h_);
        }
        P().CloseHandle(event_);
    }
    bool Ok() const { return h_ != kInvalidHandle; }
    DWORD OpenError() const { return error_; }
    HANDLE H() const { return h_; }

    // One read: true with the bytes (maybe none), false with the error.
    bool ReadOnce(DWORD want, Bytes& got, DWORD& error) {
        got.assign(want, 0);
        OVERLAPPED ov;
        ov.hEvent = event_;
        DWORD n = 0;
        bool ok = P().ReadFile(h_, got.data(), want, n, ov);
        if (!ok && P().GetLastError() == ERROR_IO_PENDING) {
            ok = P().GetOverlappedResult(h_, ov, n, true);
        }
        error = ok ? ERROR_SUCCESS : P().GetLastError();
        got.resize(ok ? n : 0);
        return ok;
    }
    bool ReadExactly(size_t n, Bytes& out) {
        out.clear();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
            Bytes got;
            DWORD err = 0;
            if (!ReadOnce(static_cast<DWORD>(n - out.size()), got, err)) {
                return false;
            }
            out.insert(out.end(), got.begin(), got.end());
        }
        return out.size() == n;
    }
    // Reads until the port fails; the error.
    DWORD ReadUntilError() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (std::chrono::steady_clock::now() < deadline) {
            Bytes got;
            DWORD err = 0;
            if (!ReadOnce(4096, got, err)) {
                return err;
            }
        }
        return ERROR_SUCCESS;
    }
    bool Write(const Bytes& b) {
        size_t at = 0;
        while (at < b.size()) {
            OVERLAPPED ov;
            ov.hEvent = event_;
            DWORD n = 0;
            bool ok = P().WriteFile(h_, b.data() + at, static_cast<DWORD>(b.size() - at), n, ov);
            if (!ok && P().GetLastError() == ERROR_IO_PENDING) {
                ok = P().GetOverlappedResult(h_, ov, n, true);
            }
            if (!ok) {
                return false;
            }
            at += n;
        }
        return true;
    }

  private:
    HANDLE h_ = kInvalidHandle;
    HANDLE event_ = nullptr;
    DWORD error_ = 0;
};

TEST(NetPorts, TcpClientCarriesEveryByteBothWaysAndLosesTheServer) {
    uint16_t port = 0;
    int listener = BoundSocket(SOCK_STREAM, port);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    Port p("tcp://127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(p.Ok()) << p.OpenError();
    int server = Accept(listener);
    ASSERT_GE(server, 0);
    EXPECT_EQ(P().GetFileType(p.H()), FILE_TYPE_CHAR);

    const Bytes all = AllBytes(64);
    ASSERT_TRUE(SendAll(server, all));
    Bytes got;
    ASSERT_TRUE(p.ReadExactly(all.size(), got));
    EXPECT_EQ(got, all);
    ASSERT_TRUE(p.Write(all));
    ASSERT_TRUE(RecvExactly(server, all.size(), got));
    EXPECT_EQ(got, all);

    // The comm calls work on a network port; it has no modem lines.
    DCB dcb;
    EXPECT_TRUE(P().GetCommState(p.H(), dcb));
    dcb.BaudRate = 115200;
    EXPECT_TRUE(P().SetCommState(p.H(), dcb));
    DWORD status = 0;
    EXPECT_FALSE(P().GetCommModemStatus(p.H(), status));
    EXPECT_EQ(P().GetLastError(), ERROR_NOT_SUPPORTED);

    // Bytes sent just before the close still arrive; then the port is lost.
    ASSERT_TRUE(SendAll(server, {1, 2, 3}));
    ::close(server);
    ASSERT_TRUE(p.ReadExactly(3, got));
    EXPECT_EQ(got, (Bytes{1, 2, 3}));
    EXPECT_EQ(p.ReadUntilError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(p.Write({4}) && p.Write({5}) && p.Write({6}));
    ::close(listener);
}

TEST(NetPorts, OpenFailures) {
    struct Case {
        std::string name;
        DWORD error;
    };
    const std::vector<Case> cases = {
        {"tcp://127.0.0.1:" + std::to_string(FreePort()), ERROR_DEVICE_NOT_CONNECTED},
        {"rfc2217://127.0.0.1:" + std::to_string(FreePort()), ERROR_DEVICE_NOT_CONNECTED},
        {"tcp://no-such-host.invalid:7000", ERROR_FILE_NOT_FOUND},
        {"tcp://127.0.0.1", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        Port p(c.name);
        EXPECT_FALSE(p.Ok()) << c.name;
        EXPECT_EQ(p.OpenError(), c.error) << c.name;
    }
}

TEST(NetPorts, TcpListenTakesOneClient) {
    const uint16_t port = FreePort();
    Port p("tcp-listen://127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(p.Ok()) << p.OpenError();
    // Before a client comes, reads simply find nothing.
    Bytes got;
    DWORD err = 0;
    ASSERT_TRUE(p.ReadOnce(16, got, err));
    EXPECT_TRUE(got.empty());
    int client = ConnectTo(port);
    ASSERT_GE(client, 0);
    const Bytes all = AllBytes(8);
    ASSERT_TRUE(SendAll(client, all));
    ASSERT_TRUE(p.ReadExactly(all.size(), got));
    EXPECT_EQ(got, all);
    ASSERT_TRUE(p.Write(all));
    ASSERT_TRUE(RecvExactly(client, all.size(), got));
    EXPECT_EQ(got, all);
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    EXPECT_EQ(p.ReadUntilError(), ERROR_DEVICE_NOT_CONNECTED);
}

TEST(NetPorts, UdpDatagramsBothWaysOneBlockEach) {
    uint16_t far = 0;
    int peer = BoundSocket(SOCK_DGRAM, far);
    ASSERT_GE(peer, 0);
    const uint16_t mine = FreePort(SOCK_DGRAM);
    Port p("udp://127.0.0.1:" + std::to_string(far) + "?bind=127.0.0.1:" + std::to_string(mine));
    ASSERT_TRUE(p.Ok()) << p.OpenError();

    const Bytes first = AllBytes(1);
    ASSERT_TRUE(p.Write(first));
    Bytes got(2048);
    pollfd pfd{peer, POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, static_cast<int>(kPatienceMs)), 1);
    ssize_t n = ::recv(peer, got.data(), got.size(), 0);
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_EQ(got, first);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(mine);
    const Bytes a = {0xFF, 0x00, 0x41};
    const Bytes b = {0x42, 0xFF};
    for (const Bytes* d : {&a, &b}) {
        ASSERT_EQ(
            ::sendto(peer, d->data(), d->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(d->size()));
    }
    // Each datagram is one read, however large the buffer.
    std::vector<Bytes> reads;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (reads.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        DWORD err = 0;
        ASSERT_TRUE(p.ReadOnce(4096, got, err)) << err;
        if (!got.empty()) {
            reads.push_back(got);
        }
    }
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], a);
    EXPECT_EQ(reads[1], b);
    ::close(peer);
}

// ---------------------------------------------------------------------------
// rfc2217:// against ser2net serving a pseudo-terminal.

// The line settings of the pty's slave side, where ser2net sets them (the
// master has termios of its own).
termios SlaveTermios(int observer) {
    termios t{};
    ::tcgetattr(observer, &t);
    return t;
}

bool WaitFor(const std::function<bool()>& cond) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        ::usleep(2000);
    }
    return true;
}

TEST(NetPorts, Rfc2217ThroughSer2net) {
    if (!HaveSer2net()) {
        GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh --test)";
    }
    ptytest::Pty pty;
    ASSERT_TRUE(pty.Ok());
    termios raw{};
    ::tcgetattr(pty.Master(), &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(pty.Master(), TCSANOW, &raw);
    const int observer = ptytest::OpenObserver(pty);
    ASSERT_GE(observer, 0);
    ptytest::TempDir dir;
    auto server = std::make_unique<Ser2net>(pty.Slave(), dir.Path(), true);
    ASSERT_TRUE(server->Ready());

    Port p("rfc2217://127.0.0.1:" + std::to_string(server->Port()));
    ASSERT_TRUE(p.Ok()) << p.OpenError();

    // The settings ser2net was started with are what the port reports.
    DCB dcb;
    ASSERT_TRUE(P().GetCommState(p.H(), dcb));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);

    // A change is confirmed, and baud rate and stop bits arrive at the pty
    // (a Linux pty keeps 8 data bits and no parity whatever it is told:
    // those two are seen in ser2net's answers only).
    dcb.BaudRate = 19200;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.ByteSize = 7;
    ASSERT_TRUE(P().SetCommState(p.H(), dcb));
    EXPECT_TRUE(WaitFor([&] {
        termios t = SlaveTermios(observer);
        return ::cfgetospeed(&t) == B19200 && (t.c_cflag & CSTOPB);
    }));
    DCB back;
    ASSERT_TRUE(P().GetCommState(p.H(), back));
    EXPECT_EQ(back.BaudRate, 19200u);
    EXPECT_EQ(back.Parity, EVENPARITY);
    EXPECT_EQ(back.StopBits, TWOSTOPBITS);
    EXPECT_EQ(back.ByteSize, 7);

    dcb.BaudRate = 115200;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.ByteSize = 8;
    ASSERT_TRUE(P().SetCommState(p.H(), dcb));
    EXPECT_TRUE(WaitFor([&] {
        termios t = SlaveTermios(observer);
        return ::cfgetospeed(&t) == B115200 && !(t.c_cflag & CSTOPB);
    }));

    // Every byte value both ways, 0xFF (IAC) included.
    const Bytes all = AllBytes(64);
    ASSERT_TRUE(p.Write(all));
    Bytes got;
    ASSERT_TRUE(ptytest::ReadExactly(pty.Master(), all.size(), got));
    EXPECT_EQ(got, all);
    ASSERT_TRUE(ptytest::WriteAll(pty.Master(), all.data(), all.size()));
    ASSERT_TRUE(p.ReadExactly(all.size(), got));
    EXPECT_EQ(got, all);

    // ser2net refuses 1.5 stop bits (it answers 1): the port reports what
    // the server answered, not what was asked for.
    DCB refused = dcb;
    refused.StopBits = ONE5STOPBITS;
    refused.ByteSize = 5;
    ASSERT_TRUE(P().SetCommState(p.H(), refused));
    ASSERT_TRUE(P().GetCommState(p.H(), back));
    EXPECT_EQ(back.ByteSize, 5);
    EXPECT_EQ(back.StopBits, ONESTOPBIT);
    EXPECT_EQ(back.BaudRate, 115200u);

    // A break is confirmed. ser2net leaves DTR and RTS on a pty (which has
    // no modem lines) unanswered: they are reported as not supported,
    // never as done.
    EXPECT_TRUE(P().EscapeCommFunction(p.H(), SETBREAK));
    for (DWORD f : {CLRDTR, SETRTS}) {
        EXPECT_FALSE(P().EscapeCommFunction(p.H(), f)) << f;
        EXPECT_EQ(P().GetLastError(), ERROR_NOT_SUPPORTED) << f;
    }

    // ser2net stopped: the port is lost.
    server.reset();
    EXPECT_EQ(p.ReadUntilError(), ERROR_DEVICE_NOT_CONNECTED);
    ::close(observer);
}

}  // namespace
