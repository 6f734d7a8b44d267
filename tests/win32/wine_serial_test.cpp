// SPDX-License-Identifier: GPL-3.0-or-later
// The Win32 backend on a serial port: under Wine, a COM port whose device is
// a Linux pseudo-terminal with tests/win32/pty_peer.c on its far end.
//
//   ZCOM_TEST_COM     the port's name, e.g. COM5 (without it the tests skip)
//   ZCOM_TEST_RESUME  the Windows path of the file that lets a paused peer go on
//
// The peer echoes what it receives and obeys commands that start with ESC
// (see pty_peer.c); data bytes equal to ESC are sent doubled.
#include "serial/platform/platform.h"
#include "serial/platform/win32/wine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
constexpr unsigned char kEsc = 0x1B;
// Generous: every wait is for a condition that comes quickly unless broken.
constexpr plat::DWORD kPatience = 20000;

plat::IPlatform& P() {
    return plat::SystemPlatform();
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes Command(const std::string& cmd) {
    return Text(std::string(1, char(kEsc)) + cmd + "\n");
}

Bytes Escaped(const Bytes& data) {
    Bytes out;
    for (unsigned char c : data) {
        out.push_back(c);
        if (c == kEsc) {
            out.push_back(kEsc);
        }
    }
    return out;
}

Bytes BurstPattern(size_t count, unsigned seed) {
    Bytes b(count);
    for (size_t i = 0; i < count; ++i) {
        b[i] = static_cast<unsigned char>((seed + 7 * i) & 0xFF);
    }
    return b;
}

// One overlapped record with its own manual-reset event.
struct Overlapped {
    Overlapped() { ov.hEvent = P().CreateEvent(true, true); }
    ~Overlapped() { P().CloseHandle(ov.hEvent); }
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;
    plat::OVERLAPPED ov{};
};

class WineSerial : public testing::Test {
  protected:
    void SetUp() override {
        name_ = Env("ZCOM_TEST_COM");
        if (name_.empty()) {
            GTEST_SKIP() << "ZCOM_TEST_COM names no port (run by scripts/test-wine.sh)";
        }
        ASSERT_TRUE(Open());
    }

    void TearDown() override {
        if (h_ != nullptr) {
            P().CloseHandle(h_);
        }
    }

    // Opens and configures the port as the component does.
    bool Open() {
        h_ = P().CreateFile(name_, plat::GENERIC_READ | plat::GENERIC_WRITE, 0, plat::OPEN_EXISTING,
                            plat::FILE_ATTRIBUTE_NORMAL | plat::FILE_FLAG_OVERLAPPED);
        if (h_ == plat::kInvalidHandle) {
            ADD_FAILURE() << "CreateFile(" << name_ << ") failed: " << P().GetLastError();
            h_ = nullptr;
            return false;
        }
        EXPECT_EQ(P().GetFileType(h_), plat::FILE_TYPE_CHAR);
        EXPECT_TRUE(P().SetupComm(h_, 4096, 4096));
        EXPECT_TRUE(P().PurgeComm(h_, plat::PURGE_TXABORT | plat::PURGE_RXABORT |
                                          plat::PURGE_TXCLEAR | plat::PURGE_RXCLEAR));
        plat::COMMTIMEOUTS t;
        t.ReadIntervalTimeout = 100;
        EXPECT_TRUE(P().SetCommTimeouts(h_, t));
        return Configure(9600, 8, plat::NOPARITY, plat::ONESTOPBIT, 0x1091);
    }

    bool Configure(plat::DWORD baud, uint8_t bits, uint8_t parity, uint8_t stop,
                   plat::DWORD flags) {
        plat::DCB dcb;
        EXPECT_TRUE(P().GetCommState(h_, dcb));
        dcb.BaudRate = baud;
        dcb.Flags = flags;
        dcb.XonLim = 500;
        dcb.XoffLim = 500;
        dcb.ByteSize = bits;
        dcb.Parity = parity;
        dcb.StopBits = stop;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        dcb.ErrorChar = 0;
        const bool ok = P().SetCommState(h_, dcb);
        EXPECT_TRUE(ok) << P().GetLastError();
        return ok;
    }

    void Close() {
        EXPECT_TRUE(P().CloseHandle(h_));
        h_ = nullptr;
    }

    // Writes every byte, going on after partial completions.
    void WriteAll(const Bytes& data) {
        Overlapped w;
        size_t done = 0;
        while (done < data.size()) {
            plat::DWORD n = 0;
            const auto count = static_cast<plat::DWORD>(data.size() - done);
            if (!P().WriteFile(h_, data.data() + done, count, n, w.ov)) {
                ASSERT_EQ(P().GetLastError(), plat::ERROR_IO_PENDING);
                ASSERT_TRUE(P().GetOverlappedResult(h_, w.ov, n, true)) << P().GetLastError();
            }
            ASSERT_GT(n, 0u);
            done += n;
        }
    }

    // Reads with 2048-byte overlapped reads until `count` bytes have come,
    // noting the size of every completed read.
    Bytes Read(size_t count, std::vector<size_t>* blocks = nullptr) {
        Bytes got;
        Overlapped r;
        std::vector<unsigned char> buf(2048);
        while (got.size() < count) {
            plat::DWORD n = 0;
            if (!P().ReadFile(h_, buf.data(), 2048, n, r.ov)) {
                EXPECT_EQ(P().GetLastError(), plat::ERROR_IO_PENDING);
                if (P().WaitForSingleObject(r.ov.hEvent, kPatience) != plat::WAIT_OBJECT_0) {
                    ADD_FAILURE() << "no data after " << got.size() << " of " << count << " bytes";
                    P().PurgeComm(h_, plat::PURGE_RXABORT);
                    P().GetOverlappedResult(h_, r.ov, n, true);
                    return got;
                }
                if (!P().GetOverlappedResult(h_, r.ov, n, false)) {
                    ADD_FAILURE() << "read failed: " << P().GetLastError();
                    return got;
                }
            }
            if (blocks) {
                blocks->push_back(n);
            }
            got.insert(got.end(), buf.begin(), buf.begin() + n);
        }
        return got;
    }

    std::string name_;
    plat::HANDLE h_ = nullptr;
};

TEST_F(WineSerial, LineSettingsReachTheDevice) {
    struct Case {
        plat::DWORD baud;
        uint8_t bits, parity, stop;
    };
    const Case cases[] = {
        {9600, 8, plat::NOPARITY, plat::ONESTOPBIT},
        {19200, 7, plat::EVENPARITY, plat::ONESTOPBIT},
        {115200, 8, plat::ODDPARITY, plat::TWOSTOPBITS},
        {4800, 6, plat::NOPARITY, plat::TWOSTOPBITS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.baud << " " << int(c.bits) << " " << int(c.parity) << " " << int(c.stop));
        ASSERT_TRUE(Configure(c.baud, c.bits, c.parity, c.stop, 0x1091));
        plat::DCB back;
        ASSERT_TRUE(P().GetCommState(h_, back));
        // A pseudo-terminal keeps the speed and the stop bits; Linux forces
        // its data bits to 8 and its parity off, so those are not compared.
        EXPECT_EQ(back.BaudRate, c.baud);
        EXPECT_EQ(back.StopBits, c.stop);
        EXPECT_TRUE(back.Flags & plat::dcbflag::fBinary);
        EXPECT_FALSE(back.Flags & plat::dcbflag::fOutX);
        EXPECT_FALSE(back.Flags & plat::dcbflag::fInX);
        EXPECT_FALSE(back.Flags & plat::dcbflag::fOutxCtsFlow);
    }
    // Restore the line for the data tests.
    ASSERT_TRUE(Configure(9600, 8, plat::NOPARITY, plat::ONESTOPBIT, 0x1091));
}

TEST_F(WineSerial, BurstFromTheLinuxSideArrivesInBlocksOfAtMost2048) {
    WriteAll(Command("B5000 3"));
    std::vector<size_t> blocks;
    const Bytes got = Read(5000, &blocks);
    EXPECT_EQ(got, BurstPattern(5000, 3));
    EXPECT_GE(blocks.size(), 3u);
    for (size_t n : blocks) {
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, 2048u);
    }
}

