// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/stamp.h"

#include <QDateTime>

namespace {

// The local offset from UTC is looked up once per hour of UTC time: the
// frames view and the log format millions of times.
int64_t LocalMillisOfDay(int64_t timeMs) {
    constexpr int64_t kHour = 3600 * 1000;
    thread_local int64_t hourStart = INT64_MIN;
    thread_local int64_t offset = 0;
    // Rounds down for times before 1970 too, where % is negative: -1 gives -3600000, not 0.
    const int64_t hour = timeMs - ((timeMs % kHour) + kHour) % kHour;
    if (hour != hourStart) {
        hourStart = hour;
        offset = int64_t{QDateTime::fromMSecsSinceEpoch(timeMs).offsetFromUtc()} * 1000;
    }
    constexpr int64_t kDay = 24 * kHour;
    return (((timeMs + offset) % kDay) + kDay) % kDay;
}

void Put2(char* p, int64_t v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

void AppendTimeOfDay(std::string& out, int64_t timeMs) {
    const int64_t ms = LocalMillisOfDay(timeMs);
    char buf[12];
    Put2(buf, ms / 3600000);
    buf[2] = ':';
    Put2(buf + 3, ms / 60000 % 60);
    buf[5] = ':';
    Put2(buf + 6, ms / 1000 % 60);
    buf[8] = '.';
    const int64_t z = ms % 1000;
    buf[9] = static_cast<char>('0' + z / 100);
    Put2(buf + 10, z % 100);
    out.append(buf, 12);
}

size_t FormatStamp(int64_t timeMs, char* out) {
    std::string s;
    s.reserve(15);
    s += '[';
    AppendTimeOfDay(s, timeMs);
    s += "] ";
    // Copies no terminating NUL; the caller must go by the returned length.
    s.copy(out, s.size());
    return s.size();
}
