// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/receive_model.h"

#include <QGlyphRun>
#include <QStringList>
#include <QTextLayout>

namespace receive {

namespace {

// True when `font`, its fallbacks included, has a glyph for `c`.
bool HasGlyph(const QFont& font, char32_t c) {
    QString s;
    AppendCode(s, c);
    QTextLayout layout(s, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // Glyph index 0 is a font's missing-glyph box, so a single one means that neither the font nor
    // its fallbacks can draw the character.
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

}  // namespace

// ---------------------------------------------------------------------------

void Metrics::SetFont(const QFont& font) {
    QFont f = font;
    // Wrapping and layout add up the advances of single characters, which holds only while no pair
    // of letters is moved closer together.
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
    // A negative width marks a code not measured yet; Advance fills it on first use. The old
    // font's widths must go before the loop below calls Advance.
    bmp_.assign(0x10000, -1.0f);
    other_.clear();
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(fm_.lineSpacing())));
    ascent_ = fm_.ascent();
    // Must be settled before the loop below, since Display chooses the code to measure by this
    // flag.
    pictures_ = HasGlyph(f, 0x2400) && HasGlyph(f, 0x241B);
    for (int c = 0; c < 128; ++c) {
        ascii_[c] = static_cast<float>(Advance(Display(static_cast<char32_t>(c))));
    }
    space_ = ascii_[' '];
    // At least 1, because TabAdvance divides by it.
    tab_ = std::max(1.0, 8.0 * space_);
    minAdvance_ = std::max(1.0, fm_.averageCharWidth() / 2.0);
}

void ByteStore::Append(const uint8_t* data, size_t n) {
    while (n > 0) {
        size_t used = LastUsed();
        if (chunks_.empty() || used == chunk_) {
            // A later chunk is taken whole: its pages are touched only as
            // bytes arrive.
            lastCap_ = chunks_.empty() ? std::min(chunk_, std::max(kFirstBytes, n)) : chunk_;
            chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(lastCap_));
            used = 0;
        } else if (used == lastCap_) {
            // Only a first chunk still below full size gets here. A full 4096-byte chunk that
            // takes 100 more bytes grows to max(8192, 4196) = 8192, capped at the chunk size.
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

// Resumes at the end of the last whole character, with the open line's width, break position and
// pending CR kept from the previous call. Line starts are pushed to the index as they become
// certain.
void Wrapper::Feed(const ByteStore& bytes, uint64_t to, LineStarts& out, Metrics& m,
                   TCharCodec& dec) {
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
                        // Blanks are added without a width check, so they may hang over the edge;
                        // the next word then starts at breakAt.
                        breakAt = ++p;
                        continue;
                    }
                    if (!IsPlainAscii(c)) {
                        left = true;
                        break;
                    }
                    const double w = m.AsciiAdvance(c);
                    // The first character of a line is accepted even when wider than the view;
                    // otherwise the wrap would never get past it.
                    if (x + w > limit && p > lineStart_) {
                        left = true;
                        break;
                    }
                    x += w;
                    ++p;
                }
            }
            // The general steps below work on the members, so the locals go back first.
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
            k = dec.UnitLength(unit, n);
            // The character is still incomplete: unitStart_ stays before it and a pending CR stays
            // pending, so the next Feed reads it again with more bytes.
            if (k == 0) {
                break;
            }
        }
        const uint64_t end = p + k;
        // The byte after a CR decides where the next line starts: in "A\r\nB" at 3, in "A\rB" at
        // 2. In the second case the byte itself still has to be placed below.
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
                // No line is pushed yet, as the LF may only arrive with a later append.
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
                // Blanks never wrap for width, so the byte limit has to be enforced here.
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
    // A smaller `to` than before must not move the mark back.
    fed_ = std::max(fed_, to);
}

// Starting at 0 makes tabs in a moved word land on the stops of its new line.
double Wrapper::Measure(Reader& r, uint64_t a, uint64_t b, Metrics& m, TCharCodec& dec) {
    double x = 0;
    while (a < b) {
        const uint8_t c = r.Byte(a);
        const uint8_t* unit = nullptr;
        int k = 1;
        if (c >= 0x80) {
            size_t n;
            unit = r.Unit(a, b, n);
            k = dec.UnitLength(unit, n);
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

void Wrapper::Place(Reader& r, uint64_t p, double w, LineStarts& out, Metrics& m, TCharCodec& dec) {
    if (Overflows(p, w)) {
        // With a width of 40 and characters of 10, the "d" of "ab cd" overflows at p = 4 while
        // breakAt_ is 3: the new line starts at 3, x_ becomes 10 for the "c", and "d" follows it.
        const uint64_t start = breakAt_ > lineStart_ ? breakAt_ : p;
        NewLine(start, out);
        x_ = start < p ? Measure(r, start, p, m, dec) : 0;
        // The moved part may still leave too little room for a wide character: 30 moved plus 20
        // exceeds 40, so the character gets a line of its own.
        if (Overflows(p, w)) {
            NewLine(p, out);
        }
    }
    x_ += w;
}

// Uses the same advances as Feed, so a line laid out here takes the width it was wrapped by.
void Layout(const ByteStore& bytes, uint64_t a, uint64_t b, double left, Metrics& m,
            TCharCodec& dec, QString& text, std::vector<Cell>& cells) {
    text.clear();
    cells.clear();
    Reader r(bytes);
    double x = left;
    while (a < b) {
        const uint8_t c = r.Byte(a);
        const uint8_t* unit = nullptr;
        int k = 1;
        if (c >= 0x80) {
            size_t n;
            unit = r.Unit(a, b, n);
            k = dec.UnitLength(unit, n);
        }
        if (k == 0) {
            break;
        }
        Cell cell{a, a + k, static_cast<int>(text.size()), 0, x, x, false, false};
        if (c == '\r' || c == '\n') {
            // A line end gets a cell of no width and no text, so its bytes still belong to a cell.
            cell.lineEnd = true;
        } else if (c == '\t') {
            cell.tab = true;
            // Tab stops count from the line's own start, so the left offset is taken out. A tab
            // adds no text, leaving charBegin equal to charEnd.
            x += m.TabAdvance(x - left);
        } else if (c < 0x80) {
            AppendCode(text, m.Display(c));
            x += m.AsciiAdvance(c);
        } else {
            char16_t buf[8];
            const int n = dec.Decode(unit, k, buf);
            for (int i = 0; i < n; ++i) {
                char32_t u = buf[i];
                // A surrogate pair is joined first, so Display sees the whole code point.
                if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(buf[i + 1])) {
                    u = QChar::surrogateToUcs4(buf[i], buf[i + 1]);
                    ++i;
                }
                AppendCode(text, m.Display(u));
            }
            // Takes the decoded text, not the display text, because TextAdvance applies Display
            // itself.
            x += m.TextAdvance(buf, n);
        }
        cell.charEnd = static_cast<int>(text.size());
        cell.x1 = x;
        cells.push_back(cell);
        a += k;
    }
}

}  // namespace receive
