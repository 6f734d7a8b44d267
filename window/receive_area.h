// SPDX-License-Identifier: GPL-3.0-or-later
// The receive area: a model of bytes and a view that shows them.
//
// The model (receive_model.h) holds the area's bytes exactly as they were
// appended (received bytes in text mode, formatted digits in hex mode);
// saving writes them out unchanged. The view decodes them through its
// TCharCodec (text_units.h), the system's 8-bit codec, so a multi-byte
// character split across two appends shows as one character.
// An append costs in proportion to the appended bytes, not to what is shown.
//
// The view keeps a compact index of where each display line starts (lines
// end at CR, LF or CR LF, and are word-wrapped to the view's width). An
// append re-wraps only the last display line; a change of width or font
// re-wraps everything, in slices between events when the model is large.
// Control characters are shown as visible marks (a NUL as U+2400), so no byte
// hides what follows it.
//
// The view selects with the mouse (a drag outside the view scrolls it, a
// double click takes a word) and the keyboard (arrows, Page Up/Down,
// Home/End, with Ctrl to the ends and Shift to extend), has a context menu,
// and shows its text to assistive technology (receive_accessible.h).
//
// The bytes are kept in chunks of a fixed size that stay where they are once
// written: an append never copies what the model already holds (beyond the
// first chunk while it grows), and the view and the line index address bytes
// by their offset. A character may straddle two chunks.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "window/text_units.h"

class QMenu;

class TReceiveArea : public QAbstractScrollArea {
    Q_OBJECT
  public:
    // The model's chunk size; tests pass small ones to put chunk boundaries
    // inside characters and lines.
    static constexpr size_t kChunkBytes = size_t{1} << 20;

    explicit TReceiveArea(QWidget* parent = nullptr, size_t chunkBytes = kChunkBytes);
    ~TReceiveArea() override;

    void Append(const char* data, size_t size);
    void Clear();
    // A copy of the model's bytes, exactly as appended: O(n) in time and
    // memory, for tests and small models.
    std::string Bytes() const;
    // The number of bytes in the model.
    size_t Size() const;
    // The model's bytes in order, one view per chunk; valid until the next
    // Append or Clear.
    std::vector<std::string_view> Pieces() const;
    // Copies up to `n` bytes from `offset` into `out`; returns how many
    // (fewer at the end of the model).
    size_t Copy(size_t offset, size_t n, char* out) const;
    // Lines as displayed (word-wrapped lines count); an empty last line does not.
    int LineCount() const;
    // Caret to the end, the end in view.
    void ScrollToEnd();

    // The text of one display line as drawn (control marks, no line end);
    // `line` counts from 0 up to DisplayLineCount() - 1.
    QString LineText(int line) const;
    // Display lines including an empty last line (the caret's line).
    int DisplayLineCount() const;
    // The caret as a byte offset into the model.
    size_t CaretPosition() const;

    // Selection as byte offsets [start, end); both on character boundaries.
    // The caret is at `caret`.
    void SetSelection(size_t anchor, size_t caret);
    size_t SelectionStart() const;
    size_t SelectionEnd() const;
    void SelectAll();
    // The selected bytes decoded (NUL bytes left out).
    QString SelectedText() const;
    // Puts the selected text on the clipboard.
    void Copy() const;
    // The context menu: 复制 and 全选, then the area's own actions (added
    // with addAction) after a separator. The caller owns the menu.
    QMenu* CreateContextMenu();

    // Appends to `out` the text of the bytes from `from` (a character
    // boundary) up to `to` as the view shows it, one or two UTF-16 code
    // units per character: control characters as their marks, tabs and line
    // ends as they are. Returns where it stopped: `to` (or the model's end),
    // or earlier at a character that `to` cuts.
    size_t AppendShownText(size_t from, size_t to, QString& out) const;
    // Changes each time the model does (an append or a clear).
    uint64_t ChangeCount() const;
    // True when the model was cleared since ChangeCount() was `count`.
    bool ClearedSince(uint64_t count) const;
    // The byte offset of the character under `pos` (viewport coordinates);
    // a point above or below the view counts as on its first or last line.
    size_t PositionAt(const QPoint& pos) const;
    // The rectangle (viewport coordinates) of the character at byte `at`,
    // empty when its line is not in view.
    QRect CharacterRect(size_t at) const;
    // The first display line in view.
    size_t TopLine() const;
    // Scrolls as little as brings the line holding byte `at` into view.
    void ShowPosition(size_t at);
    // Selects the match [begin, end) and shows it; the view then stops
    // following the end (ScrollToEnd leaves the caret and the view alone)
    // until the user scrolls back to the end, presses End, or the area is
    // cleared.
    void ShowMatch(size_t begin, size_t end);
    bool HoldsMatch() const;

    // What the last paint showed: the bytes of its lines [begin, end), and
    // the model's size and ChangeCount() at the time (for checks of what is
    // on the screen, as the window bench makes).
    struct PaintedLines {
        bool painted = false;
        size_t begin = 0;
        size_t end = 0;
        size_t modelSize = 0;
        uint64_t changeCount = 0;
    };
    PaintedLines LastPaint() const;

    // Decodes through `codec` from now on: what is shown is decoded again at
    // once (the lines in view first, the rest re-wrapped in slices, as after
    // a change of width); the bytes stay as they are.
    void SetCodec(TCharCodec codec);
    const TCharCodec& Codec() const;

    // While on, ScrollToEnd leaves the caret and the view where they are
    // (appends still come in); turning it off goes to the end.
    void SetScrollLock(bool on);
    bool ScrollLock() const;

    // True while a re-wrap after a change of width or font is still running.
    bool IsRewrapping() const;
    // Bytes held by the model and the line index (capacity, not size).
    size_t MemoryUsage() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;

    void SyncWidth() const;
    void ScheduleFlush();
    void Flush();
    void StartRewrap();
    void RewrapSlice();
    void FinishRewrap() const;
    size_t HitTest(const QPoint& pos) const;
    int VisibleLines() const;
    void AutoScroll();
    bool MoveCaret(QKeyEvent* event);
};
