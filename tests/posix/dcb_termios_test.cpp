// SPDX-License-Identifier: GPL-3.0-or-later
// The pure conversions of the POSIX backend: DCB <-> termios2, driver
// counters and modem lines -> comm events and line errors, errno -> error
// codes.
#include <asm/termbits.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "serial/platform/posix/dcb_termios.h"
#include "serial/platform/posix/errors.h"
#include "serial/platform/posix/line_events.h"

namespace plat::posix {
namespace {

// Shifts the two control modes into their fields of the flag word and sets fBinary in every
// result. Nothing is masked, so a mode too wide for its field would spill into neighbouring flags.
// `extra` takes flags already in position, such as dcbflag::fOutX.
DWORD Flags(DWORD dtr, DWORD rts, DWORD extra = 0) {
    return dcbflag::fBinary | (dtr << dcbflag::fDtrControlShift) |
           (rts << dcbflag::fRtsControlShift) | extra;
}

// Starts from DefaultDcb() so that the fields not passed in, such as the XON/XOFF characters and
// limits, keep their defaults. `flags` replaces the default flag word instead of being added to
// it, so a caller has to give the whole word.
DCB MakeDcb(DWORD baud, uint8_t bits, uint8_t parity, uint8_t stop, DWORD flags) {
    DCB d = DefaultDcb();
    d.BaudRate = baud;
    d.ByteSize = bits;
    d.Parity = parity;
    d.StopBits = stop;
    d.Flags = flags;
    return d;
}

// What a terminal looks like before anyone configured it: canonical, echoing,
// with output processing, at B38400.
Termios2 CookedTermios() {
    // The values are chosen to differ from what the conversion must produce: VMIN 0 and VTIME 5
    // against the expected 1 and 0, IXON and OPOST on, CLOCAL off. A setting that the conversion
    // forgot to touch therefore shows up in the tests.
    Termios2 t;
    t.c_iflag = ICRNL | IXON | BRKINT | IMAXBEL | IUTF8;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = B38400 | CS8 | CREAD | HUPCL;
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    t.c_line = 0;
    t.c_cc[VINTR] = 3;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 5;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    t.c_ispeed = 38400;
    t.c_ospeed = 38400;
    return t;
}

// One DCB with the termios bits it must turn into. The expected bits are compared for equality
// under the masks below, so a masked bit not listed here has to be clear, not merely unmentioned.
struct LineCase {
    const char* name;
    DCB dcb;
    uint32_t cflagSet;  // bits that must be set (of CSIZE|PARENB|PARODD|CMSPAR|CSTOPB|CRTSCTS)
    uint32_t iflagSet;  // of INPCK|IXON|IXOFF
};

// Keeps the rate bits, CREAD and CLOCAL out of the comparison; other tests look at those.
constexpr uint32_t kCflagMask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
// CookedTermios() has IXON set, so each case expecting 0 here also proves that the conversion
// clears it.
constexpr uint32_t kIflagMask = INPCK | IXON | IXOFF;

TEST(DcbTermios, LineSettingsMapBothWays) {
    const DWORD plain = Flags(DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE);
    // Mark and space parity both use CMSPAR, and PARODD tells them apart (set for mark). 1.5 and 2
    // stop bits share CSTOPB. CTS flow, RTS handshake and the two together all give the same
    // CRTSCTS bit, so termios alone cannot say which of them was asked for.
    const LineCase cases[] = {
        {"8N1", MakeDcb(9600, 8, NOPARITY, ONESTOPBIT, plain), CS8, 0},
        {"7E1", MakeDcb(9600, 7, EVENPARITY, ONESTOPBIT, plain), CS7 | PARENB, 0},
        {"6O2", MakeDcb(9600, 6, ODDPARITY, TWOSTOPBITS, plain), CS6 | PARENB | PARODD | CSTOPB, 0},
        {"5M1.5", MakeDcb(9600, 5, MARKPARITY, ONE5STOPBITS, plain),
         CS5 | PARENB | PARODD | CMSPAR | CSTOPB, 0},
        {"8S1", MakeDcb(9600, 8, SPACEPARITY, ONESTOPBIT, plain), CS8 | PARENB | CMSPAR, 0},
        {"parity check", MakeDcb(9600, 8, EVENPARITY, ONESTOPBIT, plain | dcbflag::fParity),
         CS8 | PARENB, INPCK},
        {"cts flow", MakeDcb(9600, 8, NOPARITY, ONESTOPBIT, plain | dcbflag::fOutxCtsFlow),
         CS8 | CRTSCTS, 0},
        {"rts handshake",
         MakeDcb(9600, 8, NOPARITY, ONESTOPBIT, Flags(DTR_CONTROL_ENABLE, RTS_CONTROL_HANDSHAKE)),
         CS8 | CRTSCTS, 0},
        {"cts flow and rts handshake",
         MakeDcb(9600, 8, NOPARITY, ONESTOPBIT,
                 Flags(DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE, dcbflag::fOutxCtsFlow)),
         CS8 | CRTSCTS, 0},
        {"xon/xoff out", MakeDcb(9600, 8, NOPARITY, ONESTOPBIT, plain | dcbflag::fOutX), CS8, IXON},
        {"xon/xoff in", MakeDcb(9600, 8, NOPARITY, ONESTOPBIT, plain | dcbflag::fInX), CS8, IXOFF},
        {"xon/xoff both and the rest termios cannot hold",
         MakeDcb(9600, 8, NOPARITY, ONESTOPBIT,
                 Flags(DTR_CONTROL_DISABLE, RTS_CONTROL_TOGGLE,
                       dcbflag::fOutX | dcbflag::fInX | dcbflag::fOutxDsrFlow |
                           dcbflag::fDsrSensitivity | dcbflag::fTXContinueOnXoff |
                           dcbflag::fErrorChar | dcbflag::fNull | dcbflag::fAbortOnError)),
         CS8, IXON | IXOFF},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        Termios2 t = DcbToTermios2(c.dcb, CookedTermios());
        EXPECT_EQ(t.c_cflag & kCflagMask, c.cflagSet);
        EXPECT_EQ(t.c_iflag & kIflagMask, c.iflagSet);

        // The DCB itself serves as the shadow, which supplies what termios has lost. For "cts
        // flow", CRTSCTS alone could also mean RTS handshake; with the shadow, the flag word must
        // come back exactly as it went in.
        DCB back = Termios2ToDcb(t, c.dcb);
        EXPECT_EQ(back.BaudRate, c.dcb.BaudRate);
        EXPECT_EQ(back.ByteSize, c.dcb.ByteSize);
        EXPECT_EQ(back.Parity, c.dcb.Parity);
        EXPECT_EQ(back.StopBits, c.dcb.StopBits);
        EXPECT_EQ(back.Flags, c.dcb.Flags);
        EXPECT_EQ(back.XonChar, c.dcb.XonChar);
        EXPECT_EQ(back.XoffChar, c.dcb.XoffChar);
    }
}

TEST(DcbTermios, AnyBaudRateGoesThroughBother) {
    // 12345 and 3 have no B code of their own, while 9600 and 115200 do. Both kinds must take the
    // BOTHER path, with the number itself in the speed fields.
    for (DWORD baud : {12345u, 9600u, 115200u, 250000u, 3u, 4000000u}) {
        SCOPED_TRACE(baud);
        DCB d = MakeDcb(baud, 8, NOPARITY, ONESTOPBIT, Flags(1, 1));
        // The base carries B38400 and 38400 in both speed fields, so a rate left over from it
        // would fail the checks below.
        Termios2 t = DcbToTermios2(d, CookedTermios());
        EXPECT_EQ(t.c_cflag & CBAUD, static_cast<uint32_t>(BOTHER));
        EXPECT_EQ(t.c_cflag & CIBAUD, 0u) << "the input rate follows the output rate";
        EXPECT_EQ(t.c_ispeed, baud);
        EXPECT_EQ(t.c_ospeed, baud);
        EXPECT_EQ(Termios2ToDcb(t, DefaultDcb()).BaudRate, baud);
    }
}

TEST(DcbTermios, StandardRateCodesReadBack) {
    struct {
        uint32_t code;
        DWORD rate;
    } const cases[] = {{B300, 300},       {B9600, 9600},     {B38400, 38400},    {B57600, 57600},
                       {B115200, 115200}, {B921600, 921600}, {B4000000, 4000000}};
    for (const auto& c : cases) {
        Termios2 t = CookedTermios();
        // The rate codes are numbers in a bit field, not single flags, so the old code must be
        // cleared first. In octal, B9600 is 015 and B38400 is 017: OR-ing them would give 017 and
        // read back as 38400.
        t.c_cflag = (t.c_cflag & ~static_cast<uint32_t>(CBAUD)) | c.code;
        t.c_ospeed = 0;  // the rate must come from the code
        EXPECT_EQ(Termios2ToDcb(t, DefaultDcb()).BaudRate, c.rate) << c.rate;
    }
}

TEST(DcbTermios, RawModeAndControlCharacters) {
    DCB d = MakeDcb(19200, 8, NOPARITY, ONESTOPBIT, Flags(1, 1, dcbflag::fOutX | dcbflag::fInX));
    d.XonChar = 'Q';
    d.XoffChar = 'S';
    Termios2 base = CookedTermios();
    // A nonzero value, because CookedTermios() has 0 here and a conversion that reset the field
    // would go unnoticed.
    base.c_line = 5;
    Termios2 t = DcbToTermios2(d, base);

    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK | IXANY), 0u);
    // CREAD enables the receiver, and CLOCAL makes the driver ignore the modem status lines. The
    // base has only CREAD, so CLOCAL must come from the conversion.
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<uint32_t>(CREAD | CLOCAL));
    // With VMIN 1 and VTIME 0 a read is satisfied by the first byte and no timer runs. The base's
    // VMIN 0 would let a read return with zero bytes.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(t.c_cc[VSTART], 'Q');
    EXPECT_EQ(t.c_cc[VSTOP], 'S');
    EXPECT_EQ(t.c_cc[VINTR], 3) << "characters the DCB does not name are kept";
    EXPECT_EQ(t.c_line, 5) << "the line discipline is kept";

    DCB back = Termios2ToDcb(t, d);
    EXPECT_EQ(back.XonChar, 'Q');
    EXPECT_EQ(back.XoffChar, 'S');
}

