// SPDX-License-Identifier: GPL-3.0-or-later
// The data streams zcom-sim generates, as pure functions, so that a receiver
// can regenerate and check any part of them.
//
// Text lines ("lines" mode). Line n (n = 0, 1, 2, ...) is
//
//     <counter> <payload> *<check>\r\n
//
//   counter  n in decimal, zero-padded to at least 8 digits
//   payload  40 characters; character j is kLineAlphabet[(n + j) % 62]
//   check    CRC-32 of every byte before the '*' (counter, blank, payload,
//            blank), as 8 upper-case hexadecimal digits
//
// e.g. "00000000 ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn *2F1F6C7F\r\n".
//
// Binary data ("binary" mode). Byte i (i = 0, 1, 2, ...) of the stream is
//
//     (167 * (i mod 256) + Mix32(i div 256 mod 2^32)) mod 256
//
// so every aligned block of 256 bytes holds each byte value exactly once, and
// each block is shifted by a pseudo-random key taken from its index: the
// stream does not repeat itself at any block distance, so a receiver that lost
// or repeated whole blocks sees wrong bytes (two neighbouring blocks share a
// key, and are equal, one time in 256).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zsim {

// CRC-32 as Ethernet computes it, by zlib's crc32_z() (reflected polynomial 0xEDB88320,
// initial value and final XOR 0xFFFFFFFF). Chain calls by passing the
// previous result as `crc`; Crc32("123456789") is 0xCBF43926.
uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);

inline constexpr std::string_view kLineAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr size_t kLinePayloadSize = 40;

// Appends line `n`, with its CR LF, to `out`; returns its length.
size_t AppendLine(uint64_t n, std::string& out);

// Line `n` with its CR LF.
std::string LineText(uint64_t n);

// The finaliser of MurmurHash3: a bijective 32-bit mix.
constexpr uint32_t Mix32(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

constexpr uint8_t BinaryByte(uint64_t i) {
    uint32_t key = Mix32(static_cast<uint32_t>(i >> 8));
    return static_cast<uint8_t>(167u * static_cast<uint32_t>(i & 0xFF) + key);
}

// Writes bytes offset .. offset + size - 1 of the binary stream to `out`.
void FillBinary(uint64_t offset, uint8_t* out, size_t size);

}  // namespace zsim
