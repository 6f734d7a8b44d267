// SPDX-License-Identifier: GPL-3.0-or-later
// Load on the port component over the real POSIX backend: many open/close
// cycles with data flowing both ways, a full-rate full-duplex run bounded in
// time, and cycles with faults injected into what the engine asks of the
// backend. Every byte is accounted for and checked; nothing is left behind.
//
// Run lengths: see rel::Cycles and rel::Seconds (scripts/soak.sh stretches
// them).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "tests/reliability/engine_rig.h"
#include "tests/reliability/rel_support.h"

namespace {

using rel::EngineRig;
using rel::FaultyPlatform;
using rel::MasterEnd;
using rel::Pty;
using rel::Stream;

// A device that writes as fast as the pty takes it, held back while the test
// has a backlog of received blocks to check. The engine posts every block it
// reads; a consumer slower than the line (as in a sanitizer build) would fill
// the notification queue, and a refused post ends the receive run.
MasterEnd::Plan FloodPlan(Stream out, Stream in, EngineRig& rig) {
    MasterEnd::Plan plan{out, UINT64_MAX, true, in, true};
    plan.mayWrite = [&rig] { return rig.Window->Pending() < 1000; };
    return plan;
}

// The device's last writes wait for the backlog to shrink, so the test keeps
// handling notifications while it waits for them.
bool PumpUntilWritingStopped(EngineRig& rig, const MasterEnd& end) {
    const auto until = std::chrono::steady_clock::now() + rel::kPatience;
    while (!end.WritingStopped() && std::chrono::steady_clock::now() < until) {
        rig.PumpFor(std::chrono::milliseconds(5));
    }
    return end.WritingStopped();
}

// Stream seeds: one per cycle, phase and direction.
Stream StreamFor(uint64_t cycle, uint64_t phase, uint64_t direction) {
    return Stream(cycle * 16 + phase * 2 + direction + 1000);
}

class EngineSoak : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        ASSERT_TRUE(pty.OpenObserver());  // the pair lives on between cycles
        threadsBefore = rel::ThreadCount();
        fdsBefore = rel::OpenFdCount();
    }
    void ExpectNothingLeft(EngineRig& rig) {
        EXPECT_EQ(rig.Comm->PortHandle(), nullptr);
        EXPECT_TRUE(rel::WaitThreadsAtMost(threadsBefore)) << rel::ThreadNames();
        EXPECT_EQ(rig.Platform.OutstandingBlocks(), 0);
        EXPECT_EQ(rig.Platform.OutstandingHandles(), 0);
        EXPECT_EQ(rig.BadBlocks, 0u);
        EXPECT_EQ(rel::OpenFdCount(), fdsBefore);
    }

    Pty pty;
    size_t threadsBefore = 0;
    size_t fdsBefore = 0;
};

// Each cycle opens the port, moves a known amount both ways and checks it
// exactly, then floods both ways and closes the port in the middle of the
// flood. What crossed during the flood must be the start of what was sent;
// the next cycle's exact exchange shows that nothing of the old flood
// leaks into it.
TEST_F(EngineSoak, OpenCloseCyclesWhileDataFlowsBothWays) {
    const long cycles = rel::Cycles(1000, 200);
    EngineRig rig(pty.Slave());
    constexpr uint64_t kExact = 4 * 2048;  // whole reads: no gap needed to end them
    uint64_t checked = 0;
    uint64_t flooded = 0;
    for (long c = 0; c < cycles; ++c) {
        SCOPED_TRACE("cycle " + std::to_string(c));
        const auto cycle = static_cast<uint64_t>(c);
        rig.Restart(StreamFor(cycle, 0, 0), StreamFor(cycle, 0, 1));
        ASSERT_TRUE(rig.Open());
        {
            MasterEnd end(pty,
                          {StreamFor(cycle, 0, 0), kExact, true, StreamFor(cycle, 0, 1), true});
            ASSERT_TRUE(rig.Send(kExact / 2));
            ASSERT_TRUE(rig.Send(kExact / 2));
            ASSERT_TRUE(rig.PumpUntil([&] { return rig.Rx >= kExact; }));
            ASSERT_TRUE(end.WaitReceived(kExact));
            end.Stop();
            ASSERT_EQ(rig.Rx, kExact);
            ASSERT_EQ(rig.RxMismatch, UINT64_MAX);
            ASSERT_EQ(end.Received(), kExact);
            ASSERT_EQ(end.FirstMismatch(), UINT64_MAX);
            checked += 2 * kExact;
        }

        // The flood, and the close in the middle of it.
        rig.Restart(StreamFor(cycle, 1, 0), StreamFor(cycle, 1, 1));
        MasterEnd end(pty,
                      {StreamFor(cycle, 1, 0), UINT64_MAX, true, StreamFor(cycle, 1, 1), true});
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(rig.Send(16384));
        }
        ASSERT_TRUE(rig.PumpUntil([&] { return rig.Rx >= 2048 && end.Received() > 0; }));
        rig.Comm->ClosePort();
        end.Stop();
        rig.Pump();  // notifications posted before the close
        ASSERT_EQ(rig.RxMismatch, UINT64_MAX);
        ASSERT_LE(rig.Rx, end.Written());
        ASSERT_EQ(end.FirstMismatch(), UINT64_MAX);
        ASSERT_LE(end.Received(), rig.Tx);
        ASSERT_EQ(rig.Hangups, 0);
        flooded += rig.Rx + end.Received();
    }
    ExpectNothingLeft(rig);
    rel::Report("engine_cycles", "cycles=" + std::to_string(cycles) +
                                     " bytes_exact=" + std::to_string(checked) +
                                     " bytes_flood_checked=" + std::to_string(flooded));
}

