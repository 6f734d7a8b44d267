// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX backend's devices on real pseudo-terminals: opening by path and
// by virtual-port name, exclusivity, file types, line settings, overlapped
// reads, writes and comm-event waits, purges, close, and a vanished peer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "serial/platform/platform.h"
#include "serial/platform/posix/port_names.h"
#include "tests/posix/pty_fixture.h"
#include "tests/support/registration_lock.h"

namespace {

using namespace plat;
using ptytest::kPatienceMs;
using ptytest::Pty;

IPlatform& P() {
    return SystemPlatform();
}

// A device handle and an event per operation kind, closed at the end.
struct Port {
    HANDLE h = kInvalidHandle;
    HANDLE readEv = nullptr;
    HANDLE writeEv = nullptr;
    HANDLE waitEv = nullptr;
    // A pending operation keeps using its OVERLAPPED after the call that started it has returned,
    // so the records live in the Port beside the handle. With one record and one event per kind, a
    // read, a write and a comm-event wait can be outstanding together, but not two operations of
    // the same kind.
    OVERLAPPED readOv{};
    OVERLAPPED writeOv{};
    OVERLAPPED waitOv{};

    explicit Port(const std::string& name, bool configure = true) {
        h = ptytest::OpenPort(P(), name);
        // The events are manual-reset and start signalled. Manual reset keeps an event set after a
        // successful wait, so a test can wait on it and still ask for the result afterwards.
        // Because they start set, a wait means something only once an operation has been started
        // on the event.
        readEv = P().CreateEvent(true, true);
        writeEv = P().CreateEvent(true, true);
        waitEv = P().CreateEvent(true, true);
        readOv.hEvent = readEv;
        writeOv.hEvent = writeEv;
        waitOv.hEvent = waitEv;
        // A failed open is not reported here: it skips the configuration and leaves h invalid, so
        // a caller checks Ok() before using the port.
        if (configure && h != kInvalidHandle) {
            ptytest::ConfigureRaw(P(), h);
        }
    }
    ~Port() {
        // The device goes first, while the events still exist: closing it completes whatever is
        // outstanding and signals those events.
        Close();
        P().CloseHandle(readEv);
        P().CloseHandle(writeEv);
        P().CloseHandle(waitEv);
    }
    // Can be called more than once: h becomes invalid after the first close, so the destructor
    // does not close the handle again. The events stay open, which lets a test look at them after
    // the device is gone.
    void Close() {
        if (h != kInvalidHandle) {
            P().CloseHandle(h);
            h = kInvalidHandle;
        }
    }
    bool Ok() const { return h != kInvalidHandle && readEv && writeEv && waitEv; }

    // The wait is bounded, so a completion that never comes fails the test instead of hanging it.
    bool WaitDone(HANDLE ev) { return P().WaitForSingleObject(ev, kPatienceMs) == WAIT_OBJECT_0; }

    // Reads once: completed at once, or pending and then waited for. Returns
    // false (error in `err`) when the read failed.
    bool ReadOnce(uint8_t* buf, DWORD n, DWORD& got, DWORD& err) {
        err = ERROR_SUCCESS;
        if (P().ReadFile(h, buf, n, got, readOv)) {
            return true;
        }
        // The code is fetched before any other platform call, since it alone tells a read that is
        // under way from one that failed.
        err = P().GetLastError();
        if (err != ERROR_IO_PENDING) {
            return false;
        }
        if (!WaitDone(readEv)) {
            // After a time-out the read is still outstanding and goes on referring to buf and
            // readOv, so both must stay alive until the port is purged or closed.
            err = WAIT_TIMEOUT;
            return false;
        }
        // Success does not promise data: a read ended by a total time-out completes with got at 0.
        // Callers that loop have to allow for that.
        if (P().GetOverlappedResult(h, readOv, got, false)) {
            err = ERROR_SUCCESS;
            return true;
        }
        err = P().GetLastError();
        return false;
    }