TEST_F(WineSerial, BytesSentAreReadBackOnTheLinuxSide) {
    // A short message comes back in one read, ended by the interval time-out.
    WriteAll(Text("hello"));
    std::vector<size_t> blocks;
    EXPECT_EQ(Read(5, &blocks), Text("hello"));
    EXPECT_EQ(blocks, std::vector<size_t>{5});

    // Every byte value passes unchanged: no XON/XOFF, CR/LF or NUL handling.
    Bytes all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<unsigned char>(i));
    }
    const Bytes big = BurstPattern(20000, 11);
    Bytes payload = all;
    payload.insert(payload.end(), big.begin(), big.end());
    WriteAll(Escaped(payload));
    EXPECT_EQ(Read(payload.size()), payload);
}

// A receive-abort purge ends a pending read, not a pending write. Windows'
// serial driver aborts the read itself; Wine's only flushes its queue, and
// the backend (under Wine only) cancels the read. Either way the caller sees
// the documented end.
TEST_F(WineSerial, ReceivePurgeAbortsThePendingReadOnly) {
    Overlapped r;
    std::vector<unsigned char> buf(2048);
    plat::DWORD n = 0;
    ASSERT_FALSE(P().ReadFile(h_, buf.data(), 2048, n, r.ov));
    ASSERT_EQ(P().GetLastError(), plat::ERROR_IO_PENDING);

    EXPECT_TRUE(P().PurgeComm(h_, plat::PURGE_TXABORT | plat::PURGE_TXCLEAR));
    EXPECT_EQ(P().WaitForSingleObject(r.ov.hEvent, 0), plat::WAIT_TIMEOUT);

    EXPECT_TRUE(P().PurgeComm(h_, plat::PURGE_RXABORT | plat::PURGE_RXCLEAR));
    ASSERT_EQ(P().WaitForSingleObject(r.ov.hEvent, kPatience), plat::WAIT_OBJECT_0);
    EXPECT_FALSE(P().GetOverlappedResult(h_, r.ov, n, false));
    EXPECT_EQ(P().GetLastError(), plat::ERROR_OPERATION_ABORTED);

    // The port works on afterwards.
    WriteAll(Text("after"));
    EXPECT_EQ(Read(5), Text("after"));
}

