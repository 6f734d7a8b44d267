// SPDX-License-Identifier: GPL-3.0-or-later
// The frames the frames view shows and the log writes, with no widget.
//
// A frame is the bytes between two silences of the line. With frames on, the
// window sets the port's read interval time-out to the silence (the gap), so
// each read that ends before the read buffer fills ends at a silence: its
// block closes the frame. A read that filled the buffer may have been cut in
// the middle of a frame; the next block continues that frame unless it came
// later than a gap plus its own transfer time allows. Every block written
// is a frame of its own (TX).
//
// FrameStore keeps the frames' bytes in a ByteStore (receive_model.h), whose
// oldest chunks it drops, and an index of
// 32 bytes per frame; its cap counts both. Past the cap it drops the oldest
// frames (and the chunks that then hold none), and counts what it dropped; a
// single frame longer than the cap loses its oldest bytes but keeps its
// header, which still gives the whole length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "window/receive_model.h"

namespace frames {

inline constexpr int kRowBytes = 16;  // bytes per row of the frames view
inline constexpr uint64_t kDefaultCap = uint64_t{1} << 30;

// Decides where frames begin.
class Assembler {
  public:
    uint32_t gapMs = 20;
    uint32_t readSize = 2048;  // a block this long may have been cut by the buffer
    double byteMs = 0;         // the line's time per byte (0: not known)

    // True when the block of `n` bytes, whose read or write completed at
    // `timeMs`, begins a new frame; false when it continues the last one.
    bool Starts(bool tx, uint32_t n, int64_t timeMs) {
        const bool joins =
            !tx && open_ && timeMs >= last_ &&
            timeMs - last_ <= 2 * int64_t{gapMs} + static_cast<int64_t>(n * byteMs) + 1;
        open_ = !tx && n >= readSize;
        last_ = timeMs;
        return !joins;
    }
    // True while the last frame may still grow (its last block filled the
    // read buffer).
    bool Open() const { return open_; }
    void Close() { open_ = false; }

  private:
    bool open_ = false;
    int64_t last_ = 0;
};

struct Frame {
    uint64_t offset;    // of its first byte in the store
    uint64_t firstRow;  // of its first row, counted since the store began
    int64_t timeMs;     // when its first block completed
    uint32_t length;
    bool tx;
};

inline uint64_t RowsOf(uint32_t length) {
    return length == 0 ? 1 : (uint64_t{length} + kRowBytes - 1) / kRowBytes;
}

class FrameStore {
  public:
    static constexpr size_t kChunkBytes = size_t{1} << 20;

    explicit FrameStore(size_t chunkBytes = kChunkBytes) : chunk_(chunkBytes), bytes_(chunkBytes) {}

    // Keeps at most about `bytes` of frame bytes and index (at least one
    // chunk).
    void SetCap(uint64_t bytes);
    uint64_t Cap() const { return cap_; }

    // Adds a block: a new frame, or the continuation of the last frame.
    void Add(bool tx, const uint8_t* data, size_t n, int64_t timeMs, bool newFrame);
    void Clear();

    size_t Count() const { return frames_.size(); }
    const Frame& At(size_t i) const { return frames_[i]; }
    // Rows of the frames kept.
    uint64_t Rows() const;
    // The frame that holds row `row` (0: the first row kept).
    size_t FrameOfRow(uint64_t row) const;
    uint64_t FirstRow() const { return frames_.empty() ? 0 : frames_.front().firstRow; }

    // Bytes of the store [Begin(), End()); frames only reference kept bytes.
    uint64_t Begin() const { return bytes_.Begin(); }
    uint64_t End() const { return bytes_.Size(); }
    uint8_t Byte(uint64_t p) const {
        uint64_t n;
        return *bytes_.Span(p, n);
    }
    // Copies [p, p + n) (inside [Begin(), End())) to `out`.
    void Copy(uint64_t p, uint64_t n, uint8_t* out) const { bytes_.Copy(p, n, out); }
    // The bytes from `p` to the end of its chunk (or of the store).
    const uint8_t* Span(uint64_t p, uint64_t& n) const { return bytes_.Span(p, n); }

    uint64_t DroppedFrames() const { return droppedFrames_; }
    // Bytes dropped, those cut from the first frame kept included.
    uint64_t DroppedBytes() const { return droppedBytes_; }
    // Bytes cut from the front of the first frame kept (0: it is whole).
    uint64_t CutBytes() const { return cutBytes_; }
    // The length the header of frame `i` gives: its bytes with those cut.
    uint64_t ShownLength(size_t i) const { return frames_[i].length + (i == 0 ? cutBytes_ : 0); }

    // Bytes held: the chunks and the index.
    size_t MemoryUsage() const;

  private:
    void DropOldest();
    // Bytes and index held, as the cap counts them.
    uint64_t Held() const { return End() - Begin() + frames_.size() * sizeof(Frame); }

    size_t chunk_;
    uint64_t cap_ = kDefaultCap;
    receive::ByteStore bytes_;
    std::deque<Frame> frames_;
    uint64_t nextRow_ = 0;
    uint64_t droppedFrames_ = 0;
    uint64_t droppedBytes_ = 0;
    uint64_t cutBytes_ = 0;
};

// One row of a frame as the frames view and the .log show it:
//   "[hh:mm:ss.zzz] RX 12  01 03 00 00 00 0A C5 CD  |........|"
// 16 bytes a row; the rows after the first are indented by the first row's
// header; bytes outside 20h-7Eh show as '.'. No line end.
void AppendRow(std::string& out, const FrameStore& store, size_t frame, uint64_t row);
// Every row of the frame of `n` bytes at `data`, each ended by "\r\n" (the
// .log and the view's text). `continued`: the bytes continue a frame written
// before, marked by '+' after the direction ("] RX+ 4096  ").
void AppendFrameText(std::string& out, bool tx, int64_t timeMs, const uint8_t* data, size_t n,
                     bool continued = false);
// The same for a frame of the store.
void AppendFrameText(std::string& out, const FrameStore& store, size_t frame);

}  // namespace frames
