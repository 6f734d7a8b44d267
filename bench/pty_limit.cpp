// SPDX-License-Identifier: GPL-3.0-or-later
// The physical limit of a pseudo-terminal on this machine: a thread writes
// into the master as fast as it takes the bytes; the reader drains the raw
// slave with plain read(), into a 1 MB buffer and into a 2048-byte buffer
// (the receive thread's block size); and once more with the 2048-byte buffer
// and IXON on the slave (software flow control: the line discipline then
// looks at every byte). Runs alternate; the figures are medians.
//
// Environment: ZCOM_BENCH_MB (bytes per run, default 64 MB),
// ZCOM_BENCH_REPS (repetitions, default 5).
#include <termios.h>

#include <cstdio>
#include <vector>

#include "bench/bench_util.h"

int main() {
    using namespace bench;
    const uint64_t total = EnvU64("ZCOM_BENCH_MB", 64) * 1000000;
    const int reps = static_cast<int>(EnvU64("ZCOM_BENCH_REPS", 5));
    std::vector<double> big, small, ratio, ixon;
    for (int i = 0; i < reps; ++i) {
        const double b = RawPtyReadRate(total, 1 << 20);
        const double s = RawPtyReadRate(total, 2048);
        const double x = RawPtyReadRate(total, 2048, IXON);
        ixon.push_back(x);
        big.push_back(b);
        small.push_back(s);
        ratio.push_back(s / b);
        std::fprintf(stderr,
                     "pty read rep %d: 1 MB buffer %.1f MB/s, 2048 B buffer %.1f MB/s, "
                     "IXON %.1f MB/s\n",
                     i, b, s, x);
    }
    Row("1a", "pty read(), 1 MB buffer", "MB/s", "-", Fmt(Median(big)), "-");
    Row("1b", "pty read(), 2048 B buffer", "MB/s", "-", Fmt(Median(small)), "-");
    Row("1c", "pty read(), 2048 B vs 1 MB buffer", "ratio", "-", Fmt(Median(ratio), 2), "-");
    Row("1d", "pty read(), 2048 B buffer, IXON on", "MB/s", "-", Fmt(Median(ixon)), "-");
    return 0;
}
