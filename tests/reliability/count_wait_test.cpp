// SPDX-License-Identifier: GPL-3.0-or-later
// The byte-count wait of the test helpers (tests/support/count_wait.h): a
// count that stands still ends the wait long before its deadline, one that
// keeps moving is waited for, and the reason says where the count stood.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "tests/support/count_wait.h"

namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

const auto kNap = [] { ::usleep(1000); };

TEST(CountWait, ACountThatStandsStillEndsTheWaitBeforeTheDeadline) {
    // An hour's patience: without the stall rule this would run into the
    // test's own time-out.
    std::string why;
    EXPECT_FALSE(
        testsupport::WaitForCount([] { return 5; }, 10, kNap, hours(1), milliseconds(50), &why));
    EXPECT_NE(why.find("5 of 10 bytes"), std::string::npos) << why;
    EXPECT_NE(why.find("stood still"), std::string::npos) << why;
}

TEST(CountWait, ACountThatKeepsMovingIsWaitedForLongerThanTheStallTime) {
    // One byte per look, 400 looks of a millisecond or more each: far longer
    // in all than the 50 ms the count may stand still.
    uint64_t n = 0;
    std::string why;
    EXPECT_TRUE(
        testsupport::WaitForCount([&] { return n++; }, 400, kNap, hours(1), milliseconds(50), &why))
        << why;
    EXPECT_GE(n, 400u);
}

TEST(CountWait, TheDeadlineEndsAWaitThatMovesTooSlowly) {
    uint64_t n = 0;
    std::string why;
    EXPECT_FALSE(testsupport::WaitForCount([&] { return n++; }, UINT64_MAX, kNap, milliseconds(100),
                                           hours(1), &why));
    EXPECT_NE(why.find("gave up after"), std::string::npos) << why;
}

TEST(CountWait, AReachedCountEndsAtOnce) {
    int looks = 0;
    EXPECT_TRUE(testsupport::WaitForCount(
        [&] {
            ++looks;
            return 10;
        },
        10, [] { FAIL() << "no wait needed"; }, hours(1)));
    EXPECT_EQ(looks, 1);
}

}  // namespace