    // Writes a block completely, going on from the first byte not taken.
    // Returns the number of WriteFile calls (0 on failure).
    int WriteAll(const uint8_t* p, size_t n) {
        // An empty block also returns 0, the value that otherwise means failure, so callers pass
        // at least one byte.
        int calls = 0;
        while (n > 0) {
            ++calls;
            DWORD put = 0;
            if (!P().WriteFile(h, p, static_cast<DWORD>(n), put, writeOv)) {
                // The order of the three tests matters: the error is read first, the wait happens
                // only for a pending write, and the result is asked for only after its event was
                // signalled.
                if (P().GetLastError() != ERROR_IO_PENDING || !WaitDone(writeEv) ||
                    !P().GetOverlappedResult(h, writeOv, put, true)) {
                    return 0;
                }
            }
            // A write may succeed with only part of the block taken. If 4096 of 1048576 bytes go
            // in, p moves on by 4096, n falls to 1044480 and the next pass makes call number 2.
            p += put;
            n -= put;
        }
        return calls;
    }
};

// Issues writes until one stays pending: the pty's port-to-master direction
// is full (nobody reads the master). A pending write can still complete on
// its own for a while, as the kernel moves its buffers along; only one that
// stays pending for a good moment counts. True once a write is pending.
bool PendingWrite(Port& port, const std::vector<uint8_t>& chunk) {
    for (int i = 0; i < 100000; ++i) {
        DWORD put = 0;
        // A write that completes at once only helps to fill the queue. How much it took does not
        // matter, so put is ignored and the same chunk is sent again from its start.
        if (P().WriteFile(port.h, chunk.data(), static_cast<DWORD>(chunk.size()), put,
                          port.writeOv)) {
            continue;
        }
        if (P().GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        if (P().WaitForSingleObject(port.writeEv, 300) == WAIT_TIMEOUT) {
            // The write is left outstanding on purpose. The caller must keep chunk and port alive
            // until it has aborted the write or closed the port.
            return true;
        }
        // The write found room within the 300 ms. Its result is collected before writeOv is used
        // again for the next write.
        if (!P().GetOverlappedResult(port.h, port.writeOv, put, false)) {
            return false;
        }
    }
    return false;
}

// Aborts the pending write with a transmit purge (no clear). False in `raced`
// when the write had completed on its own just before.
DWORD AbortPendingWrite(Port& port, bool& raced) {
    // Without PURGE_TXCLEAR the bytes already queued stay where they are, so the direction is
    // still full after the abort and a following write can be expected to get stuck too.
    P().PurgeComm(port.h, PURGE_TXABORT);
    DWORD n = 0;
    if (P().WaitForSingleObject(port.writeEv, kPatienceMs) != WAIT_OBJECT_0) {
        // A missing completion is not a race: with raced false the caller does not try again, and
        // its check for ERROR_OPERATION_ABORTED fails on WAIT_TIMEOUT.
        raced = false;
        return WAIT_TIMEOUT;
    }
    // A result that succeeds means the write finished before the purge reached it, so raced
    // becomes true and the caller has to fill the queue again. Only a failed result carries the
    // abort code.
    raced = P().GetOverlappedResult(port.h, port.writeOv, n, true);
    return raced ? ERROR_SUCCESS : P().GetLastError();
}

// Each test gets a fixture of its own and so a fresh terminal. A Port declared in a test body is
// destroyed before pty, so the device closes while the master is still open, unless the test
// closes the master itself.
class PtyDevice : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pty.Ok()); }
    Pty pty;
};

// ---------------------------------------------------------------------------
// Names and opening

