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

#include "window/receive_area.h"
#include "tests/window/window_fixtures.h"

namespace {

struct Area {
    std::unique_ptr<QWidget> host;
    TReceiveArea* a = nullptr;
    TReceiveArea* operator->() const { return a; }
    TReceiveArea& operator*() const { return *a; }
    explicit operator bool() const { return a != nullptr; }
};

Area ShownArea(int width = 400, int height = 300) {
    Area r;
    r.host = std::make_unique<QWidget>();
    r.host->resize(900, 700);
    r.a = new TReceiveArea(r.host.get());
    r.a->setGeometry(0, 0, width, height);
    r.host->show();
    if (!QTest::qWaitForWindowExposed(r.host.get())) {
        r.a = nullptr;
    }
    return r;
}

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
[[maybe_unused]] QPointF RowPoint(const TReceiveArea& a, int row, double x) {
    return QPointF(x, 2 + row * LineHeight(a) + LineHeight(a) / 2.0);
}

[[maybe_unused]] void Mouse(TReceiveArea& a, QEvent::Type type, QPointF at, Qt::MouseButton button,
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

QTEST_MAIN(ReceiveViewTest)
#include "receive_view_test.moc"
