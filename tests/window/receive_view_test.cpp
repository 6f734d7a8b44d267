// SPDX-License-Identifier: GPL-3.0-or-later
// The receive area as a person uses it: what every paint shows, selecting
// with the mouse and the keyboard, the context menu, and what assistive
// technology reads.
#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "tests/window/window_fixtures.h"
#include "tests/window/window_fixtures_data.h"
#include "window/receive_accessible.h"
#include "window/receive_area.h"

namespace {

void Append(TReceiveArea& a, const QByteArray& b) {
    a.Append(b.constData(), static_cast<size_t>(b.size()));
}

// Numbered lines "row 0\n" ... .
QByteArray Rows(int from, int to) {
    QByteArray out;
    for (int i = from; i < to; ++i) {
        out += "row " + QByteArray::number(i) + "\n";
    }
    return out;
}

// Lets queued work (the view's flush, re-wraps) run.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// What a paint of the area's viewport shows now, painted synchronously.
QImage Painted(TReceiveArea& a) {
    return a.viewport()->grab().toImage();
}

int LineHeight(const TReceiveArea& a) {
    return static_cast<int>(std::ceil(QFontMetricsF(a.font()).lineSpacing()));
}

// A point in the middle of display line `row` of the view, `x` from the left.
QPointF RowPoint(const TReceiveArea& a, int row, double x) {
    return QPointF(x, 2 + row * LineHeight(a) + LineHeight(a) / 2.0);
}

void Mouse(TReceiveArea& a, QEvent::Type type, QPointF at, Qt::MouseButton button,
           Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* vp = a.viewport();
    QMouseEvent e(type, at, vp->mapToGlobal(at), button, buttons, mods);
    QCoreApplication::sendEvent(vp, &e);
}

}  // namespace

class ReceiveViewTest : public QObject {
    Q_OBJECT
  private slots:
    void init();

    void EveryPaintShowsTheModelsEnd();
    void DragOutsideSelectsToThePointerAndScrolls();
    void KeysMoveAndExtendTheSelection();
    void DoubleClickSelectsAWord();
    void ContextMenuCopiesAndSelectsAll();
    void AccessibleTextReadsWhatArrived();
    void AccessibilityHearsOfChanges();
    void PinButtonHasAnAccessibleName();
};

void ReceiveViewTest::init() {
    QGuiApplication::clipboard()->clear();
}

// The window clears a full area and appends the next block in one handler
// call; the view's scroll bar catches up only at its next flush. A paint
// before that flush must show the new content, not the old content's
// position (which lies past the new end: an empty area).
void ReceiveViewTest::EveryPaintShowsTheModelsEnd() {
    auto area = ShownArea();
    auto fresh = ShownArea();
    QVERIFY(area && fresh);
    Append(*area, Rows(0, 400));
    area->ScrollToEnd();
    Settle();
    QScrollBar* bar = area->verticalScrollBar();
    QVERIFY(bar->value() > 100);
    QCOMPARE(bar->value(), bar->maximum());

    const QByteArray next = Rows(1000, 1003);
    area->Clear();
    Append(*area, next);
    area->ScrollToEnd();
    const QImage early = Painted(*area);  // before the queued flush has run

    Append(*fresh, next);
    fresh->ScrollToEnd();
    Settle();
    const QImage want = Painted(*fresh);
    auto empty = ShownArea();
    QVERIFY(empty);
    const QImage blank = Painted(*empty);
    QVERIFY(want != blank);  // the reference shows text
    QVERIFY2(early != blank, "painted empty");
    QCOMPARE(early, want);
    Settle();
    QCOMPARE(Painted(*area), want);

    // The same while the end grows: the paint shows the newest line.
    Append(*area, Rows(2000, 2100));
    Append(*fresh, Rows(2000, 2100));
    area->ScrollToEnd();
    fresh->ScrollToEnd();
    const QImage growing = Painted(*area);
    Settle();
    QCOMPARE(growing, Painted(*fresh));
}

