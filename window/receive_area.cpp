// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/receive_area.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "window/receive_accessible.h"
#include "window/receive_model.h"
#include "window/tail_view.h"
#include "window/text_units.h"

namespace {

constexpr int kMargin = 2;                    // pixels left, right and above the text
constexpr size_t kSyncRewrapBytes = 1 << 20;  // smaller models re-wrap at once
// RewrapSlice() reads the clock between steps, so a slice can run over its time by one step.
constexpr uint64_t kSliceBytes = 1 << 18;     // bytes per step of a sliced re-wrap
constexpr qint64 kSliceMillis = 12;           // time per slice before events run again

using receive::ByteStore;
using receive::Cell;
using receive::Layout;
using receive::LineStarts;
using receive::Metrics;
using receive::Wrapper;

}  // namespace

// ---------------------------------------------------------------------------

struct TReceiveArea::Impl {
    // The callback leads from the tail's schedule back to Flush(). Flush() reads `d`, which is set
    // only after this constructor has returned, so the callback must not run before that.
    Impl(TReceiveArea& area, size_t chunkBytes)
        : bytes(chunkBytes), tail(area, [&area] { area.Flush(); }) {}

    ByteStore bytes;
    Metrics metrics;
    TCharCodec decoder = TCharCodec::System();
    LineStarts starts;
    Wrapper wrap;
    bool rewrapping = false;
    QTimer rewrapTimer;
    uint64_t rewrapTopByte = 0;  // first byte shown when the re-wrap began
    // Anchor and caret are byte offsets into the model. The anchor is the fixed end of the
    // selection and may lie after the caret; when they are equal nothing is selected.
    uint64_t anchor = 0;
    uint64_t caret = 0;
    TTailView tail;
    // The style's preferred width of the bar, not its present one, so the wrap width does not
    // depend on the bar having been laid out.
    int scrollBarWidth = 0;
    QTimer scrollTimer;  // scrolls while a drag is outside the view
    QPoint dragAt;       // where the drag's pointer is
    bool dragging = false;
    uint64_t changes = 0;    // appends and clears so far
    uint64_t lastClear = 0;  // `changes` after the last clear
    PaintedLines lastPaint;

    // Feeding goes on from wrap.Fed(), so after an append this wraps just what is new.
    void FeedAll() { wrap.Feed(bytes, bytes.Size(), starts, metrics, decoder); }

    // Display lines [start, end) as byte ranges; the end of the last is the
    // end of the model.
    struct Range {
        uint64_t begin, end;
    };

    // A line ends where the next one starts, so one start more than asked for is visited and its
    // range dropped again. With starts 0, 10, 25 and 30 bytes, Ranges(0, 2) builds [0,10),
    // [10,25), [25,30) and keeps the first two; Ranges(1, 2) finds no further start and keeps
    // both, the last ending at 30.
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
        // An upper estimate of the characters in a line, from the narrowest advance, at four bytes
        // each. Width 800 and advance 8 give 102 per line; for 50 lines that is 52 * 102 * 4 =
        // 21216 bytes. The clamp keeps the work between 4 KiB and 8 MiB.
        const double perLine = wrap.width / metrics.MinAdvance() + 2;
        uint64_t span = static_cast<uint64_t>((lines + 2) * perLine * 4);
        span = std::clamp<uint64_t>(span, 4096, 8u << 20);
        const uint64_t from = bytes.Size() > span ? bytes.Size() - span : 0;
        // This local hides the member `tail`. The starts and the wrapper are separate from the
        // model's own, which the running re-wrap is still filling.
        LineStarts tail;
        Wrapper w;
        w.width = wrap.width;
        w.Reset(from, tail);
        w.Feed(bytes, bytes.Size(), tail, metrics, decoder);
        std::vector<Range> all;
        // When the span begins inside the model, its first line may begin in the middle of a line
        // or a character. When it begins at 0 nothing is cut and the first line stays.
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
        // Keeps the last `lines` of them: of 60 wrapped lines and 50 wanted, the first 10 go.
        const size_t first = all.size() > lines ? all.size() - lines : 0;
        out.assign(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
    }
};

