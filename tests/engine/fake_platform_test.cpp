// SPDX-License-Identifier: GPL-3.0-or-later
// The fake platform's own promises, on which the engine tests rely: events
// and waits, message queues, overlapped operations, accounting, injection.
#include <gtest/gtest.h>

#include <thread>

#include "tests/fakes/fake_platform.h"

namespace {

using namespace plat;
using fake::Answer;
using fake::FakePlatform;
using fake::Op;
using fake::Role;

// Checks the fake platform through its own interface, without the component: each test builds its
// own FakePlatform, makes platform calls on it and compares results, last errors and the
// accounting of handles, blocks and violations. Where a second thread takes part, events or the
// call log bring both sides to a known point before the next step. This first test sets the
// automatic event before the manual one, yet index 0 is answered, so the index decides and not the
// order of signalling.
TEST(FakePlatform, WaitsAnswerTheLowestSignalledIndex) {
    FakePlatform f;
    HANDLE manual = f.CreateEvent(true, false);
    HANDLE automatic = f.CreateEvent(false, false);
    HANDLE list[2] = {manual, automatic};
    EXPECT_EQ(f.WaitForMultipleObjects(2, list, false, 0), WAIT_TIMEOUT);
    f.SetEvent(automatic);
    f.SetEvent(manual);
    EXPECT_EQ(f.WaitForMultipleObjects(2, list, false, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(f.WaitForMultipleObjects(2, list, false, INFINITE), WAIT_OBJECT_0);  // manual stays
    EXPECT_EQ(f.WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(f.WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // consumed
    EXPECT_EQ(f.WaitForMultipleObjects(2, list, true, 0), WAIT_TIMEOUT);
    f.SetEvent(automatic);
    EXPECT_EQ(f.WaitForMultipleObjects(2, list, true, 0), WAIT_OBJECT_0);
    f.CloseHandle(automatic);
    EXPECT_EQ(f.WaitForMultipleObjects(2, list, false, 0), WAIT_FAILED);
    EXPECT_EQ(f.GetLastError(), ERROR_INVALID_HANDLE);
    f.CloseHandle(manual);
    EXPECT_EQ(f.LiveHandles(), 0u);
    EXPECT_TRUE(f.Violations().empty());
}

TEST(FakePlatform, HeldWaitsReturnOnlyAfterRelease) {
    FakePlatform f;
    HANDLE e = f.CreateEvent(true, false);
    f.HoldWaits();
    f.SetEvent(e);
    EXPECT_EQ(f.WaitForSingleObject(e, 0), WAIT_OBJECT_0);  // polls are not held
    DWORD result = 0;
    std::thread waiter([&] { result = f.WaitForSingleObject(e, INFINITE); });
    // The poll above was call 1, so call 2 is the waiter's own. Waiting for it ensures that the
    // thread is inside the held wait before the release.
    ASSERT_TRUE(f.WaitForCalls("WaitForSingleObject", std::nullopt, 2));
    f.ReleaseWaits();
    // The join must come before result is read, since the waiter writes it without a lock.
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    f.CloseHandle(e);
}

// Takes one thread through three states: no queue yet, a queue bounded to two messages, and ended.
// Posting fails with the same error in the first and the last.
TEST(FakePlatform, QueuesExistFromTheFirstPeekUntilTheThreadEnds) {
    FakePlatform f;
    f.SetQueueCapacity(2);
    HANDLE step = f.CreateEvent(false, false);  // auto reset: one signal per step
    HANDLE go = f.CreateEvent(false, false);
    const DWORD wait = static_cast<DWORD>(fake::kLongWait.count());
    ThreadId id = 0;
    std::thread owner = f.Launcher()([&] {
        // The thread is looked up as Role::Writer below; this is the priority the component's
        // writer takes.
        f.SetCurrentThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
        // Stored before step is signalled, so the test thread reads id only after it has been
        // written.
        id = f.GetCurrentThreadId();
        f.SetEvent(step);
        f.WaitForSingleObject(go, INFINITE);
        MSG m;
        f.PeekMessage(m, PM_NOREMOVE);  // makes the queue
        f.SetEvent(step);
        // Takes messages off until WM_QUIT; the WM_USER messages posted before it are removed and
        // ignored.
        for (bool quit = false; !quit;) {
            if (f.MsgWaitForMultipleObjects(0, nullptr, false, INFINITE, QS_ALLINPUT_LOW) ==
                    WAIT_OBJECT_0 &&
                f.PeekMessage(m, PM_REMOVE)) {
                quit = m.message == WM_QUIT;
            }
        }
    });
    ASSERT_EQ(f.WaitForSingleObject(step, wait), WAIT_OBJECT_0);
    // The thread is alive but has not peeked yet, so it has no queue to post to.
    EXPECT_FALSE(f.PostThreadMessage(id, WM_USER, 0, 0));
    EXPECT_EQ(f.GetLastError(), fake::ERROR_INVALID_THREAD_ID);

    f.SetEvent(go);
    ASSERT_EQ(f.WaitForSingleObject(step, wait), WAIT_OBJECT_0);
    EXPECT_EQ(*f.ThreadIdOf(Role::Writer), id);
    f.HoldWaits();  // the owner may not take messages while the bound is tried
    EXPECT_TRUE(f.PostThreadMessage(id, WM_USER, 1, 0));
    EXPECT_TRUE(f.PostThreadMessage(id, WM_USER, 2, 0));
    EXPECT_FALSE(f.PostThreadMessage(id, WM_USER, 3, 0));
    EXPECT_EQ(f.GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    // Two messages already fill the queue. Without more room WM_QUIT would be refused as well, and
    // the join below would never return.
    f.SetQueueCapacity(10);
    EXPECT_TRUE(f.PostThreadMessage(id, WM_QUIT, 0, 0));
    f.ReleaseWaits();
    owner.join();

    EXPECT_EQ(f.ThreadsEnded(Role::Writer), 1u);
    EXPECT_FALSE(f.PostThreadMessage(id, WM_USER, 0, 0));
    EXPECT_EQ(f.GetLastError(), fake::ERROR_INVALID_THREAD_ID);
    // Both accepted WM_USER messages were taken before WM_QUIT, so the thread left nothing behind
    // in its queue.
    EXPECT_EQ(f.LostMessages(), 0u);
    f.CloseHandle(step);
    f.CloseHandle(go);
    EXPECT_TRUE(f.Violations().empty());
}

TEST(FakePlatform, CountsBlocksAndReportsMisuse) {
    FakePlatform f;
    auto* zeroed = static_cast<uint8_t*>(f.LocalAlloc(LPTR, 3));
    auto* raw = static_cast<uint8_t*>(f.LocalAlloc(LMEM_FIXED, 3));
    EXPECT_EQ(f.LiveBlocks(), 2u);
    EXPECT_EQ(f.BlockSize(zeroed), 3u);
    EXPECT_EQ(zeroed[2], 0);
    // Fixed memory comes filled with something other than zero, so code that wrongly counts on
    // cleared memory shows up in a test.
    EXPECT_NE(raw[2], 0);
    f.LocalFree(zeroed);
    f.LocalFree(raw);
    EXPECT_EQ(f.LiveBlocks(), 0u);
    EXPECT_TRUE(f.Violations().empty());
    // A second release of the same block is recorded as a violation and does not end the test.
    f.LocalFree(raw);
    EXPECT_EQ(f.Violations().size(), 1u);
    // Skip one matching call, then fail one, in whatever role: the first allocation succeeds, the
    // second returns null with this error, the third succeeds again.
    f.Inject({"LocalAlloc", std::nullopt, 1, 1, ERROR_NOT_ENOUGH_MEMORY});
    void* first = f.LocalAlloc(LPTR, 1);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(f.LocalAlloc(LPTR, 1), nullptr);
    EXPECT_EQ(f.GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    void* third = f.LocalAlloc(LPTR, 1);
    EXPECT_NE(third, nullptr);
    f.LocalFree(first);
    f.LocalFree(third);
}

// Runs reads, writes and an event wait one after another on a single OVERLAPPED, so each operation
// has to be over before the next one starts.
TEST(FakePlatform, OverlappedOperationsPendCompleteAndAbort) {
    FakePlatform f;
    f.AddDevice("COM1");
    HANDLE d = f.CreateFile("COM1", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    ASSERT_NE(d, kInvalidHandle);
    EXPECT_EQ(f.CreateFile("COM1", 0, 0, OPEN_EXISTING, 0), kInvalidHandle);  // exclusive
    EXPECT_EQ(f.GetLastError(), ERROR_ACCESS_DENIED);

    OVERLAPPED ov{};
    ov.hEvent = f.CreateEvent(true, true);
    uint8_t buffer[4] = {};
    DWORD n = 0;
    // Pending read, completed by line input: at most the buffer, the rest waits.
    EXPECT_FALSE(f.ReadFile(d, buffer, 4, n, ov));
    EXPECT_EQ(f.GetLastError(), ERROR_IO_PENDING);
    // The event was created signalled, so this shows that starting the read reset it.
    EXPECT_FALSE(f.IsSignalled(ov.hEvent));
    EXPECT_FALSE(f.GetOverlappedResult(d, ov, n, false));
    EXPECT_EQ(f.GetLastError(), ERROR_IO_INCOMPLETE);
    // Six bytes meet a buffer of four: 1 to 4 complete the pending read, while 5 and 6 stay queued
    // for the next one.
    f.Receive({1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(f.IsSignalled(ov.hEvent));
    EXPECT_TRUE(f.GetOverlappedResult(d, ov, n, false));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(buffer[3], 4);
    EXPECT_TRUE(f.ReadFile(d, buffer, 4, n, ov));  // what is left completes at once
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(buffer[0], 5);
    // A purge aborts a pending read.
    EXPECT_FALSE(f.ReadFile(d, buffer, 4, n, ov));
    f.PurgeComm(d, PURGE_RXABORT);
    // Asking to wait does not block here, because the purge has already ended the read.
    EXPECT_FALSE(f.GetOverlappedResult(d, ov, n, true));
    EXPECT_EQ(f.GetLastError(), ERROR_OPERATION_ABORTED);

    // A partial write, then the rest pending.
    f.Script(Op::Write, Answer::Take(2));
    // Scripted answers are used in order: the first write takes 2 of 5 bytes, the second stays
    // pending with the 3 that start at out + 2.
    f.Script(Op::Write, Answer::Pending());
    const uint8_t out[5] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_TRUE(f.WriteFile(d, out, 5, n, ov));
    EXPECT_EQ(n, 2u);
    EXPECT_FALSE(f.WriteFile(d, out + 2, 3, n, ov));
    EXPECT_EQ(f.PendingWriteBuffer(), out + 2);
    EXPECT_TRUE(f.CompleteWrite());
    EXPECT_TRUE(f.GetOverlappedResult(d, ov, n, true));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(f.Transmitted("COM1"), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));

    // A comm-event wait ends with an empty mask when the mask changes.
    DWORD mask = 99;
    EXPECT_FALSE(f.WaitCommEvent(d, mask, ov));  // no mask set yet
    EXPECT_EQ(f.GetLastError(), ERROR_INVALID_PARAMETER);
    f.SetCommMask(d, EV_RING);
    EXPECT_FALSE(f.WaitCommEvent(d, mask, ov));
    EXPECT_EQ(f.GetLastError(), ERROR_IO_PENDING);
    f.SetCommMask(d, 0);
    EXPECT_TRUE(f.GetOverlappedResult(d, ov, n, true));
    // The mask began as 99, so the zero was written when the wait ended.
    EXPECT_EQ(mask, 0u);

    // Closing the event under a pending operation is misuse.
    EXPECT_FALSE(f.ReadFile(d, buffer, 4, n, ov));
    f.CloseHandle(ov.hEvent);
    EXPECT_EQ(f.Violations().size(), 1u);
    f.CloseHandle(d);
    EXPECT_EQ(f.LiveHandles(), 0u);
}

TEST(FakePlatform, HooksRunAfterTheCallOutsideTheLock) {
    FakePlatform f;
    HANDLE e = f.CreateEvent(true, false);
    // The hook calls back into the fake, so it has to run with the fake's lock released. The poll
    // still times out, since its answer was settled before the hook set the event.
    f.AfterCall("WaitForSingleObject", [&] { f.SetEvent(e); });
    EXPECT_EQ(f.WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(f.IsSignalled(e));
    f.CloseHandle(e);
}

}  // namespace
