// SPDX-License-Identifier: GPL-3.0-or-later
// What the connection tools compute apart from their controls: the flow
// control choices mapped onto the component's settings, and the line-error
// counters kept from the CE_ bits that the component's OnReceiveError
// reports.
#pragma once

#include <QString>
#include <cstdint>

class TComm;

namespace ext {

// The choices of the 流控 box, in its order.
enum class TFlowControl { None = 0, RtsCts = 1, XonXoff = 2, DtrDsr = 3 };

// Sets the component's flow-control settings for `flow`; what the other
// choices turn on is turned off first. None is the window's own start state:
// no CTS or DSR output flow, DTR and RTS enabled, no XON/XOFF either way.
// On an open port every change reaches the device at once (the setters
// apply the line settings).
void SetFlowControl(TComm& comm, TFlowControl flow);

// Whether the line is held by a handshake, so that the program may not set
// it: DTR under DTR_CONTROL_HANDSHAKE, RTS under handshake or toggle.
bool DtrUnderHandshake(const TComm& comm);
bool RtsUnderHandshake(const TComm& comm);

// Counts of line errors, one per report that names the error. (A report
// sums up what happened since the one before it: several bad bytes between
// two reports count once.)
struct TLineErrorCounts {
    uint32_t Frame = 0;
    uint32_t Parity = 0;
    uint32_t Overrun = 0;
    uint32_t RxOver = 0;  // the receive buffer overflowed
    uint32_t Break = 0;

    void Add(uint32_t ceBits);
    void Clear() { *this = TLineErrorCounts{}; }
};

// A rate as shown: "0 B/s", "950 B/s", "11.5 KB/s", "1.20 MB/s".
QString FormatRate(double bytesPerSecond);
// A time since an event, as shown: "0.4 s", "12 s", "3 min 05 s", "2 h 01 min".
QString FormatSince(int64_t ms);

}  // namespace ext