// Both directions at the pty's full rate for a while; at the end the
// received count equals the sent count on the other end, both ways, and
// every byte has been compared.
TEST_F(EngineSoak, FullDuplexAtFullRate) {
    const double seconds = rel::Seconds(30, 15);
    EngineRig rig(pty.Slave());
    rig.Restart(Stream(7001), Stream(7002));
    ASSERT_TRUE(rig.Open());
    MasterEnd end(pty, FloodPlan(Stream(7001), Stream(7002), rig));

    constexpr uint64_t kInFlight = 512 * 1024;  // bound on accepted but not yet arrived
    constexpr size_t kBlock = 32768;
    auto topUp = [&] {
        while (rig.Tx < end.Received() + kInFlight && rig.Send(kBlock)) {
        }
    };
    const auto stopAt = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (std::chrono::steady_clock::now() < stopAt) {
        topUp();
        rig.PumpFor(std::chrono::milliseconds(5));
        ASSERT_EQ(rig.RxMismatch, UINT64_MAX) << "received byte " << rig.RxMismatch;
        ASSERT_EQ(end.FirstMismatch(), UINT64_MAX) << "sent byte " << end.FirstMismatch();
    }

    // Quiesce: the device stops writing, the port stops sending; then every
    // byte must have arrived on each side.
    end.SetWriting(false);
    ASSERT_TRUE(PumpUntilWritingStopped(rig, end));
    const uint64_t deviceWrote = end.Written();
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.Rx >= deviceWrote; }));
    ASSERT_TRUE(end.WaitReceived(rig.Tx));
    end.Stop();
    EXPECT_EQ(rig.Rx, deviceWrote);
    EXPECT_EQ(end.Received(), rig.Tx);
    EXPECT_EQ(rig.RxMismatch, UINT64_MAX);
    EXPECT_EQ(end.FirstMismatch(), UINT64_MAX);
    EXPECT_EQ(rig.Hangups, 0);
    rig.Comm->ClosePort();
    rig.Pump();
    ExpectNothingLeft(rig);
    rel::Report("engine_full_rate", "seconds=" + std::to_string(seconds) +
                                        " rx_bytes=" + std::to_string(rig.Rx) +
                                        " tx_bytes=" + std::to_string(end.Received()) +
                                        " blocks=" + std::to_string(rig.Blocks));
}

