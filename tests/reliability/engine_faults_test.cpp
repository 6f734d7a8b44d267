// SPDX-License-Identifier: GPL-3.0-or-later
// The port component on the real POSIX backend when the device misbehaves:
// it vanishes in the middle of a transfer, it stops taking output (flow
// control, or nobody reading), and the component is closed or destroyed
// while its transmit queue is full. Nothing may hang, crash or leak, and
// what was delivered must be exactly what the device sent.
#include <gtest/gtest.h>

#include <string>

#include "tests/reliability/engine_rig.h"
#include "tests/reliability/rel_support.h"

namespace {

using rel::EngineRig;
using rel::MasterEnd;
using rel::Pty;
using rel::Stream;

constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kXon = 0x11;
constexpr size_t kQueueBound = 10000;  // messages the transmit thread's queue holds

class EngineFaults : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { runtime = new rel::PrivateRuntimeDir; }
    static void TearDownTestSuite() {
        delete runtime;
        runtime = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(runtime->Ok());
        threadsBefore = rel::ThreadCount();
        fdsBefore = rel::OpenFdCount();
    }
    // What every scenario leaves behind: no thread, no descriptor, no block
    // and no handle of the component's.
    void ExpectNothingLeft(EngineRig& rig) {
        EXPECT_EQ(rig.Comm->PortHandle(), nullptr);
        EXPECT_TRUE(rel::WaitThreadsAtMost(threadsBefore)) << rel::ThreadNames();
        EXPECT_EQ(rig.Platform.OutstandingBlocks(), 0);
        EXPECT_EQ(rig.Platform.OutstandingHandles(), 0);
        EXPECT_EQ(rig.BadBlocks, 0u);
    }

    // Fills the transmit queue of a port whose device takes nothing: blocks
    // are accepted until the bounded queue refuses one. Returns the count.
    static size_t FillUntilRefused(EngineRig& rig, size_t blockSize) {
        size_t accepted = 0;
        while (accepted < 4 * kQueueBound && rig.Send(blockSize)) {
            if (++accepted % 500 == 0) {
                rig.Pump();  // what arrives meanwhile is delivered as usual
            }
        }
        return accepted;
    }

    static rel::PrivateRuntimeDir* runtime;
    size_t threadsBefore = 0;
    size_t fdsBefore = 0;
};

rel::PrivateRuntimeDir* EngineFaults::runtime = nullptr;

TEST_F(EngineFaults, DeviceVanishesMidTransferAndOpensAgainWhenBack) {
    auto pty = std::make_unique<Pty>();
    ASSERT_TRUE(pty->Ok());
    ASSERT_TRUE(runtime->Register("REL1", pty->Slave()));
    EngineRig rig("REL1");
    rig.Restart(Stream(101), Stream(102));
    ASSERT_TRUE(rig.Open());

    MasterEnd end(*pty, {Stream(101), UINT64_MAX, true, Stream(102), true});
    // Both directions at full speed until a good amount has crossed.
    constexpr uint64_t kFlowing = 256 * 1024;
    ASSERT_TRUE(rig.PumpUntil([&] {
        while (rig.Tx < end.Received() + 128 * 1024 && rig.Send(16384)) {
        }
        return rig.Rx >= kFlowing && end.Received() >= kFlowing;
    }));

    // Unplugged, with data on its way in both directions.
    const uint64_t deliveredBeforeLoss = rig.Rx;
    ASSERT_TRUE(end.Vanish());
    const uint64_t wroteBeforeLoss = end.Written();
    // Both threads meet the loss: the receive thread at its read, the
    // transmit thread at its next write (the test keeps sending).
    ASSERT_TRUE(rig.PumpUntil([&] {
        rig.Send(1024);
        return rig.Hangups >= 2;
    }));
    // The transmit thread posted its hang-up, so its run is over: from that
    // moment no block is accepted (one queued now would never be released).
    EXPECT_FALSE(rig.Send(10));
    EXPECT_NE(rig.Comm->PortHandle(), nullptr) << "closing is the owner's decision";

    // Everything delivered is the device's stream, in order, and never more
    // than it wrote, up to the loss. At the loss the kernel hangs the slave
    // up and discards the input its line discipline holds (up to 4 KiB),
    // while bytes still in its flip buffers (up to 64 KiB) may yet be read:
    // a plain read() of the slave sees the same gap. So what the device
    // could have delivered is its stream in order until the loss, and only
    // from within what the kernel held then may the received bytes differ.
    constexpr uint64_t kKernelHolds = 64 * 1024 + 4 * 1024;
    if (rig.RxMismatch != UINT64_MAX) {
        EXPECT_GE(rig.RxMismatch, deliveredBeforeLoss);
        EXPECT_GE(rig.RxMismatch + kKernelHolds, wroteBeforeLoss)
            << "received byte " << rig.RxMismatch << " differs, far before the loss";
    }
    EXPECT_GE(rig.Rx, kFlowing);
    EXPECT_LE(rig.Rx, wroteBeforeLoss);
    EXPECT_EQ(end.FirstMismatch(), UINT64_MAX);
    EXPECT_LE(end.Received(), rig.Tx);

    rig.Comm->ClosePort();  // returns: nothing left to wait for
    rig.Pump();
    end.Stop();
    pty.reset();

    // The device comes back under the same name: the port opens and works.
    Pty again;
    ASSERT_TRUE(again.Ok());
    ASSERT_TRUE(runtime->Register("REL1", again.Slave()));
    const int hangupsBefore = rig.Hangups;
    rig.Restart(Stream(103), Stream(104));
    ASSERT_TRUE(rig.Open());
    {
        constexpr uint64_t kBytes = 64 * 2048;  // whole reads: no gap needed to end them
        MasterEnd back(again, {Stream(103), kBytes, true, Stream(104), true});
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(rig.Send(kBytes / 8));
        }
        ASSERT_TRUE(rig.PumpUntil([&] { return rig.Rx >= kBytes; }));
        ASSERT_TRUE(back.WaitReceived(kBytes));
        back.Stop();
        EXPECT_EQ(rig.Rx, kBytes);
        EXPECT_EQ(rig.RxMismatch, UINT64_MAX);
        EXPECT_EQ(back.Received(), kBytes);
        EXPECT_EQ(back.FirstMismatch(), UINT64_MAX);
    }
    rig.Comm->ClosePort();
    rig.Pump();
    EXPECT_EQ(rig.Hangups, hangupsBefore);
    ExpectNothingLeft(rig);
    rel::Report("vanish", "rx_before_loss=" + std::to_string(wroteBeforeLoss));
}

