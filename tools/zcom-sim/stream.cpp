#include "tools/zcom-sim/stream.h"

#include <array>
#include <cstring>

namespace zsim {

namespace {

// Slicing-by-8: table[k][b] is the CRC of byte b followed by k zero bytes,
// so eight bytes are folded in with eight look-ups and no loop-carried
// dependency between them.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        }
        t[0][i] = c;
    }
    for (size_t k = 1; k < 8; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        }
    }
    return t;
}

constexpr CrcTables kCrc = MakeCrcTables();

}  // namespace

uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
    const auto* p = static_cast<const uint8_t*>(data);
    crc = ~crc;
    while (size >= 8) {
        uint32_t lo = crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                             uint32_t{p[3]} << 24);
        crc = kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^
              kCrc[4][lo >> 24] ^ kCrc[3][p[4]] ^ kCrc[2][p[5]] ^ kCrc[1][p[6]] ^ kCrc[0][p[7]];
        p += 8;
        size -= 8;
    }
    while (size-- > 0) {
        crc = kCrc[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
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
    for (uint64_t v = n; v != 0 || nd < 8; v /= 10) {
        digits[nd++] = static_cast<char>('0' + v % 10);
    }
    char line[80];
    size_t pos = 0;
    while (nd > 0) {
        line[pos++] = digits[--nd];
    }
    line[pos++] = ' ';
    std::memcpy(line + pos, kTwice.data() + n % kLineAlphabet.size(), kLinePayloadSize);
    pos += kLinePayloadSize;
    line[pos++] = ' ';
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
