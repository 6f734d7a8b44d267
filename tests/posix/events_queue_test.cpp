// SPDX-License-Identifier: GPL-3.0-or-later
// Events, waits on several handles, and thread message queues of the POSIX
// backend.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "serial/platform/platform.h"
#include "serial/platform/posix/events.h"

namespace {

using namespace plat;

IPlatform& P() {
    return SystemPlatform();
}
constexpr DWORD kPatienceMs = 20000;

struct Events {
    HANDLE h[4] = {};
    Events(bool manual) {
        for (HANDLE& e : h) {
            e = P().CreateEvent(manual, false);
        }
    }
    ~Events() {
        for (HANDLE e : h) {
            P().CloseHandle(e);
        }
    }
};

TEST(Events, ManualAndAutoReset) {
    struct {
        bool manual, initial;
        DWORD first, second;  // two zero-time-out waits in a row
    } const cases[] = {
        {true, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {true, true, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {false, true, WAIT_OBJECT_0, WAIT_TIMEOUT},  // the first wait consumes it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
        HANDLE e = P().CreateEvent(c.manual, c.initial);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(P().WaitForSingleObject(e, 0), c.first);
        EXPECT_EQ(P().WaitForSingleObject(e, 0), c.second);
        EXPECT_TRUE(P().SetEvent(e));
        EXPECT_TRUE(P().SetEvent(e));  // setting twice is still one signal
        EXPECT_EQ(P().WaitForSingleObject(e, 0), WAIT_OBJECT_0);
        EXPECT_EQ(P().WaitForSingleObject(e, 10), c.manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        EXPECT_TRUE(P().CloseHandle(e));
        EXPECT_FALSE(P().SetEvent(e));
        EXPECT_EQ(P().GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST(Events, LowestSignalledIndexWins) {
    for (bool manual : {true, false}) {
        SCOPED_TRACE(manual);
        Events ev(manual);
        P().SetEvent(ev.h[3]);
        P().SetEvent(ev.h[1]);
        P().SetEvent(ev.h[2]);
        EXPECT_EQ(P().WaitForMultipleObjects(4, ev.h, false, 0), WAIT_OBJECT_0 + 1);
        if (manual) {
            EXPECT_EQ(P().WaitForMultipleObjects(4, ev.h, false, 0), WAIT_OBJECT_0 + 1);
        } else {
            // Each wait consumes the one it returns, lowest first.
            EXPECT_EQ(P().WaitForMultipleObjects(4, ev.h, false, 0), WAIT_OBJECT_0 + 2);
            EXPECT_EQ(P().WaitForMultipleObjects(4, ev.h, false, 0), WAIT_OBJECT_0 + 3);
            EXPECT_EQ(P().WaitForMultipleObjects(4, ev.h, false, 0), WAIT_TIMEOUT);
        }
        P().SetEvent(ev.h[0]);
        EXPECT_EQ(P().WaitForMultipleObjects(4, ev.h, false, INFINITE), WAIT_OBJECT_0);
    }
}

TEST(Events, WaitForAll) {
    Events ev(false);
    P().SetEvent(ev.h[0]);
    P().SetEvent(ev.h[1]);
    EXPECT_EQ(P().WaitForMultipleObjects(3, ev.h, true, 0), WAIT_TIMEOUT);
    EXPECT_EQ(P().WaitForSingleObject(ev.h[0], 0), WAIT_OBJECT_0)
        << "a wait for all that fails takes nothing";
    P().SetEvent(ev.h[0]);
    P().SetEvent(ev.h[2]);
    EXPECT_EQ(P().WaitForMultipleObjects(3, ev.h, true, 0), WAIT_OBJECT_0);
    EXPECT_EQ(P().WaitForMultipleObjects(3, ev.h, false, 0), WAIT_TIMEOUT) << "all consumed";
}

TEST(Events, BadHandlesFailTheWait) {
    HANDLE closed = P().CreateEvent(true, true);
    P().CloseHandle(closed);
    HANDLE good = P().CreateEvent(true, true);
    HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7777770));
    for (HANDLE bad : {closed, bogus, kInvalidHandle, static_cast<HANDLE>(nullptr)}) {
        HANDLE list[2] = {good, bad};
        EXPECT_EQ(P().WaitForMultipleObjects(2, list, false, 0), WAIT_FAILED);
        EXPECT_EQ(P().GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(P().WaitForSingleObject(bad, 0), WAIT_FAILED);
        EXPECT_FALSE(P().CloseHandle(bad));
    }
    EXPECT_EQ(P().WaitForMultipleObjects(0, &good, false, 0), WAIT_FAILED);
    EXPECT_EQ(P().GetLastError(), ERROR_INVALID_PARAMETER);
    P().CloseHandle(good);
}

TEST(Events, ASetFromAnotherThreadWakesAnInfiniteWait) {
    Events ev(false);
    std::thread setter([&] { P().SetEvent(ev.h[2]); });
    EXPECT_EQ(P().WaitForMultipleObjects(4, ev.h, false, INFINITE), WAIT_OBJECT_0 + 2);
    setter.join();

    // Many waiters on one auto-reset event, set once per waiter, each time
    // only after the previous signal was taken: every set wakes exactly one.
    constexpr int kWaiters = 4;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            if (P().WaitForSingleObject(ev.h[0], kPatienceMs) == WAIT_OBJECT_0) {
                ++woken;
            }
        });
    }
    for (int i = 0; i < kWaiters; ++i) {
        P().SetEvent(ev.h[0]);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (woken <= i && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    }
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(woken, kWaiters);
    EXPECT_EQ(P().WaitForSingleObject(ev.h[0], 0), WAIT_TIMEOUT)
        << "no set was lost and none woke two waiters";
}

// An object of a wait list that, when the wait first looks at it, sets the
// event at `lower` of the list and then becomes signalled itself: what a
// close does to a waiting worker when it sets the stop signal and its purge
// then completes the worker's read, between two of the wait's looks.
class SignalledDuringTheLook final : public posix::Waitable {
  public:
    SignalledDuringTheLook(posix::Event& lower, bool manual)
        : lower_(lower), self_(manual, false) {}
    int PollFd() const override { return self_.PollFd(); }
    bool TryAcquire() override {
        if (!fired_) {
            fired_ = true;
            lower_.Set();
            self_.Set();
        }
        return self_.TryAcquire();
    }
    bool IsSignalled() override { return self_.IsSignalled(); }
    void Unacquire() override { self_.Unacquire(); }
    posix::Event& Self() { return self_; }

  private:
    posix::Event& lower_;
    posix::Event self_;
    bool fired_ = false;
};

// Win32 answers the lowest index signalled when the wait returns, so an
// object set before the one that ended the wait always wins.
TEST(Events, AnObjectSignalledDuringTheWaitsLooksStillGoesFirst) {
    struct {
        const char* name;
        size_t lower;   // the object set during the look ...
        size_t setter;  // ... at the look of this one
        bool manual;    // the setter's reset mode
        bool timed;     // time-out 0, or a blocking wait
    } const cases[] = {
        {"stop set at the read's look", 0, 2, true, false},
        {"stop set at the comm event's look", 0, 1, true, false},
        {"stop set at the look of an auto-reset event", 0, 2, false, false},
        {"comm event set at the read's look", 1, 2, true, false},
        {"blocking wait", 0, 2, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        posix::Event stop(true, false);
        posix::Event comm(true, false);
        posix::Event read(true, false);
        std::vector<posix::Waitable*> list{&stop, &comm, &read};
        posix::Event* lower = c.lower == 0 ? &stop : &comm;
        SignalledDuringTheLook setter(*lower, c.manual);
        list[c.setter] = &setter;
        EXPECT_EQ(posix::WaitForWaitables(list, false, c.timed ? kPatienceMs : 0),
                  WAIT_OBJECT_0 + c.lower);
        // What the wait took from an auto-reset object it did not return is
        // given back.
        EXPECT_TRUE(setter.Self().IsSignalled());
        EXPECT_TRUE(lower->IsSignalled());
    }
}

// The same with real threads and handles: a closer sets the stop and then
// the "read"; a worker in the middle of looking at its wait list must never
// take the read over the stop. (Auto-reset events, so that each round's
// waits consume what the closer set.)
TEST(Events, StopSetBeforeTheReadWinsUnderContention) {
    Events ev(false);
    const HANDLE list[3] = {ev.h[0], ev.h[1], ev.h[2]};
    constexpr int kRounds = 3000;
    std::atomic<int> round{0};
    std::thread closer([&] {
        for (int r = 1; r <= kRounds; ++r) {
            while (round.load() < r) {
                std::this_thread::yield();
            }
            P().SetEvent(list[0]);
            P().SetEvent(list[2]);
        }
    });
    int readFirst = 0;
    for (int r = 1; r <= kRounds; ++r) {
        round = r;
        DWORD got = WAIT_TIMEOUT;
        while (got == WAIT_TIMEOUT) {
            got = P().WaitForMultipleObjects(3, list, false, 0);  // looks without sleeping
        }
        if (got != WAIT_OBJECT_0) {
            ++readFirst;
            P().WaitForSingleObject(list[0], kPatienceMs);
        }
        ASSERT_EQ(P().WaitForSingleObject(list[2], kPatienceMs), WAIT_OBJECT_0);
    }
    closer.join();
    EXPECT_EQ(readFirst, 0) << "of " << kRounds << " rounds";
}

// ---------------------------------------------------------------------------
// Message queues

// A thread that reports its id, then waits for the test's word to create its
// queue, then takes messages until WM_QUIT.
class QueueThread {
  public:
    QueueThread() {
        thread_ = std::thread([this] {
            {
                std::lock_guard lock(m_);
                id_ = P().GetCurrentThreadId();
            }
            cv_.notify_all();
            {
                std::unique_lock lock(m_);
                cv_.wait(lock, [&] { return go_; });
            }
            MSG msg;
            P().PeekMessage(msg, PM_NOREMOVE);  // creates the queue
            {
                std::lock_guard lock(m_);
                ready_ = true;
            }
            cv_.notify_all();
            for (;;) {
                DWORD r =
                    P().MsgWaitForMultipleObjects(0, nullptr, false, kPatienceMs, QS_ALLINPUT_LOW);
                if (r != WAIT_OBJECT_0) {
                    return;
                }
                while (P().PeekMessage(msg, PM_REMOVE)) {
                    std::lock_guard lock(m_);
                    got_.push_back(msg.message);
                    if (msg.message == WM_QUIT) {
                        return;
                    }
                }
            }
        });
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return id_ != 0; });
    }
    ~QueueThread() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    ThreadId Id() {
        std::lock_guard lock(m_);
        return id_;
    }
    void CreateQueue() {
        std::unique_lock lock(m_);
        go_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return ready_; });
    }
    std::vector<uint32_t> Join() {
        thread_.join();
        std::lock_guard lock(m_);
        return got_;
    }

  private:
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    ThreadId id_ = 0;
    bool go_ = false;
    bool ready_ = false;
    std::vector<uint32_t> got_;
};

TEST(MessageQueues, PostingNeedsTheTargetsQueue) {
    QueueThread t;
    ThreadId id = t.Id();
    EXPECT_NE(id, P().GetCurrentThreadId());
    EXPECT_FALSE(P().PostThreadMessage(id, WM_USER + 1, 1, 2)) << "no queue yet";
    EXPECT_NE(P().GetLastError(), ERROR_SUCCESS);

    t.CreateQueue();
    EXPECT_TRUE(P().PostThreadMessage(id, WM_USER + 1, 1, 2));
    EXPECT_TRUE(P().PostThreadMessage(id, WM_USER + 2, 3, 4));
    EXPECT_TRUE(P().PostThreadMessage(id, WM_QUIT, 0, 0));
    EXPECT_EQ(t.Join(), (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2, WM_QUIT}));

