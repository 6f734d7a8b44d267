// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/receive_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "window/receive_area.h"

namespace {

// The area's text as shown, with a mark every kStep bytes that pairs a byte
// offset with its character offset, so that offsets convert in time bounded
// by kStep. Kept while the model only grows; extended by what was appended.
class ShownTextCache {
  public:
    explicit ShownTextCache(const TReceiveArea* area) : area_(area) {}

    // Calls Update() first. The reference points into the cache, so a later call that updates the
    // cache changes the text behind it.
    const QString& Text() {
        Update();
        return text_;
    }

    // The text as it was last brought up to date, and whether the area was
    // cleared since.
    const QString& Known() const { return text_; }
    // Before the first Update() there are no marks and nothing is known, so a clear at that time
    // counts as no loss.
    bool ClearedSinceKnown() const { return !marks_.empty() && area_->ClearedSince(seen_); }

    int CharOf(size_t byte) {
        Update();
        // An offset past the decoded bytes, as in an incomplete character at the end, becomes the
        // end of the text.
        byte = std::min(byte, done_);
        // Finds the last mark at or before the byte; Update() has put one at 0, so `it - 1`
        // exists. With marks at 0 and 4096, byte 5000 starts from 4096 and decodes 904 bytes.
        auto it = std::upper_bound(marks_.begin(), marks_.end(), byte,
                                   [](size_t b, const Mark& m) { return b < m.byte; });
        const Mark& m = *(it - 1);
        QString part;
        area_->AppendShownText(m.byte, byte, part);
        return Clamp(m.chars + part.size());
    }

    size_t ByteOf(int chars) {
        Update();
        chars = std::clamp(chars, 0, Clamp(text_.size()));
        // Marks rise in characters as they do in bytes, so the same search works from this side.
        auto it = std::upper_bound(marks_.begin(), marks_.end(), chars,
                                   [](int c, const Mark& m) { return c < m.chars; });
        const Mark& m = *(it - 1);
        size_t at = m.byte;
        qsizetype seen = m.chars;
        QString part;
        while (seen < chars && at < done_) {
            // One character at a time: units are at most four bytes.
            part.clear();
            size_t next = at;
            // Offers one byte more until a whole unit is accepted. For a three-byte character, n =
            // 1 and n = 2 return `at` and append nothing; n = 3 moves on.
            for (size_t n = 1; n <= 4 && next == at; ++n) {
                next = area_->AppendShownText(at, at + n, part);
            }
            if (next == at) {
                break;
            }
            if (seen + part.size() > chars) {
                break;  // `chars` is inside a surrogate pair: its start
            }
            seen += part.size();
            at = next;
        }
        return at;
    }

  private:
    static constexpr size_t kStep = 4096;
    struct Mark {
        size_t byte;
        int chars;
    };

    static int Clamp(qsizetype n) { return static_cast<int>(std::min<qsizetype>(n, INT_MAX)); }

    void Update() {
        // After a clear the old bytes are gone and the text is rebuilt from nothing; otherwise
        // decoding goes on from done_.
        if (marks_.empty() || area_->ClearedSince(seen_)) {
            text_.clear();
            marks_.assign(1, Mark{0, 0});
            done_ = 0;
        } else if (seen_ == area_->ChangeCount()) {
            return;
        }
        seen_ = area_->ChangeCount();
        const size_t size = area_->Size();
        while (done_ < size) {
            if (done_ >= marks_.back().byte + kStep) {
                // done_ is where a whole unit ended, so decoding can start afresh at the mark.
                marks_.push_back(Mark{done_, Clamp(text_.size())});
            }
            const size_t to = std::min(size, marks_.back().byte + kStep);
            const size_t stop = area_->AppendShownText(done_, to, text_);
            if (stop == done_) {
                break;  // an incomplete character at the end
            }
            done_ = stop;
        }
    }

