// SPDX-License-Identifier: GPL-3.0-or-later
// Comm events and line errors from what a serial driver reports: its
// interrupt counters (TIOCGICOUNT), or, for drivers without them, the modem
// line states (TIOCMGET). Pure functions; the device code reads the driver.
#pragma once

#include <cstdint>

#include "serial/platform/platform.h"

namespace plat::posix {

// The driver's counters (struct serial_icounter_struct), as far as they
// matter here. Every field only grows (modulo 2^32).
struct LineCounters {
    uint32_t cts = 0;
    uint32_t dsr = 0;
    uint32_t rng = 0;  // ring indicator trailing edges
    uint32_t dcd = 0;
    uint32_t rx = 0;
    uint32_t frame = 0;
    uint32_t overrun = 0;
    uint32_t parity = 0;
    uint32_t brk = 0;
    uint32_t bufOverrun = 0;
};

// The EV_ bits for what happened between two readings of the counters:
// EV_CTS, EV_DSR, EV_RLSD (carrier detect), EV_RING, EV_RXCHAR (bytes
// received), EV_BREAK, and EV_ERR for framing, overrun and parity errors.
DWORD CommEventsFromCounters(const LineCounters& before, const LineCounters& after);

// The CE_ bits for the errors between two readings: CE_FRAME, CE_OVERRUN,
// CE_RXPARITY, CE_BREAK, CE_RXOVER (the driver's buffer overflowed).
DWORD CommErrorsFromCounters(const LineCounters& before, const LineCounters& after);

// The EV_ bits for a change of the modem lines (TIOCM_ bits): EV_CTS, EV_DSR
// and EV_RLSD when the line changed either way, EV_RING when the ring
// indicator came on.
DWORD CommEventsFromModemLines(int before, int after);

// The MS_ bits (GetCommModemStatus) for the modem lines (TIOCM_ bits):
// MS_CTS_ON, MS_DSR_ON, MS_RING_ON, MS_RLSD_ON (carrier detect).
DWORD ModemStatusFromLines(int lines);

}  // namespace plat::posix
