// SPDX-License-Identifier: GPL-3.0-or-later
// The component's life: OpenPort step by step and each of its failures,
// ClosePort, WriteData, the delivery of notifications, destruction.
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/engine/engine_fixture.h"

using namespace plat;
using fake::Role;

namespace {

// Drives the component through opening, writing, receiving, closing and destruction, and checks
// the platform calls it makes, the notes it raises and what it leaves behind. The reader and
// writer run as real threads, so tests first wait for a pending operation, a call count or a note
// and only then compare logs or close the port. Failures are arranged beforehand by injected
// errors, scripted answers or a launcher that throws. Notifications reach the handlers when the
// test pumps the queue, which lets it look at the state between posting and delivery.
std::vector<std::string> Names(const std::vector<fake::Call>& calls, Role role,
                               const std::vector<std::string>& keep) {
    std::vector<std::string> out;
    for (const fake::Call& c : calls) {
        if (c.role != role) {
            continue;
        }
        for (const std::string& k : keep) {
            if (c.name == k) {
                out.push_back(c.name);
            }
        }
    }
    return out;
}

// The result points into the caller's vector, so that vector must outlive it; null means the role
// made no call.
const fake::Call* FirstOf(const std::vector<fake::Call>& calls, Role role) {
    for (const fake::Call& c : calls) {
        if (c.role == role) {
            return &c;
        }
    }
    return nullptr;
}

// A launcher that refuses to create the n-th thread it is asked for.
TThreadLauncher FailingLauncher(int failAt) {
    // The counter lives in the closure, so it runs on across calls. The reader is launched first:
    // 1 fails the reader, 2 lets the reader start and fails the writer.
    return [n = 0, failAt](std::function<void()> body) mutable {
        if (++n == failAt) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(body));
    };
}

}  // namespace

using LifecycleTest = EngineTest;

