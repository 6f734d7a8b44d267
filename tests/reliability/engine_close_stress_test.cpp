// SPDX-License-Identifier: GPL-3.0-or-later
// Closing the port, over and over, while the device floods it and while a
// write is outstanding. The close sets the stop signal and then purges, which
// ends the pending read, the comm-event wait and the write: a worker that
// woke for one of those must still see the stop first (it was set before),
// and end without reporting a hang-up. Any hang-up here is a fault.
//
// The long form (10 000 closes and more) runs pinned to one CPU and under
// ThreadSanitizer, see docs/RELIABILITY.md; run lengths as in rel::Cycles.
#include <gtest/gtest.h>

#include <string>

#include "tests/reliability/engine_rig.h"
#include "tests/reliability/rel_support.h"

namespace {

using rel::EngineRig;
using rel::MasterEnd;
using rel::Pty;
using rel::Stream;

TEST(EngineCloseStress, NoHangupFromClosingWhileFlooded) {
    const long cycles = rel::Cycles(2000, 300);
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    ASSERT_TRUE(pty.OpenObserver());  // the pair lives on between cycles
    const size_t threadsBefore = rel::ThreadCount();
    EngineRig rig(pty.Slave());
    // One device for all cycles, writing all the time; what it wrote while
    // the port was closed is purged by the next open. Received bytes are not
    // compared here (the soak does that): only the close is under test.
    MasterEnd end(pty, {Stream(5000), UINT64_MAX, true, Stream(5001), true});
    uint64_t received = 0;
    long stuckWrites = 0;
    for (long c = 0; c < cycles; ++c) {
        SCOPED_TRACE("close " + std::to_string(c));
        rig.Restart(Stream(5000), Stream(5001));
        // Every other cycle the device does not read: the transmit thread
        // then waits for a write when the close comes.
        const bool deviceReads = c % 2 == 0;
        end.SetReading(deviceReads);
        ASSERT_TRUE(rig.Open());
        ASSERT_TRUE(rig.Send(16384));
        ASSERT_TRUE(rig.Send(16384));
        ASSERT_TRUE(rig.PumpUntil([&] { return rig.Rx > 0; }));
        if (!deviceReads && !rig.Comm->SendQueueEmpty()) {
            ++stuckWrites;
        }
        rig.Comm->ClosePort();
        rig.Pump();  // notifications posted before the close
        ASSERT_EQ(rig.Hangups, 0);
        ASSERT_EQ(rig.Platform.OutstandingBlocks(), 0);
        ASSERT_EQ(rig.Platform.OutstandingHandles(), 0);
        received += rig.Rx;
    }
    end.Stop();
    EXPECT_EQ(rig.BadBlocks, 0u);
    EXPECT_TRUE(rel::WaitThreadsAtMost(threadsBefore)) << rel::ThreadNames();
    rel::Report("engine_close_stress",
                "closes=" + std::to_string(cycles) + " hangups=" + std::to_string(rig.Hangups) +
                    " closes_with_write_waiting=" + std::to_string(stuckWrites) +
                    " bytes_received=" + std::to_string(received));
}

}  // namespace
