// SPDX-License-Identifier: GPL-3.0-or-later
// The receive area's model and what lays it out, with no widget: the bytes
// in chunks that never move, the index of display-line starts, the word
// wrap that fills it, the widths of characters in a font, and the layout of
// one display line. Views read the bytes and decode them through a
// TCharCodec (window/text_units.h); the model itself holds bytes only.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "window/text_units.h"

namespace receive {

inline constexpr uint64_t kMaxLineBytes = 16384;  // a display line never holds more bytes

// ---------------------------------------------------------------------------
// Widths of characters in the view's font.

class Metrics {
  public:
    void SetFont(const QFont& font);

    const QFont& Font() const { return font_; }
    int LineHeight() const { return lineHeight_; }
    double Ascent() const { return ascent_; }
    double Space() const { return space_; }
    double MinAdvance() const { return minAdvance_; }
    double AsciiAdvance(uint8_t b) const { return ascii_[b]; }
    // The advance of a tab that starts at `x`: to the next tab stop.
    double TabAdvance(double x) const { return (std::floor(x / tab_) + 1.0) * tab_ - x; }

    // The code drawn for the decoded character `c`.
    char32_t Display(char32_t c) const { return DisplayCode(c, pictures_); }

    // `c` is a display code (see Display).
    double Advance(char32_t c) {
        if (c < 0x10000) {
            float& w = bmp_[c];
            if (w < 0) {
                w = static_cast<float>(Measure(c));
            }
            return w;
        }
        auto it = other_.find(c);
        if (it == other_.end()) {
            it = other_.insert(c, static_cast<float>(Measure(c)));
        }
        return *it;
    }

    // Sum of the advances of decoded UTF-16 text, control pictures applied.
    double TextAdvance(const char16_t* s, int n) {
        double w = 0;
        for (int i = 0; i < n; ++i) {
            char32_t c = s[i];
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
                c = QChar::surrogateToUcs4(s[i], s[i + 1]);
                ++i;
            }
            w += Advance(Display(c));
        }
        return w;
    }

  private:
    double Measure(char32_t c) const {
        QString s;
        AppendCode(s, c);
        return std::max(0.0, fm_.horizontalAdvance(s));
    }

    QFont font_;
    QFontMetricsF fm_{QFont()};
    std::vector<float> bmp_;
    QHash<char32_t, float> other_;
    std::array<float, 128> ascii_{};
    int lineHeight_ = 1;
    double ascent_ = 0;
    double space_ = 1;
    double tab_ = 8;
    double minAdvance_ = 1;
    bool pictures_ = true;
};

// ---------------------------------------------------------------------------
// The model's bytes, in chunks that never move once full: all chunks but the
// last hold exactly `chunk` bytes, so byte p lives in chunk (p - Begin()) /
// chunk. Only the first chunk grows (by doubling, up to `chunk` bytes) while
// the store is small; later chunks are allocated whole and filled in place,
// so an append never copies more than one chunk of what is already there.
// The oldest chunk can be dropped (the frames store, past its cap): the
// bytes keep their offsets, and those kept are [Begin(), Size()).

class ByteStore {
  public:
    explicit ByteStore(size_t chunk) : chunk_(std::max<size_t>(1, chunk)) {}

    // The offset after the last byte (the bytes ever appended).
    uint64_t Size() const { return size_; }
    // The offset of the first byte kept.
    uint64_t Begin() const { return base_; }

    void Clear() {
        std::vector<std::unique_ptr<uint8_t[]>>().swap(chunks_);
        size_ = 0;
        base_ = 0;
        lastCap_ = 0;
    }

    void Append(const uint8_t* data, size_t n);

    // Drops the oldest chunk, unless it is the only one; false then.
    bool DropFront() {
        if (chunks_.size() < 2) {
            return false;
        }
        chunks_.erase(chunks_.begin());
        base_ += chunk_;
        return true;
    }

    // The bytes from `p` (in [Begin(), Size())) to the end of its chunk or
    // of the store.
    const uint8_t* Span(uint64_t p, uint64_t& n) const {
        const uint64_t k = p - base_;
        const uint64_t c = k / chunk_;
        const uint64_t off = k - c * chunk_;
        n = std::min<uint64_t>(chunk_ - off, size_ - p);
        return chunks_[c].get() + off;
    }

    // Copies the `n` bytes from `p` (kept, p + n <= Size()) to `out`.
    void Copy(uint64_t p, uint64_t n, uint8_t* out) const {
        while (n > 0) {
            uint64_t avail;
            const uint8_t* q = Span(p, avail);
            const uint64_t k = std::min(avail, n);
            std::memcpy(out, q, k);
            out += k;
            p += k;
            n -= k;
        }
    }

