// SPDX-License-Identifier: GPL-3.0-or-later
// The Win32 backend without a serial device: record conversions, events and
// waits, thread message queues, memory blocks, files and thread priority.
#include "serial/platform/platform.h"
#include "serial/platform/win32/dcb_convert.h"
#include "serial/platform/win32/wine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Names that <windows.h> turns into macros, captured before it is included.
constexpr int kOurHighest = plat::THREAD_PRIORITY_HIGHEST;
constexpr int kOurAboveNormal = plat::THREAD_PRIORITY_ABOVE_NORMAL;
constexpr int kOurNormal = plat::THREAD_PRIORITY_NORMAL;
constexpr plat::DWORD kOurWaitTimeout = plat::WAIT_TIMEOUT;
constexpr plat::DWORD kOurWaitObject0 = plat::WAIT_OBJECT_0;
constexpr plat::DWORD kOurPmRemove = plat::PM_REMOVE;
constexpr plat::DWORD kOurPmNoRemove = plat::PM_NOREMOVE;
constexpr plat::DWORD kOurLptr = plat::LPTR;
constexpr plat::DWORD kOurInfinite = plat::INFINITE;
constexpr plat::DWORD kOurWakeMask = plat::QS_ALLINPUT_LOW;
constexpr plat::DWORD kOurGenericRW = plat::GENERIC_READ | plat::GENERIC_WRITE;
constexpr plat::DWORD kOurOpenExisting = plat::OPEN_EXISTING;
constexpr plat::DWORD kOurOverlappedFlags =
    plat::FILE_ATTRIBUTE_NORMAL | plat::FILE_FLAG_OVERLAPPED;
constexpr plat::DWORD kOurFileTypeDisk = plat::FILE_TYPE_DISK;
constexpr plat::DWORD kOurFileNotFound = plat::ERROR_FILE_NOT_FOUND;
constexpr uint32_t kOurWmUser = plat::WM_USER;
constexpr uint32_t kOurWmQuit = plat::WM_QUIT;
// These two come from the interface, so comparing them later with the macros of <windows.h> checks
// that both sides use the same numbers.
constexpr uint8_t kOurSpaceParity = plat::SPACEPARITY;
constexpr uint8_t kOurOne5StopBits = plat::ONE5STOPBITS;

}  // namespace

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// The interface uses the plain names.
#undef CreateFile
#undef CreateEvent
#undef PostThreadMessage
#undef PeekMessage
#undef DispatchMessage

