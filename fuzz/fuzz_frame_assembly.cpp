// SPDX-License-Identifier: GPL-3.0-or-later
// Frame assembly: blocks with times and directions, read from the input,
// go through the assembler into a frame store with a small cap and tiny
// chunks, and into the text form of the log.
//
// Checked after every block:
//   - the store's frames are in order, back to back, inside its bytes, and
//     their rows count up without a gap;
//   - a block that begins a frame is the last frame's start; one that
//     continues makes the last frame longer by exactly its size;
//   - kept plus dropped bytes are every byte added;
//   - a frame's bytes as stored are the bytes that were added for it.
// At the end, the text of every frame has one row per 16 bytes, each row
// ending in "\r\n".
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "window/frame_model.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    frames::Assembler a;
    a.gapMs = in.ConsumeIntegralInRange<uint32_t>(1, 1000);
    a.readSize = in.ConsumeIntegralInRange<uint32_t>(1, 64);
    a.byteMs = in.ConsumeIntegralInRange<int>(0, 10) / 10.0;
    frames::FrameStore s(in.ConsumeIntegralInRange<size_t>(1, 32));
    s.SetCap(in.ConsumeIntegralInRange<uint64_t>(1, 256));
    std::string all;  // every byte added, in order
    int64_t t = in.ConsumeIntegral<int32_t>();
    while (in.remaining_bytes() > 0) {
        const bool tx = in.ConsumeBool();
        t += in.ConsumeIntegralInRange<int64_t>(-5, 3000);
        const std::string block = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(1, 80));
        if (block.empty()) {
            break;
        }
        const bool starts = a.Starts(tx, static_cast<uint32_t>(block.size()), t);
        const uint32_t before = s.Count() > 0 ? s.At(s.Count() - 1).length : 0;
        const uint64_t endBefore = s.End();
        const uint64_t droppedBefore = s.DroppedBytes();
        s.Add(tx, reinterpret_cast<const uint8_t*>(block.data()), block.size(), t, starts);
        all += block;
        Check(s.End() == endBefore + block.size());
        Check(s.Count() > 0);
        const frames::Frame& last = s.At(s.Count() - 1);
        Check(last.offset + last.length == s.End());
        if (s.DroppedBytes() == droppedBefore) {
            if (starts) {
                Check(last.offset == endBefore && last.length == block.size() && last.tx == tx);
            } else {
                Check(last.length == before + block.size());
            }
        }
        uint64_t row = s.FirstRow();
        uint64_t kept = 0;
        for (size_t f = 0; f < s.Count(); ++f) {
            const frames::Frame& fr = s.At(f);
            Check(fr.offset >= s.Begin() && fr.offset + fr.length <= s.End());
            Check(fr.firstRow == row);
            row = fr.firstRow + frames::RowsOf(fr.length);
            if (f + 1 < s.Count()) {
                Check(fr.offset + fr.length == s.At(f + 1).offset);
            }
            std::string bytes(fr.length, '\0');
            s.Copy(fr.offset, fr.length, reinterpret_cast<uint8_t*>(bytes.data()));
            Check(bytes == all.substr(static_cast<size_t>(fr.offset), fr.length));
            kept += fr.length;
        }
        Check(kept + s.DroppedBytes() == all.size());
        Check(s.Rows() == row - s.FirstRow());
    }
    for (size_t f = 0; f < s.Count(); ++f) {
        std::string text;
        frames::AppendFrameText(text, s, f);
        size_t lines = 0;
        for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) {
            ++lines;
        }
        Check(lines == frames::RowsOf(s.At(f).length));
    }
    return 0;
}
