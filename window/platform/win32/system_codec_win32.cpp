// SPDX-License-Identifier: GPL-3.0-or-later
// The system codec on Windows: the ANSI code page.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "window/platform/system_codec.h"
#include "window/text_units.h"

namespace winos {

namespace {
const bool kSystemIsUtf8 = GetACP() == CP_UTF8;
}  // namespace

int SystemUnitLength(const uint8_t* p, size_t n) {
    if (kSystemIsUtf8) {
        return Utf8UnitLength(p, n);
    }
    if (p[0] < 0x80 || !IsDBCSLeadByteEx(CP_ACP, p[0])) {
        return 1;
    }
    if (n < 2) {
        return 0;
    }
    // Trail bytes of the double-byte code pages are 40h and above; a lead
    // byte before a control or digit stands alone.
    return p[1] >= 0x40 ? 2 : 1;
}

}  // namespace winos
