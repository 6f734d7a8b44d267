// SPDX-License-Identifier: GPL-3.0-or-later
// The receive thread: reads delivered as blocks, comm events turned into
// notifications, the order of its waits, its failures and its exit.
#include <algorithm>
#include <string>
#include <vector>

#include "serial/threads.h"
#include "tests/engine/engine_fixture.h"

using namespace plat;
using fake::Answer;
using fake::Op;
using fake::Role;

namespace {

// Reduces the notes to pairs of kind and value for comparing order. Sent notes are dropped, and a
// data note's value, its byte count, becomes 0, so an expected list states only where data came
// and not how much.
std::vector<std::pair<Note::Kind, uint32_t>> Kinds(const std::vector<Note>& notes) {
    std::vector<std::pair<Note::Kind, uint32_t>> out;
    for (const Note& n : notes) {
        if (n.kind != Note::Sent) {
            out.emplace_back(n.kind, n.kind == Note::Data ? 0 : n.value);
        }
    }
    return out;
}

}  // namespace

using ReadThreadTest = EngineTest;

TEST_F(ReadThreadTest, WatchesLineEventsAndKeepsOneReadOutstanding) {
    Open();
    ASSERT_TRUE(fake.WaitForPending(Op::CommEvent));
    ASSERT_TRUE(fake.WaitForPending(Op::Read));
    // 0x1A0 is EV_RLSD (0x20), EV_ERR (0x80) and EV_RING (0x100) together. Received characters are
    // not among the watched events, as the outstanding read reports those itself.
    EXPECT_EQ(fake.DeviceMask("COM2"), 0x1A0u);
    auto reads = fake.CallsNamed("ReadFile", Role::Reader);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].args[0], 2048u);
    // The comm-event wait is armed before the read.
    auto calls = fake.Calls();
    // The loop keeps the last position of each name. Both operations are already pending here, so
    // each call is in the list and neither index is left at its initial 0.
    size_t wait = 0, read = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name == "WaitCommEvent") {
            wait = i;
        }
        if (calls[i].name == "ReadFile") {
            read = i;
        }
    }
    EXPECT_LT(wait, read);
    // The wait list: stop signal, comm event, read.
    ASSERT_TRUE(fake.WaitForCalls("WaitForMultipleObjects", Role::Reader, 1));
    auto waits = fake.CallsNamed("WaitForMultipleObjects", Role::Reader);
    // The thread creates the read's event first and the comm event's second, but waits on them the
    // other way round. WaitForMultipleObjects answers with the lowest signalled index, so the list
    // order is a priority: stop before comm event before read.
    auto events = fake.EventsCreatedBy(Role::Reader);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(waits[0].args,
              (std::vector<uint64_t>{3, 0, INFINITE, reinterpret_cast<uintptr_t>(StopEventHandle()),
                                     reinterpret_cast<uintptr_t>(events[1]),
                                     reinterpret_cast<uintptr_t>(events[0])}));
}

TEST_F(ReadThreadTest, BurstArrivesInBlocksOfAtMost2048) {
    Open();
    ASSERT_TRUE(fake.WaitForPending(Op::Read));
    const std::vector<uint8_t> burst = Pattern(5000);
    ASSERT_TRUE(fake.Receive(burst));
    ASSERT_TRUE(PumpUntil([&] { return Received().size() >= burst.size(); }));
    EXPECT_EQ(Received(), burst);
    std::vector<uint32_t> sizes;
    for (const Note& n : Only(Note::Data)) {
        sizes.push_back(n.value);
        EXPECT_TRUE(n.zeroAfter);
        // Each block is one byte longer than its data and that byte is zero: the last block holds
        // 904 bytes in 905. The zero comes from allocating with LMEM_ZEROINIT, checked below.
        EXPECT_EQ(n.blockSize, n.value + 1u);
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{2048, 2048, 904}));
    for (const auto& alloc : fake.CallsNamed("LocalAlloc", Role::Reader)) {
        EXPECT_EQ(alloc.args[0], LMEM_ZEROINIT);
    }
}