TEST_F(EngineFaults, FlowControlledOutputQueuesUpToTheBoundThenArrivesWhole) {
    Pty pty;
    ASSERT_TRUE(pty.Ok() && pty.OpenObserver());
    EngineRig rig(pty.Slave());
    rig.Comm->SetOutx_XonXoffFlow(true);  // the device may stop our output
    rig.Restart(Stream(201), Stream(202));
    ASSERT_TRUE(rig.Open());

    MasterEnd end(pty, {Stream(201), 0, false, Stream(202), true});
    end.Inject({kXoff});
    // Stopped: what was written before the XOFF took hold arrives, then
    // nothing more while blocks keep being accepted, until the queue is full.
    const size_t accepted = FillUntilRefused(rig, 100);
    EXPECT_GE(accepted, kQueueBound);
    EXPECT_LT(accepted, 4 * kQueueBound) << "the queue must be bounded";
    EXPECT_FALSE(rig.Send(100)) << "still full";
    EXPECT_LT(end.Received(), rig.Tx);

    // XON: the device takes output again and every accepted byte arrives,
    // in order, exactly once.
    end.Inject({kXon});
    ASSERT_TRUE(end.WaitReceived(rig.Tx));
    const int reportsBefore = rig.SentReports;
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.SentReports > reportsBefore; }))
        << "the transmit thread reports its empty queue";
    EXPECT_EQ(end.Received(), rig.Tx);
    EXPECT_EQ(end.FirstMismatch(), UINT64_MAX);
    EXPECT_TRUE(rig.Comm->SendQueueEmpty());
    // Room again.
    ASSERT_TRUE(rig.Send(100));
    ASSERT_TRUE(end.WaitReceived(rig.Tx));

    end.Stop();
    rig.Comm->ClosePort();
    rig.Pump();
    EXPECT_EQ(end.Received(), rig.Tx);
    EXPECT_EQ(rig.Hangups, 0);
    ExpectNothingLeft(rig);
    rel::Report("xoff", "accepted_blocks=" + std::to_string(accepted) +
                            " bytes_checked=" + std::to_string(end.Received()));
}

// Nobody reads the device: the transmit queue fills up and refuses; then
// the port is closed, or the component destroyed, with a write outstanding
// and the queue full. The stop reaches the write, every queued block is
// released, and what reached the device is the start of what was accepted.
TEST_F(EngineFaults, StuckOutputNeverHangsCloseOrDestruction) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "component destroyed while open" : "port closed");
        Pty pty;
        ASSERT_TRUE(pty.Ok() && pty.OpenObserver());
        auto rig = std::make_unique<EngineRig>(pty.Slave());
        rig->Restart(Stream(301), Stream(302));
        ASSERT_TRUE(rig->Open());
        // Incoming data keeps the receive thread busy meanwhile.
        MasterEnd end(pty, {Stream(301), UINT64_MAX, true, Stream(302), false});

        const size_t accepted = FillUntilRefused(*rig, 1000);
        EXPECT_GE(accepted, kQueueBound);
        EXPECT_LT(accepted, 4 * kQueueBound);
        // The receive side flows meanwhile.
        EXPECT_TRUE(rig->PumpUntil([&] { return rig->Rx > 0; }));
        EXPECT_EQ(rig->RxMismatch, UINT64_MAX);

        const rel::FaultyPlatform& counted = rig->Platform;
        long blocksLeft = -1;
        long handlesLeft = -1;
        if (destroy) {
            rig->Comm.reset();  // the destructor closes the port first
            blocksLeft = counted.OutstandingBlocks();
            handlesLeft = counted.OutstandingHandles();
        } else {
            rig->Comm->ClosePort();
            rig->Pump();
            blocksLeft = counted.OutstandingBlocks();
            handlesLeft = counted.OutstandingHandles();
            EXPECT_FALSE(rig->Send(10));
            EXPECT_EQ(rig->Hangups, 0);
            EXPECT_EQ(rig->BadBlocks, 0u);
        }
        EXPECT_EQ(blocksLeft, 0) << "every queued block is released";
        EXPECT_EQ(handlesLeft, 0);

        // What the device holds now is a prefix of the accepted bytes.
        end.SetReading(true);
        end.Stop();
        EXPECT_EQ(end.FirstMismatch(), UINT64_MAX);
        EXPECT_LT(end.Received(), rig->Tx);
        rig.reset();
        EXPECT_TRUE(rel::WaitThreadsAtMost(threadsBefore)) << rel::ThreadNames();
    }
    EXPECT_EQ(rel::OpenFdCount(), fdsBefore);
}

}  // namespace