    EXPECT_FALSE(P().PostThreadMessage(id, WM_USER + 1, 0, 0)) << "the queue went with its thread";
}

TEST(MessageQueues, PeekAndTheQueueBound) {
    std::thread([] {
        ThreadId self = P().GetCurrentThreadId();
        MSG msg;
        EXPECT_FALSE(P().PeekMessage(msg, PM_REMOVE));
        for (DWORD i = 0; i < 10000; ++i) {
            ASSERT_TRUE(P().PostThreadMessage(self, WM_USER, i, -static_cast<LPARAM>(i)));
        }
        EXPECT_FALSE(P().PostThreadMessage(self, WM_USER, 10000, 0));
        EXPECT_EQ(P().GetLastError(), ERROR_NOT_ENOUGH_QUOTA);

        ASSERT_TRUE(P().PeekMessage(msg, PM_NOREMOVE));
        EXPECT_EQ(msg.wParam, 0u) << "PM_NOREMOVE leaves it there";
        ASSERT_TRUE(P().PeekMessage(msg, PM_REMOVE));
        EXPECT_EQ(msg.wParam, 0u);
        EXPECT_EQ(msg.hwnd, nullptr);
        EXPECT_TRUE(P().PostThreadMessage(self, WM_USER, 10000, 0)) << "room for one again";
        for (DWORD i = 1; i <= 10000; ++i) {
            ASSERT_TRUE(P().PeekMessage(msg, PM_REMOVE));
            ASSERT_EQ(msg.wParam, i);
            ASSERT_EQ(msg.lParam, i == 10000 ? 0 : -static_cast<LPARAM>(i));
        }
        EXPECT_FALSE(P().PeekMessage(msg, PM_REMOVE));
    }).join();
}