    std::vector<std::string_view> Pieces() const {
        std::vector<std::string_view> out;
        out.reserve(chunks_.size());
        for (uint64_t p = base_; p < size_;) {
            uint64_t n;
            const uint8_t* q = Span(p, n);
            out.emplace_back(reinterpret_cast<const char*>(q), n);
            p += n;
        }
        return out;
    }

    size_t Capacity() const {
        const size_t full = chunks_.empty() ? 0 : (chunks_.size() - 1) * chunk_;
        return full + lastCap_ + chunks_.capacity() * sizeof(chunks_[0]);
    }

  private:
    static constexpr size_t kFirstBytes = 4096;

    size_t LastUsed() const {
        return chunks_.empty() ? 0
                               : static_cast<size_t>(size_ - base_ - (chunks_.size() - 1) * chunk_);
    }

    size_t chunk_;
    std::vector<std::unique_ptr<uint8_t[]>> chunks_;
    uint64_t size_ = 0;
    uint64_t base_ = 0;   // offset of chunks_[0][0]
    size_t lastCap_ = 0;  // capacity of the last chunk
};

// Reads a ByteStore near one place after another, keeping the chunk it last
// looked at. Valid until the store changes.
class Reader {
  public:
    explicit Reader(const ByteStore& s) : s_(s) {}

    // Byte `p` (< Size()) and how many bytes follow it in the same chunk,
    // itself included.
    const uint8_t* Run(uint64_t p, uint64_t& avail) {
        if (p < begin_ || p >= end_) {
            uint64_t n;
            data_ = s_.Span(p, n);
            begin_ = p;
            end_ = p + n;
        }
        avail = end_ - p;
        return data_ + (p - begin_);
    }

    uint8_t Byte(uint64_t p) {
        uint64_t avail;
        return *Run(p, avail);
    }

    // The bytes from `p` up to `to`, at most kMaxUnit of them, in one piece
    // even where they straddle two chunks; `n` is set to their number.
    const uint8_t* Unit(uint64_t p, uint64_t to, size_t& n) {
        n = static_cast<size_t>(std::min<uint64_t>(kMaxUnit, to - p));
        uint64_t avail;
        const uint8_t* q = Run(p, avail);
        if (avail >= n) {
            return q;
        }
        s_.Copy(p, n, buf_);
        return buf_;
    }

    static constexpr size_t kMaxUnit = TCharCodec::kMaxUnit;

  private:
    const ByteStore& s_;
    const uint8_t* data_ = nullptr;
    uint64_t begin_ = 0;
    uint64_t end_ = 0;
    uint8_t buf_[kMaxUnit] = {};
};

// ---------------------------------------------------------------------------
// The index of display-line starts: strictly increasing byte offsets, kept as
// groups of 64 with an absolute base each and variable-length deltas between
// (one byte for lines shorter than 128 bytes). The deltas sit in fixed-size
// chunks, so the index never holds more than one chunk of slack.

class LineStarts {
  public:
    void Clear() {
        std::vector<uint64_t>().swap(base_);
        std::vector<Pos>().swap(pos_);
        std::vector<std::vector<uint8_t>>().swap(chunks_);
        count_ = 0;
        last_ = 0;
    }

    size_t Size() const { return count_; }
    uint64_t Last() const { return last_; }

    void Push(uint64_t v) {
        if (count_ % kGroup == 0) {
            if (chunks_.empty() || chunks_.back().size() + kGroupMaxBytes > kChunk) {
                chunks_.emplace_back();
                chunks_.back().reserve(kChunk);
            }
            base_.push_back(v);
            pos_.push_back(Pos{static_cast<uint32_t>(chunks_.size() - 1),
                               static_cast<uint32_t>(chunks_.back().size())});
        } else {
            uint64_t delta = v - last_;
            auto& c = chunks_.back();
            while (delta >= 0x80) {
                c.push_back(static_cast<uint8_t>(delta | 0x80));
                delta >>= 7;
            }
            c.push_back(static_cast<uint8_t>(delta));
        }
        last_ = v;
        ++count_;
    }

    uint64_t At(size_t i) const {
        uint64_t v = 0;
        Visit(i, 1, [&](size_t, uint64_t s) { v = s; });
        return v;
    }

    // Calls f(index, start) for the `n` lines from `first` on.
    template <class F>
    void Visit(size_t first, size_t n, F&& f) const {
        size_t end = std::min(count_, first + n);
        size_t i = first - first % kGroup;
        while (i < end) {
            const size_t g = i / kGroup;
            uint64_t v = base_[g];
            const uint8_t* p = chunks_[pos_[g].chunk].data() + pos_[g].offset;
            const size_t groupEnd = std::min(end, i + kGroup);
            for (;;) {
                if (i >= first) {
                    f(i, v);
                }
                if (++i >= groupEnd) {
                    break;
                }
                v += ReadVarint(p);
            }
        }
    }

