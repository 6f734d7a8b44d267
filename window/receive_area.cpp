#include "window/receive_area.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <QStringList>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

constexpr int kMargin = 2;                    // pixels left, right and above the text
constexpr uint64_t kMaxLineBytes = 16384;     // a display line never holds more bytes
constexpr size_t kSyncRewrapBytes = 1 << 20;  // smaller models re-wrap at once
constexpr uint64_t kSliceBytes = 1 << 18;     // bytes per step of a sliced re-wrap
constexpr qint64 kSliceMillis = 12;           // time per slice before events run again

// ---------------------------------------------------------------------------
// Characters of the system's 8-bit codec.

// How many bytes the character starting at `p` takes; 0 when the `n` bytes
// available are a valid but incomplete start (more bytes may complete it).
// An invalid sequence is split into units of its longest valid prefix, so
// every byte belongs to exactly one unit and decoding resumes right after it.
int Utf8UnitLength(const uint8_t* p, size_t n) {
    const uint8_t b = p[0];
    if (b < 0x80) {
        return 1;
    }
    int need;
    uint8_t lo = 0x80;
    uint8_t hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b == 0xE0) {
        need = 2;
        lo = 0xA0;
    } else if (b == 0xED) {
        need = 2;
        hi = 0x9F;
    } else if (b >= 0xE1 && b <= 0xEF) {
        need = 2;
    } else if (b == 0xF0) {
        need = 3;
        lo = 0x90;
    } else if (b == 0xF4) {
        need = 3;
        hi = 0x8F;
    } else if (b >= 0xF1 && b <= 0xF3) {
        need = 3;
    } else {
        return 1;
    }
    for (int i = 1; i <= need; ++i) {
        if (static_cast<size_t>(i) >= n) {
            return 0;
        }
        const uint8_t c = p[i];
        const uint8_t l = i == 1 ? lo : uint8_t{0x80};
        const uint8_t h = i == 1 ? hi : uint8_t{0xBF};
        if (c < l || c > h) {
            return i;
        }
    }
    return need + 1;
}

#ifdef Q_OS_WIN
const bool kSystemIsUtf8 = GetACP() == CP_UTF8;

int SystemUnitLength(const uint8_t* p, size_t n) {
    if (kSystemIsUtf8) {
        return Utf8UnitLength(p, n);
    }
    if (p[0] < 0x80 || !IsDBCSLeadByteEx(CP_ACP, p[0])) {
        return 1;
    }
    if (n < 2) {
        return 0;
    }
    // Trail bytes of the double-byte code pages are 40h and above; a lead
    // byte before a control or digit stands alone.
    return p[1] >= 0x40 ? 2 : 1;
}
#else
// Qt's system codec is UTF-8 on every platform but Windows.
int SystemUnitLength(const uint8_t* p, size_t n) {
    return Utf8UnitLength(p, n);
}
#endif

// What the view draws for a decoded character: control characters other
// than the tab become visible marks, so that a NUL or an escape shows instead
// of hiding or garbling what follows. The marks are the control pictures
// (U+2400 and on) when the font can draw them, else a middle dot.
char32_t DisplayCode(char32_t c, bool pictures) {
    if (c < 0x20 && c != U'\t') {
        return pictures ? 0x2400 + c : 0xB7;
    }
    if (c == 0x7F) {
        return pictures ? 0x2421 : 0xB7;
    }
    return c;
}

void AppendCode(QString& out, char32_t c) {
    if (c >= 0x10000) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(static_cast<char16_t>(c));
    }
}