TEST(DcbTermios, ShadowKeepsWhatTermiosCannotHold) {
    // DTR mode 2 is handshake and RTS mode 3 is toggle. Neither has a termios bit, nor has
    // fAbortOnError, so all three can come back only through the shadow.
    DCB d = MakeDcb(9600, 8, NOPARITY, ONESTOPBIT, Flags(2, 3, dcbflag::fAbortOnError));
    d.XonLim = 123;
    d.XoffLim = 456;
    d.ErrorChar = '?';
    d.EofChar = 0x1A;
    d.EvtChar = '\n';
    d.wReserved = 7;
    d.wReserved1 = 9;
    // `d` is both the source and the shadow. The values set above differ from one another, so two
    // fields swapped on the way would be noticed.
    DCB back = Termios2ToDcb(DcbToTermios2(d, CookedTermios()), d);
    EXPECT_EQ(back.XonLim, 123);
    EXPECT_EQ(back.XoffLim, 456);
    EXPECT_EQ(back.ErrorChar, '?');
    EXPECT_EQ(back.EofChar, 0x1A);
    EXPECT_EQ(back.EvtChar, '\n');
    EXPECT_EQ(back.wReserved, 7);
    EXPECT_EQ(back.wReserved1, 9);
    EXPECT_EQ(back.Flags, d.Flags);
}

