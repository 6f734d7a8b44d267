// The receive area: a model of bytes and a view that shows them.
//
// The model holds the area's bytes exactly as they were appended (received
// bytes in text mode, formatted digits in hex mode); saving writes them out
// unchanged. The view decodes them with the system's 8-bit codec, statefully,
// so a multi-byte character split across two appends shows as one character.
// An append costs in proportion to the appended bytes, not to what is shown.
//
// The view keeps a compact index of where each display line starts (lines
// end at CR, LF or CR LF, and are word-wrapped to the view's width). An
// append re-wraps only the last display line; a change of width or font
// re-wraps everything, in slices between events when the model is large.
// Control characters are shown as visible marks (a NUL as U+2400), so no byte
// hides what follows it.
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
    void SetSelection(size_t anchor, size_t caret);
    void SelectAll();
    // The selected bytes decoded (NUL bytes left out).
    QString SelectedText() const;
    // Puts the selected text on the clipboard.
    void Copy() const;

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
};