// Dragging below the view selects to the character under the pointer on the
// last line in view (not to the end of the data) and scrolls while the
// pointer stays outside; above the view likewise towards the start.
void ReceiveViewTest::DragOutsideSelectsToThePointerAndScrolls() {
    auto area = ShownArea(400, 200);
    QVERIFY(area);
    const QByteArray text = Rows(0, 500);
    Append(*area, text);
    area->SetSelection(0, 0);
    Settle();
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(0);  // the user looks at the start
    Settle();
    QCOMPARE(area->TopLine(), size_t{0});
    const int h = area->viewport()->height();
    const int lastRow = (h - 1 - 2) / LineHeight(*area);

    Mouse(*area, QEvent::MouseButtonPress, RowPoint(*area, 0, 1), Qt::LeftButton, Qt::LeftButton);
    Mouse(*area, QEvent::MouseMove, QPointF(1, h + 5), Qt::NoButton, Qt::LeftButton);
    // At once: to the start of the last line in view, far from the end.
    const QByteArray lastInView = "row " + QByteArray::number(lastRow) + "\n";
    QCOMPARE(area->SelectionStart(), size_t{0});
    QCOMPARE(area->SelectionEnd(), static_cast<size_t>(text.indexOf(lastInView)));
    QVERIFY(area->SelectionEnd() < static_cast<size_t>(text.size()) / 10);
    // Held there, the view scrolls and the selection follows it.
    QVERIFY(QTest::qWaitFor([&] { return bar->value() >= 5; }, kPatienceMs));
    Mouse(*area, QEvent::MouseMove, QPointF(1, h / 2), Qt::NoButton, Qt::LeftButton);
    const int top = bar->value();
    QTest::qWait(200);
    QCOMPARE(bar->value(), top);  // inside again: no more scrolling
    const size_t end = area->SelectionEnd();
    const QByteArray under =
        "row " + QByteArray::number(top + (h / 2 - 2) / LineHeight(*area)) + "\n";
    QCOMPARE(end, static_cast<size_t>(text.indexOf(under)));
    Mouse(*area, QEvent::MouseButtonRelease, QPointF(1, h / 2), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(area->SelectedText(), QString::fromLatin1(text.left(static_cast<qsizetype>(end))));

    // Upwards: a new drag from the middle, the pointer above the view.
    Mouse(*area, QEvent::MouseButtonPress, RowPoint(*area, 2, 1), Qt::LeftButton, Qt::LeftButton);
    const size_t anchor = area->SelectionStart();
    Mouse(*area, QEvent::MouseMove, QPointF(1, -40), Qt::NoButton, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return bar->value() == 0; }, kPatienceMs));
    QVERIFY(QTest::qWaitFor([&] { return area->SelectionStart() == 0; }, kPatienceMs));
    QCOMPARE(area->SelectionEnd(), anchor);
    Mouse(*area, QEvent::MouseButtonRelease, QPointF(1, -40), Qt::LeftButton, Qt::NoButton);
    const int stopped = bar->value();
    QTest::qWait(150);
    QCOMPARE(bar->value(), stopped);
}

