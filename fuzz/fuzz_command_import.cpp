// SPDX-License-Identifier: GPL-3.0-or-later
// The command-list import on any bytes: a file is either refused with a
// message and the list left as it was, or read into entries that are valid
// (known modes, endings and checksums, delays in range), that export and
// read back to the same entries, and whose bytes can be built.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "window/extension/command_list.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const TCommandEntry sentinel{QStringLiteral("keep"),
                                 QStringLiteral("me"),
                                 true,
                                 TLineEnding::CR,
                                 TChecksum::Crc32,
                                 7,
                                 false};
    std::vector<TCommandEntry> entries{sentinel};
    QString error;
    if (!CommandsFromJson(json, entries, error)) {
        Check(!error.isEmpty());
        Check(entries.size() == 1 && entries[0] == sentinel);
        return 0;
    }
    Check(entries.size() <= kMaxCommands);
    for (const TCommandEntry& e : entries) {
        Check(e.DelayMs >= 0 && e.DelayMs <= kMaxCommandDelayMs);
        Check(static_cast<int>(e.Ending) < kLineEndings);
        Check(static_cast<int>(e.Checksum) < kChecksumKinds);
        Check(!e.Text.contains(QLatin1Char('\r')));
        const TSendBytes b = CommandBytes(e);
        Check(b.EndingAt - b.ChecksumAt == ChecksumSize(e.Checksum));
    }
    std::vector<TCommandEntry> back;
    QString again;
    Check(CommandsFromJson(CommandsToJson(entries), back, again));
    Check(back == entries);
    return 0;
}