// True when `font`, its fallbacks included, has a glyph for `c`.
bool HasGlyph(const QFont& font, char32_t c) {
    QString s;
    AppendCode(s, c);
    QTextLayout layout(s, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    for (const QGlyphRun& run : runs) {
        for (quint32 glyph : run.glyphIndexes()) {
            if (glyph == 0) {
                return false;
            }
        }
    }
    return !runs.isEmpty();
}

// Decodes single, complete characters with the system codec.
class UnitDecoder {
  public:
    // Decodes `n` bytes (one unit) into `out`; returns the number of UTF-16
    // code units written (at most n + 1).
    int Decode(const uint8_t* p, int n, char16_t* out) {
        QChar* q = reinterpret_cast<QChar*>(out);
        QChar* e = dec_.appendToBuffer(q, QByteArrayView(p, n));
        return static_cast<int>(e - q);
    }

  private:
    QStringDecoder dec_{QStringConverter::System, QStringConverter::Flag::Stateless |
                                                      QStringConverter::Flag::ConvertInitialBom};
};

// ---------------------------------------------------------------------------
// Widths of characters in the view's font.

class Metrics {
  public:
    void SetFont(const QFont& font) {
        QFont f = font;
        f.setKerning(false);
        // Faces that have the control pictures, after the font's own ones.
        QStringList families = f.families();
        if (families.isEmpty()) {
            families << f.family();
        }
        for (const char* face : {"DejaVu Sans", "DejaVu Sans Mono", "Segoe UI Symbol"}) {
            if (!families.contains(QLatin1String(face))) {
                families << QLatin1String(face);
            }
        }
        f.setFamilies(families);
        font_ = f;
        fm_ = QFontMetricsF(f);
        bmp_.assign(0x10000, -1.0f);
        other_.clear();
        lineHeight_ = std::max(1, static_cast<int>(std::ceil(fm_.lineSpacing())));
        ascent_ = fm_.ascent();
        pictures_ = HasGlyph(f, 0x2400) && HasGlyph(f, 0x241B);
        for (int c = 0; c < 128; ++c) {
            ascii_[c] = static_cast<float>(Advance(Display(static_cast<char32_t>(c))));
        }
        space_ = ascii_[' '];
        tab_ = std::max(1.0, 8.0 * space_);
        minAdvance_ = std::max(1.0, fm_.averageCharWidth() / 2.0);
    }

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
// last hold exactly `chunk` bytes, so byte p lives in chunk p / chunk. Only
// the first chunk grows (by doubling, up to `chunk` bytes) while the model is
// small; later chunks are allocated whole and filled in place, so an append
// never copies more than one chunk of what is already there.

class ByteStore {
  public:
    explicit ByteStore(size_t chunk) : chunk_(std::max<size_t>(1, chunk)) {}

    uint64_t Size() const { return size_; }
    size_t ChunkBytes() const { return chunk_; }

    void Clear() {
        std::vector<std::unique_ptr<uint8_t[]>>().swap(chunks_);
        size_ = 0;
        lastCap_ = 0;
    }

    void Append(const uint8_t* data, size_t n) {
        while (n > 0) {
            size_t used = LastUsed();
            if (chunks_.empty() || used == chunk_) {
                // A later chunk is taken whole: its pages are touched only as
                // bytes arrive.
                lastCap_ = chunks_.empty() ? std::min(chunk_, std::max(kFirstBytes, n)) : chunk_;
                chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(lastCap_));
                used = 0;
            } else if (used == lastCap_) {
                const size_t cap = std::min(chunk_, std::max(2 * lastCap_, used + n));
                auto grown = std::make_unique_for_overwrite<uint8_t[]>(cap);
                std::memcpy(grown.get(), chunks_.back().get(), used);
                chunks_.back() = std::move(grown);
                lastCap_ = cap;
            }
            const size_t k = std::min(n, lastCap_ - used);
            std::memcpy(chunks_.back().get() + used, data, k);
            size_ += k;
            data += k;
            n -= k;
        }
    }

    // The bytes from `p` (< Size()) to the end of its chunk or of the model.
    const uint8_t* Span(uint64_t p, uint64_t& n) const {
        const uint64_t c = p / chunk_;
        const uint64_t off = p - c * chunk_;
        n = std::min<uint64_t>(chunk_ - off, size_ - p);
        return chunks_[c].get() + off;
    }

    // Copies the `n` bytes from `p` (p + n <= Size()) to `out`.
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
        for (uint64_t p = 0; p < size_;) {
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
        return chunks_.empty() ? 0 : static_cast<size_t>(size_ - (chunks_.size() - 1) * chunk_);
    }

    size_t chunk_;
    std::vector<std::unique_ptr<uint8_t[]>> chunks_;
    uint64_t size_ = 0;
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

    static constexpr size_t kMaxUnit = 4;  // the longest character of any code page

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

    void Feed(const ByteStore& bytes, uint64_t to, LineStarts& out, Metrics& m, UnitDecoder& dec) {
        Reader r(bytes);
        uint64_t p = unitStart_;
        while (p < to) {
            if (!pendingCR_) {
                // The common case in a tight loop: one-byte characters other
                // than line ends and tabs, on a line that still has room.
                // Whatever else comes (a wrap, a line end, a tab, a longer
                // character, the longest line) leaves the loop for the
                // general steps below. Locals, since the bytes may alias
                // the members. The loop runs over one chunk at a time.
                const uint64_t stop = std::min(to, lineStart_ + kMaxLineBytes);
                const double limit = width;
                double x = x_;
                uint64_t breakAt = breakAt_;
                bool left = false;
                while (p < stop && !left) {
                    uint64_t avail;
                    const uint8_t* q = r.Run(p, avail);
                    const uint64_t from = p;
                    const uint64_t end = std::min(stop, p + avail);
                    while (p < end) {
                        const uint8_t c = q[p - from];
                        if (c == ' ') {
                            x += m.Space();
                            breakAt = ++p;
                            continue;
                        }
                        if (!IsPlainAscii(c)) {
                            left = true;
                            break;
                        }
                        const double w = m.AsciiAdvance(c);
                        if (x + w > limit && p > lineStart_) {
                            left = true;
                            break;
                        }
                        x += w;
                        ++p;
                    }
                }
                x_ = x;
                breakAt_ = breakAt;
                unitStart_ = p;
                if (p >= to) {
                    break;
                }
            }
            const uint8_t b = r.Byte(p);
            int k = 1;
            const uint8_t* unit = nullptr;
            if (b >= 0x80) {
                size_t n;
                unit = r.Unit(p, to, n);
                k = SystemUnitLength(unit, n);
                if (k == 0) {
                    break;
                }
            }
            const uint64_t end = p + k;
            if (pendingCR_) {
                pendingCR_ = false;
                if (b == '\n') {
                    NewLine(end, out);
                    p = unitStart_ = end;
                    continue;
                }
                NewLine(p, out);
            }
            if (k == 1 && b < 0x80) {
                if (b == '\r') {
                    pendingCR_ = true;
                    p = unitStart_ = end;
                    continue;
                }
                if (b == '\n') {
                    NewLine(end, out);
                    p = unitStart_ = end;
                    continue;
                }
                if (b == ' ' || b == '\t') {
                    if (p - lineStart_ >= kMaxLineBytes) {
                        NewLine(p, out);
                    }
                    x_ += b == '\t' ? m.TabAdvance(x_) : m.Space();
                    breakAt_ = end;
                    p = unitStart_ = end;
                    continue;
                }
                Place(r, p, m.AsciiAdvance(b), out, m, dec);
            } else {
                char16_t buf[8];
                const int n = dec.Decode(unit, k, buf);
                Place(r, p, m.TextAdvance(buf, n), out, m, dec);
            }
            p = unitStart_ = end;
        }
        fed_ = std::max(fed_, to);
    }

    // The width of the characters in [a, b), laid out from x = 0.
    static double Measure(Reader& r, uint64_t a, uint64_t b, Metrics& m, UnitDecoder& dec) {
        double x = 0;
        while (a < b) {
            const uint8_t c = r.Byte(a);
            const uint8_t* unit = nullptr;
            int k = 1;
            if (c >= 0x80) {
                size_t n;
                unit = r.Unit(a, b, n);
                k = SystemUnitLength(unit, n);
            }
            if (k == 0) {
                break;
            }
            if (c == '\t') {
                x += m.TabAdvance(x);
            } else if (c < 0x80) {
                x += m.AsciiAdvance(c);
            } else {
                char16_t buf[8];
                x += m.TextAdvance(buf, dec.Decode(unit, k, buf));
            }
            a += k;
        }
        return x;
    }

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
    void Place(Reader& r, uint64_t p, double w, LineStarts& out, Metrics& m, UnitDecoder& dec) {
        if (Overflows(p, w)) {
            const uint64_t start = breakAt_ > lineStart_ ? breakAt_ : p;
            NewLine(start, out);
            x_ = start < p ? Measure(r, start, p, m, dec) : 0;
            if (Overflows(p, w)) {
                NewLine(p, out);
            }
        }
        x_ += w;
    }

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

// Lays out the display line [a, b): its display text and one cell per
// character (an incomplete character at the end of the model is left out).
void Layout(const ByteStore& bytes, uint64_t a, uint64_t b, Metrics& m, UnitDecoder& dec,
            QString& text, std::vector<Cell>& cells) {
    text.clear();
    cells.clear();
    Reader r(bytes);
    double x = kMargin;
    while (a < b) {
        const uint8_t c = r.Byte(a);
        const uint8_t* unit = nullptr;
        int k = 1;
        if (c >= 0x80) {
            size_t n;
            unit = r.Unit(a, b, n);
            k = SystemUnitLength(unit, n);
        }
        if (k == 0) {
            break;
        }
        Cell cell{a, a + k, static_cast<int>(text.size()), 0, x, x, false, false};
        if (c == '\r' || c == '\n') {
            cell.lineEnd = true;
        } else if (c == '\t') {
            cell.tab = true;
            x += m.TabAdvance(x - kMargin);
        } else if (c < 0x80) {
            AppendCode(text, m.Display(c));
            x += m.AsciiAdvance(c);
        } else {
            char16_t buf[8];
            const int n = dec.Decode(unit, k, buf);
            for (int i = 0; i < n; ++i) {
                char32_t u = buf[i];
                if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(buf[i + 1])) {
                    u = QChar::surrogateToUcs4(buf[i], buf[i + 1]);
                    ++i;
                }
                AppendCode(text, m.Display(u));
            }
            x += m.TextAdvance(buf, n);
        }
        cell.charEnd = static_cast<int>(text.size());
        cell.x1 = x;
        cells.push_back(cell);
        a += k;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

struct TReceiveArea::Impl {
    explicit Impl(size_t chunkBytes) : bytes(chunkBytes) {}

    ByteStore bytes;
    Metrics metrics;
    UnitDecoder decoder;
    LineStarts starts;
    Wrapper wrap;
    bool rewrapping = false;
    QTimer rewrapTimer;
    uint64_t rewrapTopByte = 0;  // first byte shown when the re-wrap began
    uint64_t anchor = 0;
    uint64_t caret = 0;
    bool stickToEnd = true;
    bool flushQueued = false;
    bool settingScroll = false;
    int scrollBarWidth = 0;

    void FeedAll() { wrap.Feed(bytes, bytes.Size(), starts, metrics, decoder); }

    // Display lines [start, end) as byte ranges; the end of the last is the
    // end of the model.
    struct Range {
        uint64_t begin, end;
    };

    void Ranges(size_t first, size_t n, std::vector<Range>& out) const {
        out.clear();
        starts.Visit(first, n + 1, [&](size_t, uint64_t s) {
            if (!out.empty()) {
                out.back().end = s;
            }
            out.push_back(Range{s, bytes.Size()});
        });
        if (out.size() > n) {
            out.pop_back();
        }
    }

    // While a re-wrap runs, the tail of the model wrapped on its own: a few
    // screens' worth of bytes before the end, the first (cut) line dropped.
    void ProvisionalTail(size_t lines, std::vector<Range>& out) {
        const double perLine = wrap.width / metrics.MinAdvance() + 2;
        uint64_t span = static_cast<uint64_t>((lines + 2) * perLine * 4);
        span = std::clamp<uint64_t>(span, 4096, 8u << 20);
        const uint64_t from = bytes.Size() > span ? bytes.Size() - span : 0;
        LineStarts tail;
        Wrapper w;
        w.width = wrap.width;
        w.Reset(from, tail);
        w.Feed(bytes, bytes.Size(), tail, metrics, decoder);
        std::vector<Range> all;
        size_t skip = from > 0 ? 1 : 0;
        tail.Visit(0, tail.Size(), [&](size_t i, uint64_t s) {
            if (!all.empty()) {
                all.back().end = s;
            }
            if (i >= skip) {
                all.push_back(Range{s, bytes.Size()});
            }
        });
        out.clear();
        const size_t first = all.size() > lines ? all.size() - lines : 0;
        out.assign(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
    }
};

TReceiveArea::TReceiveArea(QWidget* parent, size_t chunkBytes)
    : QAbstractScrollArea(parent), d(new Impl(chunkBytes)) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
    d->metrics.SetFont(font());
    d->scrollBarWidth = verticalScrollBar()->sizeHint().width();
    d->wrap.width = 1;
    d->wrap.Reset(0, d->starts);
    d->rewrapTimer.setInterval(0);
    connect(&d->rewrapTimer, &QTimer::timeout, this, [this] { RewrapSlice(); });
    verticalScrollBar()->setSingleStep(1);
    StartRewrap();
}

TReceiveArea::~TReceiveArea() = default;

std::string TReceiveArea::Bytes() const {
    std::string out(d->bytes.Size(), '\0');
    d->bytes.Copy(0, out.size(), reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

size_t TReceiveArea::Size() const {
    return d->bytes.Size();
}

std::vector<std::string_view> TReceiveArea::Pieces() const {
    return d->bytes.Pieces();
}

size_t TReceiveArea::Copy(size_t offset, size_t n, char* out) const {
    const uint64_t size = d->bytes.Size();
    if (offset >= size) {
        return 0;
    }
    n = static_cast<size_t>(std::min<uint64_t>(n, size - offset));
    d->bytes.Copy(offset, n, reinterpret_cast<uint8_t*>(out));
    return n;
}

size_t TReceiveArea::CaretPosition() const {
    return d->caret;
}

bool TReceiveArea::IsRewrapping() const {
    return d->rewrapping;
}

size_t TReceiveArea::MemoryUsage() const {
    return d->bytes.Capacity() + d->starts.MemoryUsage();
}

namespace {
double WrapWidthFor(const QAbstractScrollArea* area, int scrollBarWidth) {
    const int w = area->contentsRect().width() - scrollBarWidth - 2 * kMargin;
    return std::max(1, w);
}
}  // namespace

// The width can change without a resize event reaching us yet (a hidden
// window laid out by its owner): the wrap follows the geometry.
void TReceiveArea::SyncWidth() const {
    if (WrapWidthFor(this, d->scrollBarWidth) != d->wrap.width) {
        const_cast<TReceiveArea*>(this)->StartRewrap();
    }
}

void TReceiveArea::Append(const char* data, size_t size) {
    if (size == 0) {
        return;
    }
    d->bytes.Append(reinterpret_cast<const uint8_t*>(data), size);
    if (WrapWidthFor(this, d->scrollBarWidth) != d->wrap.width) {
        StartRewrap();
    } else if (!d->rewrapping) {
        d->FeedAll();
    }
    ScheduleFlush();
}

void TReceiveArea::Clear() {
    d->bytes.Clear();
    d->starts.Clear();
    d->rewrapping = false;
    d->rewrapTimer.stop();
    d->wrap.Reset(0, d->starts);
    d->anchor = d->caret = 0;
    ScheduleFlush();
}

int TReceiveArea::LineCount() const {
    SyncWidth();
    FinishRewrap();
    const size_t n = d->starts.Size() - (d->wrap.OpenLineEmpty() ? 1 : 0);
    return static_cast<int>(std::min<size_t>(n, INT_MAX));
}

int TReceiveArea::DisplayLineCount() const {
    SyncWidth();
    FinishRewrap();
    return static_cast<int>(std::min<size_t>(d->starts.Size(), INT_MAX));
}

void TReceiveArea::ScrollToEnd() {
    d->anchor = d->caret = d->bytes.Size();
    d->stickToEnd = true;
    ScheduleFlush();
}

QString TReceiveArea::LineText(int line) const {
    SyncWidth();
    FinishRewrap();
    if (line < 0 || static_cast<size_t>(line) >= d->starts.Size()) {
        return {};
    }
    std::vector<Impl::Range> r;
    d->Ranges(static_cast<size_t>(line), 1, r);
    QString text;
    std::vector<Cell> cells;
    Layout(d->bytes, r[0].begin, r[0].end, d->metrics, d->decoder, text, cells);
    QString out;
    for (const Cell& c : cells) {
        if (c.tab) {
            out += QLatin1Char('\t');
        } else {
            out += text.mid(c.charBegin, c.charEnd - c.charBegin);
        }
    }
    return out;
}

void TReceiveArea::SetSelection(size_t anchor, size_t caret) {
    d->anchor = std::min<uint64_t>(anchor, d->bytes.Size());
    d->caret = std::min<uint64_t>(caret, d->bytes.Size());
    viewport()->update();
}

void TReceiveArea::SelectAll() {
    SetSelection(0, d->bytes.Size());
}

QString TReceiveArea::SelectedText() const {
    const uint64_t a = std::min(d->anchor, d->caret);
    const uint64_t b = std::max(d->anchor, d->caret);
    QStringDecoder dec(QStringConverter::System, QStringConverter::Flag::Stateless |
                                                     QStringConverter::Flag::ConvertInitialBom);
    QByteArray raw(static_cast<qsizetype>(b - a), Qt::Uninitialized);
    d->bytes.Copy(a, b - a, reinterpret_cast<uint8_t*>(raw.data()));
    QString s = dec.decode(raw);
    s.remove(QChar(u'\0'));
    return s;
}

void TReceiveArea::Copy() const {
    const QString s = SelectedText();
    if (!s.isEmpty()) {
        QGuiApplication::clipboard()->setText(s);
    }
}

// ---------------------------------------------------------------------------
// Re-wrapping after a change of width or font.

void TReceiveArea::StartRewrap() {
    if (!d->stickToEnd && d->starts.Size() > 0 && !d->rewrapping) {
        const size_t top = static_cast<size_t>(verticalScrollBar()->value());
        d->rewrapTopByte = d->starts.At(std::min(top, d->starts.Size() - 1));
    }
    d->starts.Clear();
    d->wrap.width = WrapWidthFor(this, d->scrollBarWidth);
    d->wrap.Reset(0, d->starts);
    if (d->bytes.Size() <= kSyncRewrapBytes) {
        d->FeedAll();
        d->rewrapping = false;
        d->rewrapTimer.stop();
    } else {
        d->rewrapping = true;
        d->rewrapTimer.start();
    }
    ScheduleFlush();
}

void TReceiveArea::RewrapSlice() {
    if (!d->rewrapping) {
        d->rewrapTimer.stop();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    while (d->wrap.Fed() < d->bytes.Size() && clock.elapsed() < kSliceMillis) {
        const uint64_t to = std::min<uint64_t>(d->bytes.Size(), d->wrap.Fed() + kSliceBytes);
        d->wrap.Feed(d->bytes, to, d->starts, d->metrics, d->decoder);
    }
    if (d->wrap.Fed() >= d->bytes.Size()) {
        FinishRewrap();
    }
    ScheduleFlush();
}

void TReceiveArea::FinishRewrap() const {
    if (!d->rewrapping) {
        return;
    }
    d->FeedAll();
    d->rewrapping = false;
    d->rewrapTimer.stop();
    if (!d->stickToEnd) {
        const size_t line = d->starts.LineOf(d->rewrapTopByte);
        d->settingScroll = true;
        verticalScrollBar()->setRange(
            0, static_cast<int>(std::min<size_t>(d->starts.Size(), INT_MAX)));
        verticalScrollBar()->setValue(static_cast<int>(std::min<size_t>(line, INT_MAX)));
        d->settingScroll = false;
    }
}

// ---------------------------------------------------------------------------
// Painting, once per pass of the event loop.

void TReceiveArea::ScheduleFlush() {
    if (d->flushQueued) {
        return;
    }
    d->flushQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { Flush(); }, Qt::QueuedConnection);
}

void TReceiveArea::Flush() {
    d->flushQueued = false;
    const int visible = std::max(1, (viewport()->height() - kMargin) / d->metrics.LineHeight());
    double total = static_cast<double>(d->starts.Size());
    if (d->rewrapping && d->wrap.Fed() > 0) {
        total = total * static_cast<double>(d->bytes.Size()) / static_cast<double>(d->wrap.Fed());
    }
    const int max = static_cast<int>(std::clamp(total - visible, 0.0, double{INT_MAX}));
    QScrollBar* bar = verticalScrollBar();
    d->settingScroll = true;
    bar->setRange(0, max);
    bar->setPageStep(visible);
    if (d->stickToEnd) {
        bar->setValue(max);
    }
    d->settingScroll = false;
    viewport()->update();
}

void TReceiveArea::scrollContentsBy(int, int) {
    if (!d->settingScroll) {
        d->stickToEnd = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    }
    viewport()->update();
}

void TReceiveArea::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (WrapWidthFor(this, d->scrollBarWidth) != d->wrap.width) {
        StartRewrap();
    } else {
        ScheduleFlush();
    }
}

void TReceiveArea::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        d->metrics.SetFont(font());
        StartRewrap();
    } else if (event->type() == QEvent::StyleChange) {
        d->scrollBarWidth = verticalScrollBar()->sizeHint().width();
        StartRewrap();
    }
}

void TReceiveArea::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(viewport()->rect(), pal.color(QPalette::Base));
    p.setFont(d->metrics.Font());
    const int lh = d->metrics.LineHeight();
    const size_t lines = static_cast<size_t>(viewport()->height() / lh + 2);
    std::vector<Impl::Range> ranges;
    const size_t top = static_cast<size_t>(verticalScrollBar()->value());
    if (d->rewrapping && (d->stickToEnd || top + lines >= d->starts.Size())) {
        d->ProvisionalTail(lines - 1, ranges);
    } else {
        d->Ranges(top, lines, ranges);
    }
    const uint64_t selA = std::min(d->anchor, d->caret);
    const uint64_t selB = std::max(d->anchor, d->caret);
    QString text;
    std::vector<Cell> cells;
    const QColor ink = pal.color(QPalette::Text);
    for (size_t i = 0; i < ranges.size(); ++i) {
        const double y = kMargin + static_cast<double>(i * static_cast<size_t>(lh));
        Layout(d->bytes, ranges[i].begin, ranges[i].end, d->metrics, d->decoder, text, cells);
        auto drawRuns = [&] {
            size_t j = 0;
            while (j < cells.size()) {
                if (cells[j].tab || cells[j].lineEnd) {
                    ++j;
                    continue;
                }
                size_t k = j;
                while (k + 1 < cells.size() && !cells[k + 1].tab && !cells[k + 1].lineEnd) {
                    ++k;
                }
                p.drawText(QPointF(cells[j].x0, y + d->metrics.Ascent()),
                           text.mid(cells[j].charBegin, cells[k].charEnd - cells[j].charBegin));
                j = k + 1;
            }
        };
        p.setPen(ink);
        drawRuns();
        if (selA < selB && selA < ranges[i].end && selB > ranges[i].begin) {
            double x0 = cells.empty() ? kMargin : cells.back().x1;
            double x1 = x0;
            bool started = false;
            for (const Cell& c : cells) {
                if (c.begin >= selA && c.end <= selB) {
                    if (!started) {
                        x0 = c.x0;
                        started = true;
                    }
                    x1 = c.lineEnd ? c.x1 + d->metrics.Space() : c.x1;
                }
            }
            if (started) {
                const QRectF r(x0, y, std::max(1.0, x1 - x0), lh);
                p.save();
                p.setClipRect(r);
                p.fillRect(r, pal.color(QPalette::Highlight));
                p.setPen(pal.color(QPalette::HighlightedText));
                drawRuns();
                p.restore();
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Selection with the mouse and the keyboard.

size_t TReceiveArea::HitTest(const QPoint& pos) const {
    const int lh = d->metrics.LineHeight();
    const size_t lines = static_cast<size_t>(viewport()->height() / lh + 2);
    std::vector<Impl::Range> ranges;
    const size_t top = static_cast<size_t>(verticalScrollBar()->value());
    if (d->rewrapping && (d->stickToEnd || top + lines >= d->starts.Size())) {
        d->ProvisionalTail(lines - 1, ranges);
    } else {
        d->Ranges(top, lines, ranges);
    }
    if (ranges.empty()) {
        return 0;
    }
    const int row = (pos.y() - kMargin) / lh;
    if (pos.y() < kMargin) {
        return ranges.front().begin;
    }
    if (static_cast<size_t>(row) >= ranges.size()) {
        return d->bytes.Size();
    }
    QString text;
    std::vector<Cell> cells;
    Layout(d->bytes, ranges[row].begin, ranges[row].end, d->metrics, d->decoder, text, cells);
    uint64_t at = ranges[row].begin;
    for (const Cell& c : cells) {
        if (c.lineEnd) {
            break;
        }
        if (pos.x() < (c.x0 + c.x1) / 2) {
            return c.begin;
        }
        at = c.end;
    }
    return at;
}

void TReceiveArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const size_t at = HitTest(event->position().toPoint());
        d->caret = at;
        if (!(event->modifiers() & Qt::ShiftModifier)) {
            d->anchor = at;
        }
        viewport()->update();
        event->accept();
        return;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void TReceiveArea::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        d->caret = HitTest(event->position().toPoint());
        viewport()->update();
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void TReceiveArea::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        Copy();
        event->accept();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        SelectAll();
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}