TEST(DcbTermios, TermiosChangedBehindTheShadowWins) {
    // The shadow says 8N1 without flow control; the device says otherwise
    // (someone else configured it): the device's settings are reported.
    DCB shadow = MakeDcb(9600, 8, NOPARITY, ONESTOPBIT, Flags(1, 1, dcbflag::fParity));
    Termios2 t = CookedTermios();
    // Turns the cooked 38400 8N1 into 2400 7O2 with hardware flow, so that rate, data bits,
    // parity, stop bits and flow control all disagree with the shadow.
    t.c_cflag = (t.c_cflag & ~static_cast<uint32_t>(CBAUD | CSIZE)) | B2400 | CS7 | PARENB |
                PARODD | CSTOPB | CRTSCTS;
    // A plain assignment, so IXON and INPCK are off as well. That is why fOutX must read as clear,
    // and why fParity must go although the shadow has it set.
    t.c_iflag = IXOFF;
    DCB d = Termios2ToDcb(t, shadow);
    EXPECT_EQ(d.BaudRate, 2400u);
    EXPECT_EQ(d.ByteSize, 7);
    EXPECT_EQ(d.Parity, ODDPARITY);
    EXPECT_EQ(d.StopBits, TWOSTOPBITS);
    // The shadow names neither kind of hardware flow, so CRTSCTS is reported as both: CTS flow for
    // output and RTS handshake for input.
    EXPECT_TRUE(d.Flags & dcbflag::fOutxCtsFlow);
    EXPECT_EQ((d.Flags & dcbflag::fRtsControlMask) >> dcbflag::fRtsControlShift,
              RTS_CONTROL_HANDSHAKE);
    EXPECT_FALSE(d.Flags & dcbflag::fParity);
    EXPECT_FALSE(d.Flags & dcbflag::fOutX);
    EXPECT_TRUE(d.Flags & dcbflag::fInX);

    // Hardware flow switched off behind a shadow that had RTS handshake.
    DCB hs = MakeDcb(9600, 8, NOPARITY, ONESTOPBIT, Flags(1, RTS_CONTROL_HANDSHAKE));
    Termios2 off = DcbToTermios2(hs, CookedTermios());
    // Without CRTSCTS the shadow's handshake mode contradicts the device, so it must fall back to
    // plain RTS enable. A mode that does not contradict it is kept, as the RTS toggle case in
    // LineSettingsMapBothWays shows.
    off.c_cflag &= ~static_cast<uint32_t>(CRTSCTS);
    EXPECT_EQ(
        (Termios2ToDcb(off, hs).Flags & dcbflag::fRtsControlMask) >> dcbflag::fRtsControlShift,
        RTS_CONTROL_ENABLE);
}