// Reads that complete at once are delivered in a loop, with a stop test
// before every read.
TEST_F(ReadThreadTest, ImmediateReadsAreDeliveredWithAStopTestEachTime) {
    // Two reads are answered from the script and the third goes pending, which makes three
    // ReadFile calls in all. The script has to be set before Open, because the thread starts
    // reading at once.
    fake.Script(Op::Read, Answer::Data(Bytes("ab")));
    fake.Script(Op::Read, Answer::Data(Bytes("cd")));
    Open();
    ASSERT_TRUE(PumpUntilCount(Note::Data, 2));
    EXPECT_EQ(Only(Note::Data)[0].bytes, Bytes("ab"));
    EXPECT_EQ(Only(Note::Data)[1].bytes, Bytes("cd"));
    ASSERT_TRUE(fake.WaitForPending(Op::Read));
    std::vector<fake::Call> reader;
    // Only the reader's own calls are kept; calls of the owner or the writer falling in between
    // would break the look at the direct predecessor below.
    for (const fake::Call& c : fake.Calls()) {
        if (c.role == Role::Reader) {
            reader.push_back(c);
        }
    }
    size_t reads = 0;
    for (size_t i = 0; i < reader.size(); ++i) {
        if (reader[i].name == "ReadFile") {
            ++reads;
            ASSERT_GT(i, 0u);
            EXPECT_EQ(reader[i - 1].name, "WaitForSingleObject");
            // A time-out of 0 makes this wait a mere poll of the stop signal, so the test costs no
            // delay between two reads.
            EXPECT_EQ(reader[i - 1].args[1], 0u);
        }
    }
    EXPECT_EQ(reads, 3u);
}

namespace {

// One comm-event mask and the notes it must lead to. lineErrors is what the fake device reports
// through ClearCommError, which the thread asks only when the mask has EV_ERR.
struct EventCase {
    const char* name;
    DWORD mask;
    DWORD lineErrors;
    std::vector<std::pair<Note::Kind, uint32_t>> expected;
};

void PrintTo(const EventCase& c, std::ostream* os) {
    *os << c.name;
}

// An error note comes before a modem note when one mask holds both. Carrier counts 8 and ring 4,
// so both at once give a single note with 12. EV_ERR is reported even when no error flag is set,
// with the value 0. A mask without any watched bit, empty or not, ends the run with a hang-up.
const EventCase kEventCases[] = {
    {"ErrWithoutFlags", EV_ERR, 0, {{Note::Error, 0}}},
    {"ErrWithFlags", EV_ERR, CE_FRAME | CE_OVERRUN, {{Note::Error, CE_FRAME | CE_OVERRUN}}},
    {"Carrier", EV_RLSD, 0, {{Note::Modem, 8}}},
    {"Ring", EV_RING, 0, {{Note::Modem, 4}}},
    {"CarrierAndRing", EV_RLSD | EV_RING, 0, {{Note::Modem, 12}}},
    {"ErrAndRing", EV_ERR | EV_RING, 0, {{Note::Error, 0}, {Note::Modem, 4}}},
    {"All", EV_ERR | EV_RLSD | EV_RING, CE_BREAK, {{Note::Error, CE_BREAK}, {Note::Modem, 12}}},
    {"EmptyMask", 0, 0, {{Note::Hangup, 0}}},
    {"UnwatchedBitsOnly", EV_RXCHAR | EV_CTS, 0, {{Note::Hangup, 0}}},
};

}  // namespace

// Each mask, both from a wait that completes at once and from one that was
// pending.
class CommEventTest : public EngineTest,
                      public ::testing::WithParamInterface<std::tuple<EventCase, bool>> {};