TEST(PortNames, ResolutionAndVirtualPortsDir) {
    ptytest::TempDir runtime;
    ASSERT_FALSE(runtime.Path().empty());
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // The value is copied because setenv may invalidate the pointer from getenv. The pointer
    // itself is used later only to tell a variable that was unset from one that was set but empty.
    std::string savedValue = saved ? saved : "";

    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    std::string dir = posix::VirtualPortsDir();
    EXPECT_EQ(dir, runtime.Path() + "/zcom/ports");
    ASSERT_EQ(::system(("mkdir -p '" + dir + "'").c_str()), 0);
    // Four registrations that differ in one respect each: SIM7 has a good link and a held lock,
    // GONE a held lock but a dangling link, KILLED a lock file whose lock is released, and NOLOCK
    // no lock file at all.
    ASSERT_EQ(::symlink("/dev/null", (dir + "/SIM7").c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent/target", (dir + "/GONE").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (dir + "/KILLED").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (dir + "/NOLOCK").c_str()), 0);
    testsupport::RegistrationLock sim7(dir, "SIM7", "dev-7");
    testsupport::RegistrationLock gone(dir, "GONE");
    testsupport::RegistrationLock killed(dir, "KILLED", "dev-k");
    ASSERT_TRUE(sim7.Held() && gone.Held() && killed.Held());
    killed.Release();  // its file stays, as after SIGKILL

    EXPECT_EQ(posix::StateOfRegistration(dir, "SIM7"), posix::RegistrationState::kLive);
    EXPECT_EQ(posix::StateOfRegistration(dir, "KILLED"), posix::RegistrationState::kStale);
    EXPECT_EQ(posix::StateOfRegistration(dir, "NOLOCK"), posix::RegistrationState::kStale);
    EXPECT_EQ(posix::StateOfRegistration(dir, "ttyUSB0"), posix::RegistrationState::kNone);
    // GONE is left out of the list although its lock is held, because its link leads nowhere.
    // Resolving that name below still yields the link.
    EXPECT_EQ(posix::ListRegisteredPorts(dir), std::vector<std::string>{"SIM7"});
    EXPECT_EQ(posix::RegisteredIdentity(dir, "SIM7"), "dev-7");
    // The identity dev-k was given to this lock, but a stale registration reports none. GONE is
    // also empty, because it was locked without an identity.
    EXPECT_EQ(posix::RegisteredIdentity(dir, "KILLED"), "");
    EXPECT_EQ(posix::RegisteredIdentity(dir, "GONE"), "");

    struct {
        const char* name;
        std::string expected;
    } const cases[] = {
        {"SIM7", dir + "/SIM7"},
        {"GONE", dir + "/GONE"},  // registered but dangling: still the link
        {"KILLED", ""},           // stale: neither the link nor /dev/KILLED
        {"NOLOCK", ""},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"COM2", "/dev/COM2"},
        {"/dev/pts/3", "/dev/pts/3"},
        {"./relative/SIM7", "./relative/SIM7"},
    };
    // A plain name goes to its live registration, to nothing if the registration is stale, and to
    // /dev if there is none. A name with a slash is taken as a path and stays unchanged, which is
    // why ./relative/SIM7 does not find the registered SIM7.
    for (const auto& c : cases) {
        EXPECT_EQ(posix::ResolvePortName(c.name), c.expected) << c.name;
    }

    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(posix::VirtualPortsDir(), "/tmp/zcom-" + std::to_string(::getuid()) + "/ports");
    ::setenv("XDG_RUNTIME_DIR", "", 1);
    // An empty variable counts as unset. Otherwise the directory would come out as /zcom/ports at
    // the root of the file system.
    EXPECT_EQ(posix::VirtualPortsDir(), "/tmp/zcom-" + std::to_string(::getuid()) + "/ports");

    if (saved) {
        ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

TEST_F(PtyDevice, OpensByPathAndByVirtualPortName) {
    ptytest::TempDir runtime;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    std::string savedValue = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    std::string dir = posix::VirtualPortsDir();
    ASSERT_EQ(::system(("mkdir -p '" + dir + "'").c_str()), 0);
    // The link leads to this test's own terminal, so the path and the port name must reach the
    // same device.
    ASSERT_EQ(::symlink(pty.Slave().c_str(), (dir + "/SIM1").c_str()), 0);

    {
        // Before its registrant holds the lock (or after it was killed) the
        // name is stale: opening it fails as for a missing device, although
        // the link's target is a live terminal.
        HANDLE h = ptytest::OpenPort(P(), "SIM1");
        EXPECT_EQ(h, kInvalidHandle);
        EXPECT_EQ(P().GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
        if (h != kInvalidHandle) {
            P().CloseHandle(h);
        }
    }
    // The lock is what turns the stale name into a usable one; the link is not touched between the
    // failed open and the successful one.
    testsupport::RegistrationLock lock(dir, "SIM1");
    ASSERT_TRUE(lock.Held());

    for (const std::string& name : {pty.Slave(), std::string("SIM1")}) {
        SCOPED_TRACE(name);
        // The Port closes at the end of each pass. Since a device opens exclusively, the second
        // name could not be opened while the first handle was still held.
        Port port(name);
        ASSERT_TRUE(port.Ok()) << P().GetLastError();
        EXPECT_EQ(P().GetFileType(port.h), FILE_TYPE_CHAR);
        // Data from the master reaches this handle: it is the pty's slave.
        ASSERT_TRUE(ptytest::WriteAll(pty.Master(), reinterpret_cast<const uint8_t*>("ping"), 4));
        uint8_t buf[16];
        DWORD got = 0, err = 0;
        ASSERT_TRUE(port.ReadOnce(buf, sizeof buf, got, err)) << err;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "ping");
    }

    if (saved) {
        ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

TEST_F(PtyDevice, ExclusiveOpen) {
    HANDLE first = ptytest::OpenPort(P(), pty.Slave());
    ASSERT_NE(first, kInvalidHandle);
    HANDLE second = ptytest::OpenPort(P(), pty.Slave());
    EXPECT_EQ(second, kInvalidHandle);
    DWORD err = P().GetLastError();
    EXPECT_TRUE(err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED) << err;

    EXPECT_TRUE(P().CloseHandle(first));
    HANDLE again = ptytest::OpenPort(P(), pty.Slave());
    EXPECT_NE(again, kInvalidHandle) << "closing releases the device";
    EXPECT_TRUE(P().CloseHandle(again));
    // The handle value was valid a moment ago, so this checks that closing forgets it: a second
    // close must be refused, not reach some other open file.
    EXPECT_FALSE(P().CloseHandle(again));
    EXPECT_EQ(P().GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(PtyDevice, FileTypesAndSetup) {
    ptytest::TempDir tmp;
    std::string file = tmp.Path() + "/plain.txt";
    std::string fifo = tmp.Path() + "/fifo";
    ASSERT_EQ(::system(("echo hello > '" + file + "'").c_str()), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string name;
        bool opens;
        DWORD openError;  // when it does not open
        DWORD type;
        bool setup;
    } const cases[] = {
        {pty.Slave(), true, 0, FILE_TYPE_CHAR, true},
        {file, true, 0, FILE_TYPE_DISK, false},
        {fifo, true, 0, FILE_TYPE_PIPE, false},  // opened without waiting for a writer
        {"/dev/null", true, 0, FILE_TYPE_CHAR, false},
        {tmp.Path(), false, ERROR_ACCESS_DENIED, 0, false},
        {tmp.Path() + "/missing", false, ERROR_FILE_NOT_FOUND, 0, false},
        {"zcom-no-such-device-here", false, ERROR_FILE_NOT_FOUND, 0, false},
    };
    // The setup column is the expected result of both SetupComm and GetCommState. /dev/null shows
    // why the file type is not enough: it is FILE_TYPE_CHAR like the terminal, yet it has no line
    // settings and both calls fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE h = ptytest::OpenPort(P(), c.name);
        if (!c.opens) {
            EXPECT_EQ(h, kInvalidHandle);
            EXPECT_EQ(P().GetLastError(), c.openError);
            continue;
        }
        ASSERT_NE(h, kInvalidHandle) << P().GetLastError();
        EXPECT_EQ(P().GetFileType(h), c.type);
        EXPECT_EQ(P().SetupComm(h, 4096, 4096), c.setup);
        DCB dcb;
        EXPECT_EQ(P().GetCommState(h, dcb), c.setup);
        EXPECT_TRUE(P().CloseHandle(h));
    }
}

// ---------------------------------------------------------------------------
// Line settings

TEST_F(PtyDevice, LineSettingsReachTheDeviceAndReadBack) {
    Port port(pty.Slave());
    ASSERT_TRUE(port.Ok());
    DCB dcb;
    ASSERT_TRUE(P().GetCommState(port.h, dcb));
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    // 12345 is none of the standard termios speeds, so the rate must get through as a number and
    // not as the nearest constant.
    dcb.BaudRate = 12345;
    dcb.ByteSize = 7;
    dcb.Parity = MARKPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.Flags = dcbflag::fBinary | dcbflag::fParity | dcbflag::fOutX |
                (DTR_CONTROL_DISABLE << dcbflag::fDtrControlShift) |
                (RTS_CONTROL_TOGGLE << dcbflag::fRtsControlShift) | dcbflag::fAbortOnError;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.EofChar = 0x1A;
    dcb.EvtChar = 0x0D;
    dcb.XonLim = 500;
    dcb.XoffLim = 500;
    EXPECT_TRUE(P().SetCommState(port.h, dcb)) << "modem-line calls fail on a pty: not an error";

    DCB back;
    ASSERT_TRUE(P().GetCommState(port.h, back));
    EXPECT_EQ(back.BaudRate, 12345u);
    // The pty driver forces CS8 and clears PARENB whatever it is given;
    // GetCommState reports the device as it is.
    EXPECT_EQ(back.ByteSize, 8);
    EXPECT_EQ(back.Parity, NOPARITY);
    EXPECT_EQ(back.StopBits, TWOSTOPBITS);
    // The flags are compared whole. fParity therefore comes back set although Parity reads
    // NOPARITY: the flags are returned as they were given, while size and parity come from the
    // device.
    EXPECT_EQ(back.Flags, dcb.Flags);
    EXPECT_EQ(back.EofChar, 0x1A);
    EXPECT_EQ(back.EvtChar, 0x0D);
    EXPECT_EQ(back.XonLim, 500);
}

// Settings that Win32 refuses are refused here too, with the same error, and
// leave the device as it was.
TEST_F(PtyDevice, SettingsWin32RefusesAreRefused) {
    Port port(pty.Slave());
    ASSERT_TRUE(port.Ok());
    DCB good;
    ASSERT_TRUE(P().GetCommState(port.h, good));
    // These values are the mark to look for after each refusal: 12345 baud and one stop bit must
    // still be there when the bad settings have been turned down.
    good.BaudRate = 12345;
    good.StopBits = ONESTOPBIT;
    ASSERT_TRUE(P().SetCommState(port.h, good));
    struct {
        const char* name;
        uint8_t bits, stop;
        char xon, xoff;
    } const cases[] = {
        {"9 data bits", 9, ONESTOPBIT, 0x11, 0x13},
        {"8 data bits with 1.5 stop bits", 8, ONE5STOPBITS, 0x11, 0x13},
        {"7 data bits with 1.5 stop bits", 7, ONE5STOPBITS, 0x11, 0x13},
        {"5 data bits with 2 stop bits", 5, TWOSTOPBITS, 0x11, 0x13},
        {"XonChar equal to XoffChar", 8, ONESTOPBIT, 0x11, 0x11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DCB bad = good;
        // 4800 baud is acceptable by itself. It is changed along with the bad field so that
        // settings applied in part, before the refusal, would show up as a changed rate.
        bad.BaudRate = 4800;
        bad.ByteSize = c.bits;
        bad.StopBits = c.stop;
        bad.XonChar = c.xon;
        bad.XoffChar = c.xoff;
        EXPECT_FALSE(P().SetCommState(port.h, bad));
        EXPECT_EQ(P().GetLastError(), ERROR_INVALID_PARAMETER);
        DCB back;
        ASSERT_TRUE(P().GetCommState(port.h, back));
        EXPECT_EQ(back.BaudRate, 12345u);
        EXPECT_EQ(back.StopBits, ONESTOPBIT);
        EXPECT_EQ(back.XonChar, 0x11);
        EXPECT_EQ(back.XoffChar, 0x13);
    }
    // Their neighbours are taken.
    DCB fine = good;
    // The accepted side of the stop-bit rule: 1.5 stop bits go with 5 data bits, and 2 stop bits
    // with 8. The table above holds the crossed pairs.
    fine.ByteSize = 5;
    fine.StopBits = ONE5STOPBITS;
    EXPECT_TRUE(P().SetCommState(port.h, fine));
    fine.ByteSize = 8;
    fine.StopBits = TWOSTOPBITS;
    EXPECT_TRUE(P().SetCommState(port.h, fine));
}

// ---------------------------------------------------------------------------
// Reads

TEST_F(PtyDevice, IntervalTimeoutEndsAReadWithTheBurst) {
    Port port(pty.Slave());
    ASSERT_TRUE(port.Ok());
    uint8_t buf[2048];
    DWORD got = 99;
    ASSERT_FALSE(P().ReadFile(port.h, buf, sizeof buf, got, port.readOv))
        << "nothing has arrived yet";
    ASSERT_EQ(P().GetLastError(), ERROR_IO_PENDING);
    DWORD n = 0;
    // Asking without waiting must leave the read alone: it reports ERROR_IO_INCOMPLETE, and the
    // same read then takes the burst.
    EXPECT_FALSE(P().GetOverlappedResult(port.h, port.readOv, n, false));
    EXPECT_EQ(P().GetLastError(), ERROR_IO_INCOMPLETE);

    auto burst = ptytest::Pattern(300, 1);
    ASSERT_TRUE(ptytest::WriteAll(pty.Master(), burst.data(), burst.size()));
    ASSERT_TRUE(port.WaitDone(port.readEv));
    ASSERT_TRUE(P().GetOverlappedResult(port.h, port.readOv, n, false));
    ASSERT_EQ(n, 300u) << "the gap after the burst ends the read, not a full buffer";
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), burst);
}

TEST_F(PtyDevice, ANewIntervalAppliesToTheReadWaiting) {
    Port port(pty.Slave());
    ASSERT_TRUE(port.Ok());
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = 3600000;  // an hour: only the new value can end the read
    // The other fields are zero, so no total time-out can end the read either. With 100 bytes for
    // a buffer of 2048, it cannot finish by filling up.
    ASSERT_TRUE(P().SetCommTimeouts(port.h, t));
    uint8_t buf[2048];
    DWORD got = 0;
    ASSERT_FALSE(P().ReadFile(port.h, buf, sizeof buf, got, port.readOv));
    ASSERT_EQ(P().GetLastError(), ERROR_IO_PENDING);
    auto first = ptytest::Pattern(100, 3);
    ASSERT_TRUE(ptytest::WriteAll(pty.Master(), first.data(), first.size()));
    // The read has the bytes (or soon will) and waits for the hour's silence.
    t.ReadIntervalTimeout = 20;
    ASSERT_TRUE(P().SetCommTimeouts(port.h, t));
    ASSERT_TRUE(port.WaitDone(port.readEv)) << "the read waiting kept the old interval";
    DWORD n = 0;
    ASSERT_TRUE(P().GetOverlappedResult(port.h, port.readOv, n, false));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), first);
}

TEST_F(PtyDevice, ABurstOf5000BytesArrivesInReadsOfAtMost2048) {
    Port port(pty.Slave());
    ASSERT_TRUE(port.Ok());
    auto data = ptytest::Pattern(5000, 2);
    ASSERT_TRUE(ptytest::WriteAll(pty.Master(), data.data(), data.size()));
    std::vector<uint8_t> received;
    std::vector<DWORD> sizes;
    while (received.size() < data.size()) {
        uint8_t buf[2048];
        DWORD got = 0, err = 0;
        ASSERT_TRUE(port.ReadOnce(buf, sizeof buf, got, err)) << err;
        // A read that completes with nothing would leave received.size() unchanged and the loop
        // running, so it counts as a failure.
        ASSERT_GT(got, 0u);
        ASSERT_LE(got, 2048u);
        sizes.push_back(got);
        received.insert(received.end(), buf, buf + got);
    }
    EXPECT_EQ(received, data);
    // 5000 bytes need at least three reads of up to 2048: 2048, 2048 and 904. More are allowed,
    // since a pause in the data can end a read early.
    EXPECT_GE(sizes.size(), 3u);
}

TEST_F(PtyDevice, AReadThatTheWaitingBytesFillCompletesAtOnce) {
    // The observer is opened before the port because the backend then holds the device
    // exclusively, and a later open could be refused.
    int observer = ptytest::OpenObserver(pty);
    ASSERT_GE(observer, 0);
    Port port(pty.Slave());
    ASSERT_TRUE(port.Ok());
    auto data = ptytest::Pattern(3000, 9);
    ASSERT_TRUE(ptytest::WriteAll(pty.Master(), data.data(), data.size()));
    // All 3000 bytes must be queued before the read starts. With fewer than 2048 there it would go
    // pending, and the check for completion at once would fail by chance.
    ASSERT_TRUE(ptytest::WaitQueued(observer, 3000));
    uint8_t buf[2048];
    DWORD got = 0;
    ASSERT_TRUE(P().ReadFile(port.h, buf, sizeof buf, got, port.readOv));
    EXPECT_EQ(got, 2048u);
    EXPECT_EQ(P().WaitForSingleObject(port.readEv, 0), WAIT_OBJECT_0)
        << "a read that completes at once signals its event too";
    DWORD n = 0;
    EXPECT_TRUE(P().GetOverlappedResult(port.h, port.readOv, n, false));
    EXPECT_EQ(n, 2048u);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + got),
              std::vector<uint8_t>(data.begin(), data.begin() + 2048));
    // The other 952 bytes: not enough to fill, so the interval decides.
    EXPECT_FALSE(P().ReadFile(port.h, buf, sizeof buf, got, port.readOv));
    ASSERT_EQ(P().GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(port.WaitDone(port.readEv));
    ASSERT_TRUE(P().GetOverlappedResult(port.h, port.readOv, n, false));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + n),
              std::vector<uint8_t>(data.begin() + 2048, data.end()));
    ::close(observer);
}