    const TReceiveArea* area_;
    QString text_;
    std::vector<Mark> marks_;
    size_t done_ = 0;    // bytes in text_
    uint64_t seen_ = 0;  // the area's ChangeCount() when text_ was brought up to date
};

// Presents the area to Qt as read-only text of many lines. Qt counts in UTF-16 units and the area
// in bytes, so offsets cross through the cache: CharOf() on the way out, ByteOf() on the way in.
class TReceiveAreaAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit TReceiveAreaAccessible(TReceiveArea* area)
        : QAccessibleWidget(area, QAccessible::EditableText), cache_(area) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) {
            // With two base classes the text interface lies at its own address inside the object.
            // The cast gives that address; a plain `this` turned into void* would not.
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // The role given to the constructor is that of editable text; this state tells readers
        // that they cannot type into it.
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return Cache().Text();
        }
        return QAccessibleWidget::text(t);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        // Both offsets are already 0, which is the answer for another index or for an empty
        // selection.
        if (selectionIndex == 0 && selectionCount() == 1) {
            *startOffset = Cache().CharOf(Area()->SelectionStart());
            *endOffset = Cache().CharOf(Area()->SelectionEnd());
        }
    }
    int selectionCount() const override {
        return Area()->SelectionStart() < Area()->SelectionEnd() ? 1 : 0;
    }
    void addSelection(int startOffset, int endOffset) override {
        // There is one selection at most, so adding one replaces the one there is.
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0) {
            // Collapses the selection onto the caret, so that the caret stays where it was.
            const size_t caret = Area()->CaretPosition();
            Area()->SetSelection(caret, caret);
        }
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0) {
            // The start becomes the anchor and the end the caret. They may come in reverse order,
            // since SelectionStart() and SelectionEnd() sort them.
            Area()->SetSelection(Cache().ByteOf(startOffset), Cache().ByteOf(endOffset));
        }
    }
    int cursorPosition() const override { return Cache().CharOf(Area()->CaretPosition()); }
    void setCursorPosition(int position) override {
        const size_t at = Cache().ByteOf(position);
        Area()->SetSelection(at, at);
    }
    QString text(int startOffset, int endOffset) const override {
        const QString& all = Cache().Text();
        const qsizetype a = std::clamp<qsizetype>(startOffset, 0, all.size());
        // A negative end means the end of the text, and an end before the start gives an empty
        // string: text(7, 3) has a = 7 and b = 7.
        const qsizetype b =
            endOffset < 0 ? all.size() : std::clamp<qsizetype>(endOffset, a, all.size());
        return all.mid(a, b - a);
    }
    int characterCount() const override {
        return static_cast<int>(std::min<qsizetype>(Cache().Text().size(), INT_MAX));
    }
    QRect characterRect(int offset) const override {
        const QRect r = Area()->CharacterRect(Cache().ByteOf(offset));
        if (r.isEmpty()) {
            return {};
        }
        // The area answers in viewport coordinates, while Qt's accessibility wants screen
        // coordinates.
        QWidget* vp = Area()->viewport();
        return QRect(vp->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        QWidget* vp = Area()->viewport();
        const QPoint local = vp->mapFromGlobal(point);
        // PositionAt() would pull an outside point to the nearest line, so such points are turned
        // away first.
        if (!vp->rect().contains(local)) {
            return -1;
        }
        return Cache().CharOf(Area()->PositionAt(local));
    }
    void scrollToSubstring(int startIndex, int /*endIndex*/) override {
        Area()->ShowPosition(Cache().ByteOf(startIndex));
    }
    std::vector<std::unique_ptr<QAccessibleEvent>> Changes() {
        std::vector<std::unique_ptr<QAccessibleEvent>> out;
        TReceiveArea* area = Area();
        // Known() must be read before Text(), which brings the cache up to date. `old` is a copy
        // because that update empties the text behind the reference.
        const bool cleared = Cache().ClearedSinceKnown();
        const QString old = cleared ? Cache().Known() : QString();
        const qsizetype before = cleared ? 0 : Cache().Known().size();
        const QString& now = Cache().Text();
        if (!old.isEmpty()) {
            out.push_back(std::make_unique<QAccessibleTextRemoveEvent>(area, 0, old));
        }
        // With 100 characters known and 20 appended, this reports 20 inserted at 100. After a
        // clear `before` is 0, so the whole new text is inserted at 0, after the removal event.
        if (now.size() > before) {
            out.push_back(std::make_unique<QAccessibleTextInsertEvent>(
                area, static_cast<int>(before), now.mid(before)));
        }
        const int caret = cursorPosition();
        int a = 0;
        int b = 0;
        selection(0, &a, &b);
        // Compared as character offsets with what was last reported. One event covers both: a
        // selection event carries the caret too, and a cursor event also tells of a selection that
        // collapsed.
        if (caret != caret_ || a != selStart_ || b != selEnd_) {
            caret_ = caret;
            selStart_ = a;
            selEnd_ = b;
            if (a < b) {
                auto e = std::make_unique<QAccessibleTextSelectionEvent>(area, a, b);
                // The caret can be at either end of the selection, so it is set explicitly.
                e->setCursorPosition(caret);
                out.push_back(std::move(e));
            } else {
                out.push_back(std::make_unique<QAccessibleTextCursorEvent>(area, caret));
            }
        }
        return out;
    }

    // Reports no attributes: an empty string for an empty range at the offset.
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = offset;
        *endOffset = offset;
        return {};
    }

  private:
    // The cast holds because the constructor takes nothing but a TReceiveArea.
    TReceiveArea* Area() const { return static_cast<TReceiveArea*>(widget()); }
    ShownTextCache& Cache() const { return cache_; }

    // Mutable because Qt's queries are const, yet they bring the cache up to date.
    mutable ShownTextCache cache_;
    int caret_ = 0;  // the caret and selection last reported
    int selStart_ = 0;
    int selEnd_ = 0;
};

QAccessibleInterface* ReceiveAreaFactory(const QString& className, QObject* object) {
    // Qt asks with class names along the object's inheritance chain; null leaves the object to
    // other factories.
    if (className == QLatin1String("TReceiveArea") && object && object->isWidgetType()) {
        return new TReceiveAreaAccessible(static_cast<TReceiveArea*>(object));
    }
    return nullptr;
}

}  // namespace

std::vector<std::unique_ptr<QAccessibleEvent>> ReceiveAreaAccessibleChanges(TReceiveArea* area) {
    // Asking for the interface creates it when there is none yet. The cast gives null for a null
    // or foreign interface, and then there are no events.
    auto* iface =
        dynamic_cast<TReceiveAreaAccessible*>(QAccessible::queryAccessibleInterface(area));
    if (iface == nullptr) {
        return {};
    }
    return iface->Changes();
}

void NotifyReceiveAreaAccessibility(TReceiveArea* area) {
    // Without a listener the text is not even decoded, which matters for a large model.
    if (!QAccessible::isActive()) {
        return;
    }
    // The vector owns the events and lives until the loop ends; updateAccessibility() does not
    // take them over.
    for (const auto& event : ReceiveAreaAccessibleChanges(area)) {
        QAccessible::updateAccessibility(event.get());
    }
}

void InstallReceiveAreaAccessibility() {
    // The initialiser of a local static runs once per program, however many areas are built.
    static const bool installed = [] {
        QAccessible::installFactory(ReceiveAreaFactory);
        return true;
    }();
    (void)installed;
}
