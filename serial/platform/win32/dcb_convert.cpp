// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/platform/win32/dcb_convert.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>

namespace plat::win32 {

// Translates serial port settings and window messages between the project's records and Windows'
// own, in both directions. Plain members are assigned one by one, while the flags are shifted,
// because one side packs them into a single word and the other declares bit fields. The two DCB
// functions mirror each other and must use the same shifts, or a round trip would alter the flags.
static_assert(sizeof(plat::DCB) == sizeof(::DCB), "plat::DCB must match Windows' DCB");
// Equal size alone would miss two swapped members, hence the offsets. A bit field has no offsetof,
// so the flag positions are not checked here.
static_assert(offsetof(plat::DCB, wReserved) == offsetof(::DCB, wReserved));
static_assert(offsetof(plat::DCB, XonLim) == offsetof(::DCB, XonLim));
static_assert(offsetof(plat::DCB, ByteSize) == offsetof(::DCB, ByteSize));
static_assert(offsetof(plat::DCB, EvtChar) == offsetof(::DCB, EvtChar));
static_assert(offsetof(plat::DCB, wReserved1) == offsetof(::DCB, wReserved1));

namespace {

// Bit `shift` (and `width` bits from there) of the flags word.
constexpr DWORD Bits(DWORD word, unsigned shift, unsigned width = 1) {
    // The mask is `width` ones: Bits(0x3000, 12, 2) shifts to 3 and masks with (1 << 2) - 1 = 3,
    // giving 3. `width` must stay below 32.
    return (word >> shift) & ((1u << width) - 1u);
}

}  // namespace

void ToWindowsDcb(const plat::DCB& in, _DCB& out) {
    const DWORD f = in.Flags;
    // Copied as given, not computed, so the caller's value is the one SetCommState sees.
    out.DCBlength = in.DCBlength;
    out.BaudRate = in.BaudRate;
    out.fBinary = Bits(f, 0);
    out.fParity = Bits(f, 1);
    out.fOutxCtsFlow = Bits(f, 2);
    out.fOutxDsrFlow = Bits(f, 3);
    out.fDtrControl = Bits(f, dcbflag::fDtrControlShift, 2);
    out.fDsrSensitivity = Bits(f, 6);
    out.fTXContinueOnXoff = Bits(f, 7);
    out.fOutX = Bits(f, 8);
    out.fInX = Bits(f, 9);
    out.fErrorChar = Bits(f, 10);
    out.fNull = Bits(f, 11);
    out.fRtsControl = Bits(f, dcbflag::fRtsControlShift, 2);
    out.fAbortOnError = Bits(f, 14);
    // 15 + 17 = 32, so the whole word is carried over.
    out.fDummy2 = Bits(f, 15, 17);
    out.wReserved = in.wReserved;
    out.XonLim = in.XonLim;
    out.XoffLim = in.XoffLim;
    out.ByteSize = in.ByteSize;
    out.Parity = in.Parity;
    out.StopBits = in.StopBits;
    out.XonChar = in.XonChar;
    out.XoffChar = in.XoffChar;
    out.ErrorChar = in.ErrorChar;
    out.EofChar = in.EofChar;
    out.EvtChar = in.EvtChar;
    out.wReserved1 = in.wReserved1;
}

void FromWindowsDcb(const _DCB& in, plat::DCB& out) {
    DWORD f = 0;
    f |= static_cast<DWORD>(in.fBinary) << 0;
    f |= static_cast<DWORD>(in.fParity) << 1;
    f |= static_cast<DWORD>(in.fOutxCtsFlow) << 2;
    f |= static_cast<DWORD>(in.fOutxDsrFlow) << 3;
    f |= static_cast<DWORD>(in.fDtrControl) << dcbflag::fDtrControlShift;
    f |= static_cast<DWORD>(in.fDsrSensitivity) << 6;
    f |= static_cast<DWORD>(in.fTXContinueOnXoff) << 7;
    f |= static_cast<DWORD>(in.fOutX) << 8;
    f |= static_cast<DWORD>(in.fInX) << 9;
    f |= static_cast<DWORD>(in.fErrorChar) << 10;
    f |= static_cast<DWORD>(in.fNull) << 11;
    f |= static_cast<DWORD>(in.fRtsControl) << dcbflag::fRtsControlShift;
    f |= static_cast<DWORD>(in.fAbortOnError) << 14;
    // The cast comes before the shift: a 17-bit field may promote to signed int, and shifting it
    // by 15 would reach the sign bit.
    f |= static_cast<DWORD>(in.fDummy2) << 15;
    out.DCBlength = in.DCBlength;
    out.BaudRate = in.BaudRate;
    out.Flags = f;
    out.wReserved = in.wReserved;
    out.XonLim = in.XonLim;
    out.XoffLim = in.XoffLim;
    out.ByteSize = in.ByteSize;
    out.Parity = in.Parity;
    out.StopBits = in.StopBits;
    out.XonChar = in.XonChar;
    out.XoffChar = in.XoffChar;
    out.ErrorChar = in.ErrorChar;
    out.EofChar = in.EofChar;
    out.EvtChar = in.EvtChar;
    out.wReserved1 = in.wReserved1;
}

void FromWindowsMsg(const tagMSG& in, plat::MSG& out) {
    out.hwnd = in.hwnd;
    out.message = in.message;
    out.wParam = in.wParam;
    out.lParam = in.lParam;
}

void ToWindowsMsg(const plat::MSG& in, tagMSG& out) {
    out.hwnd = static_cast<HWND>(in.hwnd);
    out.message = in.message;
    out.wParam = in.wParam;
    out.lParam = in.lParam;
    // The platform's ToWindows fills these in afterwards when the message matches the last one the
    // thread took.
    out.time = 0;
    out.pt = POINT{0, 0};
}

}  // namespace plat::win32