TReceiveArea::TReceiveArea(QWidget* parent, size_t chunkBytes)
    : QAbstractScrollArea(parent), d(new Impl(*this, chunkBytes)) {
    // The bar is there at any length of text, so growing text does not narrow the view and force a
    // re-wrap.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
    // The metrics and the bar's width must be set before StartRewrap() at the end, which measures
    // with both.
    d->metrics.SetFont(font());
    d->scrollBarWidth = verticalScrollBar()->sizeHint().width();
    d->wrap.width = 1;
    d->wrap.Reset(0, d->starts);
    // An interval of 0 fires once per pass of the event loop, so input and painting get their turn
    // between slices.
    d->rewrapTimer.setInterval(0);
    connect(&d->rewrapTimer, &QTimer::timeout, this, [this] { RewrapSlice(); });
    // The bar counts display lines, so one step is one line.
    verticalScrollBar()->setSingleStep(1);
    d->scrollTimer.setInterval(50);
    connect(&d->scrollTimer, &QTimer::timeout, this, [this] { AutoScroll(); });
    InstallReceiveAreaAccessibility();
    StartRewrap();
}

// Impl is defined in this file, so the destructor must be here, where the type is complete.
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
        // Returning here also keeps `size - offset` below from wrapping round. With 10 bytes,
        // offset 7 and n = 5 copy 3.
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
    // At least one pixel, for a widget that has no size yet. A contents width of 500 with a bar of
    // 17 gives 500 - 17 - 4 = 479.
    return std::max(1, w);
}
}  // namespace

// The width can change without a resize event reaching us yet (a hidden
// window laid out by its owner): the wrap follows the geometry.
void TReceiveArea::SyncWidth() const {
    if (WrapWidthFor(this, d->scrollBarWidth) != d->wrap.width) {
        // Const readers call this, hence the cast. Where they need all lines they call
        // FinishRewrap() afterwards, in that order, because this call may start a re-wrap.
        const_cast<TReceiveArea*>(this)->StartRewrap();
    }
}

void TReceiveArea::Append(const char* data, size_t size) {
    if (size == 0) {
        return;
    }
    d->bytes.Append(reinterpret_cast<const uint8_t*>(data), size);
    ++d->changes;
    // A new width re-wraps everything, the new bytes included. While a sliced re-wrap runs nothing
    // is fed here: the slices run up to the current size, and feeding now would wrap all the rest
    // in one go.
    if (WrapWidthFor(this, d->scrollBarWidth) != d->wrap.width) {
        StartRewrap();
    } else if (!d->rewrapping) {
        d->FeedAll();
    }
    ScheduleFlush();
}

void TReceiveArea::Clear() {
    d->bytes.Clear();
    // Takes the count after the increment. If changes goes from 7 to 8, ClearedSince(7) is true
    // for a reader from before the clear and ClearedSince(8) is false for one from after it.
    d->lastClear = ++d->changes;
    d->starts.Clear();
    // A pending slice has nothing left to wrap, and the model now counts as fully wrapped.
    d->rewrapping = false;
    d->rewrapTimer.stop();
    d->wrap.Reset(0, d->starts);
    d->anchor = d->caret = 0;
    if (d->tail.Held()) {
        d->tail.Follow();  // the match went with the bytes
    }
    ScheduleFlush();
}

int TReceiveArea::LineCount() const {
    SyncWidth();
    FinishRewrap();
    // The open last line is left out while it is empty: with 3 starts this gives 2, where
    // DisplayLineCount() gives 3.
    const size_t n = d->starts.Size() - (d->wrap.OpenLineEmpty() ? 1 : 0);
    return static_cast<int>(std::min<size_t>(n, INT_MAX));
}

int TReceiveArea::DisplayLineCount() const {
    SyncWidth();
    FinishRewrap();
    return static_cast<int>(std::min<size_t>(d->starts.Size(), INT_MAX));
}

void TReceiveArea::ScrollToEnd() {
    if (d->tail.Locked() || d->tail.Held()) {
        return;  // the reader keeps the place; the bytes still arrive
    }
    // The caret moves to the end as well, so a selection is dropped.
    d->anchor = d->caret = d->bytes.Size();
    d->tail.Follow();
}

void TReceiveArea::ShowMatch(size_t begin, size_t end) {
    SetSelection(begin, end);
    ShowPosition(begin);
    // Hold() comes last, since the two calls above may scroll, and scrollContentsBy() reports that
    // to the tail.
    d->tail.Hold();
}

bool TReceiveArea::HoldsMatch() const {
    return d->tail.Held();
}

QString TReceiveArea::LineText(int line) const {
    SyncWidth();
    FinishRewrap();
    // Past this check the line exists, so Ranges() yields r[0].
    if (line < 0 || static_cast<size_t>(line) >= d->starts.Size()) {
        return {};
    }
    std::vector<Impl::Range> r;
    d->Ranges(static_cast<size_t>(line), 1, r);
    QString text;
    std::vector<Cell> cells;
    Layout(d->bytes, r[0].begin, r[0].end, kMargin, d->metrics, d->decoder, text, cells);
    QString out;
    for (const Cell& c : cells) {
        // A tab is put back as a tab character instead of being taken from the text Layout()
        // built.
        if (c.tab) {
            out += QLatin1Char('\t');
        } else {
            out += text.mid(c.charBegin, c.charEnd - c.charBegin);
        }
    }
    return out;
}

