// SPDX-License-Identifier: GPL-3.0-or-later
// TFramesView: the frames view (帧), one row per 16 bytes of each frame,
// painted from the frame store (window/frame_model.h) so that millions of
// frames cost their bytes and a small index, never a text document.
//
// It follows the end as frames come (window/tail_view.h) unless scroll lock
// is on, the user scrolled up or a find hit holds the view; rows that are not
// followed stay in view while the cap drops older ones. Rows are selected with the mouse (Shift
// extends) and copied as text (Ctrl+C or the context menu). A note above the rows tells when the
// cap dropped the oldest frames.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "window/frame_model.h"
#include "window/tail_view.h"

class QFile;

class TFramesView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit TFramesView(QWidget* parent = nullptr,
                         size_t chunkBytes = frames::FrameStore::kChunkBytes);

    frames::FrameStore& Store() { return store_; }
    const frames::FrameStore& Store() const { return store_; }

    // Adds a block (a new frame or the continuation of the last one); the
    // view catches up once per pass of the event loop.
    void Add(bool tx, const uint8_t* data, size_t n, int64_t timeMs, bool newFrame);
    void Clear();

    void SetScrollLock(bool on);
    bool ScrollLock() const { return tail_.Locked(); }
    // True while a find hit holds the view (it follows the end again when
    // the user scrolls back to it or presses End).
    bool HoldsMatch() const { return tail_.Held(); }

    // Rows [first, last] selected (counted from the first row kept); none
    // when first > last.
    void SelectRows(uint64_t first, uint64_t last);
    uint64_t SelectionFirst() const;
    uint64_t SelectionLast() const;
    void SelectAll();
    // The selected rows as text, one row a line ("\n").
    QString SelectedText() const;
    void Copy() const;

    // Finds `needle` in the frames' bytes after (or, `backward`, before) the
    // selection, around the end; selects the rows of the match and shows them.
    // False when the bytes hold no match.
    bool Find(const QByteArray& needle, bool backward);
    // The byte offsets of the last match [begin, end) (painted highlighted).
    uint64_t MatchBegin() const { return matchBegin_; }
    uint64_t MatchEnd() const { return matchEnd_; }

    // Writes every frame as text rows ("\r\n"), or the received bytes
    // exactly, into `file` (open for writing); false when a write failed.
    bool WriteText(QFile& file) const;
    bool WriteBytes(QFile& file) const;

    // The first row in view (counted from the first row kept).
    uint64_t TopRow() const;
    // The text of row `row` as painted.
    QString RowText(uint64_t row) const;
    // Rows in view.
    int VisibleRows() const;
    // The note above the rows once the cap dropped bytes (empty before).
    QString NoteText() const;
    // Pixels the widest row kept needs (the view scrolls sideways when it
    // is narrower).
    int RowsWidth() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    void ScheduleFlush();
    void Flush();
    int NoteRows() const { return store_.DroppedBytes() > 0 ? 1 : 0; }
    uint64_t RowAt(int y) const;
    void ShowRow(uint64_t row);

    frames::FrameStore store_;
    TTailView tail_;
    uint64_t shownFirstRow_ = 0;  // FirstRow() and NoteRows() at the last flush
    int shownNote_ = 0;
    bool selected_ = false;
    uint64_t anchor_ = 0;  // absolute rows (FrameStore::FirstRow() based)
    uint64_t caret_ = 0;
    uint64_t matchBegin_ = 0;
    uint64_t matchEnd_ = 0;
    int lineHeight_ = 1;
    uint32_t widestLength_ = 0;  // of the frames before the last
};