TEST(MessageQueues, MsgWaitWakesForAPostAndForHandles) {
    HANDLE ev[2] = {P().CreateEvent(true, false), P().CreateEvent(false, false)};
    MSG msg;
    P().PeekMessage(msg, PM_REMOVE);
    while (P().PeekMessage(msg, PM_REMOVE)) {
    }
    EXPECT_EQ(P().MsgWaitForMultipleObjects(2, ev, false, 0, QS_ALLINPUT_LOW), WAIT_TIMEOUT);

    ThreadId self = P().GetCurrentThreadId();
    std::thread poster([&] { P().PostThreadMessage(self, WM_USER + 7, 0, 0); });
    EXPECT_EQ(P().MsgWaitForMultipleObjects(2, ev, false, INFINITE, QS_ALLINPUT_LOW),
              WAIT_OBJECT_0 + 2);
    poster.join();
    ASSERT_TRUE(P().PeekMessage(msg, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 7u);

    std::thread setter([&] { P().SetEvent(ev[1]); });
    EXPECT_EQ(P().MsgWaitForMultipleObjects(2, ev, false, INFINITE, QS_ALLINPUT_LOW),
              WAIT_OBJECT_0 + 1);
    setter.join();

    // A handle goes before queue input.
    P().SetEvent(ev[0]);
    P().PostThreadMessage(self, WM_USER, 0, 0);
    EXPECT_EQ(P().MsgWaitForMultipleObjects(2, ev, false, 0, QS_ALLINPUT_LOW), WAIT_OBJECT_0);
    // A wake mask of 0 leaves the queue out.
    HANDLE none[1] = {ev[1]};
    EXPECT_EQ(P().MsgWaitForMultipleObjects(1, none, false, 0, 0), WAIT_TIMEOUT);
    while (P().PeekMessage(msg, PM_REMOVE)) {
    }
    P().CloseHandle(ev[0]);
    P().CloseHandle(ev[1]);
}

TEST(Misc, LocalAllocLastErrorAndThreadIds) {
    auto* block = static_cast<unsigned char*>(P().LocalAlloc(LPTR, 4097));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4097; ++i) {
        ASSERT_EQ(block[i], 0) << i;
    }
    P().LocalFree(block);
    P().LocalFree(nullptr);

    // The last error belongs to the thread that caused it.
    EXPECT_FALSE(P().SetEvent(nullptr));
    EXPECT_EQ(P().GetLastError(), ERROR_INVALID_HANDLE);
    ThreadId other = 0;
    std::thread([&] {
        EXPECT_EQ(P().WaitForMultipleObjects(0, nullptr, false, 0), WAIT_FAILED);
        EXPECT_EQ(P().GetLastError(), ERROR_INVALID_PARAMETER);
        other = P().GetCurrentThreadId();
        P().SetCurrentThreadPriority(THREAD_PRIORITY_HIGHEST);  // best effort, never fails
    }).join();
    EXPECT_EQ(P().GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, P().GetCurrentThreadId());
    EXPECT_EQ(P().GetCurrentThreadId(), P().GetCurrentThreadId());
}

}  // namespace
