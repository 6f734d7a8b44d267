// SPDX-License-Identifier: GPL-3.0-or-later
// The device control block and the kernel's termios2, converted both ways.
//
// Pure functions on plain records; the ioctls that read and write a device's
// termios2 are in tty_ioctl.h. `Termios2` has the layout of Linux's
// struct termios2 (checked where the kernel header is included), so that any
// baud rate can be set exactly: the rate goes in c_ispeed/c_ospeed with BOTHER.
//
// DCB -> termios2
//   BaudRate       BOTHER, c_ispeed = c_ospeed = BaudRate (CIBAUD clear: the
//                  input rate follows the output rate)
//   ByteSize 5..8  CS5..CS8
//   Parity         none: PARENB clear; odd: PARENB|PARODD; even: PARENB;
//                  mark: PARENB|PARODD|CMSPAR; space: PARENB|CMSPAR
//   StopBits       one: CSTOPB clear; two: CSTOPB; one and a half: CSTOPB as
//                  well (UARTs send 1.5 stop bits for CSTOPB with 5 data bits,
//                  2 otherwise)
//   fParity        INPCK (without IGNPAR or PARMRK a byte with a parity or
//                  framing error is read as 0x00)
//   fOutxCtsFlow,  CRTSCTS. termios has one flag for both directions, so
//   RTS handshake  either of the two turns hardware flow on in both.
//   fOutX / fInX   IXON / IXOFF, with VSTART = XonChar and VSTOP = XoffChar
//   everything     raw mode (what cfmakeraw does: no input or output
//   else           processing, no echo, no signals, no canonical lines),
//                  CREAD | CLOCAL | HUPCL, VMIN 1 and VTIME 0 (reads are
//                  timed by the backend with poll(), never by the driver)
//
// What termios cannot express, and is therefore not done (the DCB fields
// are kept and read back by GetCommState, but the device does not act on
// them):
//   - fOutxDsrFlow, fDsrSensitivity, DTR_CONTROL_HANDSHAKE: no DSR/DTR flow
//     control in termios; DTR handshake raises DTR like DTR_CONTROL_ENABLE.
//   - RTS_CONTROL_TOGGLE: needs the driver's RS-485 mode (TIOCSRS485), which
//     is board specific; RTS is raised as for RTS_CONTROL_ENABLE.
//   - XonLim / XoffLim: the kernel decides when to send XOFF/XON itself.
//   - fTXContinueOnXoff: the kernel always keeps sending after it sent XOFF.
//   - fErrorChar / ErrorChar: only replacement by 0x00 exists (INPCK, above);
//     another replacement byte is not applied.
//   - fNull: null bytes are never discarded.
//   - fAbortOnError: reads and writes are not aborted on a line error.
//   - EofChar, EvtChar: have no meaning for the driver.
// The DTR and RTS lines themselves (enable/disable) are set with
// TIOCMBIS/TIOCMBIC by the device code, not through termios.
#pragma once

#include <cstdint>

#include "serial/platform/platform.h"

namespace plat::posix {

struct Termios2 {
    uint32_t c_iflag = 0;
    uint32_t c_oflag = 0;
    uint32_t c_cflag = 0;
    uint32_t c_lflag = 0;
    uint8_t c_line = 0;
    uint8_t c_cc[19] = {};
    uint32_t c_ispeed = 0;
    uint32_t c_ospeed = 0;
};

// A DCB that a device can be given, by the rules Win32's SetCommState
// applies: BaudRate > 0, ByteSize 5..8, Parity and StopBits among their
// defined values, 1.5 stop bits only with 5 data bits and 2 only with 6..8,
// and XonChar different from XoffChar (whether XON/XOFF is on or not).
bool DcbIsValid(const DCB& dcb);

// The termios2 that carries `dcb`, built on `current` (the device's present
// record: its line discipline and the control characters the DCB does not
// name are kept).
Termios2 DcbToTermios2(const DCB& dcb, const Termios2& current);

// The DCB that describes `t`. Fields and flags that termios does not hold
// come from `shadow`, the DCB last given to the device; where `shadow` and
// `t` could both answer (CTS flow versus RTS handshake for CRTSCTS) `shadow`
// decides as long as `t` agrees with it. CSTOPB reads as what the line
// sends: 1.5 stop bits with 5 data bits, 2 otherwise.
DCB Termios2ToDcb(const Termios2& t, const DCB& shadow);

// The DCB a newly opened device starts from before it is ever set.
DCB DefaultDcb();

}  // namespace plat::posix
