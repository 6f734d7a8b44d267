// SPDX-License-Identifier: GPL-3.0-or-later
// This file and tty_ioctl.cpp include the kernel's <asm/termbits.h>, which
// cannot be used together with the C library's <termios.h>; no file of this
// backend includes the latter.
#include "serial/platform/posix/dcb_termios.h"

#include <asm/termbits.h>

#include <cstddef>

namespace plat::posix {

// Translates serial settings between a DCB and the kernel's termios2 record, without any I/O of
// its own. A DCB is checked first and then written over a copy of the device's current record; the
// way back starts from the DCB last set and replaces what the termios record can answer. The two
// directions mirror each other, so a bit mapped in one needs its counterpart in the other. The
// checks here tie the project's record to the kernel's layout, and a mismatch stops the build.
static_assert(sizeof(Termios2) == sizeof(struct termios2));
static_assert(sizeof(Termios2::c_cc) == NCCS);
static_assert(offsetof(Termios2, c_cc) == offsetof(struct termios2, c_cc));
static_assert(offsetof(Termios2, c_ispeed) == offsetof(struct termios2, c_ispeed));
static_assert(offsetof(Termios2, c_ospeed) == offsetof(struct termios2, c_ospeed));

namespace {

DWORD RtsControl(const DCB& d) {
    return (d.Flags & dcbflag::fRtsControlMask) >> dcbflag::fRtsControlShift;
}
// Both bits are cleared before the new value goes in. OR-ing RTS_CONTROL_ENABLE (1) over a stored
// RTS_CONTROL_HANDSHAKE (2) would otherwise give 3, which is RTS_CONTROL_TOGGLE. `value` is not
// masked, so it must be 0..3.
void SetRtsControl(DCB& d, DWORD value) {
    d.Flags = (d.Flags & ~dcbflag::fRtsControlMask) | (value << dcbflag::fRtsControlShift);
}
void SetFlag(DCB& d, DWORD flag, bool on) {
    d.Flags = on ? (d.Flags | flag) : (d.Flags & ~flag);
}

struct RateCode {
    uint32_t code;
    DWORD rate;
};
// Needed only for reading: DcbToTermios2 sets rates through BOTHER, but another program may have
// left one of these fixed codes in the device.
constexpr RateCode kRates[] = {
    {B0, 0},
    {B50, 50},
    {B75, 75},
    {B110, 110},
    {B134, 134},
    {B150, 150},
    {B200, 200},
    {B300, 300},
    {B600, 600},
    {B1200, 1200},
    {B1800, 1800},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
    {B230400, 230400},
    {B460800, 460800},
    {B500000, 500000},
    {B576000, 576000},
    {B921600, 921600},
    {B1000000, 1000000},
    {B1152000, 1152000},
    {B1500000, 1500000},
    {B2000000, 2000000},
    {B2500000, 2500000},
    {B3000000, 3000000},
    {B3500000, 3500000},
    {B4000000, 4000000},
};

// Reports the output rate; the input rate is not looked at. A code missing from the table falls
// back to c_ospeed.
DWORD RateOf(const Termios2& t) {
    uint32_t code = t.c_cflag & CBAUD;
    if (code == BOTHER) {
        return t.c_ospeed;
    }
    for (const RateCode& rc : kRates) {
        if (rc.code == code) {
            return rc.rate;
        }
    }
    return t.c_ospeed;
}

}  // namespace

// The parity and stop-bit constants are unsigned and run from 0 without gaps, so an upper bound is
// enough. A default-constructed DCB fails here, because its BaudRate is 0.
bool DcbIsValid(const DCB& dcb) {
    if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY ||
        dcb.StopBits > TWOSTOPBITS) {
        return false;
    }
    // A UART sends 1.5 stop bits only after 5 data bits, and 2 only after
    // more; one flow-control character cannot both stop and start.
    if ((dcb.StopBits == ONE5STOPBITS && dcb.ByteSize != 5) ||
        (dcb.StopBits == TWOSTOPBITS && dcb.ByteSize == 5)) {
        return false;
    }
    return dcb.XonChar != dcb.XoffChar;
}

