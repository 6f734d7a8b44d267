// SPDX-License-Identifier: GPL-3.0-or-later
// The modem-line calls of the component: DTR, RTS and the break through
// EscapeCommFunction, the input lines through GetCommModemStatus; what they
// do on a closed port, on a device without modem lines, and on a device that
// vanishes during the call.
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

using namespace plat;
using fake::Op;
using fake::Role;

namespace {

struct EscapeCase {
    const char* name;
    std::function<bool(TComm&)> call;
    DWORD func;
    // The output lines after the call, starting from DTR and RTS on (the
    // state the construction values give at open) and the break off.
    fake::LineState after;
};

std::vector<EscapeCase> EscapeCases() {
    return {
        {"DTR off", [](TComm& c) { return c.SetDTR(false); }, CLRDTR, {false, true, false}},
        {"DTR on", [](TComm& c) { return c.SetDTR(true); }, SETDTR, {true, true, false}},
        {"RTS off", [](TComm& c) { return c.SetRTS(false); }, CLRRTS, {true, false, false}},
        {"RTS on", [](TComm& c) { return c.SetRTS(true); }, SETRTS, {true, true, false}},
        {"break on", [](TComm& c) { return c.SetBreak(true); }, SETBREAK, {true, true, true}},
        {"break off", [](TComm& c) { return c.SetBreak(false); }, CLRBREAK, {true, true, false}},
    };
}

// Every modem-line method, for the cases that hold for each of them.
std::vector<std::pair<const char*, std::function<bool(TComm&)>>> AllCalls() {
    std::vector<std::pair<const char*, std::function<bool(TComm&)>>> calls;
    for (const EscapeCase& c : EscapeCases()) {
        calls.emplace_back(c.name, c.call);
    }
    calls.emplace_back("modem status", [](TComm& c) {
        uint32_t status = 0;
        return c.GetModemStatus(status);
    });
    return calls;
}

bool SameLines(const fake::LineState& a, const fake::LineState& b) {
    return a.dtr == b.dtr && a.rts == b.rts && a.brk == b.brk;
}

}  // namespace

using ModemLinesTest = EngineTest;

TEST_F(ModemLinesTest, EachEscapeReachesTheDeviceAsItsWin32Function) {
    Open();
    for (const EscapeCase& c : EscapeCases()) {
        SCOPED_TRACE(c.name);
        fake.ClearCalls();
        // From the same start each time: DTR and RTS on, no break.
        ASSERT_TRUE(comm->SetDTR(true));
        ASSERT_TRUE(comm->SetRTS(true));
        ASSERT_TRUE(comm->SetBreak(false));
        fake.ClearCalls();
        EXPECT_TRUE(c.call(*comm));
        EXPECT_EQ(comm->ModemLinesError(), ERROR_SUCCESS);
        const auto calls = fake.CallsNamed("EscapeCommFunction");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args.at(0), c.func);
        EXPECT_EQ(calls[0].role, Role::Owner);
        EXPECT_TRUE(SameLines(fake.Lines("COM2"), c.after));
    }
}

TEST_F(ModemLinesTest, ModemStatusReadsTheInputLines) {
    const DWORD table[] = {0,          MS_CTS_ON,  MS_DSR_ON,
                           MS_RING_ON, MS_RLSD_ON, MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON};
    Open();
    for (DWORD ms : table) {
        SCOPED_TRACE(ms);
        fake.SetModemStatus("COM2", ms);
        uint32_t status = 0xDEAD;
        ASSERT_TRUE(comm->GetModemStatus(status));
        EXPECT_EQ(status, ms);
    }
    EXPECT_EQ(fake.CountCalls("GetCommModemStatus"), std::size(table));
}

TEST_F(ModemLinesTest, LinesAtOpenFollowDtrControlAndRtsControl) {
    struct Case {
        TDtrControl dtr;
        TRtsControl rts;
        bool dtrOn, rtsOn;
    };
    const Case cases[] = {
        {TDtrControl::DtrEnable, TRtsControl::RtsEnable, true, true},
        {TDtrControl::DtrDisable, TRtsControl::RtsEnable, false, true},
        {TDtrControl::DtrEnable, TRtsControl::RtsDisable, true, false},
        {TDtrControl::DtrHandshake, TRtsControl::RtsHandshake, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.dtr) * 10 + static_cast<int>(c.rts));
        comm->SetDtrControl(c.dtr);
        comm->SetRtsControl(c.rts);
        Open();
        const fake::LineState lines = fake.Lines("COM2");
        EXPECT_EQ(lines.dtr, c.dtrOn);
        EXPECT_EQ(lines.rts, c.rtsOn);
        comm->ClosePort();
    }
}

