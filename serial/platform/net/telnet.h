// SPDX-License-Identifier: GPL-3.0-or-later
// Telnet (RFC 854/855) with the COM-PORT-OPTION (RFC 2217): the byte codec
// and the mapping of the option's values onto the platform's vocabulary.
// Pure functions and one stateful decoder; no sockets here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "serial/platform/platform.h"

namespace plat::net::telnet {

inline constexpr uint8_t SE = 240;
inline constexpr uint8_t SB = 250;
inline constexpr uint8_t WILL = 251;
inline constexpr uint8_t WONT = 252;
inline constexpr uint8_t DO = 253;
inline constexpr uint8_t DONT = 254;
inline constexpr uint8_t IAC = 255;

inline constexpr uint8_t kOptBinary = 0;
inline constexpr uint8_t kOptSga = 3;
inline constexpr uint8_t kOptComPort = 44;

// COM-PORT-OPTION commands, client to server; the server answers with the
// same command + kServerOffset.
namespace cpo {
inline constexpr uint8_t kSignature = 0;
inline constexpr uint8_t kSetBaudrate = 1;
inline constexpr uint8_t kSetDatasize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopsize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kNotifyLinestate = 6;
inline constexpr uint8_t kNotifyModemstate = 7;
inline constexpr uint8_t kFlowSuspend = 8;
inline constexpr uint8_t kFlowResume = 9;
inline constexpr uint8_t kSetLinestateMask = 10;
inline constexpr uint8_t kSetModemstateMask = 11;
inline constexpr uint8_t kPurgeData = 12;
inline constexpr uint8_t kServerOffset = 100;

// SET-CONTROL values
inline constexpr uint8_t kFlowRequest = 0;
inline constexpr uint8_t kFlowNone = 1;
inline constexpr uint8_t kFlowXonXoff = 2;
inline constexpr uint8_t kFlowHardware = 3;
inline constexpr uint8_t kBreakOn = 5;
inline constexpr uint8_t kBreakOff = 6;
inline constexpr uint8_t kDtrOn = 8;
inline constexpr uint8_t kDtrOff = 9;
inline constexpr uint8_t kRtsOn = 11;
inline constexpr uint8_t kRtsOff = 12;

// PURGE-DATA values
inline constexpr uint8_t kPurgeRx = 1;
inline constexpr uint8_t kPurgeTx = 2;
inline constexpr uint8_t kPurgeBoth = 3;
}  // namespace cpo

// What the decoder found besides data: a negotiation (verb WILL/WONT/DO/
// DONT and its option) or a complete subnegotiation (option and payload,
// IAC IAC already undoubled).
struct Negotiation {
    uint8_t verb = 0;
    uint8_t option = 0;
    bool operator==(const Negotiation&) const = default;
};
struct Subnegotiation {
    uint8_t option = 0;
    std::vector<uint8_t> payload;
    bool operator==(const Subnegotiation&) const = default;
};
struct Decoded {
    std::vector<uint8_t> data;
    std::vector<Negotiation> negotiations;
    std::vector<Subnegotiation> subnegotiations;
};

// The receive side. Sequences may be split anywhere across Feed calls.
// IAC IAC is a data byte 0xFF; other two-byte commands (NOP, GA, ...) are
// dropped; a subnegotiation longer than kMaxSubnegotiation is dropped
// whole; an IAC inside a subnegotiation followed by anything but IAC or SE
// ends the subnegotiation (dropped) and is read as a command.
class Decoder {
  public:
    static constexpr size_t kMaxSubnegotiation = 256;
    void Feed(const uint8_t* p, size_t n, Decoded& out);

  private:
    enum class State { Data, Iac, Verb, SbOption, Sb, SbIac };
    State state_ = State::Data;
    uint8_t verb_ = 0;
    bool sbOverflow_ = false;
    Subnegotiation sb_;
};

// The send side: data with every 0xFF doubled, appended to `out`.
void AppendEscaped(const uint8_t* p, size_t n, std::vector<uint8_t>& out);
void AppendNegotiation(uint8_t verb, uint8_t option, std::vector<uint8_t>& out);
// IAC SB option payload... IAC SE, the payload escaped.
void AppendSubnegotiation(uint8_t option, const std::vector<uint8_t>& payload,
                          std::vector<uint8_t>& out);
// A COM-PORT-OPTION command with a one-byte value or a 4-byte baud rate.
void AppendComPort(uint8_t command, uint8_t value, std::vector<uint8_t>& out);
void AppendComPortBaud(uint32_t baud, std::vector<uint8_t>& out);

// The line settings as the option carries them. 0 in a field is "ask the
// server for its current value".
struct LineSettings {
    uint32_t baud = 0;
    uint8_t dataSize = 0;
    uint8_t parity = 0;    // 1 none, 2 odd, 3 even, 4 mark, 5 space
    uint8_t stopSize = 0;  // 1 one, 2 two, 3 one and a half
    uint8_t flow = 0;      // cpo::kFlowNone / kFlowXonXoff / kFlowHardware
    bool operator==(const LineSettings&) const = default;
};

// DCB -> option values (flow: CTS out-flow or RTS handshake is hardware,
// XON/XOFF either way is software, else none).
LineSettings SettingsFromDcb(const DCB& dcb);
// The option's values written into `dcb`: a field that is 0 or out of range
// leaves the DCB's field as it is.
void ApplySettings(const LineSettings& s, DCB& dcb);

// NOTIFY-MODEMSTATE: the MS_ bits of the lines and the EV_ bits of the
// changes (delta CTS/DSR/CD, trailing edge of RI).
DWORD ModemStatusFromModemstate(uint8_t state);
DWORD EventsFromModemstate(uint8_t state);
// NOTIFY-LINESTATE: the CE_ bits (overrun, parity, framing, break) and the
// EV_ bits (EV_ERR for the errors, EV_BREAK for a break).
DWORD ErrorsFromLinestate(uint8_t state);
DWORD EventsFromLinestate(uint8_t state);

}  // namespace plat::net::telnet
