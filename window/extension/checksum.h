// SPDX-License-Identifier: GPL-3.0-or-later
// Checksums appended to a send: the kinds, their sizes and their bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

enum class TChecksum : uint8_t {
    None,
    Sum8,             // the bytes' sum, modulo 256
    Xor8,             // the bytes XORed together
    Crc8,             // CRC-8 (poly 07h, init 0, no reflection, no final XOR)
    Crc16Modbus,      // CRC-16/MODBUS (poly A001h reflected, init FFFFh), low byte first
    Crc16CcittFalse,  // CRC-16/CCITT-FALSE (poly 1021h, init FFFFh), high byte first
    Crc32,            // CRC-32 (IEEE 802.3, as zlib computes it), high byte first
};
inline constexpr int kChecksumKinds = 7;

// The checksum's value over `size` bytes at `data` (0 for None).
uint32_t ChecksumValue(TChecksum kind, const uint8_t* data, size_t size);

// The bytes appended for the checksum over `data`, in the order they are sent.
QByteArray ChecksumBytes(TChecksum kind, const QByteArray& data);

// How many bytes the checksum appends (0 for None).
int ChecksumSize(TChecksum kind);

// The name in the user's lists ("无", "SUM8", "CRC-16/MODBUS", ...) and the
// key in command-list files ("none", "sum8", "crc16-modbus", ...).
QString ChecksumName(TChecksum kind);
const char* ChecksumKey(TChecksum kind);
// False when `key` names no checksum.
bool ChecksumFromKey(const QString& key, TChecksum& kind);