TEST_F(PtyDevice, ReadTimeoutRecords) {
    int observer = ptytest::OpenObserver(pty);
    ASSERT_GE(observer, 0);
    Port port(pty.Slave());
    ASSERT_TRUE(port.Ok());
    const DWORD M = 0xFFFFFFFFu;
    struct Case {
        const char* name;
        COMMTIMEOUTS t;
        size_t before;  // bytes there before the read starts
        size_t during;  // bytes written while it is pending
        bool atOnce;
        DWORD expect;
    } const cases[] = {
        {"MAXDWORD interval alone, nothing there", {M, 0, 0, 0, 0}, 0, 0, true, 0},
        {"MAXDWORD interval alone, bytes there", {M, 0, 0, 0, 0}, 7, 0, true, 7},
        {"any byte: nothing comes", {M, M, 50, 0, 0}, 0, 0, false, 0},
        {"any byte: bytes there", {M, M, 5000, 0, 0}, 5, 0, true, 5},
        {"any byte: a byte comes", {M, M, kPatienceMs, 0, 0}, 0, 3, false, 3},
        {"total constant: nothing comes", {0, 0, 50, 0, 0}, 0, 0, false, 0},
        {"total multiplier: some bytes", {0, 1, 20, 0, 0}, 10, 0, false, 10},
        {"no time-outs: full buffer", {0, 0, 0, 0, 0}, 0, 64, false, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bytes left over from the previous row would be counted in this one, so the input is
        // emptied first.
        ASSERT_TRUE(P().PurgeComm(port.h, PURGE_RXCLEAR));
        ASSERT_TRUE(P().SetCommTimeouts(port.h, c.t));
        auto data = ptytest::Pattern(c.before + c.during, 3);
        if (c.before > 0) {
            ASSERT_TRUE(ptytest::WriteAll(pty.Master(), data.data(), c.before));
            // Rows with bytes there beforehand depend on those bytes having reached the input
            // queue. Without this wait ReadFile could still find it empty and go pending where the
            // row expects completion at once.
            ASSERT_TRUE(ptytest::WaitQueued(observer, static_cast<int>(c.before)));
        }
        // The buffer size is part of the expected results. With a multiplier of 1 and a constant
        // of 20 the read may last 64 * 1 + 20 = 84 ms and then returns its 10 bytes. Without any
        // time-out it ends only when all 64 bytes are there.
        uint8_t buf[64];
        DWORD got = 0;
        bool now = P().ReadFile(port.h, buf, sizeof buf, got, port.readOv);
        EXPECT_EQ(now, c.atOnce);
        if (!now) {
            ASSERT_EQ(P().GetLastError(), ERROR_IO_PENDING);
            if (c.during > 0) {
                ASSERT_TRUE(ptytest::WriteAll(pty.Master(), data.data() + c.before, c.during));
            }
            ASSERT_TRUE(port.WaitDone(port.readEv));
            ASSERT_TRUE(P().GetOverlappedResult(port.h, port.readOv, got, false));
        }
        EXPECT_EQ(got, c.expect);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + got),
                  std::vector<uint8_t>(data.begin(), data.begin() + got));
    }
    ::close(observer);
}