// The same for a transmit-abort purge and a pending write.
TEST_F(WineSerial, TransmitPurgeAbortsThePendingWriteOnly) {
    const std::string resume = Env("ZCOM_TEST_RESUME");
    ASSERT_FALSE(resume.empty()) << "ZCOM_TEST_RESUME is not set";
    // The peer drops data from now on and stops reading, so the write backs up.
    WriteAll(Command("D"));
    WriteAll(Command("P"));

    Bytes big(1 << 20);
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<unsigned char>('a' + i % 26);
    }
    Overlapped w;
    plat::DWORD n = 0;
    ASSERT_FALSE(P().WriteFile(h_, big.data(), static_cast<plat::DWORD>(big.size()), n, w.ov));
    ASSERT_EQ(P().GetLastError(), plat::ERROR_IO_PENDING);

    EXPECT_TRUE(P().PurgeComm(h_, plat::PURGE_RXABORT | plat::PURGE_RXCLEAR));
    EXPECT_EQ(P().WaitForSingleObject(w.ov.hEvent, 0), plat::WAIT_TIMEOUT);

    EXPECT_TRUE(P().PurgeComm(h_, plat::PURGE_TXABORT | plat::PURGE_TXCLEAR));
    ASSERT_EQ(P().WaitForSingleObject(w.ov.hEvent, kPatience), plat::WAIT_OBJECT_0);
    EXPECT_FALSE(P().GetOverlappedResult(h_, w.ov, n, false));
    EXPECT_EQ(P().GetLastError(), plat::ERROR_OPERATION_ABORTED);
    EXPECT_LT(n, big.size());

    // Let the peer go on; it drops what reached it and answers the sync.
    { std::ofstream(resume.c_str()) << "go"; }
    WriteAll(Command("R"));
    EXPECT_EQ(Read(1), Text("R"));
    WriteAll(Text("clean"));
    EXPECT_EQ(Read(5), Text("clean"));
}

