// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "serial/platform/net/net_url.h"
#include "serial/platform/net/telnet.h"

using namespace plat;
using namespace plat::net;
using namespace plat::net::telnet;

namespace {

using Bytes = std::vector<uint8_t>;

// Decodes `wire` fed in pieces of `piece` bytes.
Decoded DecodeInPieces(const Bytes& wire, size_t piece) {
    // One decoder and one result serve the whole wire, so a command cut by a piece boundary has to
    // be finished from state kept between Feed calls, and the output accumulates in out. A piece
    // of 0 would never advance the loop.
    Decoder d;
    Decoded out;
    for (size_t at = 0; at < wire.size(); at += piece) {
        d.Feed(wire.data() + at, std::min(piece, wire.size() - at), out);
    }
    return out;
}

// Expected output for one wire. Data, negotiations and subnegotiations are compared as separate
// lists, so their order relative to each other is not checked.
struct DecodeCase {
    const char* what;
    Bytes wire;
    Bytes data;
    std::vector<Negotiation> negotiations;
    std::vector<Subnegotiation> subnegotiations;
};

TEST(Telnet, DecodesTheSameWhereverTheBytesAreSplit) {
    // In the doubled IAC payload case, the run IAC IAC IAC SE reads as one 0xFF payload byte
    // followed by the end marker. In the broken case, IAC WILL abandons the open subnegotiation
    // and is itself decoded as a negotiation, after which 9 is plain data again.
    const std::vector<DecodeCase> cases = {
        {"plain data", {1, 2, 3}, {1, 2, 3}, {}, {}},
        {"doubled IAC is one 0xFF", {0x41, IAC, IAC, 0x42}, {0x41, 0xFF, 0x42}, {}, {}},
        {"two doubled IACs", {IAC, IAC, IAC, IAC}, {0xFF, 0xFF}, {}, {}},
        {"negotiation between data", {7, IAC, DO, kOptComPort, 8}, {7, 8}, {{DO, kOptComPort}}, {}},
        {"all four verbs",
         {IAC, WILL, 1, IAC, WONT, 2, IAC, DO, 3, IAC, DONT, 4},
         {},
         {{WILL, 1}, {WONT, 2}, {DO, 3}, {DONT, 4}},
         {}},
        {"NOP and GA dropped", {1, IAC, 241, 2, IAC, 249, 3}, {1, 2, 3}, {}, {}},
        {"subnegotiation with a doubled IAC in its payload",
         {5, IAC, SB, kOptComPort, 101, 0, 0, IAC, IAC, IAC, SE, 6},
         {5, 6},
         {},
         {{kOptComPort, {101, 0, 0, 0xFF}}}},
        {"broken subnegotiation: IAC WILL inside it",
         {IAC, SB, kOptComPort, 107, IAC, WILL, kOptSga, 9},
         {9},
         {{WILL, kOptSga}},
         {}},
        {"empty subnegotiation", {IAC, SB, 44, IAC, SE}, {}, {}, {{44, {}}}},
    };
    for (const DecodeCase& c : cases) {
        // Pieces of 1 put a boundary between every two bytes; the last size feeds the wire whole.
        for (size_t piece = 1; piece <= c.wire.size(); ++piece) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            Decoded d = DecodeInPieces(c.wire, piece);
            EXPECT_EQ(d.data, c.data);
            EXPECT_EQ(d.negotiations, c.negotiations);
            EXPECT_EQ(d.subnegotiations, c.subnegotiations);
        }
    }
}

TEST(Telnet, EveryByteValueSurvivesEscapingAndDecoding) {
    Bytes all;
    // Three rounds make 768 bytes with three 0xFF among them, so the escaped wire is 771 bytes
    // long.
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b) {
            all.push_back(static_cast<uint8_t>(b));
        }
    }
    Bytes wire;
    AppendEscaped(all.data(), all.size(), wire);
    EXPECT_EQ(wire.size(), all.size() + 3);  // one extra byte per 0xFF
    // The first escaped pair sits at wire offsets 255 and 256. Pieces of 255 start the second
    // piece exactly on that pair, while pieces of 256 split it between two Feed calls.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{255}, size_t{256}, wire.size()}) {
        Decoded d = DecodeInPieces(wire, piece);
        EXPECT_EQ(d.data, all) << "pieces of " << piece;
        EXPECT_TRUE(d.negotiations.empty());
    }
}