// Works on its own copy, so it can wrap a MakeDcb() call inside a table; MakeDcb() has no
// parameters for these two characters.
DCB WithFlowChars(DCB d, char xon, char xoff) {
    d.XonChar = xon;
    d.XoffChar = xoff;
    return d;
}

// What Win32's SetCommState accepts.
TEST(DcbTermios, Validity) {
    // The refused cases sit just past each limit: baud rate 0, 4 and 9 data bits, parity 5 (space,
    // the last one, is 4) and stop bits 3 (two stop bits is 2). The last entry swaps the usual XON
    // and XOFF characters and is valid, since they only have to differ.
    struct {
        DCB dcb;
        bool valid;
    } const cases[] = {
        {MakeDcb(9600, 8, NOPARITY, ONESTOPBIT, 1), true},
        {MakeDcb(1, 5, SPACEPARITY, ONESTOPBIT, 1), true},
        {MakeDcb(9600, 5, NOPARITY, ONE5STOPBITS, 1), true},
        {MakeDcb(9600, 6, EVENPARITY, TWOSTOPBITS, 1), true},
        {MakeDcb(9600, 8, NOPARITY, TWOSTOPBITS, 1), true},
        {MakeDcb(0, 8, NOPARITY, ONESTOPBIT, 1), false},
        {MakeDcb(9600, 4, NOPARITY, ONESTOPBIT, 1), false},
        {MakeDcb(9600, 9, NOPARITY, ONESTOPBIT, 1), false},
        {MakeDcb(9600, 8, 5, ONESTOPBIT, 1), false},
        {MakeDcb(9600, 8, NOPARITY, 3, 1), false},
        // 1.5 stop bits only after 5 data bits, 2 only after more.
        {MakeDcb(9600, 8, NOPARITY, ONE5STOPBITS, 1), false},
        {MakeDcb(9600, 6, NOPARITY, ONE5STOPBITS, 1), false},
        {MakeDcb(9600, 5, NOPARITY, TWOSTOPBITS, 1), false},
        // One character cannot both stop and start the flow, whether XON/XOFF
        // is switched on or not.
        {WithFlowChars(MakeDcb(9600, 8, NOPARITY, ONESTOPBIT, 1), 0x11, 0x11), false},
        {WithFlowChars(
             MakeDcb(9600, 8, NOPARITY, ONESTOPBIT, Flags(1, 1, dcbflag::fOutX | dcbflag::fInX)),
             'x', 'x'),
         false},
        {WithFlowChars(MakeDcb(9600, 8, NOPARITY, ONESTOPBIT, 1), 0x13, 0x11), true},
    };
    for (const auto& c : cases) {
        // The one-byte fields are cast to int because a stream would print them as characters.
        EXPECT_EQ(DcbIsValid(c.dcb), c.valid)
            << c.dcb.BaudRate << " " << int(c.dcb.ByteSize) << " " << int(c.dcb.Parity) << " "
            << int(c.dcb.StopBits) << " xon " << int(c.dcb.XonChar) << " xoff "
            << int(c.dcb.XoffChar);
    }
}

