// SPDX-License-Identifier: GPL-3.0-or-later
// Closing the port while reads and writes complete at once. The close
// purges each direction right after signalling the stop, so a read that
// completed after the signal would hand over bytes that do not follow on
// from the blocks delivered before it, and a write started after it would
// reach the device after the gap the purge left. Neither happens.
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"

namespace {

using fake::Answer;
using fake::Op;
using fake::Role;

class CloseRace : public EngineTest {};

TEST_F(CloseRace, ReadCompletingAfterTheStopSignalIsNotDelivered) {
    // The first read is delivered; the second completes at once, but the
    // stop signal is set while it runs (as ClosePort does on the GUI thread).
    fake.Script(Op::Read, Answer::Data(Bytes("before")));
    fake.Script(Op::Read, Answer::Data(Bytes("after the purge")));
    int reads = 0;
    std::function<void()> onRead = [&] {
        if (++reads == 2) {
            fake.SetEvent(StopEventHandle());
        } else {
            fake.AfterCall("ReadFile", onRead, Role::Reader);
        }
    };
    fake.AfterCall("ReadFile", onRead, Role::Reader);
    Open();
    ASSERT_TRUE(WaitReaderEnded());
    ASSERT_TRUE(fake.WaitThreadEnded(Role::Reader));  // past its last release
    Pump();
    EXPECT_EQ(Received(), Bytes("before"));
    EXPECT_EQ(Count(Note::Hangup), 0u);
    EXPECT_EQ(fake.CountCalls("ReadFile", Role::Reader), 2u);
    EXPECT_EQ(fake.LiveBlocks(), 0u);
}

TEST_F(CloseRace, PartialWriteDoesNotGoOnAfterTheStopSignal) {
    // The device takes 10 bytes of the block at once; the stop signal is
    // set while that write runs. The rest of the block is not written.
    fake.Script(Op::Write, Answer::Take(10));
    fake.AfterCall(
        "WriteFile", [&] { fake.SetEvent(StopEventHandle()); }, Role::Writer);
    const std::vector<uint8_t> block = Pattern(30);
    Open();
    ASSERT_TRUE(Send(block));
    ASSERT_TRUE(WaitWriterEnded());
    ASSERT_TRUE(fake.WaitThreadEnded(Role::Writer));  // past its last release
    Pump();
    EXPECT_EQ(fake.CountCalls("WriteFile", Role::Writer), 1u);
    EXPECT_EQ(fake.Transmitted("COM2"), std::vector<uint8_t>(block.begin(), block.begin() + 10));
    EXPECT_EQ(Count(Note::Hangup), 0u);
    EXPECT_EQ(fake.LiveBlocks(), 0u);
}

}  // namespace