void TReceiveArea::SetSelection(size_t anchor, size_t caret) {
    // Offsets past the end become the end. The order of the two is kept, so a selection can run
    // backwards.
    d->anchor = std::min<uint64_t>(anchor, d->bytes.Size());
    d->caret = std::min<uint64_t>(caret, d->bytes.Size());
    ScheduleFlush();
}

size_t TReceiveArea::SelectionStart() const {
    return std::min(d->anchor, d->caret);
}

size_t TReceiveArea::SelectionEnd() const {
    return std::max(d->anchor, d->caret);
}

TReceiveArea::PaintedLines TReceiveArea::LastPaint() const {
    return d->lastPaint;
}

uint64_t TReceiveArea::ChangeCount() const {
    return d->changes;
}

bool TReceiveArea::ClearedSince(uint64_t count) const {
    return d->lastClear > count;
}

size_t TReceiveArea::AppendShownText(size_t from, size_t to, QString& out) const {
    // Returns the offset after the last whole unit it appended, so a caller can go on from there.
    // In UTF-8, `a` followed by two bytes of a three-byte character appends `a` and returns from +
    // 1.
    const uint64_t end = std::min<uint64_t>(to, d->bytes.Size());
    uint64_t p = std::min<uint64_t>(from, end);
    receive::Reader r(d->bytes);
    while (p < end) {
        const uint8_t c = r.Byte(p);
        int k = 1;
        if (c < 0x80) {
            // Line ends and tabs stay as they are; other characters are appended in the form the
            // metrics display them.
            if (c == '\r' || c == '\n' || c == '\t') {
                out += QChar(c);
            } else {
                AppendCode(out, d->metrics.Display(c));
            }
        } else {
            size_t n;
            const uint8_t* unit = r.Unit(p, end, n);
            k = d->decoder.UnitLength(unit, n);
            if (k == 0) {
                break;
            }
            char16_t buf[8];
            const int m = d->decoder.Decode(unit, k, buf);
            for (int i = 0; i < m; ++i) {
                char32_t u = buf[i];
                // Display() takes a whole code point, so a surrogate pair is joined first: D83D
                // DE00 becomes 1F600.
                if (QChar::isHighSurrogate(u) && i + 1 < m && QChar::isLowSurrogate(buf[i + 1])) {
                    u = QChar::surrogateToUcs4(buf[i], buf[i + 1]);
                    ++i;
                }
                AppendCode(out, d->metrics.Display(u));
            }
        }
        p += static_cast<uint64_t>(k);
    }
    return static_cast<size_t>(p);
}

void TReceiveArea::SelectAll() {
    SetSelection(0, d->bytes.Size());
}

QString TReceiveArea::SelectedText() const {
    const uint64_t a = std::min(d->anchor, d->caret);
    const uint64_t b = std::max(d->anchor, d->caret);
    QByteArray raw(static_cast<qsizetype>(b - a), Qt::Uninitialized);
    d->bytes.Copy(a, b - a, reinterpret_cast<uint8_t*>(raw.data()));
    // Decodes the bytes themselves, not the displayed forms that AppendShownText() gives.
    QString s = d->decoder.DecodeText(raw);
    // A NUL would end the text early for programs that read it as a C string.
    s.remove(QChar(u'\0'));
    return s;
}

void TReceiveArea::Copy() const {
    const QString s = SelectedText();
    // With nothing selected the clipboard keeps its content.
    if (!s.isEmpty()) {
        QGuiApplication::clipboard()->setText(s);
    }
}

// ---------------------------------------------------------------------------
// Re-wrapping after a change of width or font.

