// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/extension/frames_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "window/find_bytes.h"

namespace {

// Shows sent and received frames as text rows, formatting just the rows in sight from the bytes in
// store_. Add stores data and schedules a flush through tail_; Flush then brings the scroll bars
// up to date and paintEvent draws from their values. The store drops its oldest data at a cap, so
// the selection is kept as absolute row numbers and the match as byte offsets, while rows passed
// between methods count from the first row kept. After a drop, a note takes a place above the rows
// and shifts the vertical bar's values against the row numbers.
constexpr int kMargin = 3;
const QColor kTxColor(0x00, 0x40, 0xC0);
const QColor kNoteColor(0xA0, 0x30, 0x00);

}  // namespace

TFramesView::TFramesView(QWidget* parent, size_t chunkBytes)
    : QAbstractScrollArea(parent), store_(chunkBytes), tail_(*this, [this] { Flush(); }) {
    setObjectName(QStringLiteral("FramesView"));
    // Set before the metrics below are read: the line height and the sideways step come from this
    // font, and RowsWidth counts on its equal character widths.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // At least 1, since VisibleRows and RowAt divide by it.
    lineHeight_ = std::max(1, fontMetrics().height());
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::ClickFocus);
    // The vertical bar counts rows, not pixels; the horizontal one counts pixels.
    verticalScrollBar()->setSingleStep(1);
    // Rows wider than the view scroll sideways, the text column included.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setSingleStep(
        std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0'))));
    // paintEvent draws received rows in plain black and sent ones in a dark blue, so the
    // background must stay light whatever the desktop's palette is.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
    setToolTip(tr("帧：每帧一行，时间、方向、长度、十六进制与文本"));
}

void TFramesView::Add(bool tx, const uint8_t* data, size_t n, int64_t timeMs, bool newFrame) {
    if (newFrame && store_.Count() > 0) {
        // A new frame ends the growth of the last one, so its final length is recorded here,
        // before the store changes. The maximum outlives frames that are dropped later; Clear
        // resets it.
        widestLength_ = std::max(widestLength_, store_.At(store_.Count() - 1).length);
    }
    store_.Add(tx, data, n, timeMs, newFrame);
    ScheduleFlush();
}

void TFramesView::Clear() {
    store_.Clear();
    widestLength_ = 0;
    selected_ = false;
    matchBegin_ = matchEnd_ = 0;
    tail_.Follow();
}

void TFramesView::SetScrollLock(bool on) {
    tail_.SetLock(on);
    if (!on) {
        tail_.Follow();
    }
}

void TFramesView::ScheduleFlush() {
    tail_.Schedule();
}

int TFramesView::VisibleRows() const {
    return std::max(1, (viewport()->height() - kMargin) / lineHeight_);
}

// Fits both scroll bars to the store's present content and repaints. ShowRow also calls it
// directly when it needs the range at once.
void TFramesView::Flush() {
    const uint64_t total = store_.Rows() + static_cast<uint64_t>(NoteRows());
    const int visible = VisibleRows();
    const int max = static_cast<int>(
        std::min<uint64_t>(total > uint64_t(visible) ? total - visible : 0, INT_MAX));
    // A view that does not follow keeps its rows while the cap drops the
    // oldest ones (the bar counts from the first row kept).
    QScrollBar* bar = verticalScrollBar();
    const uint64_t first = store_.FirstRow();
    const int note = NoteRows();
    // The value that keeps the same row on top. If the bar is at 50, the first kept row goes from
    // 100 to 110 and the note appears, it becomes 50 - 10 + 1 = 41, which is still absolute row
    // 150.
    int64_t keep = bar->value();
    // If the first row's number went down, there is no shift to make up for, and the unsigned
    // subtraction would wrap.
    if (first >= shownFirstRow_) {
        keep -= static_cast<int64_t>(std::min<uint64_t>(first - shownFirstRow_, INT_MAX));
    }
    keep += note - shownNote_;
    shownFirstRow_ = first;
    shownNote_ = note;
    tail_.Sync(max, visible);
    if (!tail_.Following() && keep != bar->value()) {
        // `keep` is negative when the rows in view were themselves dropped; the clamp then shows
        // the oldest content left.
        tail_.Quietly([&] { bar->setValue(static_cast<int>(std::clamp<int64_t>(keep, 0, max))); });
    }
    QScrollBar* side = horizontalScrollBar();
    const int room = viewport()->width();
    side->setRange(0, std::max(0, RowsWidth() - room));
    side->setPageStep(std::max(1, room));
    viewport()->update();
}

