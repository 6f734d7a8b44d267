// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting for a byte count: until a counter reaches a number, giving up at a
// deadline or as soon as the counter has stopped moving for a while (a device
// that stopped receiving does not start again by itself: a wrong expected
// count then fails in seconds instead of running to the whole deadline).
// Header-only, without Qt, so that every test folder can use it; the caller
// passes how to pass the time (Qt tests process events there).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace testsupport {

// How long a count may stand still before the wait gives up.
inline constexpr std::chrono::milliseconds kStallPatience{20000};

// Calls `nap()` between looks at `count()` until it is at least `want`; true
// then. False when `patience` has passed, or when the count has not changed
// for `stall`; `why`, when given, then says which and where the count stood.
template <typename Count, typename Nap>
bool WaitForCount(Count&& count, uint64_t want, Nap&& nap, std::chrono::milliseconds patience,
                  std::chrono::milliseconds stall = kStallPatience, std::string* why = nullptr) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto last = static_cast<uint64_t>(count());
    auto lastChange = start;
    while (last < want) {
        nap();
        const auto now = Clock::now();
        const auto got = static_cast<uint64_t>(count());
        if (got != last) {
            last = got;
            lastChange = now;
            if (last >= want) {
                break;
            }
        }
        const bool stalled = now - lastChange >= stall;
        if (stalled || now - start >= patience) {
            if (why != nullptr) {
                const auto ms = [](Clock::duration d) {
                    return std::to_string(
                        std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
                };
                *why = std::to_string(last) + " of " + std::to_string(want) + " bytes; " +
                       (stalled ? "the count stood still for " + ms(now - lastChange) + " ms"
                                : "gave up after " + ms(now - start) + " ms");
            }
            return false;
        }
    }
    return true;
}

}  // namespace testsupport