TEST_F(LifecycleTest, OpenPortOpensConfiguresAndStartsBothThreads) {
    Open();
    // The pending read and the first Sent note show that both workers are past their start, so the
    // log copied below holds their opening calls.
    ASSERT_TRUE(fake.WaitForPending(fake::Op::Read));
    ASSERT_TRUE(PumpUntilCount(Note::Sent, 1));
    const auto calls = fake.Calls();

    auto opens = fake.CallsNamed("CreateFile");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].text, "COM2");
    EXPECT_EQ(opens[0].args, (std::vector<uint64_t>{GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED}));
    // Names keeps repeats, so equality also proves that each of these calls was made just once by
    // the owner.
    EXPECT_EQ(Names(calls, Role::Owner,
                    {"CreateFile", "GetFileType", "SetupComm", "PurgeComm", "SetCommTimeouts",
                     "GetCommState", "SetCommState", "CreateEvent"}),
              (std::vector<std::string>{"CreateFile", "GetFileType", "SetupComm", "PurgeComm",
                                        "SetCommTimeouts", "GetCommState", "SetCommState",
                                        "CreateEvent"}));
    EXPECT_EQ(fake.CallsNamed("SetupComm", Role::Owner)[0].args,
              (std::vector<uint64_t>{4096, 4096}));
    EXPECT_EQ(fake.CallsNamed("PurgeComm", Role::Owner)[0].args, (std::vector<uint64_t>{0x0F}));
    // The stop signal: manual reset, not signalled.
    EXPECT_EQ(fake.CallsNamed("CreateEvent", Role::Owner)[0].args, (std::vector<uint64_t>{1, 0}));
    EXPECT_FALSE(fake.IsSignalled(StopEventHandle()));

    // Each worker sets its own priority before anything else.
    const fake::Call* reader = FirstOf(calls, Role::Reader);
    const fake::Call* writer = FirstOf(calls, Role::Writer);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(reader->name, "SetCurrentThreadPriority");
    EXPECT_EQ(reader->args[0], static_cast<uint64_t>(THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(writer->name, "SetCurrentThreadPriority");
    EXPECT_EQ(writer->args[0], static_cast<uint64_t>(THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_NE(reader->thread, writer->thread);

    // The workers' events: manual reset, created signalled.
    for (const auto& c : fake.CallsNamed("CreateEvent", Role::Reader)) {
        EXPECT_EQ(c.args, (std::vector<uint64_t>{1, 1}));
    }
    for (const auto& c : fake.CallsNamed("CreateEvent", Role::Writer)) {
        EXPECT_EQ(c.args, (std::vector<uint64_t>{1, 1}));
    }
    // The loops above would pass on empty lists; the counts make sure that there were events to
    // check.
    EXPECT_EQ(fake.CountCalls("CreateEvent", Role::Reader), 2u);
    EXPECT_EQ(fake.CountCalls("CreateEvent", Role::Writer), 1u);
}

TEST_F(LifecycleTest, CommNameReachesCreateFileUnchanged) {
    for (const char* name : {"COM10", "/dev/ttyUSB0", "\\\\.\\COM11"}) {
        SCOPED_TRACE(name);
        fake.AddDevice(name);
        comm->SetCommName(name);
        // Clears the calls of the previous name, so that the single CreateFile found below belongs
        // to this one.
        fake.ClearCalls();
        Open();
        ASSERT_EQ(fake.CallsNamed("CreateFile").size(), 1u);
        EXPECT_EQ(fake.CallsNamed("CreateFile")[0].text, name);
        comm->ClosePort();
    }
}

namespace {

// One way for OpenPort to fail. The arrange member is a plain function pointer, so its lambdas
// cannot capture and get all they need as arguments. The message is compared whole, including a
// trailing space where there is one.
struct OpenFailure {
    const char* name;
    void (*arrange)(EngineTest& t, fake::FakePlatform& f, TComm& c);
    const char* message;
};

// GoogleTest finds this by its name and prints the case's name in place of the raw bytes of the
// struct.
void PrintTo(const OpenFailure& c, std::ostream* os) {
    *os << c.name;
}

const OpenFailure kOpenFailures[] = {
    {"NotACharacterDevice",
     [](EngineTest&, fake::FakePlatform& f, TComm&) { f.AddDevice("COM2", FILE_TYPE_DISK); },
     "File handle is not a comm handle "},
    {"SetupCommRefused",
     [](EngineTest&, fake::FakePlatform& f, TComm&) {
         // The fields say: skip no call, fail one. The injection is used up by the first attempt,
         // so the retry in the test succeeds.
         f.Inject({"SetupComm", Role::Owner, 0, 1, ERROR_INVALID_PARAMETER});
     },
     "Cannot setup comm buffer"},
    {"NoStopEvent",
     [](EngineTest&, fake::FakePlatform& f, TComm&) {
         f.Inject({"CreateEvent", Role::Owner, 0, 1, ERROR_NOT_ENOUGH_MEMORY});
     },
     "Unable to create event"},
    {"NoReadThread",
     [](EngineTest&, fake::FakePlatform& f, TComm& c) {
         c.SetThreadLauncher(f.Launcher(FailingLauncher(1)));
     },
     "Unable to create read thread"},
    {"NoWriteThread",
     [](EngineTest&, fake::FakePlatform& f, TComm& c) {
         c.SetThreadLauncher(f.Launcher(FailingLauncher(2)));
     },
     "Unable to create write thread"},
};

}  // namespace

class OpenFailureTest : public EngineTest, public ::testing::WithParamInterface<OpenFailure> {};

// Runs once per table entry: OpenPort must raise the entry's message, undo what it had already
// opened or started, and be able to open the port afterwards.
TEST_P(OpenFailureTest, RaisesItsMessageAndLeavesNothingOpen) {
    const OpenFailure& c = GetParam();
    c.arrange(*this, fake, *comm);
    try {
        comm->OpenPort();
        ADD_FAILURE() << "OpenPort did not raise";
    } catch (const ECommsError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(comm->PortHandle(), nullptr);
    EXPECT_EQ(fake.LiveHandles(), 0u);
    EXPECT_FALSE(Send(Bytes("x")));
    // A receive thread that was created but could not be joined by a
    // transmit thread ends before its first read.
    EXPECT_EQ(fake.CountCalls("ReadFile"), 0u);
    EXPECT_EQ(fake.CountCalls("WaitCommEvent"), 0u);
    // A worker sets its priority once when it starts, so this compares threads started with
    // readers ended: 1 and 1 when the writer could not be created, 0 and 0 in the other cases.
    EXPECT_EQ(fake.ThreadsEnded(Role::Reader), fake.CountCalls("SetCurrentThreadPriority"));

    // Closed again: another try succeeds once the cause is gone.
    fake.AddDevice("COM2", FILE_TYPE_CHAR);
    comm->SetThreadLauncher(fake.Launcher());
    Open();
    EXPECT_TRUE(Send(Bytes("again")));
    // Closing only after the write was made keeps the transmitted bytes from depending on how far
    // the writer had got.
    ASSERT_TRUE(fake.WaitForCalls("WriteFile", Role::Writer, 1));
    comm->ClosePort();
    EXPECT_EQ(fake.Transmitted("COM2"), Bytes("again"));
}

INSTANTIATE_TEST_SUITE_P(Each, OpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The second OpenPort must raise before it touches the device or the stop event, so the running
// workers notice nothing and the port still sends.
TEST_F(LifecycleTest, OpenPortTwiceRaisesAndLeavesThePortAlone) {
    Open();
    HANDLE before = comm->PortHandle();
    fake.ClearCalls();
    try {
        comm->OpenPort();
        ADD_FAILURE() << "OpenPort did not raise";
    } catch (const ECommsError& e) {
        EXPECT_EQ(std::string(e.what()), "这个端口已经打开！");
    }
    EXPECT_EQ(fake.CountCalls("CreateFile"), 0u);
    EXPECT_EQ(fake.CountCalls("SetEvent"), 0u);
    EXPECT_EQ(comm->PortHandle(), before);
    EXPECT_TRUE(Send(Bytes("still")));
    ASSERT_TRUE(fake.WaitForCalls("WriteFile", Role::Writer, 1));
    comm->ClosePort();
    EXPECT_EQ(fake.Transmitted("COM2"), Bytes("still"));
}

// A device that cannot be opened is not reported by an exception, unlike the failures above. A
// caller has to look at PortHandle to learn that the port stayed closed.
TEST_F(LifecycleTest, UnknownDeviceReturnsNormallyAndStaysClosed) {
    comm->SetCommName("COM9");
    EXPECT_NO_THROW(comm->OpenPort());
    EXPECT_EQ(comm->PortHandle(), nullptr);
    EXPECT_FALSE(Send(Bytes("x")));
    fake.ClearCalls();
    comm->ClosePort();
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_EQ(Pump(), 0u);
}

TEST_F(LifecycleTest, ClosePortStopsReaderThenWriterThenCloses) {
    Open();
    // With a read and an event wait both pending, ClosePort has to end two operations of the
    // reader before that thread can finish.
    ASSERT_TRUE(fake.WaitForPending(fake::Op::Read));
    ASSERT_TRUE(fake.WaitForPending(fake::Op::CommEvent));
    HANDLE stop = StopEventHandle();
    HANDLE device = comm->PortHandle();
    fake.ClearCalls();
    comm->ClosePort();
    EXPECT_EQ(comm->PortHandle(), nullptr);
    EXPECT_TRUE(comm->SendQueueEmpty());
    EXPECT_EQ(fake.ThreadsEnded(Role::Reader), 1u);
    EXPECT_EQ(fake.ThreadsEnded(Role::Writer), 1u);

    std::vector<std::string> owner;
    std::vector<uint64_t> args;
    for (const fake::Call& c : fake.Calls()) {
        if (c.role == Role::Owner) {
            owner.push_back(c.name);
            // Only the first argument is kept: the handle for SetEvent and CloseHandle, and for
            // PurgeComm the value that tells its two calls apart.
            args.push_back(c.args.empty() ? 0 : c.args[0]);
        }
    }
    // The stop event is set before each purge, and the handles are closed last, the stop event
    // before the device. The two purge masks share no bit and together make the 0x0F that OpenPort
    // uses.
    EXPECT_EQ(owner, (std::vector<std::string>{"SetEvent", "PurgeComm", "SetEvent", "PurgeComm",
                                               "CloseHandle", "CloseHandle"}));
    EXPECT_EQ(args,
              (std::vector<uint64_t>{
                  reinterpret_cast<uintptr_t>(stop), 0x0A, reinterpret_cast<uintptr_t>(stop), 0x05,
                  reinterpret_cast<uintptr_t>(stop), reinterpret_cast<uintptr_t>(device)}));

    // A second ClosePort does nothing.
    fake.ClearCalls();
    comm->ClosePort();
    EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(LifecycleTest, OpensAndClosesAnyNumberOfTimes) {
    std::vector<HANDLE> stops;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        Open();
        stops.push_back(StopEventHandle());
        // Neither the notes nor the call log are cleared between rounds, so the counts are totals:
        // round 3 waits for the third WriteFile since the test began.
        ASSERT_TRUE(PumpUntilCount(Note::Sent, static_cast<size_t>(round)));
        EXPECT_TRUE(Send(Bytes("r")));
        ASSERT_TRUE(fake.WaitForCalls("WriteFile", Role::Writer, static_cast<size_t>(round)));
        comm->ClosePort();
    }
    // A new stop event is needed for each opening: the old one is manual reset and was left
    // signalled by ClosePort.
    EXPECT_NE(stops[0], stops[1]);
    EXPECT_NE(stops[1], stops[2]);
    EXPECT_EQ(fake.CountCalls("SetCommTimeouts", Role::Owner), 3u);
    EXPECT_EQ(fake.CountCalls("SetCommState", Role::Owner), 3u);
    EXPECT_EQ(fake.ThreadsEnded(Role::Reader), 3u);
    EXPECT_EQ(fake.ThreadsEnded(Role::Writer), 3u);
    EXPECT_EQ(fake.Transmitted("COM2"), Bytes("rrr"));
}

// A closed port and a count of zero are both refused before a block is allocated or a message
// posted, so there is nothing to release.
TEST_F(LifecycleTest, WriteDataRefusesWithoutAllocating) {
    const uint8_t byte = 'x';
    EXPECT_FALSE(comm->WriteData(&byte, 1));  // closed
    Open();
    EXPECT_FALSE(comm->WriteData(&byte, 0));
    EXPECT_FALSE(comm->WriteData(nullptr, 0));
    EXPECT_EQ(fake.CountCalls("LocalAlloc", Role::Owner), 0u);
    EXPECT_EQ(fake.CountCalls("PostThreadMessage", Role::Owner), 0u);
    EXPECT_TRUE(comm->SendQueueEmpty());
}

// A post to a thread that has no message queue yet fails, so a write straight after OpenPort
// depends on the writer having made its queue. Repeating it 25 times gives a race in the start a
// chance to show.
TEST_F(LifecycleTest, WriteDataRightAfterOpenPortIsAccepted) {
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        Open();
        EXPECT_TRUE(Send(Bytes("now")));
        comm->ClosePort();
    }
}

// The largest block: 65535 bytes in a block of 65536 whose last byte is 0.
TEST_F(LifecycleTest, WriteDataOfTheLargestCount) {
    // Holding the write pending keeps its block alive, so the test can inspect the very memory the
    // writer passed on.
    fake.Script(fake::Op::Write, fake::Answer::Pending());
    Open();
    ASSERT_TRUE(PumpUntilCount(Note::Sent, 1));
    const std::vector<uint8_t> data = Pattern(65535);
    ASSERT_TRUE(Send(data));
    EXPECT_FALSE(comm->SendQueueEmpty());
    ASSERT_TRUE(fake.WaitForPending(fake::Op::Write));

    auto alloc = fake.CallsNamed("LocalAlloc", Role::Owner);
    ASSERT_EQ(alloc.size(), 1u);
    // 65535 is the most a 16-bit count can hold. The extra byte makes 65536, which would wrap to 0
    // if the size were computed in 16 bits.
    EXPECT_EQ(alloc[0].args, (std::vector<uint64_t>{LPTR, 65536}));
    auto post = fake.CallsNamed("PostThreadMessage", Role::Owner);
    ASSERT_EQ(post.size(), 1u);
    EXPECT_EQ(post[0].args[1], WM_COMM_WRITE);
    EXPECT_EQ(post[0].args[2], 65535u);
    // The address of the block travels in the message itself; the writer gets this block and not a
    // copy, as the pending buffer confirms below.
    EXPECT_EQ(post[0].args[3], alloc[0].result);

    const auto* block = static_cast<const uint8_t*>(fake.PendingWriteBuffer());
    ASSERT_EQ(reinterpret_cast<uintptr_t>(block), alloc[0].result);
    EXPECT_EQ(fake.BlockSize(block), 65536u);
    EXPECT_EQ(block[65535], 0);
    EXPECT_EQ(std::memcmp(block, data.data(), data.size()), 0);

    ASSERT_TRUE(fake.CompleteWrite());
    ASSERT_TRUE(PumpUntilCount(Note::Sent, 2));
    // The queue counts as empty only once the write has completed, not when the writer takes the
    // message.
    EXPECT_TRUE(comm->SendQueueEmpty());
    EXPECT_EQ(fake.Transmitted("COM2"), data);
}

// WriteData can fail after it has allocated. No writer will ever see that block, so WriteData must
// release it and take back its entry in the send queue.
TEST_F(LifecycleTest, RefusedPostReleasesTheBlock) {
    Open();
    fake.Inject({"PostThreadMessage", Role::Owner, 0, 1, ERROR_NOT_ENOUGH_QUOTA});
    EXPECT_FALSE(Send(Bytes("lost")));
    EXPECT_EQ(fake.LiveBlocks(), 0u);
    EXPECT_TRUE(comm->SendQueueEmpty());
    fake.Inject({"LocalAlloc", Role::Owner, 0, 1, ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_FALSE(Send(Bytes("none")));
    // Still 1 from the refused post: when the allocation fails, nothing is posted.
    EXPECT_EQ(fake.CountCalls("PostThreadMessage", Role::Owner), 1u);
}

TEST_F(LifecycleTest, ReceivedBlocksAreReleasedWithoutAHandler) {
    comm->OnReceiveData = nullptr;
    Open();
    ASSERT_TRUE(fake.Receive(Bytes("unheard")));
    // The second read starts after the first block has been posted, so the one live block below is
    // the one waiting in the window's queue.
    ASSERT_TRUE(fake.WaitForCalls("ReadFile", Role::Reader, 2));
    EXPECT_EQ(fake.LiveBlocks(), 1u);
    Pump();
    EXPECT_EQ(fake.LiveBlocks(), 0u);
    EXPECT_EQ(fake.CountCalls("LocalFree", Role::Owner), 1u);
}

// The exception passes through Pump to the caller, yet the block must still be released on the way
// out.
TEST_F(LifecycleTest, BlockIsReleasedWhenTheHandlerThrows) {
    comm->OnReceiveData = [](TComm*, const uint8_t*, uint16_t) { throw std::runtime_error("x"); };
    Open();
    ASSERT_TRUE(fake.Receive(Bytes("boom")));
    ASSERT_TRUE(fake.WaitForCalls("ReadFile", Role::Reader, 2));
    EXPECT_THROW(Pump(), std::runtime_error);
    EXPECT_EQ(fake.LiveBlocks(), 0u);
}

TEST_F(LifecycleTest, NotificationsQueuedBeforeClosePortAreDeliveredAfterIt) {
    Open();
    ASSERT_TRUE(fake.Receive(Bytes("abc")));
    // Waiting for the next read keeps the two receipts apart; otherwise one read could take both
    // and there would be one note instead of two.
    ASSERT_TRUE(fake.WaitForCalls("ReadFile", Role::Reader, 2));
    ASSERT_TRUE(fake.Receive(Bytes("def")));
    ASSERT_TRUE(fake.WaitForCalls("ReadFile", Role::Reader, 3));
    comm->ClosePort();
    // ClosePort delivers nothing by itself; the queued blocks stay valid until Pump hands them to
    // the handler.
    EXPECT_TRUE(notes.empty());
    Pump();
    EXPECT_EQ(Count(Note::Data), 2u);
    EXPECT_EQ(Received(), Bytes("abcdef"));
}

// The handler closes the port while its own notification is being dispatched. The second block,
// already queued, must still arrive although the port is closed by then.
TEST_F(LifecycleTest, ReceiveHandlerMayClosePort) {
    bool closedInside = false;
    comm->OnReceiveData = [&](TComm* sender, const uint8_t* buffer, uint16_t length) {
        notes.push_back(
            Note{Note::Data, length, {buffer, buffer + length}, buffer[length] == 0, 0});
        // The second block finds the port closed, so ClosePort is called from the first one only.
        if (sender->PortHandle() != nullptr) {
            sender->ClosePort();
            closedInside = sender->PortHandle() == nullptr;
        }
    };
    Open();
    // 3000 bytes: one block of 2048 and, from the read that completes at
    // once, one of 952; both are queued before anything is dispatched.
    ASSERT_TRUE(fake.Receive(Pattern(3000)));
    // Reads one and two bring 2048 and 952 bytes; the third has nothing left to take, and its
    // start shows that both blocks were posted.
    ASSERT_TRUE(fake.WaitForCalls("ReadFile", Role::Reader, 3));
    ASSERT_TRUE(PumpUntilCount(Note::Data, 2));
    EXPECT_TRUE(closedInside);
    EXPECT_EQ(Received(), Pattern(3000));
    EXPECT_EQ(comm->PortHandle(), nullptr);
}

TEST_F(LifecycleTest, DestroyingAnOpenComponentClosesItFirst) {
    // Scripted before opening, so that the writer is still holding its block when the component is
    // destroyed.
    fake.Script(fake::Op::Write, fake::Answer::Pending());
    Open();
    ASSERT_TRUE(Send(Bytes("pending")));
    ASSERT_TRUE(fake.WaitForPending(fake::Op::Write));
    ASSERT_TRUE(fake.Receive(Bytes("undelivered")));
    ASSERT_TRUE(fake.WaitForCalls("ReadFile", Role::Reader, 2));
    comm.reset();
    EXPECT_EQ(fake.ThreadsEnded(Role::Reader), 1u);
    EXPECT_EQ(fake.ThreadsEnded(Role::Writer), 1u);
    EXPECT_EQ(fake.LiveBlocks(), 0u);  // the write's block and the undelivered notification's
    EXPECT_EQ(fake.LiveHandles(), 0u);
    // The queued notification is released without reaching a handler, unlike after ClosePort,
    // where a later Pump still delivers it.
    EXPECT_TRUE(notes.empty());
}
