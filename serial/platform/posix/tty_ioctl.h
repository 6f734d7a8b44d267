// SPDX-License-Identifier: GPL-3.0-or-later
// Thin wrappers around the terminal ioctls the device code needs. Each
// returns 0 or an errno value; none changes the calling thread's last error.
#pragma once

#include "serial/platform/posix/dcb_termios.h"
#include "serial/platform/posix/line_events.h"

namespace plat::posix {

int TtyGetTermios2(int fd, Termios2& t);
int TtySetTermios2(int fd, const Termios2& t);
// Discards the driver's input and/or output queue (tcflush).
int TtyFlush(int fd, bool input, bool output);
// TIOCEXCL / TIOCNXCL: refuse (or allow again) further opens of the tty.
int TtySetExclusive(int fd, bool exclusive);
// TIOCMBIS / TIOCMBIC for DTR and RTS.
int TtySetDtr(int fd, bool on);
int TtySetRts(int fd, bool on);
// TIOCSBRK / TIOCCBRK: the break condition on or off.
int TtySetBreak(int fd, bool on);
// Whether `fd` is the terminal side of a pseudo-terminal (its driver has no
// line to send a break on, and accepts TIOCSBRK without doing anything).
bool TtyIsPseudoTerminal(int fd);
// TIOCMGET: the modem lines (TIOCM_ bits).
int TtyGetModemLines(int fd, int& lines);
// TIOCGICOUNT: the interrupt counters.
int TtyGetCounters(int fd, LineCounters& counters);

}  // namespace plat::posix