TEST_F(ModemLinesTest, AppliedLineSettingsSetTheLinesAgain) {
    Open();
    ASSERT_TRUE(comm->SetDTR(false));
    ASSERT_TRUE(comm->SetRTS(false));
    comm->SetOutx_CtsFlow(true);  // applied at once: DTR and RTS enable in the DCB
    EXPECT_TRUE(SameLines(fake.Lines("COM2"), {true, true, false}));
}

TEST_F(ModemLinesTest, EveryCallRaisesOnAClosedPortWithoutTouchingThePlatform) {
    for (const auto& [name, call] : AllCalls()) {
        SCOPED_TRACE(name);
        fake.ClearCalls();
        EXPECT_THROW(call(*comm), ECommsError);
        EXPECT_EQ(fake.CountCalls("EscapeCommFunction"), 0u);
        EXPECT_EQ(fake.CountCalls("GetCommModemStatus"), 0u);
    }
    // Closed again after an open: the same.
    Open();
    comm->ClosePort();
    for (const auto& [name, call] : AllCalls()) {
        SCOPED_TRACE(name);
        EXPECT_THROW(call(*comm), ECommsError);
    }
}

TEST_F(ModemLinesTest, ADeviceWithoutModemLinesRefusesEveryCallAndStaysOpen) {
    fake.SetModemLines("COM2", false);
    Open();
    for (const auto& [name, call] : AllCalls()) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(call(*comm));
        EXPECT_EQ(comm->ModemLinesError(), ERROR_NOT_SUPPORTED);
    }
    // Nothing ended: the port is open and its data flows.
    ASSERT_TRUE(fake.Receive(Bytes("still here")));
    ASSERT_TRUE(PumpUntil([&] { return Received() == Bytes("still here"); }));
    EXPECT_EQ(Count(Note::Hangup), 0u);
    EXPECT_NE(comm->PortHandle(), nullptr);
    EXPECT_EQ(fake.ThreadsEnded(Role::Reader), 0u);
}

TEST_F(ModemLinesTest, AnErrorIsKeptUntilTheNextCallSucceeds) {
    Open();
    fake.Inject({"EscapeCommFunction", std::nullopt, 0, 1, ERROR_INVALID_PARAMETER});
    EXPECT_FALSE(comm->SetRTS(false));
    EXPECT_EQ(comm->ModemLinesError(), ERROR_INVALID_PARAMETER);
    uint32_t status = 0;
    EXPECT_TRUE(comm->GetModemStatus(status));
    EXPECT_EQ(comm->ModemLinesError(), ERROR_SUCCESS);
}

// The device goes while the owner toggles a line, sends a break or reads the
// lines: the call fails, the receive thread's pending read fails as it does
// for any vanished device, and the loss arrives as one hang-up. Closing then
// ends both threads and releases everything (the fixture checks the rest).
TEST_F(ModemLinesTest, DeviceVanishingDuringACallEndsInAHangup) {
    for (const auto& [name, call] : AllCalls()) {
        SCOPED_TRACE(name);
        notes.clear();
        const size_t readersBefore = fake.ThreadsEnded(Role::Reader);
        const size_t writersBefore = fake.ThreadsEnded(Role::Writer);
        Open();
        ASSERT_TRUE(fake.WaitForPending(Op::Read));
        const std::string fn =
            std::string(name) == "modem status" ? "GetCommModemStatus" : "EscapeCommFunction";
        fake.Inject({fn, Role::Owner, 0, 1, ERROR_DEVICE_NOT_CONNECTED});
        fake.AfterCall(fn, [&] { fake.FailPending(Op::Read, ERROR_DEVICE_NOT_CONNECTED); });
        EXPECT_FALSE(call(*comm));
        EXPECT_EQ(comm->ModemLinesError(), ERROR_DEVICE_NOT_CONNECTED);
        ASSERT_TRUE(PumpUntilCount(Note::Hangup, 1));
        ASSERT_TRUE(fake.WaitThreadEnded(Role::Reader, readersBefore + 1));
        comm->ClosePort();
        EXPECT_TRUE(fake.WaitThreadEnded(Role::Writer, writersBefore + 1));
        EXPECT_EQ(comm->PortHandle(), nullptr);
        Pump();
        EXPECT_EQ(Count(Note::Hangup), 1u);
    }
}
