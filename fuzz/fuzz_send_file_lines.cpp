// SPDX-License-Identifier: GPL-3.0-or-later
// A file's lines as they are sent (FileLinesToSend) against a plain reading
// of the rules: the data ends at the first NUL; lines end at CR, at LF, or
// at a CR LF pair; a last line without a line end still counts; every line
// is followed by CR LF. And the split into the port component's blocks
// (WriteInBlocks): blocks of at most 65535 bytes, in order, together the
// whole text, stopping at the first refused block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "window/send_text.h"

namespace {

QByteArray Reference(const QByteArray& file) {
    const qsizetype nul = file.indexOf('\0');
    const QByteArray data = nul < 0 ? file : file.left(nul);
    std::vector<QByteArray> lines;
    QByteArray line;
    bool open = false;  // a line has begun and not ended
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') {
                ++i;
            }
        } else {
            line.append(c);
            open = true;
        }
    }
    if (open) {
        lines.push_back(line);
    }
    QByteArray out;
    for (const QByteArray& l : lines) {
        out += l + "\r\n";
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
    const QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray sent = FileLinesToSend(file);
    Check(sent == Reference(file));
    Check(!sent.contains('\0'));
    Check(sent.isEmpty() || sent.endsWith("\r\n"));

    // The blocks of a long text: the input repeated up to some hundreds of
    // KiB, with the block whose index the last byte names refused.
    if (size == 0) {
        return 0;
    }
    const qsizetype copies = 1 + static_cast<qsizetype>((data[0] % 8) * 70000 / size);
    const QByteArray text = file.repeated(copies);
    const size_t refuseAt = data[size - 1] % 8;
    size_t calls = 0;
    size_t taken = 0;
    const size_t accepted = WriteInBlocks(
        text.constData(), static_cast<size_t>(text.size()), [&](const uint8_t* p, uint16_t count) {
            Check(count >= 1 && count <= kMaxWriteBlock);
            // In order, from the first byte not yet taken, and only full
            // blocks before the last.
            Check(p == reinterpret_cast<const uint8_t*>(text.constData()) + taken);
            Check(count == kMaxWriteBlock || taken + count == static_cast<size_t>(text.size()));
            if (calls++ == refuseAt) {
                return false;
            }
            taken += count;
            return true;
        });
    Check(accepted == taken);
    const size_t blocks = (static_cast<size_t>(text.size()) + kMaxWriteBlock - 1) / kMaxWriteBlock;
    Check(calls == std::min(blocks, refuseAt + 1));
    Check(refuseAt < blocks ? accepted == refuseAt * kMaxWriteBlock
                            : accepted == static_cast<size_t>(text.size()));
    return 0;
}