void ReceiveViewTest::KeysMoveAndExtendTheSelection() {
    auto area = ShownArea(400, 200);
    QVERIFY(area);
    // "ab中" then CR LF: the caret steps over whole characters and over the
    // line end as one.
    const QByteArray text = "ab\xE4\xB8\xAD\r\n" + Rows(0, 300);
    Append(*area, text);
    area->ScrollToEnd();
    Settle();
    const size_t size = static_cast<size_t>(text.size());
    struct Step {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        size_t anchor, caret;  // afterwards
    };
    const size_t row0 = static_cast<size_t>(text.indexOf("row 0"));
    const size_t row1 = static_cast<size_t>(text.indexOf("row 1\n"));
    const Step steps[] = {
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 0, 0},
        {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, 0, 1},
        {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, 0, 2},
        {"Shift+Right over a character of three bytes", Qt::Key_Right, Qt::ShiftModifier, 0, 5},
        {"Shift+Right over CR LF", Qt::Key_Right, Qt::ShiftModifier, 0, row0},
        {"Shift+Left back over CR LF", Qt::Key_Left, Qt::ShiftModifier, 0, 5},
        {"Shift+Left back over the character", Qt::Key_Left, Qt::ShiftModifier, 0, 2},
        {"Right without Shift moves", Qt::Key_Right, Qt::NoModifier, 3 + 2, 3 + 2},
        {"Shift+End", Qt::Key_End, Qt::ShiftModifier, 5, 5},
        {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier, 5, 0},
        {"Down", Qt::Key_Down, Qt::NoModifier, row0, row0},
        {"Shift+Down", Qt::Key_Down, Qt::ShiftModifier, row0, row1},
        {"Shift+End on a row", Qt::Key_End, Qt::ShiftModifier, row0, row1 + 5},
        {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier, row0, row0 + 5},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, size, size},
        {"Shift+Ctrl+Home", Qt::Key_Home, Qt::ShiftModifier | Qt::ControlModifier, size, 0},
    };
    for (const Step& s : steps) {
        QTest::keyClick(area.a, s.key, s.mods);
        QVERIFY2(area->SelectionStart() == std::min(s.anchor, s.caret), s.name);
        QVERIFY2(area->SelectionEnd() == std::max(s.anchor, s.caret), s.name);
        QVERIFY2(area->CaretPosition() == s.caret, s.name);
    }
    QCOMPARE(area->TopLine(), size_t{0});  // Ctrl+Home brought the start into view

    // Page Down and Up by a page of lines, Shift extending; the view follows.
    QTest::keyClick(area.a, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(area.a, Qt::Key_PageDown, Qt::ShiftModifier);
    const size_t paged = area->CaretPosition();
    QVERIFY(paged > row1);
    QCOMPARE(area->SelectionStart(), size_t{0});
    QTest::keyClick(area.a, Qt::Key_PageDown, Qt::ShiftModifier);
    QTest::keyClick(area.a, Qt::Key_PageDown, Qt::ShiftModifier);
    QVERIFY(area->TopLine() > 0);
    QTest::keyClick(area.a, Qt::Key_PageUp, Qt::ShiftModifier);
    QTest::keyClick(area.a, Qt::Key_PageUp, Qt::ShiftModifier);
    QCOMPARE(area->CaretPosition(), paged);
    QCOMPARE(area->SelectionStart(), size_t{0});
    QTest::keyClick(area.a, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString::fromUtf8(text.left(static_cast<qsizetype>(paged))));

    // Ctrl+End follows the end again: a later block stays in view.
    QTest::keyClick(area.a, Qt::Key_End, Qt::ControlModifier);
    Append(*area, Rows(300, 400));
    Settle();
    const size_t lines = static_cast<size_t>(area->DisplayLineCount());
    QVERIFY(area->TopLine() + area->viewport()->height() / LineHeight(*area) >= lines - 1);
}

void ReceiveViewTest::DoubleClickSelectsAWord() {
    auto area = ShownArea();
    QVERIFY(area);
    Append(*area, "alpha beta_2  gamma;delta\n\xE4\xB8\xAD\xE6\x96\x87 x");
    struct Case {
        const char* name;
        int row;
        QString under;  // a character to double-click on
        QString selected;
    };
    const Case cases[] = {
        {"a word", 0, "p", "alpha"},
        {"underscore and digit belong to the word", 0, "_", "beta_2"},
        {"a run of blanks", 0, " ", "  "},
        {"punctuation alone", 0, ";", ";"},
        {"after punctuation", 0, "d", "delta"},
        {"CJK characters", 1, QString::fromUtf8("\xE6\x96\x87"),
         QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87")},
    };
    const QFontMetricsF fm(area->font());
    for (const Case& c : cases) {
        // The x of the character's middle: the area lays out without kerning.
        const QString line = area->LineText(c.row);
        const qsizetype at = c.under == " " ? line.indexOf("  ") + 1 : line.indexOf(c.under);
        QVERIFY2(at >= 0, c.name);
        double x = 2;
        for (qsizetype i = 0; i < at; ++i) {
            x += fm.horizontalAdvance(line.at(i));
        }
        x += fm.horizontalAdvance(line.at(at)) / 3;
        QWidget* vp = area->viewport();
        const QPointF p = RowPoint(*area, c.row, x);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, p, vp->mapToGlobal(p), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &dbl);
        QVERIFY2(area->SelectedText() == c.selected,
                 qPrintable(QString::fromLatin1(c.name) + ": " + area->SelectedText()));
    }
}

