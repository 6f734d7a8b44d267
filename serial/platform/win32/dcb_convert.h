// SPDX-License-Identifier: GPL-3.0-or-later
// Conversions between the project's platform records and Windows' own.
//
// plat::DCB keeps Windows' bit fields as one flags word; these functions move
// every field across, bit field by bit field. plat::OVERLAPPED needs no
// conversion: it has Windows' layout and is handed over as it is.
//
// The Windows types are only declared here, so that this header can be
// included before <windows.h> (which must come after platform.h: its macros
// would otherwise rename the interface's methods and constants).
#pragma once

#include "serial/platform/platform.h"

struct _DCB;
struct tagMSG;

namespace plat::win32 {

// Every field; the flags word's bits from 15 upward go to fDummy2.
void ToWindowsDcb(const plat::DCB& in, _DCB& out);
void FromWindowsDcb(const _DCB& in, plat::DCB& out);

// The message's own fields. The time and cursor position, which plat::MSG
// does not carry, are set to zero.
void FromWindowsMsg(const tagMSG& in, plat::MSG& out);
void ToWindowsMsg(const plat::MSG& in, tagMSG& out);

}  // namespace plat::win32
