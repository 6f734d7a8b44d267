// SPDX-License-Identifier: GPL-3.0-or-later
// The command list: named texts or hex strings sent with their own line
// ending and checksum, and their file form.
//
// File form (UTF-8 JSON):
//   {
//     "format": "zcom-commands",
//     "version": 1,
//     "commands": [
//       {"name": "AT", "text": "AT", "mode": "text", "ending": "crlf",
//        "checksum": "none", "delay_ms": 100, "checked": true},
//       ...
//     ]
//   }
// "mode" is "text" or "hex"; "ending" one of none, cr, lf, crlf; "checksum"
// one of none, sum8, xor8, crc8, crc16-modbus, crc16-ccitt-false, crc32;
// "delay_ms" (0-60000) is the pause after the entry in a sequence; "checked"
// puts the entry into sequences. "name" and "text" are required; the others
// default to text, none, none, 0, true. Unknown keys are refused, so that a
// file of a later version or another program is not half-read; so are names
// longer than kMaxCommandName, more than kMaxCommands entries, and hex
// entries with characters the hex rules would skip.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "window/extension/send_bytes.h"

struct TCommandEntry {
    QString Name;
    QString Text;  // line breaks as '\n'
    bool Hex = false;
    TLineEnding Ending = TLineEnding::None;
    TChecksum Checksum = TChecksum::None;
    int DelayMs = 0;  // 0..kMaxCommandDelayMs
    bool Checked = true;
    bool operator==(const TCommandEntry&) const = default;
};

inline constexpr int kMaxCommandDelayMs = 60000;
inline constexpr int kCommandFileVersion = 1;
inline constexpr size_t kMaxCommands = 10000;
inline constexpr qsizetype kMaxCommandName = 256;  // characters (UTF-16 units)
// The largest command-list file read.
inline constexpr qint64 kMaxCommandFileBytes = 16 * 1024 * 1024;

// `text` as the list shows it: control characters and the bidirectional
// marks, embeddings, overrides and isolates (U+061C, U+200E/F,
// U+202A-U+202E, U+2066-U+2069) written as \xHH or \uHHHH, so that a name
// shows what it is (an entry named "\u202ETA" is not shown as "AT").
QString ShownText(const QString& text);

// The entry's bytes as a send writes them (its lines joined with CR LF).
TSendBytes CommandBytes(const TCommandEntry& entry, const QString& encoding = QString());

// The file form of `entries` (indented JSON, UTF-8).
QByteArray CommandsToJson(const std::vector<TCommandEntry>& entries);

// Reads a command-list file. True with the entries; false with `error`
// naming the line and column of a syntax fault or the field that is wrong
// ("commands[2].ending: ..."), and `entries` untouched.
bool CommandsFromJson(const QByteArray& json, std::vector<TCommandEntry>& entries, QString& error);
