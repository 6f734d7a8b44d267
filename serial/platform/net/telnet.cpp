// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/platform/net/telnet.h"

namespace plat::net::telnet {

void Decoder::Feed(const uint8_t* p, size_t n, Decoded& out) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        switch (state_) {
            case State::Data:
                if (b == IAC) {
                    state_ = State::Iac;
                } else {
                    out.data.push_back(b);
                }
                break;
            case State::Iac:
                if (b == IAC) {
                    out.data.push_back(IAC);
                    state_ = State::Data;
                } else if (b >= WILL && b <= DONT) {
                    verb_ = b;
                    state_ = State::Verb;
                } else if (b == SB) {
                    state_ = State::SbOption;
                } else {
                    state_ = State::Data;  // NOP, GA, DM, ... and a stray SE
                }
                break;
            case State::Verb:
                out.negotiations.push_back({verb_, b});
                state_ = State::Data;
                break;
            case State::SbOption:
                sb_.option = b;
                sb_.payload.clear();
                sbOverflow_ = false;
                state_ = b == IAC ? State::SbIac : State::Sb;
                if (b == IAC) {
                    // An option byte 255 is not one; read it as a broken
                    // subnegotiation's IAC.
                    sbOverflow_ = true;
                }
                break;
            case State::Sb:
                if (b == IAC) {
                    state_ = State::SbIac;
                } else if (sb_.payload.size() < kMaxSubnegotiation) {
                    sb_.payload.push_back(b);
                } else {
                    sbOverflow_ = true;
                }
                break;
            case State::SbIac:
                if (b == IAC) {
                    if (sb_.payload.size() < kMaxSubnegotiation) {
                        sb_.payload.push_back(IAC);
                    } else {
                        sbOverflow_ = true;
                    }
                    state_ = State::Sb;
                } else if (b == SE) {
                    if (!sbOverflow_) {
                        out.subnegotiations.push_back(sb_);
                    }
                    sb_.payload.clear();
                    state_ = State::Data;
                } else {
                    // IAC <command> inside a subnegotiation: the sender broke
                    // it off. Drop it and read the command.
                    sb_.payload.clear();
                    state_ = State::Iac;
                    --i;
                }
                break;
        }
    }
}

void AppendEscaped(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < n; ++i) {
        out.push_back(p[i]);
        if (p[i] == IAC) {
            out.push_back(IAC);
        }
    }
}

void AppendNegotiation(uint8_t verb, uint8_t option, std::vector<uint8_t>& out) {
    out.push_back(IAC);
    out.push_back(verb);
    out.push_back(option);
}

void AppendSubnegotiation(uint8_t option, const std::vector<uint8_t>& payload,
                          std::vector<uint8_t>& out) {
    out.push_back(IAC);
    out.push_back(SB);
    AppendEscaped(&option, 1, out);
    AppendEscaped(payload.data(), payload.size(), out);
    out.push_back(IAC);
    out.push_back(SE);
}

void AppendComPort(uint8_t command, uint8_t value, std::vector<uint8_t>& out) {
    AppendSubnegotiation(kOptComPort, {command, value}, out);
}

void AppendComPortBaud(uint32_t baud, std::vector<uint8_t>& out) {
    AppendSubnegotiation(
        kOptComPort,
        {cpo::kSetBaudrate, static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
         static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)},
        out);
}