TEST_F(PtyDevice, APendingReadCompletesWhicheverWayItIsAwaited) {
    Port port(pty.Slave());
    ASSERT_TRUE(port.Ok());
    // This event never holds up a wait for all, so such a wait ends exactly when the read's event
    // is set. It takes a different place in the two arrays, so the order of the handles is tested
    // too.
    HANDLE alwaysSet = P().CreateEvent(true, true);
    struct Route {
        const char* name;
        std::function<bool()> await;  // true once the read has completed
    };
    const Route routes[] = {
        {"a wait on its event", [&] { return port.WaitDone(port.readEv); }},
        {"GetOverlappedResult with waiting",
         [&] {
             DWORD n = 0;
             return P().GetOverlappedResult(port.h, port.readOv, n, true);
         }},
        {"GetOverlappedResult without waiting, asked again and again",
         [&] {
             // At 1 ms a turn, the 20000 turns give the read about 20 seconds or more. An error
             // other than ERROR_IO_INCOMPLETE ends the polling at once.
             for (int i = 0; i < 20000; ++i) {
                 DWORD n = 0;
                 if (P().GetOverlappedResult(port.h, port.readOv, n, false)) {
                     return true;
                 }
                 if (P().GetLastError() != ERROR_IO_INCOMPLETE) {
                     return false;
                 }
                 ::usleep(1000);
             }
             return false;
         }},
        {"a wait for all",
         [&] {
             HANDLE both[2] = {alwaysSet, port.readEv};
             return P().WaitForMultipleObjects(2, both, true, kPatienceMs) == WAIT_OBJECT_0;
         }},
        // The read needs 100 ms without a byte after the data, so this short
        // wait ends first, leaving the read (perhaps with bytes) pending.
        {"a wait that gives up before the read is done, then a wait for all",
         [&] {
             if (P().WaitForSingleObject(port.readEv, 20) != WAIT_TIMEOUT) {
                 return false;
             }
             HANDLE both[2] = {port.readEv, alwaysSet};
             return P().WaitForMultipleObjects(2, both, true, kPatienceMs) == WAIT_OBJECT_0;
         }},
    };
    uint32_t seed = 20;
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        uint8_t buf[2048];
        DWORD got = 0;
        ASSERT_FALSE(P().ReadFile(port.h, buf, sizeof buf, got, port.readOv));
        ASSERT_EQ(P().GetLastError(), ERROR_IO_PENDING);
        // The seed goes from 21 to 25 over the five routes, so bytes left from an earlier route
        // would not pass for this one's data.
        auto data = ptytest::Pattern(10, ++seed);
        // The data is written from another thread so that it can arrive while the route is already
        // waiting; the await itself has to see the read through.
        std::thread writer([&] { ptytest::WriteAll(pty.Master(), data.data(), data.size()); });
        ASSERT_TRUE(r.await());
        writer.join();
        DWORD n = 0;
        // Some routes have already fetched the result. Asking again must still succeed and give
        // the same count, since the record keeps it until the next read.
        ASSERT_TRUE(P().GetOverlappedResult(port.h, port.readOv, n, false));
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), data);
    }
    P().CloseHandle(alwaysSet);
}