void ReceiveViewTest::ContextMenuCopiesAndSelectsAll() {
    auto area = ShownArea();
    QVERIFY(area);
    Append(*area, "one\ntwo");
    QAction own(QStringLiteral("关于"));
    area->addAction(&own);
    {
        std::unique_ptr<QMenu> menu(area->CreateContextMenu());
        QStringList texts;
        for (QAction* a : menu->actions()) {
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        }
        QCOMPARE(texts, (QStringList{"复制", "全选", "-", "关于"}));
        QVERIFY(!menu->actions()[0]->isEnabled());  // nothing selected yet
        menu->actions()[1]->trigger();
    }
    QCOMPARE(area->SelectedText(), QStringLiteral("one\ntwo"));
    {
        std::unique_ptr<QMenu> menu(area->CreateContextMenu());
        QVERIFY(menu->actions()[0]->isEnabled());
        menu->actions()[0]->trigger();
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("one\ntwo"));

    // A right click opens that menu (and nothing of the window's own).
    QStringList shown;
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions()) {
                shown << a->text();
            }
            menu->close();
        }
    });
    QWidget* vp = area->viewport();
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), vp->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(vp, &e);
    QCOMPARE(shown, (QStringList{"复制", "全选", "", "关于"}));

    // In the window, the About item follows them.
    WindowRig rig;
    std::unique_ptr<QMenu> menu(rig.W().Memo1->CreateContextMenu());
    QStringList texts;
    for (QAction* a : menu->actions()) {
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    QCOMPARE(texts, (QStringList{"复制", "全选", "-", "关于"}));
}

void ReceiveViewTest::AccessibleTextReadsWhatArrived() {
    auto area = ShownArea();
    QVERIFY(area);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(area.a);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().readOnly);
    QAccessibleTextInterface* t = iface->textInterface();
    QVERIFY(t);
    QCOMPARE(t->characterCount(), 0);

    Append(*area, QByteArray("ab\0c\xE4\xB8", 6));
    Append(*area, "\xAD\r\n\xF0\x9F\x98\x80z");  // completes 中; an emoji is two units
    const QString want =
        QStringLiteral(u"ab") + area->LineText(0).mid(2, 1) + QStringLiteral(u"c中\r\n\U0001F600z");
    QVERIFY(want.at(2) != QChar(u'\0'));  // the NUL is read as its mark
    QCOMPARE(t->characterCount(), want.size());
    QCOMPARE(t->text(0, t->characterCount()), want);
    QCOMPARE(t->text(4, 7), QStringLiteral(u"中\r\n"));
    QCOMPARE(iface->text(QAccessible::Value), want);

    // Selection and caret in characters, both ways.
    area->SetSelection(4, 7);  // bytes of 中
    QCOMPARE(t->selectionCount(), 1);
    int a = -1;
    int b = -1;
    t->selection(0, &a, &b);
    QCOMPARE(a, 4);
    QCOMPARE(b, 5);
    t->setSelection(0, 7, 9);  // the emoji, in UTF-16 units
    QCOMPARE(area->SelectionStart(), size_t{9});
    QCOMPARE(area->SelectionEnd(), size_t{13});
    QCOMPARE(area->SelectedText(), QStringLiteral(u"\U0001F600"));
    t->setCursorPosition(9);
    QCOMPARE(area->CaretPosition(), size_t{13});
    QCOMPARE(t->cursorPosition(), 9);
    QCOMPARE(t->selectionCount(), 0);
    QVERIFY(!t->characterRect(0).isEmpty());
    QCOMPARE(t->offsetAtPoint(t->characterRect(4).center()), 4);

    // Later blocks and a clear are seen; a large model converts offsets
    // through its marks.
    Append(*area, "+");
    QCOMPARE(t->text(0, -1), want + "+");
    area->Clear();
    QCOMPARE(t->characterCount(), 0);
    QByteArray big;
    for (int i = 0; i < 3000; ++i) {
        big += "\xE4\xB8\xAD" + QByteArray::number(i % 10);
    }
    Append(*area, big);
    QCOMPARE(t->characterCount(), 6000);
    area->SetSelection(4 * 2000, 4 * 2000 + 4);
    t->selection(0, &a, &b);
    QCOMPARE(a, 4000);
    QCOMPARE(b, 4002);
    t->setSelection(0, 5998, 6000);
    QCOMPARE(area->SelectionStart(), size_t{4 * 2999});
    QCOMPARE(area->SelectedText(), QStringLiteral(u"中9"));
}

