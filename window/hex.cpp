// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/hex.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Gives 0 to 15, or -1 for a character that is no digit; callers test the sign.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

void AppendHex(std::string& out, const uint8_t* data, size_t size) {
    // Without this return, the size computed below would be one less than `at`, cutting a
    // character off `out` or wrapping around when it is empty.
    if (size == 0) {
        return;
    }
    const size_t at = out.size();
    // Filling with blanks puts the separators in place, so the loop writes only digits: two bytes
    // take 5 characters. The pointer is taken afterwards because resizing may move the buffer.
    out.resize(at + size * 3 - 1, ' ');
    char* p = out.data() + at;
    for (size_t i = 0; i < size; ++i) {
        p[i * 3] = kDigits[data[i] >> 4];
        p[i * 3 + 1] = kDigits[data[i] & 0x0F];
    }
}

QString BytesToHex(const QByteArray& Data) {
    std::string s;
    AppendHex(s, reinterpret_cast<const uint8_t*>(Data.constData()),
              static_cast<size_t>(Data.size()));
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

QByteArray HexToBytes(const QByteArray& Text) {
    QByteArray out;
    const qsizetype n = Text.size();
    qsizetype i = 0;
    while (i < n) {
        const int hi = DigitValue(Text[i]);
        if (hi < 0) {
            ++i;
            continue;
        }
        // A missing partner makes the digit a byte by itself: "4 1F" gives 04h, then 1Fh.
        const int lo = i + 1 < n ? DigitValue(Text[i + 1]) : -1;
        out.append(static_cast<char>(lo < 0 ? hi : hi * 16 + lo));
        // Past the digit and the character after it, digit or not.
        i += 2;
    }
    return out;
}
