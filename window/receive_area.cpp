#include "window/receive_area.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "window/receive_model.h"
#include "window/text_units.h"

namespace {

constexpr int kMargin = 2;                    // pixels left, right and above the text
constexpr size_t kSyncRewrapBytes = 1 << 20;  // smaller models re-wrap at once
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
    explicit Impl(size_t chunkBytes) : bytes(chunkBytes) {}

    ByteStore bytes;
    Metrics metrics;
    TCharCodec decoder = TCharCodec::System();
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
    Layout(d->bytes, r[0].begin, r[0].end, kMargin, d->metrics, d->decoder, text, cells);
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
    QByteArray raw(static_cast<qsizetype>(b - a), Qt::Uninitialized);
    d->bytes.Copy(a, b - a, reinterpret_cast<uint8_t*>(raw.data()));
    QString s = d->decoder.DecodeText(raw);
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
        Layout(d->bytes, ranges[i].begin, ranges[i].end, kMargin, d->metrics, d->decoder, text,
               cells);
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
    Layout(d->bytes, ranges[row].begin, ranges[row].end, kMargin, d->metrics, d->decoder, text,
           cells);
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