// What the area tells assistive technology, as "type position text" lines.
QStringList Changes(TReceiveArea& a) {
    QStringList out;
    for (const auto& e : ReceiveAreaAccessibleChanges(&a)) {
        switch (e->type()) {
            case QAccessible::TextInserted: {
                auto* t = static_cast<QAccessibleTextInsertEvent*>(e.get());
                out << QStringLiteral("insert %1 %2")
                           .arg(t->changePosition())
                           .arg(t->textInserted());
                break;
            }
            case QAccessible::TextRemoved: {
                auto* t = static_cast<QAccessibleTextRemoveEvent*>(e.get());
                out << QStringLiteral("remove %1 %2")
                           .arg(t->changePosition())
                           .arg(t->textRemoved());
                break;
            }
            case QAccessible::TextSelectionChanged: {
                auto* t = static_cast<QAccessibleTextSelectionEvent*>(e.get());
                out << QStringLiteral("select %1 %2")
                           .arg(t->selectionStart())
                           .arg(t->selectionEnd());
                break;
            }
            case QAccessible::TextCaretMoved: {
                auto* t = static_cast<QAccessibleTextCursorEvent*>(e.get());
                out << QStringLiteral("caret %1").arg(t->cursorPosition());
                break;
            }
            default:
                out << QStringLiteral("other %1").arg(e->type());
        }
    }
    return out;
}

void ReceiveViewTest::AccessibilityHearsOfChanges() {
    auto area = ShownArea();
    QVERIFY(area);
    QCOMPARE(Changes(*area), QStringList{});
    Append(*area, "one\n");
    Append(*area, "tw");
    area->ScrollToEnd();
    QCOMPARE(Changes(*area), (QStringList{"insert 0 one\ntw", "caret 6"}));
    QCOMPARE(Changes(*area), QStringList{});  // nothing new
    Append(*area, "\xE4\xB8");                // half a character: not yet text
    QCOMPARE(Changes(*area), QStringList{});
    Append(*area, "\xAD!");
    QCOMPARE(Changes(*area), QStringList{QString::fromUtf8("insert 6 \xE4\xB8\xAD!")});
    area->SetSelection(0, 3);
    QCOMPARE(Changes(*area), QStringList{"select 0 3"});
    // The window's auto-clean: a clear and the next block in one pass.
    area->Clear();
    Append(*area, "new");
    area->ScrollToEnd();
    QCOMPARE(Changes(*area), (QStringList{QString::fromUtf8("remove 0 one\ntw\xE4\xB8\xAD!"),
                                          "insert 0 new", "caret 3"}));
}

void ReceiveViewTest::PinButtonHasAnAccessibleName() {
    WindowRig rig;
    auto* pin = rig.W().findChild<QToolButton*>(QStringLiteral("SpeedButton1"));
    QVERIFY(pin);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(pin);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("固定窗体"));
}

QTEST_MAIN(ReceiveViewTest)
#include "receive_view_test.moc"