TEST_P(CommEventTest, MaskBecomesNotifications) {
    const auto& [c, pending] = GetParam();
    fake.SetCommErrors("COM2", c.lineErrors);
    if (!pending) {
        // The answer must be in place before Open, since the thread arms its first wait as soon as
        // it runs. The pending variant instead completes the wait from outside after Open.
        fake.Script(Op::CommEvent, Answer::Mask(c.mask));
    }
    Open();
    if (pending) {
        ASSERT_TRUE(fake.CompleteCommEvent(c.mask));
    }
    // A case whose first expected note is a hang-up is one where the thread ends. Waiting for a
    // second WaitCommEvent there would never succeed, so the two outcomes need different waits.
    const bool ends = c.expected.front().first == Note::Hangup;
    if (ends) {
        ASSERT_TRUE(WaitReaderEnded());
    } else {
        // Re-armed: a further wait is outstanding.
        ASSERT_TRUE(fake.WaitForCalls("WaitCommEvent", Role::Reader, 2));
        ASSERT_TRUE(fake.WaitForPending(Op::CommEvent));
    }
    Pump();
    EXPECT_EQ(Kinds(notes), c.expected);
    // ClearCommError also resets the device's error state, so it must not be called for a mask
    // without EV_ERR.
    EXPECT_EQ(fake.CountCalls("ClearCommError", Role::Reader), (c.mask & EV_ERR) ? 1u : 0u);

    // The transmit thread goes on either way.
    EXPECT_TRUE(Send(Bytes("on")));
    ASSERT_TRUE(fake.WaitForCalls("WriteFile", Role::Writer, 1));
    EXPECT_EQ(fake.Transmitted("COM2"), Bytes("on"));
}