// A pseudo-terminal has no modem lines. Wine's own WaitCommEvent on it fails
// or ends by itself; the backend keeps the wait instead, under Wine only
// (Windows' drivers report the lines and wait themselves). The kept wait
// stays pending, whatever the mask and whatever data flows, until
// SetCommMask, a receive-abort purge or the close ends it; then the record
// completes once, its event is signalled, and GetOverlappedResult reports the
// end as Win32 defines it for SetCommMask and the close. The purge's end is
// this emulation's, as on the POSIX backend: on Windows a purge does not end
// a comm-event wait. The receive thread relies on exactly this.
TEST_F(WineSerial, CommEventWaitWithoutModemLinesPendsUntilEnded) {
    if (!plat::win32::RunningOnWine()) {
        GTEST_SKIP() << "the kept comm-event wait is Wine's only";
    }
    enum class End { MaskZero, OtherMask, RxAbortPurge, Close };
    struct Case {
        const char* name;
        plat::DWORD mask;
        End end;
        bool ok;            // GetOverlappedResult's answer
        plat::DWORD error;  // its last error when it fails
    };
    const Case cases[] = {
        {"line events, SetCommMask(0)", 0x1A0, End::MaskZero, true, 0},
        {"line events, a new mask", 0x1A0, End::OtherMask, true, 0},
        // Wine only (the emulation); Windows keeps the wait pending.
        {"line events, PURGE_RXABORT", 0x1A0, End::RxAbortPurge, false,
         plat::ERROR_OPERATION_ABORTED},
        {"line events, CloseHandle", 0x1A0, End::Close, false, plat::ERROR_OPERATION_ABORTED},
        {"errors only, SetCommMask(0)", plat::EV_ERR, End::MaskZero, true, 0},
        // Wine only, as above.
        {"received bytes, PURGE_RXABORT", plat::EV_RXCHAR, End::RxAbortPurge, false,
         plat::ERROR_OPERATION_ABORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (h_ == nullptr) {
            ASSERT_TRUE(Open());
        }
        ASSERT_TRUE(P().SetCommMask(h_, c.mask)) << P().GetLastError();
        Overlapped e;  // its event starts signalled: the wait must reset it
        plat::DWORD mask = 0xDEAD;
        ASSERT_FALSE(P().WaitCommEvent(h_, mask, e.ov));
        ASSERT_EQ(P().GetLastError(), plat::ERROR_IO_PENDING);
        EXPECT_EQ(P().WaitForSingleObject(e.ov.hEvent, 0), plat::WAIT_TIMEOUT);

        // A thread that waits for the result is held until the end.
        std::atomic<bool> returned{false};
        bool waitOk = false;
        plat::DWORD waitError = 0;
        std::thread waiter([&, h = h_] {
            plat::DWORD n = 0;
            waitOk = P().GetOverlappedResult(h, e.ov, n, true);
            waitError = waitOk ? 0 : P().GetLastError();
            returned = true;
        });

        // Data both ways, a second wait, purges without RXABORT: still pending.
        WriteAll(Text("ping"));
        EXPECT_EQ(Read(4), Text("ping"));
        Overlapped second;
        plat::DWORD secondMask = 0;
        EXPECT_FALSE(P().WaitCommEvent(h_, secondMask, second.ov));
        EXPECT_EQ(P().GetLastError(), plat::ERROR_INVALID_PARAMETER);
        EXPECT_TRUE(
            P().PurgeComm(h_, plat::PURGE_TXABORT | plat::PURGE_TXCLEAR | plat::PURGE_RXCLEAR));
        EXPECT_EQ(P().WaitForSingleObject(e.ov.hEvent, 0), plat::WAIT_TIMEOUT);
        EXPECT_FALSE(returned.load());

        switch (c.end) {
            case End::MaskZero:
                EXPECT_TRUE(P().SetCommMask(h_, 0));
                break;
            case End::OtherMask:
                EXPECT_TRUE(P().SetCommMask(h_, plat::EV_ERR));
                break;
            case End::RxAbortPurge:
                EXPECT_TRUE(P().PurgeComm(h_, plat::PURGE_RXABORT));
                break;
            case End::Close:
                Close();
                break;
        }
        waiter.join();
        EXPECT_EQ(waitOk, c.ok);
        EXPECT_EQ(waitError, c.error);
        EXPECT_EQ(mask, 0u);
        EXPECT_EQ(P().WaitForSingleObject(e.ov.hEvent, 0), plat::WAIT_OBJECT_0);
        // Asked again, the record tells the same: it holds the status itself.
        plat::DWORD n = 0;
        EXPECT_EQ(P().GetOverlappedResult(h_, e.ov, n, false), c.ok);
        if (!c.ok) {
            EXPECT_EQ(P().GetLastError(), c.error);
        }
        if (h_ != nullptr) {
            // The port works on, and a new wait pends again.
            WriteAll(Text("pong"));
            EXPECT_EQ(Read(4), Text("pong"));
        }
    }
}

TEST_F(WineSerial, CommEventWaitWithAnEmptyMaskIsRefused) {
    ASSERT_TRUE(P().SetCommMask(h_, 0));
    Overlapped e;
    plat::DWORD mask = 0;
    EXPECT_FALSE(P().WaitCommEvent(h_, mask, e.ov));
    EXPECT_EQ(P().GetLastError(), plat::ERROR_INVALID_PARAMETER);
}

TEST_F(WineSerial, CloseAndReopen) {
    WriteAll(Text("one"));
    EXPECT_EQ(Read(3), Text("one"));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Close();
        ASSERT_TRUE(Open());
        WriteAll(Text("again"));
        EXPECT_EQ(Read(5), Text("again"));
    }
}

