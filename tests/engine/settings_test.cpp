// SPDX-License-Identifier: GPL-3.0-or-later
// Settings: construction values, the flags word, how ApplyLineSettings and
// ApplyTimeouts fill the device's records, and which setter touches the
// device when.
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

using namespace plat;
using fake::Role;

namespace {

// One row of the mapping table: settings to convert and the exact flags word expected for them.
// The name only labels a failure through SCOPED_TRACE.
struct FlagsCase {
    const char* name;
    TCommFlagSettings settings;
    uint32_t flags;
};

// Clears the settings that are on by construction; the rest already start out false. The word that
// remains is 0x0001, so a case built on this shows just the bits it turns on itself.
TCommFlagSettings AllOff() {
    TCommFlagSettings s;
    s.DtrControl = TDtrControl::DtrDisable;
    s.TxContinueOnXoff = false;
    s.Outx_XonXoffFlow = false;
    s.Inx_XonXoffFlow = false;
    s.RtsControl = TRtsControl::RtsDisable;
    return s;
}

std::vector<FlagsCase> FlagsCases() {
    std::vector<FlagsCase> cases;
    // 0x1391 is bit 0, which stays set in every case here, plus DTR enable (0x0010), continue on
    // XOFF (0x0080), XON/XOFF out (0x0100) and in (0x0200), and RTS enable (0x1000).
    cases.push_back({"construction values", TCommFlagSettings{}, 0x1391});
    TCommFlagSettings window;
    window.Outx_XonXoffFlow = false;
    window.Inx_XonXoffFlow = false;
    // Dropping both XON/XOFF directions takes 0x0300 away: 0x1391 becomes 0x1091.
    cases.push_back({"window's values", window, 0x1091});
    TCommFlagSettings hs = AllOff();
    hs.DtrControl = TDtrControl::DtrHandshake;
    hs.RtsControl = TRtsControl::RtsHandshake;
    hs.Outx_CtsFlow = true;
    hs.Outx_DsrFlow = true;
    hs.ParityCheck = true;
    hs.DsrSensitivity = true;
    // DTR and RTS control are two-bit fields, not single flags. Handshake is 2 in each, giving
    // 0x0020 and 0x2000. The four booleans add 0x0002, 0x0004, 0x0008 and 0x0040, and with bit 0
    // the sum is 0x206F.
    cases.push_back({"handshakes", hs, 0x206F});
    cases.push_back({"everything off", AllOff(), 0x0001});
    TCommFlagSettings toggle = AllOff();
    toggle.RtsControl = TRtsControl::RtsTransmissionAvailable;
    // The toggle mode is 3 in the RTS field, so both of its bits are set: 3 << 12 is 0x3000.
    cases.push_back({"RTS toggle", toggle, 0x3001});
    TCommFlagSettings dtr = AllOff();
    dtr.DtrControl = TDtrControl::DtrEnable;
    cases.push_back({"DTR enable only", dtr, 0x0011});
    TCommFlagSettings chars = AllOff();
    chars.ReplaceWhenParityError = true;
    chars.IgnoreNullChar = true;
    // Replacing bytes with parity errors is 0x0400 and null stripping is 0x0800. The replacement
    // character itself is not part of this word; it travels in ErrorChar.
    cases.push_back({"error char and null stripping", chars, 0x0C01});
    return cases;
}

}  // namespace

TEST(DcbFlagsFor, MapsEachSettingToItsBits) {
    for (const FlagsCase& c : FlagsCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DcbFlagsFor(c.settings), c.flags);
        // No setting controls this bit, so it has to stay clear whatever the combination.
        EXPECT_EQ(DcbFlagsFor(c.settings) & dcbflag::fAbortOnError, 0u);
    }
}

using SettingsTest = EngineTest;

