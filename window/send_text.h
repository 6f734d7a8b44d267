// SPDX-License-Identifier: GPL-3.0-or-later
// What the send paths hand to the port: the send area's text and a file's
// lines as bytes, and the split into blocks the port component takes.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

// The largest block the port component takes in one call.
inline constexpr size_t kMaxWriteBlock = 65535;

// The send area's text (lines separated by '\n', as a plain-text edit gives
// it) as 8-bit text in the system's codec, lines joined with CR LF and
// nothing after the last line. Tabs stay 09h. With an `encoding` (a
// TCharCodec choice name) the text is encoded in it instead.
QByteArray SendAreaBytes(const QString& text, const QByteArray& encoding = {});

// A file's bytes as they are sent: the data ends at the first NUL; lines end
// at CR, LF or CR LF (LF CR is two line ends); every line, the last one
// included, is followed by CR LF. No bytes (or a leading NUL) give nothing.
QByteArray FileLinesToSend(const QByteArray& data);

// Hands `size` bytes to `write` in order, in blocks of at most
// kMaxWriteBlock bytes, and stops at the first block it refuses. Returns the
// number of bytes accepted.
using BlockWriter = std::function<bool(const uint8_t* data, uint16_t count)>;
size_t WriteInBlocks(const char* data, size_t size, const BlockWriter& write);
