// SPDX-License-Identifier: GPL-3.0-or-later
// Times as the window shows them: local time of day with milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes "[hh:mm:ss.zzz] " (local time of `timeMs`, milliseconds since
// 1970-01-01 UTC) to `out` (at least 16 bytes); returns its length, 15.
size_t FormatStamp(int64_t timeMs, char* out);
// "hh:mm:ss.zzz" (12 bytes) appended to `out`.
void AppendTimeOfDay(std::string& out, int64_t timeMs);