// Bool doubles the nine masks to eighteen tests, named like Ring_Pending and Ring_AtOnce.
INSTANTIATE_TEST_SUITE_P(Each, CommEventTest,
                         ::testing::Combine(::testing::ValuesIn(kEventCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Pending" : "_AtOnce");
                         });

TEST_F(ReadThreadTest, StopAndReadTogetherDeliversNothing) {
    Open();
    ASSERT_TRUE(fake.WaitForPending(Op::Read));
    ASSERT_TRUE(fake.WaitForPending(Op::CommEvent));
    // Holding the waits lets both signals be set before the thread sees either. Without it the
    // read could be handled before the stop arrives, and the test would depend on timing. With
    // both set, the stop wins through its lower index, and not even a block is allocated for the
    // late bytes.
    fake.HoldWaits();
    ASSERT_TRUE(fake.CompleteRead(Bytes("late")));
    ASSERT_TRUE(fake.SetEvent(StopEventHandle()));
    fake.ReleaseWaits();
    ASSERT_TRUE(WaitReaderEnded());
    ASSERT_TRUE(fake.WaitThreadEnded(Role::Writer));
    Pump();
    EXPECT_EQ(Count(Note::Data), 0u);
    EXPECT_EQ(Count(Note::Hangup), 0u);
    EXPECT_EQ(fake.CountCalls("LocalAlloc", Role::Reader), 0u);
}

// A read that completes at once after the stop signal (the close signals,
// then purges the input) holds bytes from after the purge; delivering them
// would join two stretches of the stream with a gap between them.
TEST_F(ReadThreadTest, ReadCompletingAtOnceAfterTheStopIsNotDelivered) {
    Open();
    ASSERT_TRUE(fake.WaitForPending(Op::Read));
    const HANDLE stop = StopEventHandle();
    // The first read is already pending, so this answer goes to the second one. "before" completes
    // the first read and is delivered; the next ReadFile then returns data at once, and the hook
    // sets the stop right after that call. The stop test made before the read has passed by then,
    // so only another test after the read can hold these bytes back.
    fake.Script(Op::Read, Answer::Data(Bytes("after the purge")));
    fake.AfterCall(
        "ReadFile", [this, stop] { fake.SetEvent(stop); }, Role::Reader);
    ASSERT_TRUE(fake.Receive(Bytes("before")));
    ASSERT_TRUE(WaitReaderEnded());
    Pump();
    EXPECT_EQ(Received(), Bytes("before"));
    EXPECT_EQ(Count(Note::Hangup), 0u);
}

TEST_F(ReadThreadTest, CommEventGoesBeforeACompletedRead) {
    Open();
    ASSERT_TRUE(fake.WaitForPending(Op::Read));
    ASSERT_TRUE(fake.WaitForPending(Op::CommEvent));
    // Both operations complete while the waits are held, the read first. The modem note must still
    // come first, because the comm event stands before the read in the wait list, whatever the
    // order of completion.
    fake.HoldWaits();
    ASSERT_TRUE(fake.CompleteRead(Bytes("data")));
    ASSERT_TRUE(fake.CompleteCommEvent(EV_RLSD));
    fake.ReleaseWaits();
    ASSERT_TRUE(PumpUntilCount(Note::Data, 1));
    EXPECT_EQ(Kinds(notes),
              (std::vector<std::pair<Note::Kind, uint32_t>>{{Note::Modem, 8}, {Note::Data, 0}}));
}

// A read that brings no byte is followed by a pause before the next read: a
// wait for the stop and the comm event (not the read) with the pause as its
// time-out. Under time-outs that make every read return at once this is
// what keeps the thread from spinning. Data arriving meanwhile comes with
// the next read.
TEST_F(ReadThreadTest, AReadThatBringsNothingPausesBeforeTheNext) {
    // Three ways to an empty read: one scripted to complete at once, one that was pending and
    // completes with no bytes, and time-outs under which every read without data returns at once.
    // The first two give a single empty read, the third an endless row of them.
    enum class How { AtOnce, Pending, ReturnAtOnceTimeouts };
    for (How how : {How::AtOnce, How::Pending, How::ReturnAtOnceTimeouts}) {
        SCOPED_TRACE(static_cast<int>(how));
        notes.clear();
        fake.ClearCalls();
        if (how == How::AtOnce) {
            fake.Script(Op::Read, Answer::Data({}));
        }
        comm->SetReadIntervalTimeout(how == How::ReturnAtOnceTimeouts ? 0xFFFFFFFFu : 100);
        Open();
        if (how == How::Pending) {
            ASSERT_TRUE(fake.CompleteRead({}));
        }
        // Two reads show one pause. Four give at least three pauses in a row, enough to see them
        // grow.
        const size_t reads = how == How::ReturnAtOnceTimeouts ? 4 : 2;
        ASSERT_TRUE(fake.WaitForCalls("ReadFile", Role::Reader, reads));
        ASSERT_TRUE(fake.Receive(Bytes("abc")));
        ASSERT_TRUE(PumpUntilCount(Note::Data, 1));
        EXPECT_EQ(Received(), Bytes("abc"));
        if (how == How::ReturnAtOnceTimeouts) {
            // A comm event during a pause is not held back by it.
            ASSERT_TRUE(fake.CompleteCommEvent(EV_RING));
            ASSERT_TRUE(PumpUntilCount(Note::Modem, 1));
        }
        const HANDLE stop = StopEventHandle();
        // The fake still lists the events of the earlier rounds, so the newest is taken: the comm
        // event's is the second of the two that a run creates.
        const HANDLE commEvent = fake.EventsCreatedBy(Role::Reader).back();  // this run's
        comm->ClosePort();
        Pump();
        EXPECT_EQ(Count(Note::Hangup), 0u);
        EXPECT_EQ(fake.LiveBlocks(), 0u);

        // Between any two reads: the block of what the first brought, or,
        // when it brought nothing, the pause: a wait for the stop and the
        // comm event that timed out, the first one short, longer ones after
        // further empty reads, never longer than the longest.
        auto isPause = [&](const fake::Call& c) {
            return c.name == "WaitForMultipleObjects" && c.args.size() == 5 && c.args[0] == 2 &&
                   c.args[3] == reinterpret_cast<uintptr_t>(stop) &&
                   c.args[4] == reinterpret_cast<uintptr_t>(commEvent) && c.result == WAIT_TIMEOUT;
        };
        std::vector<uint64_t> pauseLengths;
        size_t readsSeen = 0;
        // True at the start because the first read has no predecessor. Each ReadFile clears it,
        // and only a block allocated for data or a pause that ran its full time sets it again.
        bool mayReadAgain = true;
        for (const fake::Call& c : fake.Calls()) {
            if (c.role != Role::Reader) {
                continue;
            }
            if (c.name == "ReadFile") {
                EXPECT_TRUE(mayReadAgain) << "read " << readsSeen << " followed an empty read "
                                          << "without a pause";
                ++readsSeen;
                mayReadAgain = false;
            } else if (c.name == "LocalAlloc") {
                mayReadAgain = true;
            } else if (isPause(c)) {
                mayReadAgain = true;
                pauseLengths.push_back(c.args[2]);
            }
        }
        EXPECT_GE(readsSeen, reads);
        // A row of n empty reads has n - 1 pauses between them, hence one fewer than the reads
        // waited for.
        ASSERT_GE(pauseLengths.size(), reads - 1);
        EXPECT_EQ(pauseLengths[0], kEmptyReadPauseMs);
        for (size_t i = 1; i < pauseLengths.size(); ++i) {
            // Each pause is either the shortest one, after the row was broken, or double the one
            // before up to the maximum. From a shortest pause p the row runs p, 2p, 4p until the
            // limit holds it.
            EXPECT_TRUE(pauseLengths[i] == kEmptyReadPauseMs ||
                        pauseLengths[i] ==
                            std::min<uint64_t>(2 * pauseLengths[i - 1], kMaxEmptyReadPauseMs))
                << "pause " << i << ": " << pauseLengths[i] << " after " << pauseLengths[i - 1];
        }
    }
}

namespace {

// One way for the receive thread to fail. before runs ahead of Open and plants the fault; after
// runs once the port is open and triggers it where that needs an event or data. hangup tells
// whether the owner must hear of it.
struct ReadFailure {
    const char* name;
    void (*before)(EngineTest& t, fake::FakePlatform& f, fake::ScriptedNotifyWindow& w);
    void (*after)(fake::FakePlatform& f);
    bool hangup;
};

void PrintTo(const ReadFailure& c, std::ostream* os) {
    *os << c.name;
}

using W = fake::ScriptedNotifyWindow;
using F = fake::FakePlatform;
// The test calls both pointers without a null check, so a row that needs no step has to name one
// of these empty functions.
void Nothing(F&) {}
void NoSetup(EngineTest&, F&, W&) {}

// An ordinary failure gives one hang-up, while ERROR_INVALID_HANDLE ends the thread silently at
// each call listed with it. The same call therefore often appears twice, once for each outcome.
const ReadFailure kReadFailures[] = {
    {"NoReadEvent",
     [](EngineTest&, F& f, W&) {
         f.Inject({"CreateEvent", Role::Reader});
     },
     Nothing, true},
    {"NoCommEventEvent",
     [](EngineTest&, F& f, W&) {
         // The numbers are how many calls to let pass and how many to fail: the first CreateEvent,
         // for the read, succeeds, and the second, for the comm event, fails.
         f.Inject({"CreateEvent", Role::Reader, 1, 1});
     },
     Nothing, true},
    {"SetCommMaskFails",
     [](EngineTest&, F& f, W&) {
         f.Inject({"SetCommMask", Role::Reader});
     },
     Nothing, true},
    {"WaitCommEventFails",
     [](EngineTest&, F& f, W&) { f.Script(Op::CommEvent, Answer::Error(ERROR_GEN_FAILURE)); },
     Nothing, true},
    {"WaitCommEventInvalidHandle",
     [](EngineTest&, F& f, W&) { f.Script(Op::CommEvent, Answer::Error(ERROR_INVALID_HANDLE)); },
     Nothing, false},
    {"ReadFileFails",
     [](EngineTest&, F& f, W&) { f.Script(Op::Read, Answer::Error(ERROR_GEN_FAILURE)); }, Nothing,
     true},
    {"ReadFileInvalidHandle",
     [](EngineTest&, F& f, W&) { f.Script(Op::Read, Answer::Error(ERROR_INVALID_HANDLE)); },
     Nothing, false},
    {"PendingReadFails", NoSetup, [](F& f) { f.FailPending(Op::Read, ERROR_DEVICE_NOT_CONNECTED); },
     true},
    {"PendingReadInvalidHandle", NoSetup,
     [](F& f) { f.FailPending(Op::Read, ERROR_INVALID_HANDLE); }, false},
    {"PendingWaitFails", NoSetup, [](F& f) { f.FailPending(Op::CommEvent, ERROR_GEN_FAILURE); },
     true},
    {"PendingWaitInvalidHandle", NoSetup,
     [](F& f) { f.FailPending(Op::CommEvent, ERROR_INVALID_HANDLE); }, false},
    {"ClearCommErrorFails",
     [](EngineTest&, F& f, W&) {
         f.Inject({"ClearCommError", Role::Reader});
     },
     [](F& f) { f.CompleteCommEvent(EV_ERR); }, true},
    {"ClearCommErrorInvalidHandle",
     [](EngineTest&, F& f, W&) {
         f.Inject({"ClearCommError", Role::Reader, 0, 1, ERROR_INVALID_HANDLE});
     },
     [](F& f) { f.CompleteCommEvent(EV_ERR); }, false},
    {"NoBlockForData",
     [](EngineTest&, F& f, W&) {
         f.Inject({"LocalAlloc", Role::Reader});
     },
     [](F& f) { f.Receive(Bytes("x")); }, true},
    {"DataPostRefused", [](EngineTest&, F&, W& w) { w.Refuse(WM_COMM_DATA); },
     [](F& f) { f.Receive(Bytes("x")); }, true},
    {"ErrorPostRefused", [](EngineTest&, F&, W& w) { w.Refuse(WM_COMM_ERROR); },
     [](F& f) { f.CompleteCommEvent(EV_ERR); }, true},
    {"ModemPostRefused", [](EngineTest&, F&, W& w) { w.Refuse(WM_COMM_MODEM); },
     [](F& f) { f.CompleteCommEvent(EV_RING); }, true},
    {"HangupPostRefusedToo",
     [](EngineTest&, F&, W& w) {
         // The refused data post makes the thread report a hang-up, and that post is refused as
         // well. No note arrives, but the thread must still end and free the block that nobody
         // received.
         w.Refuse(WM_COMM_DATA);
         w.Refuse(WM_COMM_HANGUP);
     },
     [](F& f) { f.Receive(Bytes("x")); }, false},
    {"WaitFails",
     [](EngineTest&, F& f, W&) {
         f.Inject({"WaitForMultipleObjects", Role::Reader, 0, 1, WAIT_FAILED});
     },
     Nothing, true},
    {"WaitAnswersNoHandle",
     [](EngineTest&, F& f, W&) {
         // With three handles the valid answers are WAIT_OBJECT_0 to WAIT_OBJECT_0 + 2, so this
         // one points past the list. It has to be treated as a failure and not as an index.
         f.Inject({"WaitForMultipleObjects", Role::Reader, 0, 1, WAIT_OBJECT_0 + 3});
     },
     Nothing, true},
    {"StopTestFails",
     [](EngineTest&, F& f, W&) {
         // A failed stop test ends the run without a hang-up, as a set stop signal would.
         f.Inject({"WaitForSingleObject", Role::Reader, 0, 1, WAIT_FAILED});
     },
     Nothing, false},
};

}  // namespace

class ReadFailureTest : public EngineTest, public ::testing::WithParamInterface<ReadFailure> {};

// Whatever the fault, the exit is the same: at most one hang-up, no data note, no block left
// allocated, the input purged once and the thread's events closed. The writer is independent of
// this, so a send must still reach the device afterwards.
TEST_P(ReadFailureTest, EndsTheRunAndLeavesTheWriterRunning) {
    const ReadFailure& c = GetParam();
    c.before(*this, fake, *window);
    Open();
    c.after(fake);
    ASSERT_TRUE(WaitReaderEnded());
    ASSERT_TRUE(fake.WaitThreadEnded(Role::Reader));
    Pump();
    EXPECT_EQ(Count(Note::Hangup), c.hangup ? 1u : 0u);
    EXPECT_EQ(Count(Note::Data), 0u);
    // This matters most for the rows with a refused data post: the block was allocated but never
    // changed hands, so the thread has to free it itself.
    EXPECT_EQ(fake.LiveBlocks(), 0u);
    // Exit steps: the input side is purged and every event the thread made
    // is closed again (the rest is checked when the component goes).
    auto purges = fake.CallsNamed("PurgeComm", Role::Reader);
    ASSERT_EQ(purges.size(), 1u);
    // 0x0A is PURGE_RXABORT (0x02) with PURGE_RXCLEAR (0x08). The transmit bits must stay out, or
    // the purge would abort the writer's output too.
    EXPECT_EQ(purges[0].args[0], 0x0Au);
    // The counts are compared with each other and not with 2, because a failed CreateEvent leaves
    // the thread with fewer events to close.
    EXPECT_EQ(fake.CountCalls("CloseHandle", Role::Reader),
              fake.EventsCreatedBy(Role::Reader).size());

    EXPECT_TRUE(Send(Bytes("w")));
    ASSERT_TRUE(fake.WaitForCalls("WriteFile", Role::Writer, 1));
    EXPECT_EQ(fake.Transmitted("COM2"), Bytes("w"));
    comm->ClosePort();
}

INSTANTIATE_TEST_SUITE_P(Each, ReadFailureTest, ::testing::ValuesIn(kReadFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// At its end the thread cancels what it has outstanding and waits for it,
// before the records and buffer on its stack go and before it closes their
// events (the fake reports an event closed under a pending operation).
TEST_F(ReadThreadTest, ExitEndsOutstandingOperationsBeforeClosingTheirEvents) {
    Open();
    ASSERT_TRUE(fake.WaitForPending(Op::Read));
    ASSERT_TRUE(fake.WaitForPending(Op::CommEvent));
    fake.ClearCalls();
    // The calls are read right after this returns, without a further wait, so ClosePort must not
    // return before the receive thread has finished its exit steps.
    comm->ClosePort();
    std::vector<std::string> exit;
    for (const fake::Call& c : fake.Calls()) {
        // WaitForMultipleObjects is left out because the thread may enter its wait just before or
        // just after ClearCalls, so its presence in the list depends on timing.
        if (c.role == Role::Reader && c.name != "WaitForMultipleObjects") {
            exit.push_back(c.name + (c.args.empty() ? "" : " " + std::to_string(c.args[0])));
        }
    }
    // Purging aborts the read and the mask 0 ends the comm-event wait. The two GetOverlappedResult
    // calls, with the wait flag 1, then hold the thread until both operations are really over.
    // Only after that may the events be closed, in the order they were created. PurgeComm's 10 is
    // the 0x0A of the failure test.
    EXPECT_EQ(exit,
              (std::vector<std::string>{
                  "PurgeComm 10", "SetCommMask 0", "GetOverlappedResult 1", "GetOverlappedResult 1",
                  "CloseHandle " + std::to_string(reinterpret_cast<uintptr_t>(
                                       fake.EventsCreatedBy(Role::Reader)[0])),
                  "CloseHandle " + std::to_string(reinterpret_cast<uintptr_t>(
                                       fake.EventsCreatedBy(Role::Reader)[1]))}));
    EXPECT_FALSE(fake.IsPending(Op::Read));
    EXPECT_FALSE(fake.IsPending(Op::CommEvent));
}