void TFramesView::scrollContentsBy(int, int dy) {
    if (dy != 0) {  // a sideways scroll leaves following as it is
        tail_.Scrolled();
    }
    // The rows are placed from the bars' values at paint time, so a full repaint replaces shifting
    // the viewport's pixels.
    viewport()->update();
}

void TFramesView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The height decides how many rows fit and the width how far the view scrolls sideways, so
    // both ranges need working out again.
    ScheduleFlush();
}

// Empty until bytes have been dropped. The longer form is for a first frame that lost part of its
// own bytes; its last number is the total, with that part included.
QString TFramesView::NoteText() const {
    if (store_.DroppedBytes() == 0) {
        return {};
    }
    if (store_.CutBytes() == 0) {
        return tr("已达上限：最早的 %1 帧（%2 字节）已丢弃")
            .arg(store_.DroppedFrames())
            .arg(store_.DroppedBytes());
    }
    return tr("已达上限：最早的 %1 帧与第一帧的前 %2 字节（共 %3 字节）已丢弃")
        .arg(store_.DroppedFrames())
        .arg(store_.CutBytes())
        .arg(store_.DroppedBytes());
}

int TFramesView::RowsWidth() const {
    // The widest row: the longest length's header, 16 bytes and their text
    // (a fixed font: every character as wide as '0').
    uint32_t longest = 0;
    if (store_.Count() > 0) {
        // The last frame may still be growing, so its length is read from the store, not from
        // widestLength_.
        longest = std::max(widestLength_, store_.At(store_.Count() - 1).length);
    }
    std::string row;
    const uint8_t bytes[frames::kRowBytes] = {};
    frames::AppendFrameText(row, false, 0, bytes, frames::kRowBytes, false);
    // A sample row is measured and its length digits swapped: for a longest length of 1000, the 2
    // digits of "16" come off and 4 go on.
    const size_t digits = std::to_string(longest).size();
    // Without "\r\n", with the longest length's digits and room for a '+'.
    const int chars =
        static_cast<int>(row.size() - 2 - std::to_string(frames::kRowBytes).size() + digits + 1);
    return 2 * kMargin + fontMetrics().horizontalAdvance(QString(chars, QLatin1Char('0')));
}

// Turns the bar's value into a row. With the note present, values 0 and 1 both give row 0: at 0
// the note stands above it, at 1 it has scrolled away.
uint64_t TFramesView::TopRow() const {
    const uint64_t v = static_cast<uint64_t>(std::max(0, verticalScrollBar()->value()));
    return v > uint64_t(NoteRows()) ? v - NoteRows() : 0;
}

QString TFramesView::RowText(uint64_t row) const {
    if (row >= store_.Rows()) {
        return {};
    }
    const size_t f = store_.FrameOfRow(row);
    std::string s;
    // `row` plus FirstRow() is the absolute row; less the frame's firstRow it is the row inside
    // the frame. With 100 rows dropped, row 7 is 107, and in a frame that starts at 105 it is that
    // frame's row 2.
    frames::AppendRow(s, store_, f, row + store_.FirstRow() - store_.At(f).firstRow);
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

void TFramesView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    const QFontMetrics fm = fontMetrics();
    const int value = verticalScrollBar()->value();
    const int x = kMargin - horizontalScrollBar()->value();
    int y = kMargin;
    int slot = 0;
    if (NoteRows() > 0 && value == 0) {
        p.setPen(kNoteColor);
        p.drawText(x, y + fm.ascent(), NoteText());
        y += lineHeight_;
        ++slot;
    }
    const uint64_t first = TopRow();
    const uint64_t rows = store_.Rows();
    const uint64_t selFirst = SelectionFirst();
    const uint64_t selLast = SelectionLast();
    std::string s;
    // One slot more than fits, for the row cut off by the lower edge.
    for (uint64_t r = first; r < rows && slot < VisibleRows() + 1; ++r, ++slot) {
        const size_t f = store_.FrameOfRow(r);
        const frames::Frame& fr = store_.At(f);
        const uint64_t inFrame = r + store_.FirstRow() - fr.firstRow;
        s.clear();
        frames::AppendRow(s, store_, f, inFrame);
        const QString text = QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
        const bool sel = selected_ && r >= selFirst && r <= selLast;
        if (sel) {
            p.fillRect(QRect(0, y, viewport()->width(), lineHeight_),
                       palette().color(QPalette::Highlight));
        } else if (matchEnd_ > matchBegin_) {
            // Marks rows whose bytes overlap the match, both ranges without their end. In a frame
            // at offset 0, a match over bytes 30 to 33 marks row 1 (16 to 31) and row 2 (32 to
            // 47).
            const uint64_t rowBegin = fr.offset + inFrame * frames::kRowBytes;
            const uint64_t rowEnd =
                std::min<uint64_t>(rowBegin + frames::kRowBytes, fr.offset + fr.length);
            if (rowBegin < matchEnd_ && matchBegin_ < rowEnd) {
                p.fillRect(QRect(0, y, viewport()->width(), lineHeight_), QColor(0xFF, 0xE0, 0x60));
            }
        }
        p.setPen(sel ? palette().color(QPalette::HighlightedText) : fr.tx ? kTxColor : Qt::black);
        p.drawText(x, y + fm.ascent(), text);
        y += lineHeight_;
    }
}

