// SPDX-License-Identifier: GPL-3.0-or-later
// The Telnet / COM-PORT-OPTION decoder of rfc2217:// ports, on what a
// server (or anything on the network) may send. For any bytes:
//   - fed whole or in pieces of any size, they decode the same;
//   - no subnegotiation longer than the bound comes out, and no more data
//     than came in;
//   - sent as data (escaped), they decode to themselves and nothing else.
// For any sequence of data, negotiations and subnegotiations written by the
// encoder, the decoder gives back exactly that sequence, wherever the bytes
// are split. For any option values and any valid line settings, the values
// written into the settings read back the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

#include "serial/platform/net/telnet.h"

using namespace plat::net::telnet;
using Bytes = std::vector<uint8_t>;

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool Same(const Decoded& a, const Decoded& b) {
    return a.data == b.data && a.negotiations == b.negotiations &&
           a.subnegotiations == b.subnegotiations;
}

// `wire` fed in pieces of 1, 2, ... `longest` bytes, over and over.
Decoded DecodeInPieces(const Bytes& wire, size_t longest) {
    Decoder d;
    Decoded out;
    size_t piece = 1;
    for (size_t at = 0; at < wire.size();) {
        const size_t n = std::min(piece, wire.size() - at);
        d.Feed(wire.data() + at, n, out);
        at += n;
        piece = piece % longest + 1;
    }
    return out;
}

Decoded DecodeWhole(const Bytes& wire) {
    Decoder d;
    Decoded out;
    d.Feed(wire.data(), wire.size(), out);
    return out;
}

// `script` read as a sequence of elements, encoded into `wire` with what
// they must decode to in `want`.
void Encode(const Bytes& script, Bytes& wire, Decoded& want) {
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < script.size() ? script[at++] : 0; };
    while (at < script.size()) {
        const uint8_t kind = next();
        switch (kind % 3) {
            case 0: {  // a run of data
                const size_t n = std::min<size_t>(next(), script.size() - at);
                const uint8_t* p = script.data() + at;
                AppendEscaped(p, n, wire);
                want.data.insert(want.data.end(), p, p + n);
                at += n;
                break;
            }
            case 1: {
                const uint8_t verb = static_cast<uint8_t>(WILL + next() % 4);
                const uint8_t option = next();
                AppendNegotiation(verb, option, wire);
                want.negotiations.push_back({verb, option});
                break;
            }
            default: {
                // An option byte of 255 would be IAC: not an option.
                const uint8_t option = static_cast<uint8_t>(next() % 255);
                const size_t n = std::min<size_t>(next(), script.size() - at);
                Bytes payload(script.begin() + static_cast<long>(at),
                              script.begin() + static_cast<long>(at + n));
                at += n;
                AppendSubnegotiation(option, payload, wire);
                want.subnegotiations.push_back({option, payload});
                break;
            }
        }
    }
}

void CheckSettings(FuzzedDataProvider& in) {
    LineSettings s;
    s.baud = in.ConsumeIntegral<uint32_t>();
    s.dataSize = in.ConsumeIntegral<uint8_t>();
    s.parity = in.ConsumeIntegral<uint8_t>();
    s.stopSize = in.ConsumeIntegral<uint8_t>();
    s.flow = in.ConsumeIntegral<uint8_t>();
    plat::DCB dcb;
    dcb.BaudRate = 9600;
    dcb.Flags = in.ConsumeIntegral<uint32_t>() & 0x7FFF;
    dcb.ByteSize = static_cast<uint8_t>(5 + in.ConsumeIntegral<uint8_t>() % 4);
    dcb.Parity = static_cast<uint8_t>(in.ConsumeIntegral<uint8_t>() % 5);
    dcb.StopBits = static_cast<uint8_t>(in.ConsumeIntegral<uint8_t>() % 3);
    const LineSettings before = SettingsFromDcb(dcb);
    ApplySettings(s, dcb);
    Check(dcb.ByteSize >= 5 && dcb.ByteSize <= 8);
    Check(dcb.Parity <= plat::SPACEPARITY && dcb.StopBits <= plat::TWOSTOPBITS);
    // Each value in range is taken, any other leaves the field as it was.
    const LineSettings after = SettingsFromDcb(dcb);
    Check(after.baud == (s.baud != 0 ? s.baud : before.baud));
    Check(after.dataSize == (s.dataSize >= 5 && s.dataSize <= 8 ? s.dataSize : before.dataSize));
    Check(after.parity == (s.parity >= 1 && s.parity <= 5 ? s.parity : before.parity));
    Check(after.stopSize == (s.stopSize >= 1 && s.stopSize <= 3 ? s.stopSize : before.stopSize));
    Check(after.flow ==
          (s.flow >= cpo::kFlowNone && s.flow <= cpo::kFlowHardware ? s.flow : before.flow));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // The integral values come from the end of the input, the bytes from
    // its front.
    const size_t longest = 1 + in.ConsumeIntegral<uint8_t>() % 64;
    CheckSettings(in);
    const Bytes wire = in.ConsumeRemainingBytes<uint8_t>();

    const Decoded whole = DecodeWhole(wire);
    Check(Same(whole, DecodeInPieces(wire, longest)));
    Check(whole.data.size() <= wire.size());
    for (const Subnegotiation& sb : whole.subnegotiations) {
        Check(sb.payload.size() <= Decoder::kMaxSubnegotiation);
    }

    Bytes escaped;
    AppendEscaped(wire.data(), wire.size(), escaped);
    const Decoded asData = DecodeInPieces(escaped, longest);
    Check(asData.data == wire && asData.negotiations.empty() && asData.subnegotiations.empty());

    Bytes encoded;
    Decoded want;
    Encode(wire, encoded, want);
    Check(Same(DecodeInPieces(encoded, longest), want));
    return 0;
}
