// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes a text send writes, with the send tools' options: the text in an
// encoding, its line breaks, a line ending and a checksum. The send tools'
// preview and their sends both come from BuildSendBytes, so what the preview
// shows is what goes out.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "window/extension/checksum.h"

enum class TLineEnding : uint8_t { None, CR, LF, CRLF };
inline constexpr int kLineEndings = 4;

// The ending's bytes ("", "\r", "\n", "\r\n").
QByteArray LineEndingBytes(TLineEnding ending);
// The name in the user's lists ("无", "CR", "LF", "CR LF") and the key in
// command-list files ("none", "cr", "lf", "crlf").
QString LineEndingName(TLineEnding ending);
const char* LineEndingKey(TLineEnding ending);
bool LineEndingFromKey(const QString& key, TLineEnding& ending);

struct TSendOptions {
    bool Hex = false;  // the text is hexadecimal digit pairs (the window's hex rules)
    // The text's encoding by name ("UTF-8", "GB18030", ...); empty: the
    // system's 8-bit codec, as the classic send does.
    QString Encoding;
    // Text mode: the text's own line breaks are written as `Ending` instead
    // of CR LF (with 无 the lines are joined with nothing between them).
    bool BreaksAsEnding = false;
    TLineEnding Ending = TLineEnding::None;  // after the payload and its checksum
    TChecksum Checksum = TChecksum::None;    // over the payload
};

struct TSendBytes {
    QByteArray Bytes;          // everything the send writes, in order
    qsizetype Payload = 0;     // the first Payload bytes are the converted text
    qsizetype ChecksumAt = 0;  // the checksum's first byte (== Payload)
    qsizetype EndingAt = 0;    // the line ending's first byte
    // Hex mode: the positions (QChar indices into the text) of the characters
    // the hex rules skipped other than blanks, tabs and line breaks; at most
    // kMaxIgnoredReported of them, IgnoredCount counts all.
    std::vector<qsizetype> Ignored;
    qsizetype IgnoredCount = 0;
    bool EncodingKnown = true;  // false: Encoding names no codec; the system's was used
};
inline constexpr size_t kMaxIgnoredReported = 1000;

// `text` has its line breaks as '\n' (as the window reads the send area).
// With the default options the bytes are those of the classic send: the
// text in the system's codec with CR LF between lines, or in hex mode the
// digit pairs read from that 8-bit text.
TSendBytes BuildSendBytes(const QString& text, const TSendOptions& options);

// The bytes as the preview shows them: hexadecimal pairs, all of them up to
// `maxShown` bytes; beyond that the first and the last bytes with a note of
// how many are left out between them.
QString PreviewHex(const QByteArray& bytes, qsizetype maxShown = 4096);