// Points above the rows or on the note give the top row, points below the last row give the last
// one, so a drag may leave the text. An empty store gives 0, which is no real row: callers check
// Rows() first.
uint64_t TFramesView::RowAt(int y) const {
    const int slot = std::max(0, (y - kMargin) / lineHeight_);
    const int value = verticalScrollBar()->value();
    const int note = NoteRows() > 0 && value == 0 ? 1 : 0;
    const uint64_t r = TopRow() + static_cast<uint64_t>(std::max(0, slot - note));
    return store_.Rows() == 0 ? 0 : std::min(r, store_.Rows() - 1);
}

// Takes rows counted from the first kept one and stores them as absolute numbers, so the selection
// stays on its rows while older ones are dropped. `last` may lie past the end and is cut; `first`
// has to be an existing row. An empty store or a reversed range clears the selection.
void TFramesView::SelectRows(uint64_t first, uint64_t last) {
    if (store_.Rows() == 0 || first > last) {
        selected_ = false;
    } else {
        selected_ = true;
        anchor_ = first + store_.FirstRow();
        caret_ = std::min(last, store_.Rows() - 1) + store_.FirstRow();
    }
    viewport()->update();
}

// Anchor and caret may be in either order. With anchor 120, caret 105 and the first kept row at
// 110, the selection now runs from row 0 (its start was dropped) to row 10.
uint64_t TFramesView::SelectionFirst() const {
    const uint64_t a = std::min(anchor_, caret_);
    return a < store_.FirstRow() ? 0 : a - store_.FirstRow();
}

uint64_t TFramesView::SelectionLast() const {
    const uint64_t b = std::max(anchor_, caret_);
    return b < store_.FirstRow() ? 0 : b - store_.FirstRow();
}

void TFramesView::SelectAll() {
    if (store_.Rows() > 0) {
        SelectRows(0, store_.Rows() - 1);
    }
}