LineSettings SettingsFromDcb(const DCB& dcb) {
    LineSettings s;
    s.baud = dcb.BaudRate;
    s.dataSize = dcb.ByteSize;
    switch (dcb.Parity) {
        case ODDPARITY:
            s.parity = 2;
            break;
        case EVENPARITY:
            s.parity = 3;
            break;
        case MARKPARITY:
            s.parity = 4;
            break;
        case SPACEPARITY:
            s.parity = 5;
            break;
        default:
            s.parity = 1;
            break;
    }
    switch (dcb.StopBits) {
        case TWOSTOPBITS:
            s.stopSize = 2;
            break;
        case ONE5STOPBITS:
            s.stopSize = 3;
            break;
        default:
            s.stopSize = 1;
            break;
    }
    const DWORD rts = (dcb.Flags & dcbflag::fRtsControlMask) >> dcbflag::fRtsControlShift;
    if ((dcb.Flags & dcbflag::fOutxCtsFlow) || rts == RTS_CONTROL_HANDSHAKE) {
        s.flow = cpo::kFlowHardware;
    } else if (dcb.Flags & (dcbflag::fOutX | dcbflag::fInX)) {
        s.flow = cpo::kFlowXonXoff;
    } else {
        s.flow = cpo::kFlowNone;
    }
    return s;
}

void ApplySettings(const LineSettings& s, DCB& dcb) {
    if (s.baud != 0) {
        dcb.BaudRate = s.baud;
    }
    if (s.dataSize >= 5 && s.dataSize <= 8) {
        dcb.ByteSize = s.dataSize;
    }
    static constexpr uint8_t kParity[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
    if (s.parity >= 1 && s.parity <= 5) {
        dcb.Parity = kParity[s.parity - 1];
    }
    static constexpr uint8_t kStop[] = {ONESTOPBIT, TWOSTOPBITS, ONE5STOPBITS};
    if (s.stopSize >= 1 && s.stopSize <= 3) {
        dcb.StopBits = kStop[s.stopSize - 1];
    }
    if (s.flow >= cpo::kFlowNone && s.flow <= cpo::kFlowHardware) {
        constexpr DWORD kFlowBits = dcbflag::fOutxCtsFlow | dcbflag::fOutX | dcbflag::fInX;
        DWORD flags = dcb.Flags & ~kFlowBits;
        DWORD rts = (flags & dcbflag::fRtsControlMask) >> dcbflag::fRtsControlShift;
        if (s.flow == cpo::kFlowHardware) {
            flags |= dcbflag::fOutxCtsFlow;
            rts = RTS_CONTROL_HANDSHAKE;
        } else {
            if (rts == RTS_CONTROL_HANDSHAKE) {
                rts = RTS_CONTROL_ENABLE;
            }
            if (s.flow == cpo::kFlowXonXoff) {
                flags |= dcbflag::fOutX | dcbflag::fInX;
            }
        }
        flags = (flags & ~dcbflag::fRtsControlMask) | (rts << dcbflag::fRtsControlShift);
        dcb.Flags = flags;
    }
}

DWORD ModemStatusFromModemstate(uint8_t state) {
    DWORD s = 0;
    s |= (state & 0x10) ? MS_CTS_ON : 0;
    s |= (state & 0x20) ? MS_DSR_ON : 0;
    s |= (state & 0x40) ? MS_RING_ON : 0;
    s |= (state & 0x80) ? MS_RLSD_ON : 0;
    return s;
}

DWORD EventsFromModemstate(uint8_t state) {
    DWORD e = 0;
    e |= (state & 0x01) ? EV_CTS : 0;
    e |= (state & 0x02) ? EV_DSR : 0;
    e |= (state & 0x04) ? EV_RING : 0;
    e |= (state & 0x08) ? EV_RLSD : 0;
    return e;
}

DWORD ErrorsFromLinestate(uint8_t state) {
    DWORD e = 0;
    e |= (state & 0x02) ? CE_OVERRUN : 0;
    e |= (state & 0x04) ? CE_RXPARITY : 0;
    e |= (state & 0x08) ? CE_FRAME : 0;
    e |= (state & 0x10) ? CE_BREAK : 0;
    return e;
}

DWORD EventsFromLinestate(uint8_t state) {
    DWORD e = 0;
    e |= (state & 0x0E) ? EV_ERR : 0;
    e |= (state & 0x10) ? EV_BREAK : 0;
    return e;
}

}  // namespace plat::net::telnet