namespace {

using plat::win32::FromWindowsDcb;
using plat::win32::ToWindowsDcb;
namespace f = plat::dcbflag;

// Calls go through the abstract interface, so the tests exercise the backend as its callers do.
plat::IPlatform& P() {
    return plat::SystemPlatform();
}

// Windows' bit fields, read back as (name, value) pairs.
struct Fields {
    // The order matters: FieldsOf and the table of expected values fill these by position, so a
    // member moved here must move there too. Plain unsigned members hold even the widest field,
    // the 17 bits of fDummy2.
    unsigned binary, parity, cts, dsr, dtr, dsrSens, txCont, outX, inX, errChar, null, rts, abort,
        dummy2;
    bool operator==(const Fields&) const = default;
};

Fields FieldsOf(const ::DCB& d) {
    return {d.fBinary,         d.fParity,           d.fOutxCtsFlow,  d.fOutxDsrFlow, d.fDtrControl,
            d.fDsrSensitivity, d.fTXContinueOnXoff, d.fOutX,         d.fInX,         d.fErrorChar,
            d.fNull,           d.fRtsControl,       d.fAbortOnError, d.fDummy2};
}

// Most rows set one field alone, so a bit that lands in a neighbouring field shows up as two wrong
// members. Each word is then converted back and must come out unchanged.
TEST(Win32Dcb, EachFlagReachesItsBitField) {
    struct Case {
        plat::DWORD flags;
        Fields expected;
    };
    // The rows with plain numbers cover the fields wider than one bit. DTR control starts at bit
    // 4, so 0x0020 >> 4 = 2 is handshake; RTS control starts at bit 12, so 0x3000 >> 12 = 3 is
    // toggle; fDummy2 takes the rest, 0xFFFF8000 >> 15 = 0x1FFFF.
    const Case cases[] = {
        {f::fBinary, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {f::fParity, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {f::fOutxCtsFlow, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {f::fOutxDsrFlow, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x0010, {0, 0, 0, 0, DTR_CONTROL_ENABLE, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x0020, {0, 0, 0, 0, DTR_CONTROL_HANDSHAKE, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {f::fDsrSensitivity, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {f::fTXContinueOnXoff, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {f::fOutX, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {f::fInX, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
        {f::fErrorChar, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {f::fNull, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {0x1000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, RTS_CONTROL_ENABLE, 0, 0}},
        {0x2000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, RTS_CONTROL_HANDSHAKE, 0, 0}},
        {0x3000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, RTS_CONTROL_TOGGLE, 0, 0}},
        {f::fAbortOnError, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {0x8000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {0xFFFF8000u, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1FFFF}},
        // The window's settings and the component's defaults.
        {0x1091, {1, 0, 0, 0, DTR_CONTROL_ENABLE, 0, 1, 0, 0, 0, 0, RTS_CONTROL_ENABLE, 0, 0}},
        {0x1391, {1, 0, 0, 0, DTR_CONTROL_ENABLE, 0, 1, 1, 1, 0, 0, RTS_CONTROL_ENABLE, 0, 0}},
        {0x206F,
         {1, 1, 1, 1, DTR_CONTROL_HANDSHAKE, 1, 0, 0, 0, 0, 0, RTS_CONTROL_HANDSHAKE, 0, 0}},
    };
    for (const Case& c : cases) {
        // The comparison of Fields below reports only true or false, so this trace is what
        // identifies the failing row.
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        plat::DCB ours;
        ours.Flags = c.flags;
        ::DCB win{};
        // The target starts zeroed, so a bit that the conversion does not set reads as 0 and not
        // as leftover memory.
        ToWindowsDcb(ours, win);
        EXPECT_TRUE(FieldsOf(win) == c.expected);
        plat::DCB back;
        FromWindowsDcb(win, back);
        EXPECT_EQ(back.Flags, c.flags);
    }
}

// Each field gets a value of its own, so two fields swapped in the conversion cannot cancel out:
// XonLim is 500 and XoffLim 400, XonChar 0x11 and XoffChar 0x13.
TEST(Win32Dcb, EveryOtherFieldCrossesBothWays) {
    plat::DCB ours;
    ours.DCBlength = sizeof(::DCB);
    ours.BaudRate = 12345;
    ours.Flags = 0x1091;
    ours.wReserved = 0x1234;
    ours.XonLim = 500;
    ours.XoffLim = 400;
    ours.ByteSize = 5;
    ours.Parity = kOurSpaceParity;
    ours.StopBits = kOurOne5StopBits;
    ours.XonChar = 0x11;
    ours.XoffChar = 0x13;
    ours.ErrorChar = '?';
    ours.EofChar = 0x1A;
    ours.EvtChar = '\n';
    ours.wReserved1 = 0xBEEF;

    ::DCB win{};
    ToWindowsDcb(ours, win);
    EXPECT_EQ(win.DCBlength, sizeof(::DCB));
    EXPECT_EQ(win.BaudRate, 12345u);
    EXPECT_EQ(win.wReserved, 0x1234);
    EXPECT_EQ(win.XonLim, 500);
    EXPECT_EQ(win.XoffLim, 400);
    EXPECT_EQ(win.ByteSize, 5);
    EXPECT_EQ(win.Parity, SPACEPARITY);
    EXPECT_EQ(win.StopBits, ONE5STOPBITS);
    EXPECT_EQ(win.XonChar, 0x11);
    EXPECT_EQ(win.XoffChar, 0x13);
    EXPECT_EQ(win.ErrorChar, '?');
    EXPECT_EQ(win.EofChar, 0x1A);
    EXPECT_EQ(win.EvtChar, '\n');
    EXPECT_EQ(win.wReserved1, 0xBEEF);

    plat::DCB back;
    // Cleared so that the comparison below passes only if FromWindowsDcb fills the length in
    // itself.
    back.DCBlength = 0;
    FromWindowsDcb(win, back);
    // Comparing the whole record also covers Flags, which the checks on win above leave out.
    EXPECT_EQ(std::memcmp(&back, &ours, sizeof ours), 0);
}

TEST(Win32Events, StatesResetsAndLowestIndexFirst) {
    // The first argument chooses manual reset and the second the initial state, so the two events
    // start out opposite in both respects.
    plat::HANDLE manual = P().CreateEvent(true, false);
    plat::HANDLE autoReset = P().CreateEvent(false, true);
    ASSERT_NE(manual, nullptr);
    ASSERT_NE(autoReset, nullptr);

    // A timeout of 0 makes each wait in this test a poll: it reports the state at once and cannot
    // hang.
    EXPECT_EQ(P().WaitForSingleObject(manual, 0), kOurWaitTimeout);
    // Created signalled, an auto-reset event lets exactly one wait through.
    EXPECT_EQ(P().WaitForSingleObject(autoReset, 0), kOurWaitObject0);
    EXPECT_EQ(P().WaitForSingleObject(autoReset, 0), kOurWaitTimeout);

    ASSERT_TRUE(P().SetEvent(manual));
    EXPECT_EQ(P().WaitForSingleObject(manual, 0), kOurWaitObject0);
    EXPECT_EQ(P().WaitForSingleObject(manual, 0), kOurWaitObject0);  // stays set

    ASSERT_TRUE(P().SetEvent(autoReset));
    const plat::HANDLE both[] = {autoReset, manual};
    // Both events are set here, manual still from before because waits do not reset it. The first
    // call reports index 0 and thereby resets autoReset, so the second finds only manual and
    // returns index 1.
    EXPECT_EQ(P().WaitForMultipleObjects(2, both, false, 0), kOurWaitObject0);
    EXPECT_EQ(P().WaitForMultipleObjects(2, both, false, 0), kOurWaitObject0 + 1);

    EXPECT_TRUE(P().CloseHandle(manual));
    EXPECT_TRUE(P().CloseHandle(autoReset));
}

TEST(Win32Events, WaitWakesWhenAnotherThreadSets) {
    plat::HANDLE e = P().CreateEvent(true, false);
    ASSERT_NE(e, nullptr);
    // The thread may set the event before or after the wait below begins. Either order works,
    // because a manual-reset event stays set until someone resets it.
    std::thread setter([e] { P().SetEvent(e); });
    EXPECT_EQ(P().WaitForSingleObject(e, kOurInfinite), kOurWaitObject0);
    // Joined before the handle is closed, so that SetEvent cannot run on a closed handle.
    setter.join();
    P().CloseHandle(e);
}

// A thread with a message queue: no queue before its first PeekMessage, then
// thread messages (WM_QUIT among them) arrive whole and in order.
TEST(Win32Messages, QueueExistsFromFirstPeekAndKeepsOrder) {
    std::atomic<plat::ThreadId> id{0};
    plat::HANDLE started = P().CreateEvent(true, false);
    plat::HANDLE peek = P().CreateEvent(true, false);
    plat::HANDLE ready = P().CreateEvent(true, false);
    plat::HANDLE gotAll = P().CreateEvent(true, false);
    plat::HANDLE stop = P().CreateEvent(true, false);
    // Only the worker touches these two vectors while it runs, and the test reads them after the
    // join, so they need no lock.
    std::vector<plat::MSG> got;
    std::vector<plat::DWORD> wakes;

    std::thread worker([&] {
        // The id is stored before started is set, so the test thread never posts to id 0.
        id = P().GetCurrentThreadId();
        P().SetEvent(started);
        // Holds the worker back without a queue until the test has seen a post to it fail.
        P().WaitForSingleObject(peek, kOurInfinite);
        plat::MSG m;
        P().PeekMessage(m, kOurPmNoRemove);  // creates the queue
        P().SetEvent(ready);
        for (;;) {
            // With one handle in the list, WAIT_OBJECT_0 means the stop event and WAIT_OBJECT_0 +
            // 1 means input in the queue.
            const plat::DWORD r =
                P().MsgWaitForMultipleObjects(1, &stop, false, kOurInfinite, kOurWakeMask);
            wakes.push_back(r);
            if (r != kOurWaitObject0 + 1) {
                break;
            }
            // The queue is emptied on each wake, because the wait does not return again for input
            // that was already there and has been looked at.
            while (P().PeekMessage(m, kOurPmRemove)) {
                got.push_back(m);
            }
            // The three posts may arrive in one wake or be spread over several, so the total is
            // counted, and the number of wakes is only checked for a minimum of two.
            if (got.size() >= 3) {
                P().SetEvent(gotAll);
            }
        }
    });
    ASSERT_EQ(P().WaitForSingleObject(started, kOurInfinite), kOurWaitObject0);
    EXPECT_FALSE(P().PostThreadMessage(id, kOurWmUser + 1, 1, 2));

    P().SetEvent(peek);
    ASSERT_EQ(P().WaitForSingleObject(ready, kOurInfinite), kOurWaitObject0);
    EXPECT_TRUE(P().PostThreadMessage(id, kOurWmUser + 1, 7, -8));
    // PeekMessage, unlike GetMessage, returns true for WM_QUIT too. Placed in the middle, it shows
    // that draining goes on past it.
    EXPECT_TRUE(P().PostThreadMessage(id, kOurWmQuit, 0, 0));
    EXPECT_TRUE(P().PostThreadMessage(id, kOurWmUser + 1, 0xFFFFFFFFu, 0x7FFFFFFF));
    EXPECT_EQ(P().WaitForSingleObject(gotAll, kOurInfinite), kOurWaitObject0);
    // Set only after all messages are in: stop has the lower index and would win over input still
    // waiting.
    P().SetEvent(stop);
    worker.join();

    ASSERT_GE(wakes.size(), 2u);
    EXPECT_EQ(wakes.front(), kOurWaitObject0 + 1);  // input first
    EXPECT_EQ(wakes.back(), kOurWaitObject0);       // then the stop event
    ASSERT_EQ(got.size(), 3u);
    // A message posted to a thread belongs to no window.
    EXPECT_EQ(got[0].hwnd, nullptr);
    EXPECT_EQ(got[0].message, kOurWmUser + 1);
    EXPECT_EQ(got[0].wParam, 7u);
    EXPECT_EQ(got[0].lParam, -8);
    EXPECT_EQ(got[1].message, kOurWmQuit);
    EXPECT_EQ(got[2].wParam, 0xFFFFFFFFu);
    EXPECT_EQ(got[2].lParam, 0x7FFFFFFF);

    for (plat::HANDLE h : {started, peek, ready, gotAll, stop}) {
        P().CloseHandle(h);
    }
}

// Leaves the sum of both parameters in the window's user data, where the test can read it.
// Everything else must reach DefWindowProcA, or creating the window would fail.
LRESULT CALLBACK RecordingProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 7) {
        SetWindowLongPtrA(w, GWLP_USERDATA, static_cast<LONG_PTR>(wp + lp));
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

TEST(Win32Messages, WindowMessagesAreDispatchedToTheirWindow) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "zcomBackendTestWindow";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND w = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr);
    // Posting only queues the message. The procedure runs when DispatchMessage is called below, so
    // the 40 + 2 = 42 found afterwards proves the dispatch.
    ASSERT_TRUE(PostMessageA(w, WM_USER + 7, 40, 2));

    plat::MSG m;
    bool seen = false;
    while (P().PeekMessage(m, kOurPmRemove)) {
        if (m.hwnd == w) {
            seen = true;
            P().TranslateMessage(m);
            P().DispatchMessage(m);
        }
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), 42);
    // The window goes first, since a class cannot be unregistered while a window of it exists.
    DestroyWindow(w);
    UnregisterClassA(wc.lpszClassName, wc.hInstance);
}

TEST(Win32Memory, BlocksAreZeroFilled) {
    for (size_t size : {size_t{1}, size_t{2049}, size_t{65536}}) {
        auto* block = static_cast<unsigned char*>(P().LocalAlloc(kOurLptr, size));
        ASSERT_NE(block, nullptr);
        bool zero = true;
        for (size_t i = 0; i < size; ++i) {
            zero = zero && block[i] == 0;
        }
        EXPECT_TRUE(zero) << size;
        // Writes to the last byte, to show that the block is usable over its full size.
        block[size - 1] = 1;
        P().LocalFree(block);
    }
}

TEST(Win32Files, MissingPortAndDiskFile) {
    plat::HANDLE h =
        P().CreateFile("COM199", kOurGenericRW, 0, kOurOpenExisting, kOurOverlappedFlags);
    EXPECT_EQ(h, plat::kInvalidHandle);
    EXPECT_EQ(P().GetLastError(), kOurFileNotFound);

    char dir[MAX_PATH];
    char file[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, dir), 0u);
    // With 0 as the unique number, GetTempFileNameA also creates the file, which opening with
    // OPEN_EXISTING relies on.
    ASSERT_NE(GetTempFileNameA(dir, "zcm", 0, file), 0u);
    h = P().CreateFile(file, kOurGenericRW, 0, kOurOpenExisting, kOurOverlappedFlags);
    ASSERT_NE(h, plat::kInvalidHandle);
    EXPECT_EQ(P().GetFileType(h), kOurFileTypeDisk);
    EXPECT_TRUE(P().CloseHandle(h));
    // Deleted after the handle is closed, because Windows refuses to delete a file held open
    // without delete sharing.
    DeleteFileA(file);
}

// The backend's Wine-only mends depend on this answer: under Wine it must be
// yes, on Windows no. Wine's own registry key tells the same independently.
TEST(Win32Wine, DetectedExactlyUnderWine) {
    HKEY key = nullptr;
    const bool wineKey =
        RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wine", 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (wineKey) {
        RegCloseKey(key);
    }
    EXPECT_EQ(plat::win32::RunningOnWine(), wineKey);
    // Asking again must give the same answer.
    EXPECT_EQ(plat::win32::RunningOnWine(), plat::win32::RunningOnWine());
}

TEST(Win32Threads, PrioritiesMapToWindowsLevels) {
    struct Case {
        int ours;
        int windows;
    };
    const Case cases[] = {{kOurHighest, THREAD_PRIORITY_HIGHEST},
                          {kOurAboveNormal, THREAD_PRIORITY_ABOVE_NORMAL},
                          {kOurNormal, THREAD_PRIORITY_NORMAL}};
    for (const Case& c : cases) {
        int seen = -100;
        // Each case gets a fresh thread, so no priority carries over to the next case or to the
        // thread running the tests. The join makes seen ready to read.
        std::thread t([&] {
            P().SetCurrentThreadPriority(c.ours);
            seen = GetThreadPriority(GetCurrentThread());
        });
        t.join();
        EXPECT_EQ(seen, c.windows) << c.ours;
    }
}

}  // namespace