// ---------------------------------------------------------------------------
// Writes

TEST_F(PtyDevice, AMegabyteWriteCompletesThroughPartialWrites) {
    Port port(pty.Slave());
    ASSERT_TRUE(port.Ok());
    auto data = ptytest::Pattern(1 << 20, 4);
    std::vector<uint8_t> received;
    std::atomic<bool> readerOk{false};
    // The master has to be drained while the write is going on. Otherwise the terminal fills up
    // and WriteAll gives up when its wait runs out.
    std::thread reader(
        [&] { readerOk = ptytest::ReadExactly(pty.Master(), data.size(), received); });
    int calls = port.WriteAll(data.data(), data.size());
    reader.join();
    EXPECT_GT(calls, 1) << "a pty cannot take a megabyte at once";
    ASSERT_TRUE(readerOk);
    EXPECT_TRUE(received == data);
}

TEST_F(PtyDevice, WriteTotalTimeoutCompletesAStuckWrite) {
    Port port(pty.Slave());
    ASSERT_TRUE(port.Ok());
    auto chunk = ptytest::Pattern(4096, 5);
    bool timedOut = false;
    // Each attempt fills the queue with no time-out in force, aborts the write that is stuck, and
    // then tries a small write under a 50 ms limit. The kernel may make room at any of these
    // steps, so an attempt spoiled that way is repeated, up to 20 times.
    for (int attempt = 0; attempt < 20 && !timedOut; ++attempt) {
        COMMTIMEOUTS none;
        ASSERT_TRUE(P().SetCommTimeouts(port.h, none));
        ASSERT_TRUE(PendingWrite(port, chunk));
        bool raced = false;
        DWORD err = AbortPendingWrite(port, raced);
        if (raced) {
            continue;
        }
        ASSERT_EQ(err, ERROR_OPERATION_ABORTED);

        COMMTIMEOUTS t;
        t.WriteTotalTimeoutConstant = 50;
        ASSERT_TRUE(P().SetCommTimeouts(port.h, t));
        DWORD put = 0;
        if (P().WriteFile(port.h, chunk.data(), 64, put, port.writeOv)) {
            continue;  // the kernel found room after all; fill again
        }
        ASSERT_EQ(P().GetLastError(), ERROR_IO_PENDING);
        ASSERT_TRUE(port.WaitDone(port.writeEv));
        // The starting value of 99 makes sure that a 0 seen below was stored by the call. A count
        // above 0 means the kernel took some bytes after all, and the attempt does not count.
        DWORD n = 99;
        ASSERT_TRUE(P().GetOverlappedResult(port.h, port.writeOv, n, false));
        if (n == 0) {
            timedOut = true;  // a time-out completes with nothing taken
        }
    }
    EXPECT_TRUE(timedOut);
}

