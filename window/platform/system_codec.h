// SPDX-License-Identifier: GPL-3.0-or-later
// The system's 8-bit codec: how long each character's byte sequence is.
//
//   Windows: the ANSI code page (GetACP): UTF-8 where the system is set to
//            it, else the lead bytes of its double-byte code page.
//   Linux:   UTF-8, as Qt's system codec is on every platform but Windows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace winos {

// How many bytes the character of the system codec starting at `p` takes
// (1 to 4); 0 when the `n` (>= 1) bytes available are a valid but incomplete
// start. Every byte belongs to exactly one character: an invalid byte is a
// character of its own.
int SystemUnitLength(const uint8_t* p, size_t n);

}  // namespace winos