    // The line holding byte `b`: the last line whose start is <= b.
    size_t LineOf(uint64_t b) const {
        if (count_ == 0) {
            return 0;
        }
        auto it = std::upper_bound(base_.begin(), base_.end(), b);
        size_t g = it == base_.begin() ? 0 : static_cast<size_t>(it - base_.begin()) - 1;
        size_t found = g * kGroup;
        Visit(g * kGroup, kGroup, [&](size_t i, uint64_t s) {
            if (s <= b) {
                found = i;
            }
        });
        return found;
    }

    size_t MemoryUsage() const {
        return base_.capacity() * sizeof(uint64_t) + pos_.capacity() * sizeof(Pos) +
               chunks_.capacity() * sizeof(std::vector<uint8_t>) + chunks_.size() * kChunk;
    }

  private:
    static constexpr size_t kGroup = 64;
    static constexpr size_t kChunk = 1 << 16;
    static constexpr size_t kGroupMaxBytes = (kGroup - 1) * 10;
    struct Pos {
        uint32_t chunk;
        uint32_t offset;
    };

    static uint64_t ReadVarint(const uint8_t*& p) {
        uint64_t v = 0;
        int shift = 0;
        while (*p & 0x80) {
            v |= static_cast<uint64_t>(*p++ & 0x7F) << shift;
            shift += 7;
        }
        v |= static_cast<uint64_t>(*p++) << shift;
        return v;
    }

    std::vector<uint64_t> base_;
    std::vector<Pos> pos_;
    std::vector<std::vector<uint8_t>> chunks_;
    size_t count_ = 0;
    uint64_t last_ = 0;
};

// ---------------------------------------------------------------------------
// Word wrap. Lines end at LF, at CR LF, and at a CR not followed by LF; a line
// wider than the view breaks after its last blank, or before the character
// that does not fit when it has no blank. Blanks at the end of a display line
// may hang over the edge. The wrapper keeps the state of the open (last)
// display line, so feeding more bytes continues where the last feed stopped.

// One-byte characters that take no special step in wrapping: everything
// below 80h but CR, LF, tab and blank.
constexpr bool IsPlainAscii(uint8_t c) {
    return c < 0x80 && c != '\r' && c != '\n' && c != '\t' && c != ' ';
}

class Wrapper {
  public:
    double width = 1;

    void Reset(uint64_t start, LineStarts& out) {
        lineStart_ = unitStart_ = breakAt_ = fed_ = start;
        x_ = 0;
        pendingCR_ = false;
        out.Push(start);
    }

    // Bytes up to here have been seen (a trailing incomplete character is
    // held back until more bytes complete it).
    uint64_t Fed() const { return fed_; }
    bool OpenLineEmpty() const { return unitStart_ == lineStart_ && !pendingCR_; }

    void Feed(const ByteStore& bytes, uint64_t to, LineStarts& out, Metrics& m, TCharCodec& dec);

    // The width of the characters in [a, b), laid out from x = 0.
    static double Measure(Reader& r, uint64_t a, uint64_t b, Metrics& m, TCharCodec& dec);

  private:
    void NewLine(uint64_t start, LineStarts& out) {
        out.Push(start);
        lineStart_ = breakAt_ = start;
        x_ = 0;
    }

    bool Overflows(uint64_t p, double w) const {
        return p > lineStart_ && (x_ + w > width || p - lineStart_ >= kMaxLineBytes);
    }

    // Places the non-blank character at `p` of advance `w`.
    void Place(Reader& r, uint64_t p, double w, LineStarts& out, Metrics& m, TCharCodec& dec);

    uint64_t lineStart_ = 0;  // start of the open display line
    uint64_t unitStart_ = 0;  // end of the last whole character
    uint64_t breakAt_ = 0;    // after the open line's last blank (== lineStart_: none)
    uint64_t fed_ = 0;
    double x_ = 0;
    bool pendingCR_ = false;  // the last character was a CR; an LF may follow
};

// One character of a laid-out display line.
struct Cell {
    uint64_t begin, end;     // bytes
    int charBegin, charEnd;  // in the line's display text
    double x0, x1;
    bool tab;
    bool lineEnd;  // CR or LF: not drawn
};

// Lays out the display line [a, b), starting at x = `left`: its display
// text and one cell per character (an incomplete character at the end of
// the model is left out).
void Layout(const ByteStore& bytes, uint64_t a, uint64_t b, double left, Metrics& m,
            TCharCodec& dec, QString& text, std::vector<Cell>& cells);

}  // namespace receive