// CSTOPB is what the line sends: 1.5 stop bits after 5 data bits, 2 after
// more, whatever the shadow says.
TEST(DcbTermios, TwoStopBitFlagReadsByTheDataBits) {
    for (uint8_t bits : {5, 6, 7, 8}) {
        SCOPED_TRACE(int(bits));
        Termios2 t =
            DcbToTermios2(MakeDcb(9600, bits, NOPARITY, ONESTOPBIT, Flags(1, 1)), CookedTermios());
        // Set directly on the termios, because the DCB it was made from asks for one stop bit and
        // leaves the flag clear.
        t.c_cflag |= CSTOPB;
        const DWORD want = bits == 5 ? ONE5STOPBITS : TWOSTOPBITS;
        EXPECT_EQ(Termios2ToDcb(t, DefaultDcb()).StopBits, want);
        // This shadow claims 5 data bits and 1.5 stop bits. With 8 data bits on the device the
        // answer must still be 2, so the shadow has no say.
        EXPECT_EQ(Termios2ToDcb(t, MakeDcb(9600, 5, NOPARITY, ONE5STOPBITS, 1)).StopBits, want);
        // What is read back must be acceptable for setting again: 5 data bits reported with 2 stop
        // bits would be refused by DcbIsValid().
        EXPECT_TRUE(DcbIsValid(Termios2ToDcb(t, DefaultDcb())));
    }
}

