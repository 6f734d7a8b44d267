// SPDX-License-Identifier: GPL-3.0-or-later
// The transmit thread: blocks written completely, WM_COMM_SENT once per run
// of blocks, thread messages, stopping with a write outstanding, failures.
#include <future>
#include <string>
#include <vector>

#include "serial/threads.h"
#include "tests/engine/engine_fixture.h"

using namespace plat;
using fake::Answer;
using fake::Op;
using fake::Role;

namespace {

class WriteThreadTest : public EngineTest {
  protected:
    // Opens and waits until the transmit thread is idle after its first
    // report.
    void OpenIdle() {
        Open();
        ASSERT_TRUE(PumpUntilCount(Note::Sent, 1));
        ASSERT_TRUE(IdleWaits(1));
    }
    // The transmit thread has gone idle `n` times: all it posted before is queued.
    bool IdleWaits(size_t n) {
        return fake.WaitForCalls("MsgWaitForMultipleObjects", Role::Writer, n);
    }
    std::vector<fake::Call> Writes() const { return fake.CallsNamed("WriteFile", Role::Writer); }
};

}  // namespace

TEST_F(WriteThreadTest, ReportsOnceAfterStartWithNothingWritten) {
    OpenIdle();
    Pump();
    EXPECT_EQ(Count(Note::Sent), 1u);
    EXPECT_TRUE(Writes().empty());
    auto idle = fake.CallsNamed("MsgWaitForMultipleObjects", Role::Writer);
    EXPECT_EQ(idle[0].args,
              (std::vector<uint64_t>{1, 0, INFINITE, QS_ALLINPUT_LOW,
                                     reinterpret_cast<uintptr_t>(StopEventHandle())}));
    EXPECT_TRUE(comm->SendQueueEmpty());
}

TEST_F(WriteThreadTest, BlocksQueuedTogetherAreOneRun) {
    OpenIdle();
    fake.HoldWaits();
    EXPECT_TRUE(Send(Bytes("one")));
    EXPECT_TRUE(Send(Bytes("two")));
    EXPECT_TRUE(Send(Bytes("three")));
    EXPECT_FALSE(comm->SendQueueEmpty());
    fake.ReleaseWaits();
    ASSERT_TRUE(IdleWaits(2));
    Pump();
    EXPECT_EQ(Writes().size(), 3u);
    EXPECT_EQ(Count(Note::Sent), 2u);
    EXPECT_EQ(fake.Transmitted("COM2"), Bytes("onetwothree"));
    EXPECT_TRUE(comm->SendQueueEmpty());
    EXPECT_EQ(fake.LiveBlocks(), 0u);

    // A later block is a run of its own.
    EXPECT_TRUE(Send(Bytes("four")));
    ASSERT_TRUE(PumpUntilCount(Note::Sent, 3));
    EXPECT_EQ(fake.Transmitted("COM2"), Bytes("onetwothreefour"));
}

namespace {

struct PartialCase {
    const char* name;
    std::vector<Answer> script;
    std::vector<DWORD> completions;  // for the writes that pend, in order
    std::vector<DWORD> offered;      // the count of each WriteFile
};

void PrintTo(const PartialCase& c, std::ostream* os) {
    *os << c.name;
}

const PartialCase kPartial[] = {
    {"TenAtOnceThenRest", {Answer::Take(10)}, {}, {30, 20}},
    {"TenPendingThenRest", {Answer::Pending(), Answer::Pending()}, {10, fake::kAll}, {30, 20}},
    {"ThreePieces", {Answer::Take(10), Answer::Take(5)}, {}, {30, 20, 15}},
    {"PendingTakesNothingOnce", {Answer::Pending()}, {0}, {30, 30}},
    {"AFewZeroTakesAtOnce",
     {Answer::Take(0), Answer::Take(0), Answer::Take(29)},
     {},
     {30, 30, 30, 1}},
};

}  // namespace

class PartialWriteTest : public WriteThreadTest,
                         public ::testing::WithParamInterface<PartialCase> {};