TEST_F(SettingsTest, ConstructionValues) {
    const TComm& c = *comm;
    EXPECT_EQ(c.CommName(), "COM2");
    EXPECT_EQ(c.BaudRate(), 9600u);
    EXPECT_FALSE(c.ParityCheck());
    EXPECT_FALSE(c.Outx_CtsFlow());
    EXPECT_FALSE(c.Outx_DsrFlow());
    EXPECT_EQ(c.DtrControl(), TDtrControl::DtrEnable);
    EXPECT_FALSE(c.DsrSensitivity());
    EXPECT_TRUE(c.TxContinueOnXoff());
    EXPECT_TRUE(c.Outx_XonXoffFlow());
    EXPECT_TRUE(c.Inx_XonXoffFlow());
    EXPECT_FALSE(c.ReplaceWhenParityError());
    EXPECT_FALSE(c.IgnoreNullChar());
    EXPECT_EQ(c.RtsControl(), TRtsControl::RtsEnable);
    EXPECT_EQ(c.XonLimit(), 500);
    EXPECT_EQ(c.XoffLimit(), 500);
    EXPECT_EQ(c.ByteSize(), TByteSize::_8);
    EXPECT_EQ(c.Parity(), TParity::None);
    EXPECT_EQ(c.StopBits(), TStopBits::_1);
    EXPECT_EQ(c.XonChar(), 0x11);
    EXPECT_EQ(c.XoffChar(), 0x13);
    EXPECT_EQ(c.ReplacedChar(), 0x00);
    EXPECT_EQ(c.ReadIntervalTimeout(), 100u);
    EXPECT_EQ(c.ReadTotalTimeoutMultiplier(), 0u);
    EXPECT_EQ(c.ReadTotalTimeoutConstant(), 0u);
    EXPECT_EQ(c.WriteTotalTimeoutMultiplier(), 0u);
    EXPECT_EQ(c.WriteTotalTimeoutConstant(), 0u);
    EXPECT_EQ(c.PortHandle(), nullptr);
    EXPECT_TRUE(c.SendQueueEmpty());
    EXPECT_FALSE(c.OnReceiveData == nullptr);  // wired by the fixture
    TQueueNotifyWindow* bareWindow = nullptr;
    // The fixture assigns handlers to its own component, so the unassigned state of the events can
    // only be seen on a second one that nothing has wired.
    TComm bare(fake, TQueueNotifyWindow::Factory(bareWindow));
    EXPECT_TRUE(bare.OnReceiveData == nullptr);
    EXPECT_TRUE(bare.OnRequestHangup == nullptr);
    EXPECT_TRUE(bare.OnReceiveError == nullptr);
    EXPECT_TRUE(bare.OnModemStateChange == nullptr);
    EXPECT_TRUE(bare.OnSendDataEmpty == nullptr);
}

// OpenPort writes the whole record from the settings, keeping only what the
// settings do not cover as the device had it.
TEST_F(SettingsTest, LineSettingsRewriteTheDeviceRecord) {
    // Every field the settings cover starts with a value different from the one expected after the
    // open, and every other field holds a recognisable one. A field that was skipped and a field
    // that was overwritten by mistake therefore both show up.
    DCB before;
    before.DCBlength = 0x99;
    before.BaudRate = 115200;
    before.Flags = 0xFFFFFFFFu;  // fAbortOnError and every bit above it set
    before.wReserved = 0x1234;
    before.XonLim = 1;
    before.XoffLim = 2;
    before.ByteSize = 7;
    before.Parity = EVENPARITY;
    before.StopBits = TWOSTOPBITS;
    before.XonChar = 'a';
    before.XoffChar = 'b';
    before.ErrorChar = 'c';
    before.EofChar = 0x1A;
    before.EvtChar = 0x7E;
    before.wReserved1 = 0x5678;
    fake.SetDeviceDcb("COM2", before);

    Open();
    DCB after = fake.DeviceDcb("COM2");
    EXPECT_EQ(after.BaudRate, 9600u);
    // The old word was all ones, so this exact value proves that the flags are replaced as a whole
    // and not merged into what the device had.
    EXPECT_EQ(after.Flags, 0x1391u);
    EXPECT_EQ(after.Flags & dcbflag::fAbortOnError, 0u);
    EXPECT_EQ(after.XonLim, 500);
    EXPECT_EQ(after.XoffLim, 500);
    EXPECT_EQ(after.ByteSize, 8);
    EXPECT_EQ(after.Parity, NOPARITY);
    EXPECT_EQ(after.StopBits, ONESTOPBIT);
    EXPECT_EQ(after.XonChar, 0x11);
    EXPECT_EQ(after.XoffChar, 0x13);
    EXPECT_EQ(after.ErrorChar, 0x00);
    // Untouched fields.
    EXPECT_EQ(after.DCBlength, 0x99u);
    EXPECT_EQ(after.wReserved, 0x1234);
    EXPECT_EQ(after.EofChar, 0x1A);
    EXPECT_EQ(after.EvtChar, 0x7E);
    EXPECT_EQ(after.wReserved1, 0x5678);

    COMMTIMEOUTS t = fake.DeviceTimeouts("COM2");
    EXPECT_EQ(t.ReadIntervalTimeout, 100u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 0u);
}

