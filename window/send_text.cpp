// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/send_text.h"

#include <QStringEncoder>
#include <algorithm>

#include "window/text_units.h"

// Turns text and file data into bytes with CR LF line ends, and feeds bytes to a callback in
// bounded blocks.
QByteArray SendAreaBytes(const QString& text, const QByteArray& encoding) {
    QString joined = text;
    joined.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QStringEncoder encode = TCharCodec::Encoder(encoding);
    return encode.encode(joined);
}

QByteArray FileLinesToSend(const QByteArray& data) {
    qsizetype n = data.indexOf('\0');
    if (n < 0) {
        n = data.size();
    }
    QByteArray out;
    out.reserve(n + n / 8 + 2);
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            out.append(data.constData() + start, i - start);
            out.append("\r\n", 2);
            ++i;
            // CR LF is one line end, so its LF is skipped: "a\r\n\nb" becomes "a\r\n\r\nb\r\n".
            if (c == '\r' && i < n && data[i] == '\n') {
                ++i;
            }
            start = i;
        } else {
            ++i;
        }
    }
    // Only an unterminated last line is left here; after a final line end `start` equals `n` and
    // no empty line is added.
    if (start < n) {
        out.append(data.constData() + start, n - start);
        out.append("\r\n", 2);
    }
    return out;
}

size_t WriteInBlocks(const char* data, size_t size, const BlockWriter& write) {
    size_t done = 0;
    while (done < size) {
        // The cap keeps the count within uint16_t: 70000 bytes go as 65535 and 4465, and a refused
        // second block gives 65535.
        const size_t n = std::min(kMaxWriteBlock, size - done);
        if (!write(reinterpret_cast<const uint8_t*>(data + done), static_cast<uint16_t>(n))) {
            break;
        }
        done += n;
    }
    return done;
}