// Cycles with one kind of fault armed at a time (or none). Whatever fails,
// the component keeps its promises: it never hangs, never crashes, releases
// every block and handle, delivers only the device's bytes in their order
// (a run that fails ends the stream there), reports a hang-up whenever a
// worker's run ended on a failure, and short transfers lose nothing at all.
TEST_F(EngineSoak, InjectedFaultsNeverHangLeakOrCorrupt) {
    const long cycles = rel::Cycles(400, 120);
    EngineRig rig(pty.Slave());
    FaultyPlatform& faults = rig.Platform;
    faults.Seed(20240305);
    std::mt19937 pick(7);
    // Launching a worker thread fails now and then as well.
    uint64_t launchFaults = 0;
    int launches = 0;
    int failLaunchAt = 0;  // 1: the receive thread's, 2: the transmit thread's
    rig.Comm->SetThreadLauncher([&](std::function<void()> body) {
        if (++launches == failLaunchAt) {
            ++launchFaults;
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(body));
    });

    uint64_t openFailures = 0;
    uint64_t cyclesWithWorkerFailure = 0;
    uint64_t moved = 0;
    for (long c = 0; c < cycles; ++c) {
        const auto cycle = static_cast<uint64_t>(c);
        // Kinds 0..kFaultKinds-1 fail that call now and then; the next two
        // are launch failures and clean cycles.
        const int kind = static_cast<int>(pick() % (FaultyPlatform::kFaultKinds + 2));
        const bool shortOnly = kind == FaultyPlatform::kShortRead ||
                               kind == FaultyPlatform::kShortWrite ||
                               kind == FaultyPlatform::kFaultKinds + 1;
        SCOPED_TRACE("cycle " + std::to_string(c) + " fault " +
                     (kind < FaultyPlatform::kFaultKinds
                          ? FaultyPlatform::Name(static_cast<FaultyPlatform::Fault>(kind))
                          : (kind == FaultyPlatform::kFaultKinds ? "thread launch" : "none")));
        rig.Restart(StreamFor(cycle, 2, 0), StreamFor(cycle, 2, 1));
        const int hangupsBefore = rig.Hangups;
        const uint64_t workerFailuresBefore = faults.WorkerFailures();

        faults.DisarmAll();
        if (kind < FaultyPlatform::kFaultKinds) {
            const auto f = static_cast<FaultyPlatform::Fault>(kind);
            faults.SetRate(f, shortOnly ? 200000 : 2000 + static_cast<uint32_t>(pick() % 20000));
        }
        launches = 0;
        failLaunchAt = kind == FaultyPlatform::kFaultKinds ? 1 + static_cast<int>(pick() % 2) : 0;

        bool open = false;
        try {
            open = rig.Open();
        } catch (const ECommsError& e) {
            ++openFailures;
            const std::string what = e.what();
            EXPECT_TRUE(what == "Unable to create event" ||
                        what == "Unable to create read thread" ||
                        what == "Unable to create write thread")
                << what;
        }
        failLaunchAt = 0;
        if (!open) {
            EXPECT_EQ(rig.Comm->PortHandle(), nullptr);
            EXPECT_EQ(faults.OutstandingHandles(), 0);
            continue;
        }

        MasterEnd end(pty, FloodPlan(StreamFor(cycle, 2, 0), StreamFor(cycle, 2, 1), rig));
        const auto flowUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
        while (std::chrono::steady_clock::now() < flowUntil) {
            while (rig.Tx < end.Received() + 128 * 1024 && rig.Send(8192)) {
            }
            rig.PumpFor(std::chrono::milliseconds(2));
        }
        faults.DisarmAll();

        if (shortOnly) {
            // Nothing failed: quiesce and account for every byte.
            end.SetWriting(false);
            ASSERT_TRUE(PumpUntilWritingStopped(rig, end));
            const uint64_t wrote = end.Written();
            ASSERT_TRUE(rig.PumpUntil([&] { return rig.Rx >= wrote; }));
            ASSERT_TRUE(end.WaitReceived(rig.Tx));
            EXPECT_EQ(rig.Rx, wrote);
            EXPECT_EQ(end.Received(), rig.Tx);
        }
        rig.Comm->ClosePort();
        end.Stop();
        rig.Pump();
        // Counted once the workers have ended: a fault that was being
        // injected as the faults were disarmed still counts.
        const bool workerFailed = faults.WorkerFailures() > workerFailuresBefore;
        EXPECT_EQ(rig.Comm->PortHandle(), nullptr);
        EXPECT_EQ(rig.RxMismatch, UINT64_MAX);
        EXPECT_LE(rig.Rx, end.Written());
        EXPECT_EQ(end.FirstMismatch(), UINT64_MAX);
        EXPECT_LE(end.Received(), rig.Tx);
        if (workerFailed) {
            ++cyclesWithWorkerFailure;
            EXPECT_GT(rig.Hangups, hangupsBefore) << "a worker's failed run is reported";
        } else {
            EXPECT_EQ(rig.Hangups, hangupsBefore);
        }
        EXPECT_EQ(faults.OutstandingBlocks(), 0);
        EXPECT_EQ(faults.OutstandingHandles(), 0);
        moved += rig.Rx + end.Received();
        if (HasFailure()) {
            break;
        }
    }
    ExpectNothingLeft(rig);

    std::string perKind;
    for (int f = 0; f < FaultyPlatform::kFaultKinds; ++f) {
        const auto fault = static_cast<FaultyPlatform::Fault>(f);
        perKind += std::string(" ") + FaultyPlatform::Name(fault) + "=" +
                   std::to_string(faults.Injected(fault));
    }
    rel::Report("engine_faults",
                "cycles=" + std::to_string(cycles) +
                    " faults=" + std::to_string(faults.InjectedTotal() + launchFaults) +
                    " ThreadLaunch=" + std::to_string(launchFaults) + perKind +
                    " open_failures=" + std::to_string(openFailures) +
                    " cycles_with_hangup=" + std::to_string(cyclesWithWorkerFailure) +
                    " bytes_checked=" + std::to_string(moved));
}

}  // namespace
