// The receive area: a model of bytes and a view that shows them.
//
// The model holds the area's bytes exactly as they were appended (received
// bytes in text mode, formatted digits in hex mode); saving writes them out
// unchanged. The view decodes them with the system's 8-bit codec, statefully,
// so a multi-byte character split across two appends shows as one character.
// An append costs in proportion to the appended bytes, not to what is shown.
#pragma once

#include <QAbstractScrollArea>
#include <cstddef>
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
};
