// SPDX-License-Identifier: GPL-3.0-or-later
// Hexadecimal text for the receive display and the send area.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

// Two upper-case digits per byte ("0A", not "A"), pairs separated by one
// blank, none before the first or after the last; empty for no bytes.
QString BytesToHex(const QByteArray& Data);

// The same digits appended to `out` as 8-bit text.
void AppendHex(std::string& out, const uint8_t* data, size_t size);

// Reads the bytes of `Text` (8-bit text) as hexadecimal digit pairs of either
// case, skipping every byte that is not a digit. Digits pair up as they come,
// so blanks between pairs are optional; a digit followed by a non-digit, or
// by the end, is one byte on its own ("123" gives 12h 03h, "0x41" 00h 41h).
QByteArray HexToBytes(const QByteArray& Text);