TEST(LineEvents, CounterDeltasBecomeEventsAndErrors) {
    struct Case {
        const char* name;
        // A pointer to member, so that one loop can raise a different counter for each case.
        // Frame, overrun and parity share EV_ERR and differ only in the error bit; a buffer
        // overrun gives an error but no event.
        uint32_t LineCounters::*field;
        DWORD events;
        DWORD errors;
    } const cases[] = {
        {"cts", &LineCounters::cts, EV_CTS, 0},
        {"dsr", &LineCounters::dsr, EV_DSR, 0},
        {"carrier", &LineCounters::dcd, EV_RLSD, 0},
        {"ring", &LineCounters::rng, EV_RING, 0},
        {"received", &LineCounters::rx, EV_RXCHAR, 0},
        {"break", &LineCounters::brk, EV_BREAK, CE_BREAK},
        {"frame", &LineCounters::frame, EV_ERR, CE_FRAME},
        {"overrun", &LineCounters::overrun, EV_ERR, CE_OVERRUN},
        {"parity", &LineCounters::parity, EV_ERR, CE_RXPARITY},
        {"buffer overrun", &LineCounters::bufOverrun, 0, CE_RXOVER},
    };
    LineCounters before;
    before.cts = 5;
    // In the "received" case adding 1 wraps this to 0, so a test for `after > before` would miss
    // the byte.
    before.rx = 0xFFFFFFFFu;  // deltas work across the counters' wrap
    for (const Case& c : cases) {
        LineCounters after = before;
        after.*c.field += 1;
        EXPECT_EQ(CommEventsFromCounters(before, after), c.events) << c.name;
        EXPECT_EQ(CommErrorsFromCounters(before, after), c.errors) << c.name;
    }
    // Equal snapshots must report nothing, although cts and rx are nonzero: only the difference
    // counts, not the totals.
    EXPECT_EQ(CommEventsFromCounters(before, before), 0u);
    EXPECT_EQ(CommErrorsFromCounters(before, before), 0u);

    LineCounters many = before;
    // Two carrier changes between snapshots may leave the line where it was, yet they are
    // reported. The size of a step does not matter: +2 gives one EV_RLSD, and parity and frame
    // errors together give one EV_ERR but keep separate error bits.
    many.dcd += 2;
    many.rng += 1;
    many.parity += 3;
    many.frame += 1;
    EXPECT_EQ(CommEventsFromCounters(before, many), EV_RLSD | EV_RING | EV_ERR);
    EXPECT_EQ(CommErrorsFromCounters(before, many), CE_RXPARITY | CE_FRAME);
}

TEST(LineEvents, ModemLineChanges) {
    // Carrier, CTS and DSR count in both directions, ring only when it comes on. Going from CTS to
    // DSR is two changes, one line dropping and one rising. DTR and RTS are outputs of this side
    // and raise no event.
    struct {
        int before, after;
        DWORD events;
    } const cases[] = {
        {0, 0, 0},
        {0, TIOCM_CAR, EV_RLSD},
        {TIOCM_CAR, 0, EV_RLSD},
        {0, TIOCM_RNG, EV_RING},
        {TIOCM_RNG, 0, 0},
        {TIOCM_CTS, TIOCM_DSR, EV_CTS | EV_DSR},
        {TIOCM_DTR, TIOCM_RTS, 0},
        {0, TIOCM_CAR | TIOCM_RNG, EV_RLSD | EV_RING},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommEventsFromModemLines(c.before, c.after), c.events)
            << c.before << " -> " << c.after;
    }
}

TEST(Errors, ErrnoTranslation) {
    struct {
        int err;
        // The same errno can mean different things in the two places. ENXIO while opening says
        // there is no such device, but on an open port it says the device has gone, so the table
        // holds a separate expectation for each.
        DWORD open, io;
    } const cases[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND, ERROR_GEN_FAILURE},
        {EACCES, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED, ERROR_GEN_FAILURE},
        {EBUSY, ERROR_SHARING_VIOLATION, ERROR_GEN_FAILURE},
        {EWOULDBLOCK, ERROR_SHARING_VIOLATION, ERROR_GEN_FAILURE},
        {ENXIO, ERROR_FILE_NOT_FOUND, ERROR_DEVICE_NOT_CONNECTED},
        {ENODEV, ERROR_FILE_NOT_FOUND, ERROR_DEVICE_NOT_CONNECTED},
        {EIO, ERROR_GEN_FAILURE, ERROR_DEVICE_NOT_CONNECTED},
        {ENOTTY, ERROR_GEN_FAILURE, ERROR_BAD_COMMAND},
        {EINVAL, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorFromOpenErrno(c.err), c.open) << c.err;
        EXPECT_EQ(ErrorFromIoErrno(c.err), c.io) << c.err;
    }
}

}  // namespace
}  // namespace plat::posix