TEST_P(PartialWriteTest, GoesOnFromTheFirstByteNotTaken) {
    const PartialCase& c = GetParam();
    for (const Answer& a : c.script) {
        fake.Script(Op::Write, a);
    }
    OpenIdle();
    const std::vector<uint8_t> data = Pattern(30);
    ASSERT_TRUE(Send(data));
    for (DWORD n : c.completions) {
        ASSERT_TRUE(fake.CompleteWrite(n));
    }
    ASSERT_TRUE(PumpUntilCount(Note::Sent, 2));
    EXPECT_EQ(fake.Transmitted("COM2"), data);
    EXPECT_EQ(comm->BytesWritten(), 30u) << "every byte the device took, each once";
    auto writes = Writes();
    ASSERT_EQ(writes.size(), c.offered.size());
    const uint64_t base = writes[0].args[1];
    for (size_t i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE(i);
        const DWORD from = static_cast<DWORD>(30 - c.offered[i]);
        EXPECT_EQ(writes[i].args[0], c.offered[i]);
        EXPECT_EQ(writes[i].args[1], base + from);
        EXPECT_EQ(writes[i].data, std::vector<uint8_t>(data.begin() + from, data.end()));
    }
    EXPECT_EQ(Count(Note::Hangup), 0u);
    EXPECT_EQ(fake.LiveBlocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Each, PartialWriteTest, ::testing::ValuesIn(kPartial),
                         [](const auto& info) { return std::string(info.param.name); });

// Stopping with a write outstanding: no hang-up, the output is purged, the
// block is released once and only after the write was cancelled (the fake
// reports a block released under a pending write), the flag ends true.
TEST_F(WriteThreadTest, StopWhileAWriteIsOutstanding) {
    for (bool viaClosePort : {true, false}) {
        SCOPED_TRACE(viaClosePort ? "ClosePort" : "stop signal alone");
        notes.clear();
        fake.ClearCalls();
        fake.Script(Op::Write, Answer::Pending());
        OpenIdle();
        ASSERT_TRUE(Send(Pattern(100)));
        ASSERT_TRUE(fake.WaitForPending(Op::Write));
        const uint64_t block = fake.CallsNamed("LocalAlloc", Role::Owner).back().result;
        const size_t ended = fake.ThreadsEnded(Role::Writer);
        if (viaClosePort) {
            comm->ClosePort();
        } else {
            ASSERT_TRUE(fake.SetEvent(StopEventHandle()));
            ASSERT_TRUE(fake.WaitThreadEnded(Role::Writer, ended + 1));
        }
        EXPECT_FALSE(fake.IsPending(Op::Write));
        EXPECT_EQ(fake.LiveBlocks(), 0u);
        size_t frees = 0;
        for (const auto& f : fake.CallsNamed("LocalFree", Role::Writer)) {
            frees += f.args[0] == block ? 1 : 0;
        }
        EXPECT_EQ(frees, 1u);
        auto purges = fake.CallsNamed("PurgeComm", Role::Writer);
        ASSERT_EQ(purges.size(), 1u);
        EXPECT_EQ(purges[0].args[0], 0x05u);
        EXPECT_TRUE(comm->SendQueueEmpty());
        EXPECT_TRUE(fake.Transmitted("COM2").empty());
        comm->ClosePort();
        Pump();
        EXPECT_EQ(Count(Note::Hangup), 0u);
    }
}

// Closing while a block goes out in pieces: once the stop is signalled and
// the output purged (as the close does, here right after the first piece),
// no further piece may be written, or the device would receive the rest of
// the block after the hole the purge left.
TEST_F(WriteThreadTest, NoPieceIsWrittenAfterTheCloseHasPurgedTheOutput) {
    fake.SetWriteDefault(Answer::Take(10));
    OpenIdle();
    const HANDLE stop = StopEventHandle();
    const HANDLE device = comm->PortHandle();
    fake.AfterCall(
        "WriteFile",
        [this, stop, device] {
            fake.SetEvent(stop);
            fake.PurgeComm(device, PURGE_TXABORT | PURGE_TXCLEAR);
        },
        Role::Writer);
    ASSERT_TRUE(Send(Pattern(100)));
    ASSERT_TRUE(fake.WaitThreadEnded(Role::Writer));
    EXPECT_EQ(Writes().size(), 1u);
    EXPECT_EQ(fake.OutputHoles("COM2"), 0u);
    EXPECT_EQ(fake.Transmitted("COM2"), std::vector<uint8_t>(Pattern(10)));
    EXPECT_EQ(fake.LiveBlocks(), 0u);
    Pump();
    EXPECT_EQ(Count(Note::Hangup), 0u);
}

// The stop test after taking a message: the block just taken and the blocks
// still queued are released, not written.
TEST_F(WriteThreadTest, BlocksNotWrittenAtTheStopAreReleased) {
    OpenIdle();
    const HANDLE stop = StopEventHandle();
    fake.AfterCall(
        "WriteFile", [this, stop] { fake.SetEvent(stop); }, Role::Writer);
    fake.HoldWaits();
    EXPECT_TRUE(Send(Bytes("first")));
    EXPECT_TRUE(Send(Bytes("second")));
    EXPECT_TRUE(Send(Bytes("third")));
    fake.ReleaseWaits();
    ASSERT_TRUE(fake.WaitThreadEnded(Role::Writer));
    EXPECT_EQ(Writes().size(), 1u);
    EXPECT_EQ(fake.Transmitted("COM2"), Bytes("first"));
    EXPECT_EQ(fake.LiveBlocks(), 0u);
    EXPECT_EQ(fake.LostMessages(), 0u);
    EXPECT_TRUE(comm->SendQueueEmpty());
    Pump();
    EXPECT_EQ(Count(Note::Hangup), 0u);
    EXPECT_EQ(Count(Note::Sent), 1u);
}

// Once the transmit thread's run has ended, nothing would ever release a
// block posted to it: WriteData says so instead of losing it.
TEST_F(WriteThreadTest, BlocksQueuedWhenTheRunFailsAreReleased) {
    fake.Script(Op::Write, Answer::Error(ERROR_GEN_FAILURE));
    OpenIdle();
    fake.HoldWaits();
    EXPECT_TRUE(Send(Bytes("a")));
    EXPECT_TRUE(Send(Bytes("b")));
    EXPECT_TRUE(Send(Bytes("c")));
    fake.ReleaseWaits();
    ASSERT_TRUE(fake.WaitThreadEnded(Role::Writer));
    EXPECT_EQ(Writes().size(), 1u);
    EXPECT_EQ(fake.LiveBlocks(), 0u);
    EXPECT_TRUE(comm->SendQueueEmpty());
    EXPECT_FALSE(Send(Bytes("d")));
    EXPECT_EQ(fake.LiveBlocks(), 0u);
    EXPECT_TRUE(comm->SendQueueEmpty());
    ASSERT_TRUE(PumpUntilCount(Note::Hangup, 1));
    // The receive thread goes on.
    ASSERT_TRUE(fake.Receive(Bytes("r")));
    ASSERT_TRUE(PumpUntilCount(Note::Data, 1));
}

// A block posted after the thread's last sweep of its queue, but before the
// thread is gone (its queue still exists), would never be released. The post
// is made from the transmit thread's last call (closing its event), which
// puts it into exactly that gap.
TEST_F(WriteThreadTest, WriteDataInTheLastMomentsOfTheRunIsRefused) {
    fake.Script(Op::Write, Answer::Error(ERROR_GEN_FAILURE));
    OpenIdle();
    bool accepted = true;
    fake.AfterCall(
        "CloseHandle", [&] { accepted = Send(Bytes("too late")); }, Role::Writer);
    ASSERT_TRUE(Send(Bytes("fails")));
    ASSERT_TRUE(fake.WaitThreadEnded(Role::Writer));
    EXPECT_FALSE(accepted);
    EXPECT_EQ(fake.LostMessages(), 0u);
    EXPECT_EQ(fake.LiveBlocks(), 0u);
}

TEST_F(WriteThreadTest, OtherMessagesAreDroppedOrDispatched) {
    OpenIdle();
    const ThreadId writer = *fake.ThreadIdOf(Role::Writer);
    size_t idle = 1;
    // Thread messages, WM_QUIT included, are dropped; the wake-up reports nothing.
    for (uint32_t msg : {WM_QUIT, WM_USER + 77, 0x0113u}) {
        SCOPED_TRACE(msg);
        ASSERT_TRUE(fake.PostThreadMessage(writer, msg, 1, 2));
        ASSERT_TRUE(IdleWaits(++idle));
    }
    // A message for a window is translated and dispatched.
    ASSERT_TRUE(fake.PostWindowMessage(writer, 0x000F));
    ASSERT_TRUE(IdleWaits(++idle));
    EXPECT_EQ(fake.CallsNamed("TranslateMessage", Role::Writer).size(), 1u);
    ASSERT_EQ(fake.CallsNamed("DispatchMessage", Role::Writer).size(), 1u);
    EXPECT_EQ(fake.CallsNamed("DispatchMessage", Role::Writer)[0].args[0], 0x000Fu);
    Pump();
    EXPECT_EQ(Count(Note::Sent), 1u);
    EXPECT_EQ(fake.CountCalls("LocalFree", Role::Writer), 0u);

    EXPECT_TRUE(Send(Bytes("alive")));
    ASSERT_TRUE(PumpUntilCount(Note::Sent, 2));
    EXPECT_EQ(fake.Transmitted("COM2"), Bytes("alive"));
}

TEST_F(WriteThreadTest, SendQueueEmptyFollowsTheQueue) {
    fake.Script(Op::Write, Answer::Pending());
    OpenIdle();
    EXPECT_TRUE(comm->SendQueueEmpty());
    ASSERT_TRUE(Send(Bytes("x")));
    EXPECT_FALSE(comm->SendQueueEmpty());
    ASSERT_TRUE(fake.WaitForPending(Op::Write));
    EXPECT_FALSE(comm->SendQueueEmpty());
    ASSERT_TRUE(fake.CompleteWrite());
    ASSERT_TRUE(PumpUntilCount(Note::Sent, 2));
    EXPECT_TRUE(comm->SendQueueEmpty());
}

namespace {

struct WriteFailure {
    const char* name;
    void (*before)(fake::FakePlatform& f, fake::ScriptedNotifyWindow& w);
    void (*after)(fake::FakePlatform& f);
    bool sends;
    bool hangup;
};

void PrintTo(const WriteFailure& c, std::ostream* os) {
    *os << c.name;
}

using F = fake::FakePlatform;
using W = fake::ScriptedNotifyWindow;
void Nothing(F&) {}

const WriteFailure kWriteFailures[] = {
    {"NoWriteEvent",
     [](F& f, W&) {
         f.Inject({"CreateEvent", Role::Writer});
     },
     Nothing, false, true},
    {"WriteFileFails", [](F& f, W&) { f.Script(Op::Write, Answer::Error(ERROR_GEN_FAILURE)); },
     Nothing, true, true},
    {"WriteFileInvalidHandle",
     [](F& f, W&) { f.Script(Op::Write, Answer::Error(ERROR_INVALID_HANDLE)); }, Nothing, true,
     false},
    {"PendingWriteFails", [](F& f, W&) { f.Script(Op::Write, Answer::Pending()); },
     [](F& f) { f.FailPending(Op::Write, ERROR_DEVICE_NOT_CONNECTED); }, true, true},
    {"PendingWriteInvalidHandle", [](F& f, W&) { f.Script(Op::Write, Answer::Pending()); },
     [](F& f) { f.FailPending(Op::Write, ERROR_INVALID_HANDLE); }, true, false},
    {"WriteWaitFails",
     [](F& f, W&) {
         f.Script(Op::Write, Answer::Pending());
         f.Inject({"WaitForMultipleObjects", Role::Writer, 0, 1, WAIT_FAILED});
     },
     Nothing, true, true},
    {"IdleWaitFails",
     [](F& f, W&) {
         f.Inject({"MsgWaitForMultipleObjects", Role::Writer, 0, 1, WAIT_FAILED});
     },
     Nothing, false, true},
    {"IdleWaitAnswersNoHandle",
     [](F& f, W&) {
         f.Inject({"MsgWaitForMultipleObjects", Role::Writer, 0, 1, WAIT_OBJECT_0 + 2});
     },
     Nothing, false, true},
    {"SentPostRefused", [](F&, W& w) { w.Refuse(WM_COMM_SENT); }, Nothing, false, true},
    {"DeviceTakesNothing", [](F& f, W&) { f.SetWriteDefault(Answer::Take(0)); }, Nothing, true,
     true},
};

}  // namespace

class WriteFailureTest : public WriteThreadTest,
                         public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(WriteFailureTest, EndsTheRunReleasesTheBlockAndLeavesTheReaderRunning) {
    const WriteFailure& c = GetParam();
    c.before(fake, *window);
    // Once the hang-up is posted no block is accepted: an owner that has
    // heard of it may rely on that. The thread is held in its exit steps
    // until the owner has tried.
    struct Gate {
        std::promise<void> tried;
        bool open = false;
        void Open() {
            if (!open) {
                open = true;
                tried.set_value();
            }
        }
        ~Gate() { Open(); }
    } gate;
    std::shared_future<void> tried = gate.tried.get_future().share();
    if (c.hangup) {
        fake.AfterCall(
            "PurgeComm", [tried] { tried.wait_for(fake::kLongWait); }, Role::Writer);
    }
    Open();
    if (c.sends) {
        ASSERT_TRUE(Send(Pattern(40)));
    }
    c.after(fake);
    if (c.hangup) {
        ASSERT_TRUE(PumpUntilCount(Note::Hangup, 1));
        EXPECT_FALSE(Send(Bytes("after the hang-up")));
        gate.Open();
    }
    ASSERT_TRUE(fake.WaitThreadEnded(Role::Writer));
    EXPECT_EQ(fake.LiveBlocks(), 0u);
    EXPECT_TRUE(comm->SendQueueEmpty());
    auto purges = fake.CallsNamed("PurgeComm", Role::Writer);
    ASSERT_EQ(purges.size(), 1u);
    EXPECT_EQ(purges[0].args[0], 0x05u);
    Pump();
    EXPECT_EQ(Count(Note::Hangup), c.hangup ? 1u : 0u);
    if (std::string(c.name) == "DeviceTakesNothing") {
        EXPECT_EQ(Writes().size(), kMaxZeroByteWrites);
    }
    EXPECT_FALSE(Send(Bytes("late")));

    ASSERT_TRUE(fake.Receive(Bytes("still reading")));
    ASSERT_TRUE(PumpUntilCount(Note::Data, 1));
    EXPECT_EQ(Received(), Bytes("still reading"));
}

INSTANTIATE_TEST_SUITE_P(Each, WriteFailureTest, ::testing::ValuesIn(kWriteFailures),
                         [](const auto& info) { return std::string(info.param.name); });
