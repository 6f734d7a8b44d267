// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/frame_model.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "window/stamp.h"

namespace frames {

// Keeps blocks of bytes as frames over one running byte sequence and formats them as rows of hex
// and text. Add opens or extends a frame, then DropOldest brings the bytes and index back towards
// the cap. Offsets and row numbers keep counting when old frames go, so Rows and FrameOfRow
// subtract or add the first kept row. Stored frames and raw blocks share AppendRowOf, which gives
// both the same layout.
void FrameStore::SetCap(uint64_t bytes) {
    cap_ = std::max<uint64_t>(bytes, chunk_);
    DropOldest();
}

void FrameStore::Clear() {
    bytes_.Clear();
    frames_.clear();
    nextRow_ = 0;
    droppedFrames_ = droppedBytes_ = cutBytes_ = 0;
}

void FrameStore::Add(bool tx, const uint8_t* data, size_t n, int64_t timeMs, bool newFrame) {
    if (newFrame || frames_.empty()) {
        if (!frames_.empty()) {
            // The last frame's row count is final only once another begins. A 20-byte frame at row
            // 5 takes two rows, so the next starts at row 7.
            nextRow_ = frames_.back().firstRow + RowsOf(frames_.back().length);
        }
        // End() must be read before the append, while it is still the offset of this block's first
        // byte.
        frames_.push_back(Frame{End(), nextRow_, timeMs, 0, tx});
    }
    bytes_.Append(data, n);
    frames_.back().length += static_cast<uint32_t>(n);
    DropOldest();
}

void FrameStore::DropOldest() {
    // The oldest frames go, then the chunks before the first frame kept.
    while (Held() > cap_ && frames_.size() > 1) {
        // Only the remaining length is added; bytes cut from this frame earlier were counted when
        // they were cut.
        droppedBytes_ += frames_.front().length;
        frames_.pop_front();
        ++droppedFrames_;
        cutBytes_ = 0;
        // A chunk goes only when the first kept frame starts at or past its end. Until then,
        // dropping a frame lowers Held() by its index entry alone, so several small frames may go
        // in a row.
        while (frames_.front().offset >= Begin() + chunk_ && bytes_.DropFront()) {
        }
    }
    if (Held() <= cap_ || frames_.empty()) {
        return;
    }
    // One frame longer than the cap keeps its newest bytes and its header.
    Frame& f = frames_.front();
    while (Held() > cap_ && bytes_.DropFront()) {
    }
    if (f.offset < Begin()) {
        const uint64_t cut = Begin() - f.offset;
        droppedBytes_ += cut;
        cutBytes_ += cut;
        // Length and offset move together, so the frame still ends at the same byte, and length
        // plus cutBytes_ still gives the whole length.
        f.length -= static_cast<uint32_t>(cut);
        f.offset = Begin();
    }
}

uint64_t FrameStore::Rows() const {
    if (frames_.empty()) {
        return 0;
    }
    const Frame& last = frames_.back();
    return last.firstRow + RowsOf(last.length) - frames_.front().firstRow;
}

size_t FrameStore::FrameOfRow(uint64_t row) const {
    const uint64_t abs = row + FirstRow();
    // Finds the first frame starting after the row and steps back one. With frames at rows 5 and
    // 7, row 1 becomes 6 and gives frame 0.
    auto it = std::upper_bound(frames_.begin(), frames_.end(), abs,
                               [](uint64_t r, const Frame& f) { return r < f.firstRow; });
    return it == frames_.begin() ? 0 : static_cast<size_t>(it - frames_.begin()) - 1;
}

size_t FrameStore::MemoryUsage() const {
    // A deque holds its elements in blocks of 512 bytes and a map of them.
    const size_t frameBlocks = (frames_.size() * sizeof(Frame) + 511) / 512 + 1;
    return bytes_.Capacity() + frameBlocks * 512 + frameBlocks * sizeof(void*) * 2;
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

size_t HeaderLength(uint32_t length, bool continued) {
    // "[...] " "RX " ("RX+ ") len "  "
    return 15 + 3 + (continued ? 1 : 0) + std::to_string(length).size() + 2;
}

void AppendRowBytes(std::string& out, const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 15];
    }
    out += "  |";
    for (size_t i = 0; i < n; ++i) {
        out += b[i] >= 0x20 && b[i] <= 0x7E ? static_cast<char>(b[i]) : '.';
    }
    out += '|';
}

void AppendRowOf(std::string& out, bool tx, int64_t timeMs, uint32_t length, uint64_t row,
                 const uint8_t* rowBytes, size_t n, bool continued = false) {
    if (row == 0) {
        out += '[';
        AppendTimeOfDay(out, timeMs);
        out += tx ? "] TX" : "] RX";
        out += continued ? "+ " : " ";
        out += std::to_string(length);
        out += "  ";
    } else {
        out.append(HeaderLength(length, continued), ' ');
    }
    AppendRowBytes(out, rowBytes, n);
}

}  // namespace

void AppendRow(std::string& out, const FrameStore& store, size_t frame, uint64_t row) {
    const Frame& f = store.At(frame);
    const uint64_t from = f.offset + row * kRowBytes;
    const size_t n = static_cast<size_t>(
        std::min<uint64_t>(kRowBytes, f.length > row * kRowBytes ? f.length - row * kRowBytes : 0));
    uint8_t buf[kRowBytes];
    if (n > 0) {
        store.Copy(from, n, buf);
    }
    AppendRowOf(out, f.tx, f.timeMs, static_cast<uint32_t>(store.ShownLength(frame)), row, buf, n);
}

void AppendFrameText(std::string& out, bool tx, int64_t timeMs, const uint8_t* data, size_t n,
                     bool continued) {
    // An empty block still counts as one row, so its header is written.
    const uint64_t rows = RowsOf(static_cast<uint32_t>(n));
    for (uint64_t r = 0; r < rows; ++r) {
        const size_t at = static_cast<size_t>(r * kRowBytes);
        AppendRowOf(out, tx, timeMs, static_cast<uint32_t>(n), r, data + at,
                    std::min<size_t>(kRowBytes, n - at), continued);
        out += "\r\n";
    }
}

void AppendFrameText(std::string& out, const FrameStore& store, size_t frame) {
    // Counts rows from the bytes still stored, while the header may give a larger length for a cut
    // frame.
    const uint64_t rows = RowsOf(store.At(frame).length);
    for (uint64_t r = 0; r < rows; ++r) {
        AppendRow(out, store, frame, r);
        out += "\r\n";
    }
}

}  // namespace frames
