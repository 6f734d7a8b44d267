// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/extension/checksum.h"

#include <zlib.h>
#include <QCoreApplication>

#include <array>

namespace {

// 256-entry tables of the CRCs, computed at compile time.
constexpr std::array<uint8_t, 256> Crc8Table() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        // The register starts as the byte itself and takes eight shifts. For i = 1 seven shifts
        // reach 80h and the eighth gives 100h ^ 07h, which the cast cuts to 07h, so t[1] is 07h.
        uint8_t c = static_cast<uint8_t>(i);
        for (int k = 0; k < 8; ++k) {
            c = static_cast<uint8_t>((c & 0x80) ? (c << 1) ^ 0x07 : c << 1);
        }
        t[static_cast<size_t>(i)] = c;
    }
    return t;
}

// Bits leave at the low end here, so `poly` must be given bit-reversed. With A001h, i = 80h comes
// down to 1 in seven steps and the eighth leaves A001h as t[80h].
constexpr std::array<uint16_t, 256> Crc16ReflectedTable(uint16_t poly) {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int k = 0; k < 8; ++k) {
            c = static_cast<uint16_t>((c & 1) ? (c >> 1) ^ poly : c >> 1);
        }
        t[static_cast<size_t>(i)] = c;
    }
    return t;
}

constexpr std::array<uint16_t, 256> Crc16Table(uint16_t poly) {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        // The byte goes into the high half because bits leave at the top. With 1021h, i = 1 climbs
        // from 0100h to 8000h in seven steps and the eighth makes t[1] = 1021h.
        uint16_t c = static_cast<uint16_t>(i << 8);
        for (int k = 0; k < 8; ++k) {
            c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ poly : c << 1);
        }
        t[static_cast<size_t>(i)] = c;
    }
    return t;
}

constexpr auto kCrc8 = Crc8Table();
constexpr auto kModbus = Crc16ReflectedTable(0xA001);
constexpr auto kCcitt = Crc16Table(0x1021);

struct Kind {
    TChecksum kind;
    const char* key;
    const char* name;  // UTF-8
    int size;
};

// Rows stand in the order of TChecksum, since Find() uses the enum value as the index; a new kind
// needs its row at the same place and kChecksumKinds raised.
constexpr Kind kKinds[kChecksumKinds] = {
    {TChecksum::None, "none", QT_TRANSLATE_NOOP("TSendTools", "无"), 0},
    {TChecksum::Sum8, "sum8", "SUM8", 1},
    {TChecksum::Xor8, "xor8", "XOR8", 1},
    {TChecksum::Crc8, "crc8", "CRC-8", 1},
    {TChecksum::Crc16Modbus, "crc16-modbus", "CRC-16/MODBUS", 2},
    {TChecksum::Crc16CcittFalse, "crc16-ccitt-false", "CRC-16/CCITT-FALSE", 2},
    {TChecksum::Crc32, "crc32", "CRC-32", 4},
};

const Kind& Find(TChecksum kind) {
    // A value outside the table, 9 say, falls back to the None row, so ChecksumBytes() appends
    // nothing for it.
    return kKinds[static_cast<size_t>(kind) < kChecksumKinds ? static_cast<size_t>(kind) : 0];
}

}  // namespace

uint32_t ChecksumValue(TChecksum kind, const uint8_t* data, size_t size) {
    switch (kind) {
        case TChecksum::None:
            return 0;
        case TChecksum::Sum8: {
            uint32_t s = 0;
            for (size_t i = 0; i < size; ++i) {
                s += data[i];
            }
            // Wrapping of `s` does not change the result, as 2^32 is a multiple of 256. FFh + 02h
            // = 101h returns 01h.
            return s & 0xFF;
        }
        case TChecksum::Xor8: {
            uint8_t x = 0;
            for (size_t i = 0; i < size; ++i) {
                x ^= data[i];
            }
            return x;
        }
        case TChecksum::Crc8: {
            uint8_t c = 0;
            for (size_t i = 0; i < size; ++i) {
                c = kCrc8[c ^ data[i]];
            }
            return c;
        }
        case TChecksum::Crc16Modbus: {
            // With size 0 this start value is the result. One byte 01h picks kModbus[FEh] = 8081h,
            // and 00FFh ^ 8081h gives 807Eh.
            uint16_t c = 0xFFFF;
            for (size_t i = 0; i < size; ++i) {
                c = static_cast<uint16_t>((c >> 8) ^ kModbus[(c ^ data[i]) & 0xFF]);
            }
            return c;
        }
        case TChecksum::Crc16CcittFalse: {
            uint16_t c = 0xFFFF;
            for (size_t i = 0; i < size; ++i) {
                c = static_cast<uint16_t>((c << 8) ^ kCcitt[((c >> 8) ^ data[i]) & 0xFF]);
            }
            return c;
        }
        case TChecksum::Crc32: {
            uLong c = crc32(0L, Z_NULL, 0);
            // zlib takes at most a uInt at a time.
            while (size > 0) {
                const uInt n = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
                // `c` carries over from one piece to the next, so the split does not show in the
                // result: 2.5 GiB go in as 1, 1 and 0.5 GiB.
                c = crc32(c, data, n);
                data += n;
                size -= n;
            }
            return static_cast<uint32_t>(c);
        }
    }
    return 0;
}

QByteArray ChecksumBytes(TChecksum kind, const QByteArray& data) {
    const uint32_t v = ChecksumValue(kind, reinterpret_cast<const uint8_t*>(data.constData()),
                                     static_cast<size_t>(data.size()));
    QByteArray out;
    switch (ChecksumSize(kind)) {
        case 1:
            out.append(static_cast<char>(v & 0xFF));
            break;
        case 2:
            // The two-byte kinds differ in order: 807Eh goes out as 7Eh 80h here, but high byte
            // first in the other branch.
            if (kind == TChecksum::Crc16Modbus) {
                out.append(static_cast<char>(v & 0xFF));
                out.append(static_cast<char>((v >> 8) & 0xFF));
            } else {
                out.append(static_cast<char>((v >> 8) & 0xFF));
                out.append(static_cast<char>(v & 0xFF));
            }
            break;
        case 4:
            for (int shift = 24; shift >= 0; shift -= 8) {
                out.append(static_cast<char>((v >> shift) & 0xFF));
            }
            break;
        default:
            break;
    }
    return out;
}

int ChecksumSize(TChecksum kind) {
    return Find(kind).size;
}

QString ChecksumName(TChecksum kind) {
    return QCoreApplication::translate("TSendTools", Find(kind).name);
}

const char* ChecksumKey(TChecksum kind) {
    return Find(kind).key;
}

// Compares the whole key with its case, so "CRC32" finds nothing; on false `kind` keeps its value.
bool ChecksumFromKey(const QString& key, TChecksum& kind) {
    for (const Kind& k : kKinds) {
        if (key == QLatin1String(k.key)) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}
