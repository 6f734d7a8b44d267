// SPDX-License-Identifier: GPL-3.0-or-later
// The device control block to termios2 and back. For any valid DCB and any
// present termios2 record of the device:
//   - the record that carries the DCB is raw (no line discipline processing,
//     no echo, no signals, no output processing), reads are not timed by
//     the driver (VMIN 1, VTIME 0), the receiver is on and modem control
//     lines are ignored, and the rate goes through BOTHER in both speeds;
//   - what the DCB does not name is kept from the present record (the line
//     discipline, the other control characters);
//   - reading it back with the DCB as the shadow gives the DCB again, apart
//     from fBinary, which is always set;
//   - carrying that DCB again gives the same record (a fixed point).
// For any record at all, reading it gives a DCB whose framing is in range;
// carrying that DCB and reading it back gives it again.
#include <asm/termbits.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>

#include "serial/platform/posix/dcb_termios.h"

using plat::DCB;
using plat::posix::Termios2;

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

DCB AnyDcb(FuzzedDataProvider& in) {
    DCB d;
    d.BaudRate = in.ConsumeIntegral<uint32_t>();
    d.Flags = in.ConsumeIntegral<uint32_t>() & 0x7FFF;  // the defined flag bits
    d.XonLim = in.ConsumeIntegral<uint16_t>();
    d.XoffLim = in.ConsumeIntegral<uint16_t>();
    d.ByteSize = in.ConsumeIntegral<uint8_t>();
    d.Parity = in.ConsumeIntegral<uint8_t>();
    d.StopBits = in.ConsumeIntegral<uint8_t>();
    d.XonChar = static_cast<char>(in.ConsumeIntegral<uint8_t>());
    d.XoffChar = static_cast<char>(in.ConsumeIntegral<uint8_t>());
    d.ErrorChar = static_cast<char>(in.ConsumeIntegral<uint8_t>());
    d.EofChar = static_cast<char>(in.ConsumeIntegral<uint8_t>());
    d.EvtChar = static_cast<char>(in.ConsumeIntegral<uint8_t>());
    return d;
}

// Mostly valid: the fuzzer also gets the framing into range often.
DCB ValidDcb(FuzzedDataProvider& in) {
    DCB d = AnyDcb(in);
    if (d.BaudRate == 0) {
        d.BaudRate = 1;
    }
    d.ByteSize = static_cast<uint8_t>(5 + d.ByteSize % 4);
    d.Parity = static_cast<uint8_t>(d.Parity % 5);
    d.StopBits = static_cast<uint8_t>(d.StopBits % 3);
    return d;
}

Termios2 AnyTermios(FuzzedDataProvider& in) {
    Termios2 t;
    t.c_iflag = in.ConsumeIntegral<uint32_t>();
    t.c_oflag = in.ConsumeIntegral<uint32_t>();
    t.c_cflag = in.ConsumeIntegral<uint32_t>();
    t.c_lflag = in.ConsumeIntegral<uint32_t>();
    t.c_line = in.ConsumeIntegral<uint8_t>();
    for (uint8_t& c : t.c_cc) {
        c = in.ConsumeIntegral<uint8_t>();
    }
    t.c_ispeed = in.ConsumeIntegral<uint32_t>();
    t.c_ospeed = in.ConsumeIntegral<uint32_t>();
    return t;
}

bool Same(const Termios2& a, const Termios2& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool Same(const DCB& a, const DCB& b) {
    return a.BaudRate == b.BaudRate && a.Flags == b.Flags && a.XonLim == b.XonLim &&
           a.XoffLim == b.XoffLim && a.ByteSize == b.ByteSize && a.Parity == b.Parity &&
           a.StopBits == b.StopBits && a.XonChar == b.XonChar && a.XoffChar == b.XoffChar &&
           a.ErrorChar == b.ErrorChar && a.EofChar == b.EofChar && a.EvtChar == b.EvtChar;
}

void CarryDcb(const DCB& dcb, const Termios2& current) {
    Check(plat::posix::DcbIsValid(dcb));
    const Termios2 t = plat::posix::DcbToTermios2(dcb, current);
    Check((t.c_lflag & (ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN)) == 0);
    Check((t.c_oflag & OPOST) == 0);
    Check((t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXANY | PARMRK | BRKINT)) == 0);
    Check((t.c_cflag & (CREAD | CLOCAL)) == (CREAD | CLOCAL));
    Check((t.c_cflag & CBAUD) == BOTHER && (t.c_cflag & CIBAUD) == 0);
    Check(t.c_ispeed == dcb.BaudRate && t.c_ospeed == dcb.BaudRate);
    Check(t.c_cc[VMIN] == 1 && t.c_cc[VTIME] == 0);
    Check(t.c_cc[VSTART] == static_cast<uint8_t>(dcb.XonChar));
    Check(t.c_cc[VSTOP] == static_cast<uint8_t>(dcb.XoffChar));
    Check(t.c_line == current.c_line);
    for (unsigned k = 0; k < sizeof t.c_cc; ++k) {
        if (k != VMIN && k != VTIME && k != VSTART && k != VSTOP) {
            Check(t.c_cc[k] == current.c_cc[k]);
        }
    }
    static constexpr unsigned kSizes[] = {CS5, CS6, CS7, CS8};
    Check((t.c_cflag & CSIZE) == kSizes[dcb.ByteSize - 5]);

    DCB back = plat::posix::Termios2ToDcb(t, dcb);
    DCB want = dcb;
    want.Flags |= plat::dcbflag::fBinary;
    Check(Same(back, want));
    Check(Same(plat::posix::DcbToTermios2(back, t), t));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const Termios2 current = AnyTermios(in);
    const DCB dcb = in.ConsumeBool() ? ValidDcb(in) : AnyDcb(in);
    if (plat::posix::DcbIsValid(dcb)) {
        CarryDcb(dcb, current);
    }

    // Any record, read with a valid shadow.
    const DCB shadow = ValidDcb(in);
    const DCB read = plat::posix::Termios2ToDcb(current, shadow);
    Check(read.ByteSize >= 5 && read.ByteSize <= 8);
    Check(read.Parity <= plat::SPACEPARITY && read.StopBits <= plat::TWOSTOPBITS);
    Check((read.Flags & plat::dcbflag::fBinary) != 0);
    if (plat::posix::DcbIsValid(read)) {
        const Termios2 again = plat::posix::DcbToTermios2(read, current);
        Check(Same(plat::posix::Termios2ToDcb(again, read), read));
    }
    return 0;
}