// The setters run while the port is closed, so each combination reaches the device through
// OpenPort. The same component serves all rows, which means each row must also overwrite what the
// previous one left.
TEST_F(SettingsTest, FramingAndRateReachTheDevice) {
    struct Case {
        TByteSize byteSize;
        TParity parity;
        TStopBits stopBits;
        // The rates include an uncommon one (12345) and the largest 32-bit value, because the
        // number has to arrive unchanged, without rounding or a range check.
        uint32_t baud;
        uint8_t dataBits, parityValue, stopValue;
    };
    const Case cases[] = {
        {TByteSize::_5, TParity::Space, TStopBits::_1_5, 12345, 5, SPACEPARITY, ONE5STOPBITS},
        {TByteSize::_6, TParity::Odd, TStopBits::_2, 50, 6, ODDPARITY, TWOSTOPBITS},
        {TByteSize::_7, TParity::Mark, TStopBits::_1, 921600, 7, MARKPARITY, ONESTOPBIT},
        {TByteSize::_8, TParity::Even, TStopBits::_1, 0xFFFFFFFFu, 8, EVENPARITY, ONESTOPBIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        comm->SetByteSize(c.byteSize);
        comm->SetParity(c.parity);
        comm->SetStopBits(c.stopBits);
        comm->SetBaudRate(c.baud);
        Open();
        DCB d = fake.DeviceDcb("COM2");
        EXPECT_EQ(d.ByteSize, c.dataBits);
        EXPECT_EQ(d.Parity, c.parityValue);
        EXPECT_EQ(d.StopBits, c.stopValue);
        EXPECT_EQ(d.BaudRate, c.baud);
        // Without this the next row's setters would act on an open port, and its Open would not
        // start from a closed one.
        comm->ClosePort();
    }
}

namespace {

// One row per line or time-out setting: assign the stored value again, or
// assign a different one.
struct SetterCase {
    const char* name;
    // Selects the device call expected after a change: SetCommTimeouts if true, otherwise a
    // GetCommState and SetCommState pair.
    bool timeouts;
    void (*same)(TComm&);
    void (*other)(TComm&);
};

// Steps to the following enumerator and wraps at the end, so the result differs from the argument
// and is still a valid member. With 5 members, 3 becomes 4 and 4 becomes 0. It relies on
// enumerators numbered from 0 without gaps, and on `members` matching the enum.
template <typename E>
E Next(E v, int members) {
    return static_cast<E>((static_cast<int>(v) + 1) % members);
}

// Builds a row from a property name: #P becomes the trace label, and Set##P is called with the
// getter's own value or with NEXT applied to it. The lambdas capture nothing, which lets them
// convert to the plain function pointers in SetterCase.
#define LINE(P, NEXT)                                                                           \
    {                                                                                           \
#P, false, [](TComm & c) { c.Set##P(c.P()); }, [](TComm & c) { c.Set##P(NEXT(c.P())); } \
    }
// Adding 7 always gives a different value, also from 0. Later tests count on the step: 100 becomes
// 107 and 0 becomes 7.
#define TIMEOUT(P)                                                                           \
    {                                                                                        \
#P, true, [](TComm & c) { c.Set##P(c.P()); }, [](TComm & c) { c.Set##P(c.P() + 7); } \
    }

bool Flip(bool v) {
    return !v;
}
uint32_t Inc32(uint32_t v) {
    return v + 1;
}
// The addition is done in int, so the cast brings it back to 16 bits: 500 becomes 501, and 65535
// would wrap to 0.
uint16_t Inc16(uint16_t v) {
    return static_cast<uint16_t>(v + 1);
}
char IncChar(char v) {
    return static_cast<char>(v + 1);
}
TDtrControl NextDtr(TDtrControl v) {
    return Next(v, 3);
}
TRtsControl NextRts(TRtsControl v) {
    return Next(v, 4);
}
TByteSize NextSize(TByteSize v) {
    return Next(v, 4);
}
TParity NextParity(TParity v) {
    return Next(v, 5);
}
TStopBits NextStop(TStopBits v) {
    return Next(v, 3);
}

const SetterCase kSetters[] = {
    LINE(BaudRate, Inc32),
    LINE(ParityCheck, Flip),
    LINE(Outx_CtsFlow, Flip),
    LINE(Outx_DsrFlow, Flip),
    LINE(DtrControl, NextDtr),
    LINE(DsrSensitivity, Flip),
    LINE(TxContinueOnXoff, Flip),
    LINE(Outx_XonXoffFlow, Flip),
    LINE(Inx_XonXoffFlow, Flip),
    LINE(ReplaceWhenParityError, Flip),
    LINE(IgnoreNullChar, Flip),
    LINE(RtsControl, NextRts),
    LINE(XonLimit, Inc16),
    LINE(XoffLimit, Inc16),
    LINE(ByteSize, NextSize),
    LINE(Parity, NextParity),
    LINE(StopBits, NextStop),
    LINE(XonChar, IncChar),
    LINE(XoffChar, IncChar),
    LINE(ReplacedChar, IncChar),
    TIMEOUT(ReadIntervalTimeout),
    TIMEOUT(ReadTotalTimeoutMultiplier),
    TIMEOUT(ReadTotalTimeoutConstant),
    TIMEOUT(WriteTotalTimeoutMultiplier),
    TIMEOUT(WriteTotalTimeoutConstant),
};

#undef LINE
#undef TIMEOUT

}  // namespace

// The rows share one open component and nothing is reset between them, so the changes pile up. The
// comparison after the loop depends on that.
TEST_F(SettingsTest, SettersWhileOpenApplyOnlyChanges) {
    Open();
    for (const SetterCase& s : kSetters) {
        SCOPED_TRACE(s.name);
        // Starts each row's counts from zero. They are not cleared again before the second
        // assignment, which works because the first one must have added nothing.
        fake.ClearCalls();
        s.same(*comm);
        EXPECT_EQ(fake.CountCalls("GetCommState", Role::Owner), 0u);
        EXPECT_EQ(fake.CountCalls("SetCommState", Role::Owner), 0u);
        EXPECT_EQ(fake.CountCalls("SetCommTimeouts", Role::Owner), 0u);

        s.other(*comm);
        // A line setting is applied by reading the device's record, changing it and writing it
        // back, hence one call of each. Time-outs do not involve that record.
        EXPECT_EQ(fake.CountCalls("GetCommState", Role::Owner), s.timeouts ? 0u : 1u);
        EXPECT_EQ(fake.CountCalls("SetCommState", Role::Owner), s.timeouts ? 0u : 1u);
        EXPECT_EQ(fake.CountCalls("SetCommTimeouts", Role::Owner), s.timeouts ? 1u : 0u);
    }
    // Every change arrived: the device holds what the component holds.
    DCB d = fake.DeviceDcb("COM2");
    EXPECT_EQ(d.BaudRate, comm->BaudRate());
    EXPECT_EQ(d.Parity, static_cast<uint8_t>(comm->Parity()));
    EXPECT_EQ(d.XonLim, comm->XonLimit());
    EXPECT_EQ(d.ErrorChar, comm->ReplacedChar());
    COMMTIMEOUTS t = fake.DeviceTimeouts("COM2");
    EXPECT_EQ(t.ReadIntervalTimeout, 107u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 7u);
}

TEST_F(SettingsTest, SettersWhileClosedTouchNoDevice) {
    for (const SetterCase& s : kSetters) {
        // The change comes first here, so the second call assigns the already changed value again.
        // Neither may reach the device.
        s.other(*comm);
        s.same(*comm);
    }
    comm->SetCommName("COM7");
    // Stricter than counting the three settings calls: no platform call of any kind may have been
    // recorded, not even for the new port name.
    EXPECT_TRUE(fake.Calls().empty());
    // The next OpenPort applies them.
    fake.AddDevice("COM7");
    Open();
    // One step of Inc32 from the construction value: 9600 + 1.
    EXPECT_EQ(fake.DeviceDcb("COM7").BaudRate, 9601u);
    EXPECT_EQ(fake.DeviceTimeouts("COM7").ReadIntervalTimeout, 107u);
}

// Settings of one type land in their own fields, not in a neighbour's: each
// holds a value no other one holds, at the open and after changes while open.
TEST_F(SettingsTest, EachLimitAndCharacterReachesItsOwnField) {
    struct Values {
        uint16_t xonLimit, xoffLimit;
        char xonChar, xoffChar, replacedChar;
    } const steps[] = {{123, 456, 'q', 's', '?'}, {2048, 512, 0x11, 0x13, 0x7F}};
    // The first step runs with the port closed and arrives with the open; the second runs with it
    // open, so each setter applies its own change. All five values differ between the steps, so
    // none of those assignments is skipped as unchanged.
    for (const Values& v : steps) {
        comm->SetXonLimit(v.xonLimit);
        comm->SetXoffLimit(v.xoffLimit);
        comm->SetXonChar(v.xonChar);
        comm->SetXoffChar(v.xoffChar);
        comm->SetReplacedChar(v.replacedChar);
        if (comm->PortHandle() == nullptr) {
            Open();
        }
        const DCB d = fake.DeviceDcb("COM2");
        EXPECT_EQ(d.XonLim, v.xonLimit);
        EXPECT_EQ(d.XoffLim, v.xoffLimit);
        EXPECT_EQ(d.XonChar, v.xonChar);
        EXPECT_EQ(d.XoffChar, v.xoffChar);
        EXPECT_EQ(d.ErrorChar, v.replacedChar);
    }
}

TEST_F(SettingsTest, ParityAppliesAtOnceWhileOpen) {
    Open();
    comm->SetParity(TParity::Even);
    EXPECT_EQ(fake.DeviceDcb("COM2").Parity, EVENPARITY);
}

TEST_F(SettingsTest, CommNameWhileOpenWaitsForTheNextOpen) {
    fake.AddDevice("COM3");
    Open();
    // Forgets the CreateFile of the first open, so that the single one found at the end belongs to
    // the reopening.
    fake.ClearCalls();
    comm->SetCommName("COM3");
    EXPECT_TRUE(fake.CallsNamed("CreateFile").empty());
    EXPECT_TRUE(fake.CallsNamed("CloseHandle").empty());
    comm->ClosePort();
    Open();
    auto opens = fake.CallsNamed("CreateFile");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].text, "COM3");
}

// A refused value stays in the property and goes to the device again with
// the next application.
TEST_F(SettingsTest, RefusedValueIsSentAgainLater) {
    Open();
    // Injected after Open, because the open writes the line settings itself and would otherwise
    // meet the refusal.
    fake.Inject({"SetCommState", Role::Owner, 0, 1, ERROR_INVALID_PARAMETER});
    comm->SetBaudRate(12345);
    EXPECT_EQ(comm->BaudRate(), 12345u);
    EXPECT_EQ(fake.DeviceDcb("COM2").BaudRate, 9600u);
    // Any changed line setting sends the complete record, so this one also carries the rate of
    // 12345 that was refused before.
    comm->SetByteSize(TByteSize::_7);
    EXPECT_EQ(fake.DeviceDcb("COM2").BaudRate, 12345u);
    EXPECT_EQ(fake.DeviceDcb("COM2").ByteSize, 7);
}
