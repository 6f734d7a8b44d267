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
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstddef>
#include <memory>
#include <string>

class TReceiveArea : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit TReceiveArea(QWidget* parent = nullptr);
    ~TReceiveArea() override;

    void Append(const char* data, size_t size);
    void Clear();
    // The model's bytes, exactly as appended.
    const std::string& Bytes() const;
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