// A pseudo-terminal has no modem lines: Wine's driver refuses to read them
// and to set DTR and RTS (ERROR_NOT_SUPPORTED, forwarded as it is), and the
// port goes on as before. A break is the kernel's to drop on a pty; whatever
// it answers, the port stays usable.
TEST_F(WineSerial, ModemLineCallsWithoutModemLinesLeaveThePortWorking) {
    plat::DWORD status = 0xDEAD;
    EXPECT_FALSE(P().GetCommModemStatus(h_, status));
    EXPECT_EQ(P().GetLastError(), plat::ERROR_NOT_SUPPORTED);
    for (plat::DWORD func : {plat::SETDTR, plat::CLRDTR, plat::SETRTS, plat::CLRRTS}) {
        EXPECT_FALSE(P().EscapeCommFunction(h_, func)) << func;
        EXPECT_EQ(P().GetLastError(), plat::ERROR_NOT_SUPPORTED) << func;
    }
    for (plat::DWORD func : {plat::SETBREAK, plat::CLRBREAK}) {
        const bool ok = P().EscapeCommFunction(h_, func);
        RecordProperty(func == plat::SETBREAK ? "SETBREAK" : "CLRBREAK",
                       ok ? 0 : static_cast<int>(P().GetLastError()));
    }
    WriteAll(Text("lines"));
    EXPECT_EQ(Read(5), Text("lines"));
}

}  // namespace