QString TFramesView::SelectedText() const {
    if (!selected_ || store_.Rows() == 0) {
        return {};
    }
    std::string out;
    const uint64_t last = std::min(SelectionLast(), store_.Rows() - 1);
    for (uint64_t r = SelectionFirst(); r <= last; ++r) {
        const size_t f = store_.FrameOfRow(r);
        frames::AppendRow(out, store_, f, r + store_.FirstRow() - store_.At(f).firstRow);
        out += '\n';
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

void TFramesView::Copy() const {
    const QString s = SelectedText();
    // Without a selection the clipboard keeps what it holds.
    if (!s.isEmpty()) {
        QGuiApplication::clipboard()->setText(s);
    }
}

void TFramesView::ShowRow(uint64_t row) {
    const uint64_t top = TopRow();
    const int visible = VisibleRows();
    QScrollBar* bar = verticalScrollBar();
    // Rows added since the last flush are not in the bar's range yet, and setValue would stop at
    // the old maximum.
    Flush();
    if (row < top || row >= top + static_cast<uint64_t>(visible)) {
        // Puts the row about mid-view. With 20 visible rows and the note, row 100 gives 100 + 1 -
        // 10 = 91; row 3 is too near the top and gives 0.
        const uint64_t v =
            row + NoteRows() > uint64_t(visible / 2) ? row + NoteRows() - visible / 2 : 0;
        bar->setValue(static_cast<int>(std::min<uint64_t>(v, INT_MAX)));
    }
    viewport()->update();
}

// Searches the stored bytes, sent and received alike, not the text of the rows, so a match can run
// over the end of a row or a frame.
bool TFramesView::Find(const QByteArray& needle, bool backward) {
    const uint64_t begin = store_.Begin();
    const uint64_t end = store_.End();
    const auto n = static_cast<uint64_t>(needle.size());
    if (n == 0 || end - begin < n) {
        return false;
    }
    // From after the last match (or the selection's first frame) on.
    uint64_t from = begin;
    // A match whose start has been dropped is no longer a starting point. Forward steps one byte
    // on, not a whole match, so overlapping hits are found: "AA" in "AAA" at 0, then at 1.
    if (matchEnd_ > matchBegin_ && matchBegin_ >= begin) {
        from = backward ? matchBegin_ : matchBegin_ + 1;
    } else if (selected_) {
        from = store_.At(store_.FrameOfRow(SelectionFirst())).offset;
    } else if (backward) {
        from = end;
    }
    // The pieces point into the store's own memory, so the store must not change until the search
    // is done. They are searched together because a match may begin in one and end in the next.
    std::vector<std::string_view> pieces;
    for (uint64_t p = begin; p < end;) {
        uint64_t avail;
        const uint8_t* q = store_.Span(p, avail);
        avail = std::min(avail, end - p);
        pieces.emplace_back(reinterpret_cast<const char*>(q), static_cast<size_t>(avail));
        p += avail;
    }
    const int64_t hit =
        FindInPieces(pieces, std::string_view(needle.constData(), static_cast<size_t>(n)),
                     static_cast<size_t>(std::clamp(from, begin, end) - begin), backward);
    // A miss leaves the previous match, the selection and the scroll position as they were.
    if (hit < 0) {
        return false;
    }
    const int64_t at = static_cast<int64_t>(begin) + hit;
    matchBegin_ = static_cast<uint64_t>(at);
    matchEnd_ = matchBegin_ + n;
    // The rows of the match.
    size_t lo = 0;
    size_t hi = store_.Count();
    // `lo` stays at a frame that starts at or before the match and `hi` beyond the answer; the
    // size check above means there is at least one frame.
    while (hi - lo > 1) {  // the last frame whose offset <= match
        const size_t mid = (lo + hi) / 2;
        if (store_.At(mid).offset <= matchBegin_) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const frames::Frame& f = store_.At(lo);
    // A match at byte 50 in a frame that starts at byte 10 is 40 bytes in, so it lies in that
    // frame's row 40 / 16 = 2.
    const uint64_t row =
        f.firstRow - store_.FirstRow() + (matchBegin_ - f.offset) / frames::kRowBytes;
    // paintEvent prefers the selection's colour to the match's, so a selection left in place could
    // hide the match.
    selected_ = false;
    ShowRow(row);
    tail_.Hold();  // the match stays in view until the user goes back to the end
    return true;
}

// Collects text and writes it once it passes 1 MiB, and after the last frame whatever is left. A
// short write returns false with the earlier blocks already in the file; an empty store writes
// nothing and succeeds.
bool TFramesView::WriteText(QFile& file) const {
    std::string out;
    for (size_t f = 0; f < store_.Count(); ++f) {
        frames::AppendFrameText(out, store_, f);
        if (out.size() > (1u << 20) || f + 1 == store_.Count()) {
            if (file.write(out.data(), static_cast<qint64>(out.size())) !=
                static_cast<qint64>(out.size())) {
                return false;
            }
            out.clear();
        }
    }
    return true;
}

// Writes the raw bytes of the received frames, one after another with nothing between them; sent
// frames are left out.
bool TFramesView::WriteBytes(QFile& file) const {
    std::vector<uint8_t> buf;
    for (size_t f = 0; f < store_.Count(); ++f) {
        const frames::Frame& fr = store_.At(f);
        if (fr.tx || fr.length == 0) {
            continue;
        }
        buf.resize(fr.length);
        store_.Copy(fr.offset, fr.length, buf.data());
        if (file.write(reinterpret_cast<const char*>(buf.data()), fr.length) != fr.length) {
            return false;
        }
    }
    return true;
}

void TFramesView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    if (event->key() == Qt::Key_End) {
        tail_.Follow();  // back to the end, following it
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TFramesView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || store_.Rows() == 0) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const uint64_t r = RowAt(event->position().toPoint().y()) + store_.FirstRow();
    // A plain click starts a new selection; Shift keeps the anchor of an existing one and moves
    // just its other end.
    if (!(event->modifiers() & Qt::ShiftModifier) || !selected_) {
        anchor_ = r;
    }
    caret_ = r;
    selected_ = true;
    viewport()->update();
}

// Moves the caret and leaves the anchor, so a drag can go up as well as down; SelectionFirst and
// SelectionLast put the two in order.
void TFramesView::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && selected_ && store_.Rows() > 0) {
        caret_ = RowAt(event->position().toPoint().y()) + store_.FirstRow();
        viewport()->update();
    }
}

void TFramesView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("复制"));
    copy->setEnabled(selected_);
    QAction* all = menu.addAction(tr("全选"));
    menu.addSeparator();
    // Actions added to this widget from outside join the menu here and run through their own
    // triggered signals; the code after exec handles just the two made above. A dismissed menu
    // returns null and matches neither.
    for (QAction* a : actions()) {
        menu.addAction(a);
    }
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == copy) {
        Copy();
    } else if (chosen == all) {
        SelectAll();
    }
}
