// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/platform/posix/line_events.h"

#include <sys/ioctl.h>

namespace plat::posix {

// Translates driver readings into Win32 comm bits. The event and error functions compare a before
// and an after reading, while the modem status comes from a single one. Nothing is kept between
// calls, so what is reported depends only on the readings passed in.
DWORD CommEventsFromCounters(const LineCounters& before, const LineCounters& after) {
    DWORD events = 0;
    // Testing for inequality rather than growth survives the wrap from 4294967295 to 0; several
    // changes between readings still give one bit.
    if (after.cts != before.cts) {
        events |= EV_CTS;
    }
    if (after.dsr != before.dsr) {
        events |= EV_DSR;
    }
    if (after.dcd != before.dcd) {
        events |= EV_RLSD;
    }
    if (after.rng != before.rng) {
        events |= EV_RING;
    }
    if (after.rx != before.rx) {
        events |= EV_RXCHAR;
    }
    if (after.brk != before.brk) {
        events |= EV_BREAK;
    }
    // A changed bufOverrun raises no event here; only CommErrorsFromCounters reports it.
    if (after.frame != before.frame || after.overrun != before.overrun ||
        after.parity != before.parity) {
        events |= EV_ERR;
    }
    return events;
}

DWORD CommErrorsFromCounters(const LineCounters& before, const LineCounters& after) {
    DWORD errors = 0;
    if (after.frame != before.frame) {
        errors |= CE_FRAME;
    }
    if (after.overrun != before.overrun) {
        errors |= CE_OVERRUN;
    }
    if (after.parity != before.parity) {
        errors |= CE_RXPARITY;
    }
    if (after.brk != before.brk) {
        errors |= CE_BREAK;
    }
    if (after.bufOverrun != before.bufOverrun) {
        errors |= CE_RXOVER;
    }
    return errors;
}

DWORD CommEventsFromModemLines(int before, int after) {
    DWORD events = 0;
    // XOR leaves just the lines that differ: CTS before and CTS with DSR after leaves DSR.
    int changed = before ^ after;
    if (changed & TIOCM_CTS) {
        events |= EV_CTS;
    }
    if (changed & TIOCM_DSR) {
        events |= EV_DSR;
    }
    if (changed & TIOCM_CAR) {
        events |= EV_RLSD;
    }
    // The second test drops the falling edge, so a ring that ends gives no event.
    if ((changed & TIOCM_RNG) && (after & TIOCM_RNG)) {
        events |= EV_RING;
    }
    return events;
}

DWORD ModemStatusFromLines(int lines) {
    DWORD status = 0;
    if (lines & TIOCM_CTS) {
        status |= MS_CTS_ON;
    }
    if (lines & TIOCM_DSR) {
        status |= MS_DSR_ON;
    }
    if (lines & TIOCM_RNG) {
        status |= MS_RING_ON;
    }
    if (lines & TIOCM_CAR) {
        status |= MS_RLSD_ON;
    }
    return status;
}

}  // namespace plat::posix
