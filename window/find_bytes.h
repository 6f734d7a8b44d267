// SPDX-License-Identifier: GPL-3.0-or-later
// Finding bytes in a model held in pieces (the receive area's chunks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The offset of the first match of `needle` starting at or after `from`
// (with `backward`: the last one starting before `from`), around the end
// when there is none that way; -1 when the pieces hold none. Matches may
// straddle pieces.
int64_t FindInPieces(const std::vector<std::string_view>& pieces, std::string_view needle,
                     size_t from, bool backward);