TEST_F(PtyDevice, FullDuplexFromTwoThreads) {
    Port port(pty.Slave());
    ASSERT_TRUE(port.Ok());
    // The master echoes what it reads.
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        uint8_t buf[4096];
        while (!stop) {
            pollfd pfd{pty.Master(), POLLIN, 0};
            // The poll ends after 50 ms without data, so the thread notices stop soon after it is
            // set and can be joined.
            if (::poll(&pfd, 1, 50) > 0) {
                ssize_t r = ::read(pty.Master(), buf, sizeof buf);
                if (r > 0 && !ptytest::WriteAll(pty.Master(), buf, static_cast<size_t>(r))) {
                    return;
                }
            }
        }
    });
    auto data = ptytest::Pattern(300000, 6);
    std::vector<uint8_t> received;
    bool readOk = true;
    std::thread reader([&] {
        // Only this thread touches received and readOk while it runs; the main thread reads them
        // after the join. It uses readOv and the main thread writeOv, so the two directions share
        // the handle but no record.
        while (received.size() < data.size()) {
            uint8_t buf[2048];
            DWORD got = 0, err = 0;
            if (!port.ReadOnce(buf, sizeof buf, got, err)) {
                readOk = false;
                return;
            }
            received.insert(received.end(), buf, buf + got);
        }
    });
    int calls = port.WriteAll(data.data(), data.size());
    reader.join();
    // Set only after the reader has everything: an echo stopped earlier would leave the reader
    // waiting for bytes that never come back.
    stop = true;
    echo.join();
    EXPECT_GT(calls, 0);
    ASSERT_TRUE(readOk);
    EXPECT_TRUE(received == data);
}

// ---------------------------------------------------------------------------
// Purge, comm events, close, hang-up

TEST_F(PtyDevice, PurgeAbortsAPendingReadAndAPendingWrite) {
    Port port(pty.Slave());
    ASSERT_TRUE(port.Ok());
    uint8_t buf[2048];
    DWORD got = 0, n = 0;
    ASSERT_FALSE(P().ReadFile(port.h, buf, sizeof buf, got, port.readOv));
    ASSERT_EQ(P().GetLastError(), ERROR_IO_PENDING);
    auto chunk = ptytest::Pattern(4096, 7);
    ASSERT_TRUE(PendingWrite(port, chunk));

    // Only the receive side is purged here. The write has to survive this, because the next step
    // aborts it separately.
    ASSERT_TRUE(P().PurgeComm(port.h, PURGE_RXABORT | PURGE_RXCLEAR));
    ASSERT_TRUE(port.WaitDone(port.readEv));
    EXPECT_FALSE(P().GetOverlappedResult(port.h, port.readOv, n, false));
    EXPECT_EQ(P().GetLastError(), ERROR_OPERATION_ABORTED);

    DWORD err = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 20; ++attempt) {
        bool raced = false;
        err = AbortPendingWrite(port, raced);
        if (!raced) {
            break;
        }
        // The write got through before the purge, so there is nothing left to abort; the queue is
        // filled again for another attempt.
        ASSERT_TRUE(PendingWrite(port, chunk));
    }
    EXPECT_EQ(err, ERROR_OPERATION_ABORTED);

    // Discarding the output queue makes room again.
    ASSERT_TRUE(P().PurgeComm(port.h, PURGE_TXCLEAR));
    DWORD put = 0;
    EXPECT_TRUE(P().WriteFile(port.h, chunk.data(), 16, put, port.writeOv));
    EXPECT_EQ(put, 16u);
}