TEST(Telnet, OverlongSubnegotiationIsDroppedWhole) {
    Bytes wire = {IAC, SB, 44};
    // Ten bytes over the limit. The decoder must still follow the stream to IAC SE while
    // discarding, or the 7s would leak into the data or the trailing 1, 2 would be lost.
    wire.insert(wire.end(), Decoder::kMaxSubnegotiation + 10, 7);
    wire.insert(wire.end(), {IAC, SE, 1, 2});
    Decoded d = DecodeInPieces(wire, 5);
    EXPECT_TRUE(d.subnegotiations.empty());
    EXPECT_EQ(d.data, (Bytes{1, 2}));
}

TEST(Telnet, ComPortCommandsOnTheWire) {
    Bytes out;
    AppendComPortBaud(0x0001C2FF, out);  // 115455: its low byte is an IAC
    // The rate travels as four bytes, most significant first, after option 44 and command 1. Its
    // low byte 0xFF is doubled, which puts three IACs in a row before SE.
    EXPECT_EQ(out, (Bytes{IAC, SB, 44, 1, 0x00, 0x01, 0xC2, IAC, IAC, IAC, SE}));
    // The append functions add to the end of the buffer, so it is emptied before the next command.
    out.clear();
    AppendComPort(cpo::kSetParity, 3, out);
    EXPECT_EQ(out, (Bytes{IAC, SB, 44, 3, 3, IAC, SE}));
}

// The wire values are in the order baud rate, byte size, parity, stop bits, flow control. Parity
// on the wire is the DCB value plus one; stop bits do not follow the DCB order, since 1.5 is sent
// as 3 and 2 as 2.
struct SettingsCase {
    uint8_t parity, stopBits, byteSize;
    DWORD flags;
    LineSettings wire;
};

TEST(Telnet, DcbToOptionValuesAndBack) {
    constexpr DWORD rtsHs = RTS_CONTROL_HANDSHAKE << dcbflag::fRtsControlShift;
    constexpr DWORD rtsOn = RTS_CONTROL_ENABLE << dcbflag::fRtsControlShift;
    const std::vector<SettingsCase> cases = {
        {NOPARITY, ONESTOPBIT, 8, rtsOn, {9600, 8, 1, 1, cpo::kFlowNone}},
        {ODDPARITY, TWOSTOPBITS, 7, rtsOn, {9600, 7, 2, 2, cpo::kFlowNone}},
        {EVENPARITY, ONE5STOPBITS, 5, rtsOn, {9600, 5, 3, 3, cpo::kFlowNone}},
        {MARKPARITY,
         ONESTOPBIT,
         6,
         rtsOn | dcbflag::fOutX | dcbflag::fInX,
         {9600, 6, 4, 1, cpo::kFlowXonXoff}},
        {SPACEPARITY,
         ONESTOPBIT,
         8,
         rtsHs | dcbflag::fOutxCtsFlow,
         {9600, 8, 5, 1, cpo::kFlowHardware}},
    };
    for (const SettingsCase& c : cases) {
        DCB dcb;
        dcb.BaudRate = 9600;
        dcb.Parity = c.parity;
        dcb.StopBits = c.stopBits;
        dcb.ByteSize = c.byteSize;
        dcb.Flags = dcbflag::fBinary | c.flags;
        EXPECT_EQ(SettingsFromDcb(dcb), c.wire);
        DCB back;
        // Starts with RTS enabled and no flow control, so ApplySettings has to set the flow bits
        // itself, and in the hardware case replace RTS enable with handshake. Comparing the whole
        // Flags word also catches any stray bit.
        back.Flags = dcbflag::fBinary | rtsOn;
        ApplySettings(c.wire, back);
        EXPECT_EQ(back.BaudRate, 9600u);
        EXPECT_EQ(back.Parity, c.parity);
        EXPECT_EQ(back.StopBits, c.stopBits);
        EXPECT_EQ(back.ByteSize, c.byteSize);
        EXPECT_EQ(back.Flags, dcb.Flags);
    }
    // Zero (no answer) and out-of-range values leave the DCB as it is.
    DCB keep;
    keep.BaudRate = 1200;
    keep.ByteSize = 7;
    keep.Parity = ODDPARITY;
    keep.StopBits = TWOSTOPBITS;
    DCB same = keep;
    // Byte size 9 and parity 6 are the out-of-range values here; the zeros stand for no answer.
    ApplySettings({0, 9, 6, 0, 0}, same);
    EXPECT_EQ(same.BaudRate, 1200u);
    EXPECT_EQ(same.ByteSize, 7);
    EXPECT_EQ(same.Parity, ODDPARITY);
    EXPECT_EQ(same.StopBits, TWOSTOPBITS);
}

