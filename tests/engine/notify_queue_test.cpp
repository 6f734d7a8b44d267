// SPDX-License-Identifier: GPL-3.0-or-later
// TQueueNotifyWindow: order, bounds, pumping and discarding.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "serial/notify_queue.h"
#include "tests/fakes/fake_platform.h"

namespace {

using namespace std::chrono_literals;

// Four threads each post 1000 messages under their own message number, with a counter from 0 in
// WParam. The posters may interleave freely, but each one's counter must come out without a gap,
// repeat or swap.
TEST(QueueNotifyWindow, KeepsEachPostersOrder) {
    std::vector<TMessage> seen;
    TQueueNotifyWindow window([&](const TMessage& m) { seen.push_back(m); });
    constexpr int kThreads = 4;
    constexpr int kEach = 1000;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&window, t] {
            for (int i = 0; i < kEach; ++i) {
                // A refused post is tried again with the same counter, so a full queue delays a
                // number but never skips it.
                while (!window.Post(100 + t, static_cast<plat::WPARAM>(i), 0)) {
                    std::this_thread::yield();  // full: the owner is pumping
                }
            }
        });
    }
    // Pumping has to come before the joins: a poster that meets a full queue loops until there is
    // room, and with nobody pumping the join could wait for ever.
    EXPECT_TRUE(window.PumpUntil([&] { return seen.size() == kThreads * kEach; }, fake::kLongWait));
    for (auto& p : posters) {
        p.join();
    }
    std::map<uint32_t, plat::WPARAM> next;
    for (const TMessage& m : seen) {
        EXPECT_EQ(m.WParam, next[m.Msg]) << "poster " << m.Msg;
        next[m.Msg] = m.WParam + 1;
    }
    EXPECT_EQ(next.size(), static_cast<size_t>(kThreads));
}

TEST(QueueNotifyWindow, RefusesPostsWhenFullOrClosed) {
    std::vector<uint32_t> seen;
    // The last argument is the capacity: with 2, the third post is refused, and message 4 fits
    // again only after Pump has emptied the queue.
    TQueueNotifyWindow window([&](const TMessage& m) { seen.push_back(m.Msg); }, 2);
    EXPECT_TRUE(window.Post(1, 0, 0));
    EXPECT_TRUE(window.Post(2, 0, 0));
    EXPECT_FALSE(window.Post(3, 0, 0));
    EXPECT_EQ(window.Pending(), 2u);
    EXPECT_EQ(window.Pump(), 2u);
    EXPECT_TRUE(window.Post(4, 0, 0));
    window.Close();
    EXPECT_FALSE(window.Post(5, 0, 0));
    // Close refuses new posts but keeps what is queued, so message 4 is still dispatched while 5
    // never got in.
    EXPECT_EQ(window.Pump(), 1u);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 4}));
}

// Pump dispatches what was queued when it was called, so a procedure that
// posts again cannot keep it going for ever.
TEST(QueueNotifyWindow, PumpTakesOnlyWhatWasQueued) {
    // The procedure posts through this pointer, which therefore has to be set before the first
    // Pump.
    TQueueNotifyWindow* self = nullptr;
    int calls = 0;
    TQueueNotifyWindow window([&](const TMessage& m) {
        ++calls;
        self->Post(m.Msg + 1, 0, 0);
    });
    self = &window;
    window.Post(1, 0, 0);
    window.Post(1, 0, 0);
    EXPECT_EQ(window.Pump(), 2u);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(window.Pending(), 2u);
}

TEST(QueueNotifyWindow, PumpUntilAndPumpForDispatchWhatArrives) {
    std::vector<uint32_t> seen;
    TQueueNotifyWindow window([&](const TMessage& m) { seen.push_back(m.Msg); });
    EXPECT_FALSE(window.PumpUntil([&] { return !seen.empty(); }, 20ms));
    std::thread poster([&] { window.Post(7, 0, 0); });
    EXPECT_TRUE(window.PumpUntil([&] { return !seen.empty(); }, fake::kLongWait));
    poster.join();
    window.Post(8, 0, 0);
    window.Post(9, 0, 0);
    // Both messages are queued before the call, so even 1 ms is enough to dispatch them; the
    // result counts the dispatched messages.
    EXPECT_EQ(window.PumpFor(1ms), 2u);
    EXPECT_EQ(seen, (std::vector<uint32_t>{7, 8, 9}));
}

TEST(QueueNotifyWindow, DiscardHandsEveryMessageToTheReleaseInstead) {
    int dispatched = 0;
    TQueueNotifyWindow window([&](const TMessage&) { ++dispatched; });
    window.Post(1, 10, 100);
    window.Post(2, 20, 200);
    std::vector<TMessage> released;
    // The release sees the whole message, LParam included, so an owner can free what a message
    // carries without its procedure running.
    window.Discard([&](const TMessage& m) { released.push_back(m); });
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[0].Msg, 1u);
    EXPECT_EQ(released[1].LParam, 200);
    EXPECT_EQ(window.Pending(), 0u);
    EXPECT_EQ(window.Pump(), 0u);
    EXPECT_EQ(dispatched, 0);
}

}  // namespace