void TReceiveArea::StartRewrap() {
    // Line numbers change with the width but byte offsets do not, so the top is remembered as a
    // byte, before the starts are cleared. During a re-wrap the starts are incomplete, so the byte
    // noted when it began is kept.
    if (!d->tail.Following() && d->starts.Size() > 0 && !d->rewrapping) {
        const size_t top = static_cast<size_t>(verticalScrollBar()->value());
        d->rewrapTopByte = d->starts.At(std::min(top, d->starts.Size() - 1));
    }
    d->starts.Clear();
    d->wrap.width = WrapWidthFor(this, d->scrollBarWidth);
    d->wrap.Reset(0, d->starts);
    // A small model is wrapped before this returns. A larger one is left to the timer, and methods
    // that need all lines first call FinishRewrap().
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

void TReceiveArea::SetCodec(TCharCodec codec) {
    // Another codec can split the same bytes into other characters with other widths, so no line
    // start can be kept.
    d->decoder = std::move(codec);
    StartRewrap();
}

void TReceiveArea::SetScrollLock(bool on) {
    if (on) {
        Flush();  // the scroll bar at the end the view shows, then held there
        d->tail.SetLock(true);
    } else {
        // The lock must go first, because ScrollToEnd() does nothing while it is on. Follow()
        // likewise releases a held match.
        d->tail.SetLock(false);
        d->tail.Follow();
        ScrollToEnd();
    }
}

bool TReceiveArea::ScrollLock() const {
    return d->tail.Locked();
}

const TCharCodec& TReceiveArea::Codec() const {
    return d->decoder;
}

void TReceiveArea::RewrapSlice() {
    if (!d->rewrapping) {
        d->rewrapTimer.stop();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // The size is read anew in each round, so bytes appended meanwhile are wrapped too.
    while (d->wrap.Fed() < d->bytes.Size() && clock.elapsed() < kSliceMillis) {
        const uint64_t to = std::min<uint64_t>(d->bytes.Size(), d->wrap.Fed() + kSliceBytes);
        d->wrap.Feed(d->bytes, to, d->starts, d->metrics, d->decoder);
    }
    if (d->wrap.Fed() >= d->bytes.Size()) {
        // Nothing is left to feed here; the call ends the re-wrap and restores the place of a view
        // that does not follow the end.
        FinishRewrap();
    }
    ScheduleFlush();
}

void TReceiveArea::FinishRewrap() const {
    if (!d->rewrapping) {
        return;
    }
    // Wraps all that is left in one go, so a caller waits for it however large the model is.
    d->FeedAll();
    d->rewrapping = false;
    d->rewrapTimer.stop();
    if (!d->tail.Following()) {
        // The line that now holds the byte once shown at the top. The range is set before the
        // value because a scroll bar clamps its value to its range; the next Flush() narrows the
        // range.
        const size_t line = d->starts.LineOf(d->rewrapTopByte);
        d->tail.Quietly([&] {
            verticalScrollBar()->setRange(
                0, static_cast<int>(std::min<size_t>(d->starts.Size(), INT_MAX)));
            verticalScrollBar()->setValue(static_cast<int>(std::min<size_t>(line, INT_MAX)));
        });
    }
}

// ---------------------------------------------------------------------------
// Painting, once per pass of the event loop.

void TReceiveArea::ScheduleFlush() {
    d->tail.Schedule();
}

void TReceiveArea::Flush() {
    const int visible = VisibleLines();
    double total = static_cast<double>(d->starts.Size());
    if (d->rewrapping && d->wrap.Fed() > 0) {
        // Estimates the final line count from the part wrapped so far: 1000 lines from 1 MiB of 4
        // MiB count as 4000. Fed() above 0 keeps the division valid.
        total = total * static_cast<double>(d->bytes.Size()) / static_cast<double>(d->wrap.Fed());
    }
    // The largest top line, worked out in double so that a huge estimate is clamped before it
    // becomes an int.
    const int max = static_cast<int>(std::clamp(total - visible, 0.0, double{INT_MAX}));
    d->tail.Sync(max, visible);
    viewport()->update();
    NotifyReceiveAreaAccessibility(this);
}

void TReceiveArea::scrollContentsBy(int, int) {
    // Moves of the bar made by the program arrive here as well as those made by the reader.
    d->tail.Scrolled();
    viewport()->update();
}

void TReceiveArea::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (WrapWidthFor(this, d->scrollBarWidth) != d->wrap.width) {
        StartRewrap();
    } else {
        // A change of height alone keeps the lines but changes how many fit, and with that the
        // bar's range.
        ScheduleFlush();
    }
}

void TReceiveArea::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The metrics must have the new font before the lines are measured again; below, the bar's
        // width is renewed first for the same reason.
        d->metrics.SetFont(font());
        StartRewrap();
    } else if (event->type() == QEvent::StyleChange) {
        d->scrollBarWidth = verticalScrollBar()->sizeHint().width();
        StartRewrap();
    }
}

int TReceiveArea::VisibleLines() const {
    // Counts whole lines: a height of 400 and lines of 18 give 398 / 18 = 22. Never 0, so paging
    // and scrolling have something to step by.
    return std::max(1, (viewport()->height() - kMargin) / d->metrics.LineHeight());
}

