// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/messages.h"

#include <chrono>

using namespace plat;

// Packs a block's byte count and its completion time into one wParam and takes the time out again.
// With 64 bits, count 5 at time 1000 gives 1000 * 65536 + 5 = 65536005; with 32 bits only the
// count travels.
WPARAM WithBlockTime(WPARAM count) {
    if constexpr (sizeof(WPARAM) >= 8) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        return (count & 0xFFFF) | (static_cast<WPARAM>(now) << kBlockTimeShift);
    } else {
        return count;
    }
}

int64_t BlockTimeOf(WPARAM wParam) {
    if constexpr (sizeof(WPARAM) >= 8) {
        return static_cast<int64_t>(static_cast<uint64_t>(wParam) >> kBlockTimeShift);
    } else {
        return 0;
    }
}