TEST(Telnet, LineAndModemStateBits) {
    // The high four bits carry line levels and the low four carry changes, so each half must be
    // ignored by the function that reads the other.
    EXPECT_EQ(ModemStatusFromModemstate(0xF0), MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
    EXPECT_EQ(ModemStatusFromModemstate(0x0F), 0u);
    EXPECT_EQ(EventsFromModemstate(0x0F), EV_CTS | EV_DSR | EV_RING | EV_RLSD);
    EXPECT_EQ(EventsFromModemstate(0x10), 0u);  // CTS on, no change
    EXPECT_EQ(EventsFromModemstate(0x01), EV_CTS);
    EXPECT_EQ(EventsFromModemstate(0x08), EV_RLSD);
    EXPECT_EQ(ErrorsFromLinestate(0x02), CE_OVERRUN);
    EXPECT_EQ(ErrorsFromLinestate(0x04), CE_RXPARITY);
    EXPECT_EQ(ErrorsFromLinestate(0x08), CE_FRAME);
    EXPECT_EQ(ErrorsFromLinestate(0x10), CE_BREAK);
    EXPECT_EQ(ErrorsFromLinestate(0x61), 0u);  // data ready, shift registers empty
    EXPECT_EQ(EventsFromLinestate(0x04), EV_ERR);
    // A break gives EV_BREAK alone, without EV_ERR, although ErrorsFromLinestate reports it as
    // CE_BREAK.
    EXPECT_EQ(EventsFromLinestate(0x10), EV_BREAK);
    EXPECT_EQ(EventsFromLinestate(0x61), 0u);
}

// An empty url means that the name must be rejected.
struct UrlCase {
    const char* name;
    std::optional<NetUrl> url;
};

TEST(NetUrl, Parses) {
    using K = NetKind;
    const std::vector<UrlCase> cases = {
        {"tcp://127.0.0.1:7000", NetUrl{K::Tcp, "127.0.0.1", "7000", "", ""}},
        {"tcp://pi.local:2000/", NetUrl{K::Tcp, "pi.local", "2000", "", ""}},
        {"tcp://[::1]:7000", NetUrl{K::Tcp, "::1", "7000", "", ""}},
        {"rfc2217://lab:4001", NetUrl{K::Rfc2217, "lab", "4001", "", ""}},
        {"tcp-listen://:7001", NetUrl{K::TcpListen, "127.0.0.1", "7001", "", ""}},
        {"tcp-listen://0.0.0.0:7001", NetUrl{K::TcpListen, "0.0.0.0", "7001", "", ""}},
        {"udp://10.0.0.5:9000", NetUrl{K::Udp, "10.0.0.5", "9000", "0.0.0.0", "0"}},
        {"udp://10.0.0.5:9000?bind=127.0.0.1:9001",
         NetUrl{K::Udp, "10.0.0.5", "9000", "127.0.0.1", "9001"}},
        {"tcp://host", std::nullopt},
        {"tcp://:7000", std::nullopt},
        {"tcp://host:0", std::nullopt},
        {"tcp://host:65536", std::nullopt},
        {"tcp://host:70a", std::nullopt},
        {"tcp://::1:7000", std::nullopt},
        {"tcp://host:7000?bind=1.2.3.4:5", std::nullopt},
        {"udp://h:1?port=5", std::nullopt},
        {"/dev/ttyUSB0", std::nullopt},
    };
    for (const UrlCase& c : cases) {
        EXPECT_EQ(ParseNetUrl(c.name), c.url) << c.name;
    }
    EXPECT_TRUE(IsNetName("tcp://host"));
    EXPECT_TRUE(IsNetName("rfc2217://"));
    EXPECT_FALSE(IsNetName("/dev/ttyS0"));
    EXPECT_FALSE(IsNetName("ttyUSB0"));
}

}  // namespace
