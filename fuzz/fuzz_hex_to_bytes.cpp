// SPDX-License-Identifier: GPL-3.0-or-later
// HexToBytes against a plain reading of its rules: digits 0-9, A-F, a-f are
// tested byte by byte; everything else is skipped; a digit followed by a
// digit makes one byte of the two, a digit followed by anything else (or by
// the end) makes one byte of its own, and reading goes on two characters
// further. Also: BytesToHex / AppendHex write exactly two upper-case digits
// per byte with single blanks between, and reading that back gives the
// bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "window/hex.h"

namespace {

int Digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

QByteArray Reference(const QByteArray& text) {
    QByteArray out;
    qsizetype i = 0;
    while (i < text.size()) {
        const int hi = Digit(text[i]);
        if (hi < 0) {
            ++i;
            continue;
        }
        const int lo = i + 1 < text.size() ? Digit(text[i + 1]) : -1;
        out.append(static_cast<char>(lo < 0 ? hi : hi * 16 + lo));
        i += 2;
    }
    return out;
}

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray bytes = HexToBytes(text);
    Check(bytes == Reference(text));
    Check(bytes.size() <= (text.size() + 1) / 2 + text.size() / 2);

    // The other way: the input as bytes, written as hex and read back.
    std::string hex;
    AppendHex(hex, data, size);
    Check(hex.size() == (size == 0 ? 0 : size * 3 - 1));
    for (size_t i = 0; i < hex.size(); ++i) {
        const char c = hex[i];
        Check(i % 3 == 2 ? c == ' ' : ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')));
    }
    Check(BytesToHex(text) == QString::fromLatin1(hex.data(), static_cast<qsizetype>(hex.size())));
    Check(HexToBytes(QByteArray::fromStdString(hex)) == text);
    return 0;
}
