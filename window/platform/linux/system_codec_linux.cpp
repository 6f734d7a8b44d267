// SPDX-License-Identifier: GPL-3.0-or-later
// The system codec on Linux: UTF-8.
#include "window/platform/system_codec.h"
#include "window/text_units.h"

namespace winos {

int SystemUnitLength(const uint8_t* p, size_t n) {
    return Utf8UnitLength(p, n);
}

}  // namespace winos
