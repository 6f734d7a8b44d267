// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zcom-sim/stream.h"

#include <zlib.h>

#include <array>
#include <cstring>

namespace zsim {

// Builds the text lines and the binary stream from an index or offset alone, with no state kept
// between calls, so any part can be made again in any order. AppendLine assembles a line in a
// stack buffer, runs Crc32 over its start and appends the whole; FillBinary works block by block.
uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
    return static_cast<uint32_t>(
        ::crc32_z(crc, static_cast<const Bytef*>(data), static_cast<z_size_t>(size)));
}

size_t AppendLine(uint64_t n, std::string& out) {
    // The alphabet twice over, so any payload is one contiguous copy.
    static constexpr std::array<char, 2 * kLineAlphabet.size()> kTwice = [] {
        std::array<char, 2 * kLineAlphabet.size()> a{};
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = kLineAlphabet[i % kLineAlphabet.size()];
        }
        return a;
    }();
    static constexpr char kHex[] = "0123456789ABCDEF";

    char digits[20];
    size_t nd = 0;
    // Digits come out lowest first, and the loop below reverses them. Running on to 8 digits
    // supplies the zero padding; the largest 64-bit counter fills all 20 places.
    for (uint64_t v = n; v != 0 || nd < 8; v /= 10) {
        digits[nd++] = static_cast<char>('0' + v % 10);
    }
    char line[80];
    size_t pos = 0;
    while (nd > 0) {
        line[pos++] = digits[--nd];
    }
    line[pos++] = ' ';
    // The start is at most 61, so the copy ends by 101 of the 124 characters.
    std::memcpy(line + pos, kTwice.data() + n % kLineAlphabet.size(), kLinePayloadSize);
    pos += kLinePayloadSize;
    line[pos++] = ' ';
    // Must precede the '*', which the check excludes.
    uint32_t check = Crc32(line, pos);
    line[pos++] = '*';
    for (int shift = 28; shift >= 0; shift -= 4) {
        line[pos++] = kHex[(check >> shift) & 0xF];
    }
    line[pos++] = '\r';
    line[pos++] = '\n';
    out.append(line, pos);
    return pos;
}

std::string LineText(uint64_t n) {
    std::string s;
    AppendLine(n, s);
    return s;
}

void FillBinary(uint64_t offset, uint8_t* out, size_t size) {
    size_t i = 0;
    while (i < size) {
        uint64_t at = offset + i;
        uint32_t key = Mix32(static_cast<uint32_t>(at >> 8));
        uint32_t j = static_cast<uint32_t>(at & 0xFF);
        // Run to the end of this 256-byte block with the block's key.
        size_t run = 256 - j;
        // Offset 250 with size 10 takes 6 bytes here, then 4 from the next block under a new key.
        if (run > size - i) {
            run = size - i;
        }
        for (size_t r = 0; r < run; ++r, ++j) {
            out[i + r] = static_cast<uint8_t>(167u * j + key);
        }
        i += run;
    }
}

}  // namespace zsim
