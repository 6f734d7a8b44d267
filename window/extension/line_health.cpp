// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/extension/line_health.h"

#include <cmath>

#include "serial/comm.h"
#include "serial/platform/platform.h"

namespace ext {

// Turns a flow-control choice into the component's settings, counts line errors from CE_ bits and
// formats rates and elapsed times as short text. The functions keep nothing between calls:
// settings stay in the TComm passed in and counts in the caller's TLineErrorCounts. The two
// handshake queries read the DTR and RTS settings that SetFlowControl writes, so their answer
// comes from the component and not from a remembered choice.
void SetFlowControl(TComm& comm, TFlowControl flow) {
    // Off first, then on: the device never sees two handshakes at once.
    if (flow != TFlowControl::RtsCts) {
        comm.SetOutx_CtsFlow(false);
        comm.SetRtsControl(TRtsControl::RtsEnable);
    }
    if (flow != TFlowControl::XonXoff) {
        comm.SetOutx_XonXoffFlow(false);
        comm.SetInx_XonXoffFlow(false);
    }
    if (flow != TFlowControl::DtrDsr) {
        comm.SetOutx_DsrFlow(false);
        comm.SetDtrControl(TDtrControl::DtrEnable);
    }
    switch (flow) {
        case TFlowControl::None:
            // None matches none of the three exclusions above, so all the turn-off blocks have run
            // and nothing is left to set.
            break;
        case TFlowControl::RtsCts:
            comm.SetOutx_CtsFlow(true);
            comm.SetRtsControl(TRtsControl::RtsHandshake);
            break;
        case TFlowControl::XonXoff:
            comm.SetOutx_XonXoffFlow(true);
            comm.SetInx_XonXoffFlow(true);
            break;
        case TFlowControl::DtrDsr:
            comm.SetOutx_DsrFlow(true);
            comm.SetDtrControl(TDtrControl::DtrHandshake);
            break;
    }
}

bool DtrUnderHandshake(const TComm& comm) {
    return comm.DtrControl() == TDtrControl::DtrHandshake;
}

bool RtsUnderHandshake(const TComm& comm) {
    return comm.RtsControl() == TRtsControl::RtsHandshake ||
           comm.RtsControl() == TRtsControl::RtsTransmissionAvailable;
}

void TLineErrorCounts::Add(uint32_t ceBits) {
    // A report may carry several bits, so each is tested on its own: CE_FRAME | CE_OVERRUN adds
    // one to Frame and one to Overrun. Bits not named here are ignored.
    Frame += (ceBits & plat::CE_FRAME) ? 1 : 0;
    Parity += (ceBits & plat::CE_RXPARITY) ? 1 : 0;
    Overrun += (ceBits & plat::CE_OVERRUN) ? 1 : 0;
    RxOver += (ceBits & plat::CE_RXOVER) ? 1 : 0;
    Break += (ceBits & plat::CE_BREAK) ? 1 : 0;
}

QString FormatRate(double bytesPerSecond) {
    if (bytesPerSecond < 1000) {
        return QString::number(static_cast<int64_t>(std::lround(bytesPerSecond))) +
               QStringLiteral(" B/s");
    }
    if (bytesPerSecond < 1000 * 1000) {
        // The units are decimal: 11520 bytes per second is 11.52 thousand, shown as "11.5 KB/s".
        return QString::number(bytesPerSecond / 1000, 'f', 1) + QStringLiteral(" KB/s");
    }
    return QString::number(bytesPerSecond / 1e6, 'f', 2) + QStringLiteral(" MB/s");
}

QString FormatSince(int64_t ms) {
    if (ms < 10 * 1000) {
        return QString::number(static_cast<double>(ms) / 1000, 'f', 1) + QStringLiteral(" s");
    }
    // Whole seconds from here on, rounded down: 185000 ms gives 185, shown as "3 min 05 s".
    const int64_t s = ms / 1000;
    if (s < 60) {
        return QString::number(s) + QStringLiteral(" s");
    }
    if (s < 3600) {
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s / 60) % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace ext