TEST_F(PtyDevice, CommEventWaitOnAPtyStaysPendingUntilCancelled) {
    Port port(pty.Slave());
    ASSERT_TRUE(port.Ok());
    ASSERT_TRUE(P().SetCommMask(port.h, EV_RLSD | EV_ERR | EV_RING));
    DWORD errors = 77;
    EXPECT_TRUE(P().ClearCommError(port.h, errors));
    EXPECT_EQ(errors, 0u);

    // Both ways must end the wait with an empty mask, but with different results: a purge makes it
    // fail as aborted, while setting a mask, even the same one again, completes it successfully.
    struct {
        const char* name;
        std::function<void()> cancel;
        bool succeeds;
    } const cancels[] = {
        {"receive purge", [&] { P().PurgeComm(port.h, PURGE_RXABORT); }, false},
        {"new mask", [&] { P().SetCommMask(port.h, EV_RLSD | EV_ERR | EV_RING); }, true},
    };
    for (const auto& c : cancels) {
        SCOPED_TRACE(c.name);
        // A value that is no valid answer, so the 0 checked at the end must have been stored when
        // the wait ended.
        DWORD mask = 0xDEAD;
        ASSERT_FALSE(P().WaitCommEvent(port.h, mask, port.waitOv));
        ASSERT_EQ(P().GetLastError(), ERROR_IO_PENDING);
        // Data and a write do not end it: a pty has no modem lines.
        ASSERT_TRUE(ptytest::WriteAll(pty.Master(), reinterpret_cast<const uint8_t*>("x"), 1));
        EXPECT_EQ(P().WaitForSingleObject(port.waitEv, 200), WAIT_TIMEOUT);
        DWORD n = 0;
        EXPECT_FALSE(P().GetOverlappedResult(port.h, port.waitOv, n, false));
        EXPECT_EQ(P().GetLastError(), ERROR_IO_INCOMPLETE);

        c.cancel();
        ASSERT_TRUE(port.WaitDone(port.waitEv));
        EXPECT_EQ(P().GetOverlappedResult(port.h, port.waitOv, n, false), c.succeeds);
        if (!c.succeeds) {
            EXPECT_EQ(P().GetLastError(), ERROR_OPERATION_ABORTED);
        }
        EXPECT_EQ(mask, 0u);
    }
}

TEST_F(PtyDevice, CloseCancelsEverythingOutstanding) {
    auto port = std::make_unique<Port>(pty.Slave());
    ASSERT_TRUE(port->Ok());
    // The buffer is on the heap so that it can be freed while the test is still running. A late
    // write by the backend would then hit freed memory, which a sanitizer reports.
    auto buf = std::make_unique<uint8_t[]>(2048);
    DWORD got = 0, mask = 0;
    ASSERT_FALSE(P().ReadFile(port->h, buf.get(), 2048, got, port->readOv));
    ASSERT_TRUE(P().SetCommMask(port->h, EV_RLSD));
    ASSERT_FALSE(P().WaitCommEvent(port->h, mask, port->waitOv));
    auto chunk = ptytest::Pattern(4096, 8);
    ASSERT_TRUE(PendingWrite(*port, chunk));

    // Close() overwrites port->h, so the old value is kept to check that calls with it are
    // refused.
    HANDLE h = port->h;
    port->Close();
    // A wait of 0 ms only looks at the event. The operations must be finished by the time the
    // close returns, not some time later.
    for (HANDLE ev : {port->readEv, port->writeEv, port->waitEv}) {
        EXPECT_EQ(P().WaitForSingleObject(ev, 0), WAIT_OBJECT_0) << "completed by the close";
    }
    // The status is read straight from the record, since GetOverlappedResult no longer accepts the
    // closed handle.
    EXPECT_EQ(port->readOv.Internal, ERROR_OPERATION_ABORTED);
    EXPECT_EQ(port->waitOv.Internal, ERROR_OPERATION_ABORTED);
    // The write may just have found room before the close.
    EXPECT_TRUE(port->writeOv.Internal == ERROR_OPERATION_ABORTED ||
                port->writeOv.Internal == ERROR_SUCCESS)
        << port->writeOv.Internal;
    DWORD n = 0;
    EXPECT_FALSE(P().GetOverlappedResult(h, port->readOv, n, false));
    EXPECT_EQ(P().GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(P().ReadFile(h, buf.get(), 2048, got, port->readOv));
    EXPECT_EQ(P().GetLastError(), ERROR_INVALID_HANDLE);
    // Nothing refers to the buffers any more (the sanitizers watch this).
    buf.reset();
    port.reset();

    Port again(pty.Slave());
    EXPECT_TRUE(again.Ok()) << "the device can be opened again";
}

TEST_F(PtyDevice, ClosingTheMasterFailsThePendingReadAsAHangUp) {
    Port port(pty.Slave());
    ASSERT_TRUE(port.Ok());
    uint8_t buf[2048];
    DWORD got = 0, n = 0;
    ASSERT_FALSE(P().ReadFile(port.h, buf, sizeof buf, got, port.readOv));
    ASSERT_EQ(P().GetLastError(), ERROR_IO_PENDING);
    // From here the slave has no peer. The read was started before that, so the hang-up itself has
    // to complete it.
    pty.CloseMaster();
    ASSERT_TRUE(port.WaitDone(port.readEv));
    EXPECT_FALSE(P().GetOverlappedResult(port.h, port.readOv, n, false));
    DWORD err = P().GetLastError();
    // The exact code is left open, and only three are ruled out: the handle is still valid, the
    // read did not succeed, and nobody cancelled it. Whatever code comes is kept in err for
    // comparison with the next read.
    EXPECT_NE(err, ERROR_INVALID_HANDLE);
    EXPECT_NE(err, ERROR_SUCCESS);
    EXPECT_NE(err, ERROR_OPERATION_ABORTED);

    // Every later read and write fails the same way, at once.
    EXPECT_FALSE(P().ReadFile(port.h, buf, sizeof buf, got, port.readOv));
    EXPECT_EQ(P().GetLastError(), err);
    DWORD put = 0;
    EXPECT_FALSE(P().WriteFile(port.h, buf, 10, put, port.writeOv));
    // A write may report another code than the read did. It must only fail at once, not stay
    // pending, and not claim that the handle is bad.
    EXPECT_NE(P().GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_NE(P().GetLastError(), ERROR_IO_PENDING);
}

}  // namespace