// Expects a DCB that passed DcbIsValid, as Device::SetState ensures: an odd ByteSize would
// silently become CS8. Each group of bits is cleared first and then set from the DCB, so nothing
// of the old setting mixes with the new one.
Termios2 DcbToTermios2(const DCB& dcb, const Termios2& current) {
    Termios2 t = current;

    t.c_iflag &=
        ~static_cast<uint32_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC |
                               IXON | IXANY | IXOFF | IMAXBEL | IUTF8 | INPCK | IGNPAR);
    t.c_oflag &= ~static_cast<uint32_t>(OPOST);
    t.c_lflag &= ~static_cast<uint32_t>(ISIG | ICANON | XCASE | ECHO | ECHOE | ECHOK | ECHONL |
                                        ECHOCTL | ECHOPRT | ECHOKE | NOFLSH | TOSTOP | IEXTEN);
    // CBAUD has to be empty before BOTHER is OR-ed in, or the bits of an old rate code would
    // combine with it into a different code.
    t.c_cflag &= ~static_cast<uint32_t>(CBAUD | CIBAUD | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR |
                                        CRTSCTS);
    // CLOCAL makes the driver ignore the carrier line, so a missing or dropped carrier does not
    // hang up the terminal.
    t.c_cflag |= CREAD | CLOCAL | HUPCL | BOTHER;

    t.c_ispeed = dcb.BaudRate;
    t.c_ospeed = dcb.BaudRate;

    switch (dcb.ByteSize) {
        case 5:
            t.c_cflag |= CS5;
            break;
        case 6:
            t.c_cflag |= CS6;
            break;
        case 7:
            t.c_cflag |= CS7;
            break;
        default:
            t.c_cflag |= CS8;
            break;
    }

    // With CMSPAR the parity bit is constant and PARODD chooses its value: set for mark, clear for
    // space. No parity needs no case, since the bits were cleared above.
    switch (dcb.Parity) {
        case ODDPARITY:
            t.c_cflag |= PARENB | PARODD;
            break;
        case EVENPARITY:
            t.c_cflag |= PARENB;
            break;
        case MARKPARITY:
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case SPACEPARITY:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }

    if (dcb.StopBits == TWOSTOPBITS || dcb.StopBits == ONE5STOPBITS) {
        t.c_cflag |= CSTOPB;
    }

    if ((dcb.Flags & dcbflag::fOutxCtsFlow) || RtsControl(dcb) == RTS_CONTROL_HANDSHAKE) {
        t.c_cflag |= CRTSCTS;
    }
    if (dcb.Flags & dcbflag::fParity) {
        t.c_iflag |= INPCK;
    }
    if (dcb.Flags & dcbflag::fOutX) {
        t.c_iflag |= IXON;
    }
    if (dcb.Flags & dcbflag::fInX) {
        t.c_iflag |= IXOFF;
    }

    // Stored even when XON/XOFF is off, because Termios2ToDcb reads both characters back
    // unconditionally.
    t.c_cc[VSTART] = static_cast<uint8_t>(dcb.XonChar);
    t.c_cc[VSTOP] = static_cast<uint8_t>(dcb.XoffChar);
    // With VMIN and VTIME both 0, a read without input would return 0, which Device::ReadInto
    // takes for the end of the device. With VMIN 1 a non-blocking read fails with EAGAIN instead.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

DCB Termios2ToDcb(const Termios2& t, const DCB& shadow) {
    DCB d = shadow;
    d.BaudRate = RateOf(t);

    // ByteSize is settled before the stop bits, whose meaning depends on it.
    switch (t.c_cflag & CSIZE) {
        case CS5:
            d.ByteSize = 5;
            break;
        case CS6:
            d.ByteSize = 6;
            break;
        case CS7:
            d.ByteSize = 7;
            break;
        default:
            d.ByteSize = 8;
            break;
    }

    if (!(t.c_cflag & PARENB)) {
        d.Parity = NOPARITY;
    } else if (t.c_cflag & CMSPAR) {
        d.Parity = (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    } else {
        d.Parity = (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    }

    if (!(t.c_cflag & CSTOPB)) {
        d.StopBits = ONESTOPBIT;
    } else {
        d.StopBits = d.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    }

    // CRTSCTS cannot tell CTS flow from RTS handshake. If the shadow has only CTS flow and the bit
    // is set, the result keeps only CTS flow.
    bool ctsFlow = shadow.Flags & dcbflag::fOutxCtsFlow;
    bool rtsHandshake = RtsControl(shadow) == RTS_CONTROL_HANDSHAKE;
    if (t.c_cflag & CRTSCTS) {
        if (!ctsFlow && !rtsHandshake) {
            // Set by someone else: termios's flow is both directions.
            SetFlag(d, dcbflag::fOutxCtsFlow, true);
            SetRtsControl(d, RTS_CONTROL_HANDSHAKE);
        }
    } else {
        // Hardware flow is off in the device, so neither half may be reported. Only a handshake
        // setting is replaced; an RTS control of disable, enable or toggle stays as the shadow has
        // it.
        SetFlag(d, dcbflag::fOutxCtsFlow, false);
        if (rtsHandshake) {
            SetRtsControl(d, RTS_CONTROL_ENABLE);
        }
    }

    SetFlag(d, dcbflag::fBinary, true);
    SetFlag(d, dcbflag::fParity, t.c_iflag & INPCK);
    SetFlag(d, dcbflag::fOutX, t.c_iflag & IXON);
    SetFlag(d, dcbflag::fInX, t.c_iflag & IXOFF);

    d.XonChar = static_cast<char>(t.c_cc[VSTART]);
    d.XoffChar = static_cast<char>(t.c_cc[VSTOP]);
    return d;
}

DCB DefaultDcb() {
    DCB d;
    d.BaudRate = 9600;
    // Gives 0x0001 | 0x0010 | 0x1000 = 0x1011: binary mode with DTR and RTS enabled, and no flow
    // control.
    d.Flags = dcbflag::fBinary | (DTR_CONTROL_ENABLE << dcbflag::fDtrControlShift) |
              (RTS_CONTROL_ENABLE << dcbflag::fRtsControlShift);
    d.XonLim = 2048;
    d.XoffLim = 512;
    d.ByteSize = 8;
    d.Parity = NOPARITY;
    d.StopBits = ONESTOPBIT;
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    return d;
}

}  // namespace plat::posix