// The scroll bar catches up with the model only at the next Flush, and a
// paint can come first (an append after a clear, in one pass of the event
// loop): the view takes its top from the model while it follows the end,
// and never from past the model's end.
size_t TReceiveArea::TopLine() const {
    const size_t bar = static_cast<size_t>(std::max(0, verticalScrollBar()->value()));
    if (d->rewrapping) {
        return bar;  // the bar counts estimated lines; the tail is provisional
    }
    const size_t visible = static_cast<size_t>(VisibleLines());
    const size_t total = d->starts.Size();
    // The top that puts the last line at the bottom: 100 lines with 22 visible give 78. A bar
    // still at 90 is then read as 78.
    const size_t last = total > visible ? total - visible : 0;
    return d->tail.Following() ? last : std::min(bar, last);
}

void TReceiveArea::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(viewport()->rect(), pal.color(QPalette::Base));
    p.setFont(d->metrics.Font());
    const int lh = d->metrics.LineHeight();
    // Rounded up generously so that a line cut by the bottom edge is drawn too: 400 / 18 + 2 = 24.
    const size_t lines = static_cast<size_t>(viewport()->height() / lh) + 2;
    std::vector<Impl::Range> ranges;
    const size_t top = TopLine();
    // While a re-wrap runs, a view at the end, or beyond the lines wrapped so far, shows the
    // provisional tail. HitTest() makes the same choice and must go on doing so, or a click would
    // find another byte than the one drawn.
    if (d->rewrapping && (d->tail.Following() || top + lines >= d->starts.Size())) {
        d->ProvisionalTail(lines - 1, ranges);
    } else {
        d->Ranges(top, lines, ranges);
    }
    // Records which bytes this paint showed and the state of the model at that time, for
    // LastPaint().
    d->lastPaint.painted = true;
    d->lastPaint.begin = ranges.empty() ? 0 : ranges.front().begin;
    d->lastPaint.end = ranges.empty() ? 0 : ranges.back().end;
    d->lastPaint.modelSize = d->bytes.Size();
    d->lastPaint.changeCount = d->changes;
    const uint64_t selA = std::min(d->anchor, d->caret);
    const uint64_t selB = std::max(d->anchor, d->caret);
    QString text;
    std::vector<Cell> cells;
    const QColor ink = pal.color(QPalette::Text);
    for (size_t i = 0; i < ranges.size(); ++i) {
        const double y = kMargin + static_cast<double>(i * static_cast<size_t>(lh));
        Layout(d->bytes, ranges[i].begin, ranges[i].end, kMargin, d->metrics, d->decoder, text,
               cells);
        // Draws the stretches between tabs and line ends as whole strings, each from the x of its
        // first cell. It runs once in the normal colour and again for the selection.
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
        // Ranges are half open, so a selection that ends exactly where the line begins does not
        // touch it.
        if (selA < selB && selA < ranges[i].end && selB > ranges[i].begin) {
            double x0 = cells.empty() ? kMargin : cells.back().x1;
            double x1 = x0;
            bool started = false;
            for (const Cell& c : cells) {
                // A cell counts when it lies wholly inside the selection.
                if (c.begin >= selA && c.end <= selB) {
                    if (!started) {
                        x0 = c.x0;
                        started = true;
                    }
                    // A selected line end is widened by a space, so that the selection shows on an
                    // empty line too.
                    x1 = c.lineEnd ? c.x1 + d->metrics.Space() : c.x1;
                }
            }
            if (started) {
                const QRectF r(x0, y, std::max(1.0, x1 - x0), lh);
                p.save();
                // The same runs are drawn again at the same places, clipped to the selection, so
                // the glyphs do not shift between selected and plain text.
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

namespace {

// The byte under `x` in the laid-out line `cells` of the range [begin, ...):
// the character whose left half or right neighbour's left half holds `x`,
// never past the line's end.
uint64_t PositionInCells(const std::vector<Cell>& cells, uint64_t begin, double x) {
    // A line without characters gives its beginning. With cells from 2 to 10 and 10 to 18, x = 5
    // gives the first cell's begin, x = 7 the second's, and x = 20 the end of the second.
    uint64_t at = begin;
    for (const Cell& c : cells) {
        if (c.lineEnd) {
            break;
        }
        if (x < (c.x0 + c.x1) / 2) {
            return c.begin;
        }
        at = c.end;
    }
    return at;
}

}  // namespace

size_t TReceiveArea::HitTest(const QPoint& pos) const {
    const int lh = d->metrics.LineHeight();
    const size_t lines = static_cast<size_t>(viewport()->height() / lh) + 2;
    std::vector<Impl::Range> ranges;
    const size_t top = TopLine();
    if (d->rewrapping && (d->tail.Following() || top + lines >= d->starts.Size())) {
        d->ProvisionalTail(lines - 1, ranges);
    } else {
        d->Ranges(top, lines, ranges);
    }
    if (ranges.empty()) {
        return 0;
    }
    // Above the view is its first line; below the view, or below the data,
    // the last line in view.
    const int lastInView = std::max(0, (viewport()->height() - 1 - kMargin) / lh);
    // During a drag the pointer can be far outside. With a height of 400 and lines of 18, y = 1000
    // gives row 55, which is cut to 22 or to the last range there is.
    int row = pos.y() < kMargin ? 0 : (pos.y() - kMargin) / lh;
    row = std::min({row, lastInView, static_cast<int>(ranges.size()) - 1});
    QString text;
    std::vector<Cell> cells;
    Layout(d->bytes, ranges[row].begin, ranges[row].end, kMargin, d->metrics, d->decoder, text,
           cells);
    return PositionInCells(cells, ranges[row].begin, pos.x());
}

size_t TReceiveArea::PositionAt(const QPoint& pos) const {
    return HitTest(pos);
}

QRect TReceiveArea::CharacterRect(size_t at) const {
    SyncWidth();
    FinishRewrap();
    const size_t line = d->starts.LineOf(at);
    const size_t top = TopLine();
    // One line more than VisibleLines() is accepted, because the line below the last whole one can
    // be partly in view.
    if (line < top || line >= top + static_cast<size_t>(VisibleLines()) + 1) {
        return {};
    }
    std::vector<Impl::Range> r;
    d->Ranges(line, 1, r);
    QString text;
    std::vector<Cell> cells;
    Layout(d->bytes, r[0].begin, r[0].end, kMargin, d->metrics, d->decoder, text, cells);
    const int lh = d->metrics.LineHeight();
    const int y = kMargin + static_cast<int>(line - top) * lh;
    for (const Cell& c : cells) {
        // The end of the model belongs to no cell, so the caret's place there has an empty
        // rectangle.
        if (c.begin <= at && at < c.end) {
            // Rounded outwards to whole pixels, so the rectangle covers the whole character.
            const int x0 = static_cast<int>(std::floor(c.x0));
            const int x1 = static_cast<int>(std::ceil(c.x1));
            return QRect(x0, y, std::max(1, x1 - x0), lh);
        }
    }
    return {};
}

void TReceiveArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const size_t at = HitTest(event->position().toPoint());
        d->caret = at;
        // With Shift the anchor stays, so the click extends the selection.
        if (!(event->modifiers() & Qt::ShiftModifier)) {
            d->anchor = at;
        }
        d->dragging = true;
        d->dragAt = event->position().toPoint();
        ScheduleFlush();
        event->accept();
        return;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void TReceiveArea::mouseMoveEvent(QMouseEvent* event) {
    if (d->dragging && (event->buttons() & Qt::LeftButton)) {
        // Kept for AutoScroll(), since a pointer that rests outside the view sends no more move
        // events.
        d->dragAt = event->position().toPoint();
        d->caret = HitTest(d->dragAt);
        const bool outside = d->dragAt.y() < 0 || d->dragAt.y() >= viewport()->height();
        // Starting a running timer would begin its 50 ms again, and steady movement could keep it
        // from firing.
        if (outside && !d->scrollTimer.isActive()) {
            d->scrollTimer.start();
        } else if (!outside) {
            d->scrollTimer.stop();
        }
        ScheduleFlush();
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void TReceiveArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        d->dragging = false;
        d->scrollTimer.stop();
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

// While a drag holds the pointer above or below the view, the view scrolls
// towards it (faster the farther it is) and the selection follows.
void TReceiveArea::AutoScroll() {
    if (!d->dragging) {
        d->scrollTimer.stop();
        return;
    }
    const int lh = d->metrics.LineHeight();
    const int y = d->dragAt.y();
    const int h = viewport()->height();
    int step = 0;
    if (y < 0) {
        // At least one line, plus one for each full line height of distance: with lines of 18, y =
        // -1 gives -1 and y = -40 gives -3.
        step = -(1 + -y / lh);
    } else if (y >= h) {
        step = 1 + (y - h) / lh;
    }
    if (step == 0) {
        d->scrollTimer.stop();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // Counts from TopLine() because the bar can lag behind the model. The bar clamps the value at
    // both ends.
    bar->setValue(static_cast<int>(TopLine()) + step);
    // Read after the scroll, so the caret lands on the line that has just come to the edge.
    d->caret = HitTest(d->dragAt);
    ScheduleFlush();
}

void TReceiveArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // The wrap must be complete before HitTest() and LineOf(), which have to see the same lines.
    SyncWidth();
    FinishRewrap();
    const size_t at = HitTest(event->position().toPoint());
    std::vector<Impl::Range> r;
    d->Ranges(d->starts.LineOf(at), 1, r);
    QString text;
    std::vector<Cell> cells;
    Layout(d->bytes, r[0].begin, r[0].end, kMargin, d->metrics, d->decoder, text, cells);
    // The character hit, or the line's last one when the point is past it.
    int hit = -1;
    for (size_t i = 0; i < cells.size() && !cells[i].lineEnd; ++i) {
        if (cells[i].begin <= at) {
            hit = static_cast<int>(i);
        }
    }
    // On a line without characters there is no hit, and the selection stays as it was.
    if (hit >= 0) {
        // A word is a run of letters, digits and underscores; a run of blanks
        // is selected as one; anything else on its own.
        auto kind = [&](const Cell& c) {
            if (c.lineEnd) {
                return -1;
            }
            if (c.tab) {
                return 1;
            }
            // Judges a cell by its first UTF-16 unit, so a character outside the basic plane
            // counts as part of a word.
            const QChar ch = text.at(c.charBegin);
            if (ch.isLetterOrNumber() || ch == QLatin1Char('_') || ch.isSurrogate()) {
                return 0;
            }
            return ch == QLatin1Char(' ') ? 1 : 2;
        };
        const int k = kind(cells[static_cast<size_t>(hit)]);
        size_t first = static_cast<size_t>(hit);
        size_t last = first;
        // Kind 2, such as punctuation, stands alone. In `foo_1 = 2`, a hit on the first `o` grows
        // to `foo_1` and stops at the blank.
        if (k != 2) {
            while (first > 0 && kind(cells[first - 1]) == k) {
                --first;
            }
            while (last + 1 < cells.size() && kind(cells[last + 1]) == k) {
                ++last;
            }
        }
        // The caret goes to the end of the word, so Shift with an arrow key changes that end.
        d->anchor = cells[first].begin;
        d->caret = cells[last].end;
    }
    // Moves before the button is released must not pull the selection off the word.
    d->dragging = false;
    ScheduleFlush();
    event->accept();
}

QMenu* TReceiveArea::CreateContextMenu() {
    // The area is the parent, but the caller may delete the menu sooner, as contextMenuEvent()
    // does; Qt then takes it off the parent's list.
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(tr("复制"), this, [this] { Copy(); });
    copy->setObjectName(QStringLiteral("CopyAction"));
    copy->setEnabled(d->anchor != d->caret);
    QAction* all = menu->addAction(tr("全选"), this, [this] { SelectAll(); });
    all->setObjectName(QStringLiteral("SelectAllAction"));
    all->setEnabled(d->bytes.Size() > 0);
    // Actions added to the widget from outside follow the two built-in ones. The menu shows them
    // without owning them.
    const QList<QAction*> own = actions();
    if (!own.isEmpty()) {
        menu->addSeparator();
        menu->addActions(own);
    }
    return menu;
}

void TReceiveArea::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(CreateContextMenu());
    menu->exec(event->globalPos());
    event->accept();
}

// ---------------------------------------------------------------------------
// The caret from the keyboard.

namespace {

// The first of the line-end cells at the end of `cells` (CR LF is two), or
// cells.size() when the line has none.
size_t LineEndCell(const std::vector<Cell>& cells) {
    size_t i = cells.size();
    while (i > 0 && cells[i - 1].lineEnd) {
        --i;
    }
    return i;
}

}  // namespace

bool TReceiveArea::MoveCaret(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool extend = mods & Qt::ShiftModifier;
    const int key = event->key();
    // While a find hit holds the view, End goes back to the end, as Ctrl+End.
    const bool ctrl = (mods & Qt::ControlModifier) || (key == Qt::Key_End && d->tail.Held());
    // Other keys leave before anything is done, so plain typing does not force a pending re-wrap
    // to finish.
    if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down &&
        key != Qt::Key_PageUp && key != Qt::Key_PageDown && key != Qt::Key_Home &&
        key != Qt::Key_End) {
        return false;
    }
    SyncWidth();
    FinishRewrap();
    const uint64_t size = d->bytes.Size();
    const size_t lines = d->starts.Size();
    QString text;
    std::vector<Cell> cells;
    std::vector<Impl::Range> r;
    // Each call replaces r, text and cells. After it they describe the target line, no longer the
    // caret's, so x is worked out before any jump to another line.
    auto layOut = [&](size_t line) {
        d->Ranges(line, 1, r);
        Layout(d->bytes, r[0].begin, r[0].end, kMargin, d->metrics, d->decoder, text, cells);
    };
    const size_t line = d->starts.LineOf(d->caret);
    layOut(line);
    // The caret's x in its line.
    double x = kMargin;
    for (const Cell& c : cells) {
        if (c.begin >= d->caret) {
            break;
        }
        x = c.x1;
    }
    uint64_t to = d->caret;
    auto atLineX = [&](size_t target) {
        layOut(target);
        return PositionInCells(cells, r[0].begin, x);
    };
    // One line less than a screen, so a line of the old page stays in view: 21 of 22.
    const size_t page = static_cast<size_t>(std::max(1, VisibleLines() - 1));
    switch (key) {
        case Qt::Key_Home:
            // Goes to the beginning of the display line, which in a wrapped line is not the
            // beginning of the text line.
            to = ctrl ? 0 : r[0].begin;
            break;
        case Qt::Key_End: {
            if (ctrl) {
                to = size;
            } else {
                const size_t e = LineEndCell(cells);
                to = e < cells.size() ? cells[e].begin : r[0].end;
            }
            break;
        }
        case Qt::Key_Left: {
            size_t i = cells.size();
            // Leaves i as the number of cells that begin before the caret; 0 means that the caret
            // is at the beginning of its line.
            while (i > 0 && cells[i - 1].begin >= d->caret) {
                --i;
            }
            if (i > 0) {
                const size_t e = LineEndCell(cells);
                // CR LF is stepped over as one: from between the two, the caret goes before the
                // CR.
                to = cells[i - 1 >= e ? e : i - 1].begin;
            } else if (line > 0) {
                // At the beginning of a line the caret goes back before the previous line's line
                // end. If that line was merely wrapped, it has none, and the caret goes before its
                // last character.
                layOut(line - 1);
                const size_t e = LineEndCell(cells);
                to = e < cells.size() ? cells[e].begin
                                      : (cells.empty() ? r[0].begin : cells.back().begin);
            }
            break;
        }
        case Qt::Key_Right: {
            size_t i = 0;
            while (i < cells.size() && cells[i].begin < d->caret) {
                ++i;
            }
            if (i < cells.size()) {
                // At a line end the caret jumps past all its cells, so CR LF takes one key press.
                // At the end of the model no cell is found and the caret stays.
                to = cells[i].lineEnd ? cells.back().end : cells[i].end;
            }
            break;
        }
        case Qt::Key_Up:
        case Qt::Key_PageUp: {
            const size_t n = key == Qt::Key_Up ? 1 : page;
            to = line == 0 ? (key == Qt::Key_Up ? d->caret : 0) : atLineX(line >= n ? line - n : 0);
            break;
        }
        case Qt::Key_Down:
        case Qt::Key_PageDown: {
            const size_t n = key == Qt::Key_Down ? 1 : page;
            to = line + 1 >= lines ? (key == Qt::Key_Down ? d->caret : size)
                                   : atLineX(std::min(lines - 1, line + n));
            break;
        }
        default:
            return false;
    }
    d->caret = std::min<uint64_t>(to, size);
    // Without Shift the anchor joins the caret, which drops the selection.
    if (!extend) {
        d->anchor = d->caret;
    }
    // Ctrl+End makes the view follow new bytes again; the other moves just bring the caret into
    // view.
    if (ctrl && key == Qt::Key_End) {
        d->tail.Follow();
    } else {
        ShowPosition(d->caret);
    }
    ScheduleFlush();
    return true;
}

void TReceiveArea::ShowPosition(size_t at) {
    // The lines must be complete before Flush() sets the bar's range from their number, and that
    // range must be right before the value is set below.
    SyncWidth();
    FinishRewrap();
    Flush();  // the scroll bar up to date with the model
    const size_t line = d->starts.LineOf(at);
    const size_t visible = static_cast<size_t>(VisibleLines());
    const size_t top = TopLine();
    size_t want = top;
    if (line < top) {
        want = line;
    } else if (line >= top + visible) {
        want = line - visible + 1;
    }
    if (want != top) {
        verticalScrollBar()->setValue(static_cast<int>(std::min<size_t>(want, INT_MAX)));
    }
}

void TReceiveArea::keyPressEvent(QKeyEvent* event) {
    // Qt compares the event with the platform's key bindings for the command, not with one fixed
    // key. These commands are tried before the caret keys.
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
    if (MoveCaret(event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}
