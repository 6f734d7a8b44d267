// SPDX-License-Identifier: GPL-3.0-or-later
// Following the end: the byte search on its own, a find hit that holds the
// receive area and the frames view while data arrives, and a frames view
// that the user scrolled up (also while the cap drops the oldest frames).
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <string>
#include <string_view>
#include <vector>

#include "window/extension/extension_panel.h"
#include "window/extension/frames_view.h"
#include "window/extension/receive_tools.h"
#include "window/find_bytes.h"
#include "window/frm_main.h"
#include "window/receive_area.h"
#include "window_fixtures.h"
#include "window_fixtures_data.h"

// Checks a byte search against a table of cases, then checks in live widgets when arriving data
// may move the view. The widget tests share one rhythm: append data, call Settle so that queued
// flushes run, then read the scroll position, selection or caret. A find hit has to hold its place
// through further arrivals until the user returns to the end, whereas a receive area without a hit
// goes to the end with each block. The frames view also keeps its place after a plain scroll up.
// The last test repeats the hold through the main window and its find tool.
class TailViewTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test pairs a slot with the slot of the same name plus _data: the data slot fills the
    // table, then the test slot runs once per row. Renaming one without the other breaks the pair.
    void FindInPiecesAcrossPiecesBothWays_data();
    void FindInPiecesAcrossPiecesBothWays();
    void FindHitHoldsTheAreaUntilTheUserGoesBack_data();
    void FindHitHoldsTheAreaUntilTheUserGoesBack();
    void AreaWithoutAFindHitAlwaysGoesToTheEnd();
    void FramesScrolledUpByHandStayPut_data();
    void FramesScrolledUpByHandStayPut();
    void FramesFindHitHoldsTheView();
    void WindowFindHitStaysWhileBlocksArrive();
};

namespace {

// Lets queued work (the views' flushes) run.
void Settle() {
    // Several passes, because work handled in one pass can queue more that a later pass has to
    // deliver.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // sendEvent delivers to the widget directly and returns after its handler has run, so callers
    // can check the effect at once and keyboard focus does not matter.
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(w, &press);
}

// "row 0\n" ... as one block.
QByteArray Rows(int from, int to) {
    QByteArray out;
    // The range is half open: Rows(0, 200) ends with "row 199", so Rows(200, 220) continues it
    // without a gap or a repeat.
    for (int i = from; i < to; ++i) {
        out += "row " + QByteArray::number(i) + "\n";
    }
    return out;
}

// Appends as the window's receive handler does: the bytes, then to the end.
void Receive(TReceiveArea& a, const QByteArray& b) {
    a.Append(b.constData(), static_cast<size_t>(b.size()));
    // This call is made while a find hit is held too, so the hold has to win against an explicit
    // request to go to the end.
    a.ScrollToEnd();
}

bool EndInView(TReceiveArea& a) {
    // Integer division counts whole rows only. With 12 visible rows and 201 lines, for example,
    // the top line must be at least 189.
    const int visible = a.viewport()->height() / QFontMetrics(a.font()).height();
    return a.TopLine() + static_cast<size_t>(visible) >= static_cast<size_t>(a.LineCount());
}

// A 16-byte frame that names its number, one row each.
void AddFrame(TFramesView& v, int i) {
    // 6 bytes of prefix, 9 of padded number and 1 newline make the 16. The padding also keeps one
    // frame's text from being part of another's: 100 is written 000000100.
    const QByteArray b = QByteArray("frame ") + QByteArray::number(i).rightJustified(9, '0') + '\n';
    // The bytes belong to the local b and are gone when this function returns, so Add must be done
    // with the pointer by then.
    v.Add(false, reinterpret_cast<const uint8_t*>(b.constData()), static_cast<size_t>(b.size()),
          1767225600000 + i, true);
}

}  // namespace

// ---------------------------------------------------------------------------

void TailViewTest::FindInPiecesAcrossPiecesBothWays_data() {
    QTest::addColumn<QString>("pieces");  // '|' between pieces
    QTest::addColumn<QString>("needle");
    // An offset into the joined pieces, as is the expected result in "at"; -1 there means no
    // match.
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<int>("at");
    QTest::newRow("forward") << "abcabc"
                             << "bc" << 0 << false << 1;
    // Forward, a match that starts exactly at the offset counts. The needle occurs at 1 and 4, so
    // starting from 1 gives 1 and starting from 2 gives 4.
    QTest::newRow("forward from a match's start") << "abcabc"
                                                  << "bc" << 1 << false << 1;
    QTest::newRow("forward past one") << "abcabc"
                                      << "bc" << 2 << false << 4;
    // Nothing starts at 5 or later, so the search goes round and finds the match at 1.
    QTest::newRow("forward around the end") << "abcabc"
                                            << "bc" << 5 << false << 1;
    QTest::newRow("forward from past the end") << "abcabc"
                                               << "bc" << 99 << false << 1;
    QTest::newRow("backward") << "abcabc"
                              << "bc" << 4 << false << 4;
    // Backward, the offset itself is excluded: from 4 the match at 4 is passed over and 1 is
    // found. Repeating the search from the current hit therefore moves on.
    QTest::newRow("backward before from") << "abcabc"
                                          << "bc" << 4 << true << 1;
    // No match starts below 1, so the search goes round to the last one, at 4.
    QTest::newRow("backward around the start") << "abcabc"
                                               << "bc" << 1 << true << 4;
    QTest::newRow("straddles two pieces") << "ab|ca|bc"
                                          << "cab" << 0 << false << 2;
    // The match takes the b of the first piece, all of the second and "ab" of the third, so a
    // comparison has to carry on over more than one boundary.
    QTest::newRow("straddles three pieces") << "ab|c|abc"
                                            << "bcab" << 0 << false << 1;
    QTest::newRow("straddles, later") << "ab|ca|bc"
                                      << "abc" << 1 << false << 3;
    QTest::newRow("straddles, backward") << "ab|ca|bc"
                                         << "bca" << 6 << true << 1;
    // An empty piece adds nothing to the offsets and must not end a comparison that is under way.
    QTest::newRow("empty pieces between") << "ab||c"
                                          << "bc" << 0 << false << 1;
    QTest::newRow("at the very end") << "xxab"
                                     << "ab" << 0 << false << 2;
    // The attempt at 0 fails on its third byte, and the real match starts at 1, inside the bytes
    // already compared. Skipping past them would miss it.
    QTest::newRow("first byte frequent") << "aaab"
                                         << "aab" << 0 << false << 1;
    // The joined bytes are aaabaab, with matches at 1 and 4. The one at 4 is excluded, and the one
    // at 1 crosses the first boundary.
    QTest::newRow("first byte frequent, backward") << "aa|ab|aab"
                                                   << "aab" << 4 << true << 1;
    QTest::newRow("none") << "ab|cd"
                          << "ce" << 0 << false << -1;
    QTest::newRow("none, backward") << "ab|cd"
                                    << "ce" << 4 << true << -1;
    QTest::newRow("longer than the bytes") << "ab|c"
                                           << "abcd" << 0 << false << -1;
    // An empty needle counts as not found instead of matching at the offset.
    QTest::newRow("empty needle") << "abc"
                                  << "" << 0 << false << -1;
    // Splitting an empty string still yields one part, so this passes a single empty piece, not an
    // empty list.
    QTest::newRow("no bytes") << ""
                              << "a" << 0 << false << -1;
}

void TailViewTest::FindInPiecesAcrossPiecesBothWays() {
    QFETCH(QString, pieces);
    QFETCH(QString, needle);
    QFETCH(int, from);
    QFETCH(bool, backward);
    QFETCH(int, at);
    std::vector<std::string> held;
    for (const QString& p : pieces.split(QLatin1Char('|'))) {
        held.push_back(p.toStdString());
    }
    // The views point into the strings in held, so they are built only after the last push_back;
    // growing the vector could move the strings and leave views dangling.
    const std::vector<std::string_view> views(held.begin(), held.end());
    const std::string n = needle.toStdString();
    QCOMPARE(FindInPieces(views, n, static_cast<size_t>(from), backward), int64_t{at});
}

// ---------------------------------------------------------------------------

void TailViewTest::FindHitHoldsTheAreaUntilTheUserGoesBack_data() {
    // The test compares these names, and its last branch takes whatever matched none before it. A
    // new row needs a branch of its own or it will run as "clear".
    QTest::addColumn<QString>("how");
    QTest::newRow("scroll to the end") << "scroll";
    QTest::newRow("End") << "End";
    QTest::newRow("Ctrl+End") << "Ctrl+End";
    QTest::newRow("clear") << "clear";
}

void TailViewTest::FindHitHoldsTheAreaUntilTheUserGoesBack() {
    QFETCH(QString, how);
    TReceiveArea a;
    a.resize(300, 200);
    a.show();
    Receive(a, Rows(0, 200));
    Settle();
    QVERIFY(EndInView(a));
    const QByteArray all = Rows(0, 200);
    // Rows 0 to 9 take 6 bytes each and rows 10 to 19 take 7, so this is 60 + 70 = 130. The match
    // passed on is 130 to 136, with the newline left out.
    const size_t at = static_cast<size_t>(all.indexOf("row 20\n"));
    a.ShowMatch(at, at + 6);
    Settle();
    QVERIFY(a.HoldsMatch());
    const size_t top = a.TopLine();
    QVERIFY(!a.CharacterRect(at).isEmpty());
    // Blocks keep coming: the hit stays selected and in view, and the user
    // may scroll up without losing the hold.
    for (int i = 200; i < 400; i += 20) {
        Receive(a, Rows(i, i + 20));
        Settle();
    }
    QCOMPARE(a.TopLine(), top);
    QCOMPARE(a.SelectionStart(), at);
    QCOMPARE(a.SelectionEnd(), at + 6);
    a.verticalScrollBar()->setValue(0);
    Receive(a, Rows(400, 420));
    Settle();
    QCOMPARE(a.TopLine(), size_t{0});
    QVERIFY(a.HoldsMatch());
    if (how == QLatin1String("scroll")) {
        a.verticalScrollBar()->setValue(a.verticalScrollBar()->maximum());
    } else if (how == QLatin1String("End")) {
        Key(&a, Qt::Key_End);
    } else if (how == QLatin1String("Ctrl+End")) {
        Key(&a, Qt::Key_End, Qt::ControlModifier);
    } else {
        a.Clear();
    }
    // Checked before any events run: the user's action itself has to end the hold, not a later
    // flush.
    QVERIFY(!a.HoldsMatch());
    Receive(a, Rows(420, 500));
    Settle();
    QVERIFY(EndInView(a));
    QCOMPARE(a.CaretPosition(), a.Size());
}

// The window's own behaviour: every block brings the caret and the end into
// view, wherever the user scrolled or clicked.
void TailViewTest::AreaWithoutAFindHitAlwaysGoesToTheEnd() {
    TReceiveArea a;
    a.resize(300, 200);
    a.show();
    Receive(a, Rows(0, 200));
    Settle();
    a.verticalScrollBar()->setValue(0);
    // An ordinary selection, unlike ShowMatch, does not hold the view, so the next block replaces
    // it with a caret at the end.
    a.SetSelection(5, 9);
    Settle();
    QCOMPARE(a.TopLine(), size_t{0});
    Receive(a, Rows(200, 201));
    Settle();
    QVERIFY(EndInView(a));
    QCOMPARE(a.CaretPosition(), a.Size());
    QCOMPARE(a.SelectionStart(), a.Size());
    Key(&a, Qt::Key_End);  // the end of the caret's line: no hold to end
    QCOMPARE(a.CaretPosition(), a.Size());
}

// ---------------------------------------------------------------------------

void TailViewTest::FramesScrolledUpByHandStayPut_data() {
    QTest::addColumn<bool>("capped");
    QTest::newRow("below the cap") << false;
    QTest::newRow("the cap dropping the oldest") << true;
}

void TailViewTest::FramesScrolledUpByHandStayPut() {
    QFETCH(bool, capped);
    TFramesView v(nullptr, 4096);
    if (capped) {
        // 1500 frames of 16 bytes are 24000 bytes, which is over this cap, so frames are already
        // being dropped before the scroll.
        v.Store().SetCap(16 * 1024);
    }
    v.resize(600, 200);
    v.show();
    int next = 0;
    for (; next < 1500; ++next) {
        AddFrame(v, next);
    }
    Settle();
    QScrollBar* bar = v.verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    // Leaves room to scroll up by 10 rows without reaching the top.
    QVERIFY(bar->maximum() > 20);
    const uint64_t dropped = v.Store().DroppedFrames();
    QCOMPARE(dropped > 0, capped);
    bar->setValue(bar->value() - 10);  // the user scrolls up
    Settle();
    // The row is remembered by its text, since dropping the oldest frames may change which frame a
    // row number stands for. The check for "frame" keeps an empty text from matching itself later.
    const QString top = v.RowText(v.TopRow());
    QVERIFY(top.contains(QStringLiteral("frame")));
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 40; ++j, ++next) {
            AddFrame(v, next);
        }
        Settle();
        QCOMPARE(v.RowText(v.TopRow()), top);
    }
    // Shows that the capped run really dropped frames while the view stood still.
    QCOMPARE(v.Store().DroppedFrames() > dropped, capped);
    // End follows the end again.
    Key(&v, Qt::Key_End);
    AddFrame(v, next++);
    Settle();
    QCOMPARE(bar->value(), bar->maximum());
    // After 1500 + 120 frames the new one is number 1620, so the last visible row must contain
    // "frame 000001620".
    QVERIFY(v.RowText(v.TopRow() + static_cast<uint64_t>(v.VisibleRows()) - 1)
                .contains(QStringLiteral("frame %1").arg(next - 1, 9, 10, QLatin1Char('0'))));
}

void TailViewTest::FramesFindHitHoldsTheView() {
    TFramesView v;
    v.resize(600, 200);
    v.show();
    int next = 0;
    for (; next < 300; ++next) {
        AddFrame(v, next);
    }
    Settle();
    QVERIFY(v.Find("frame 000000100", false));
    Settle();
    QVERIFY(v.HoldsMatch());
    const uint64_t top = v.TopRow();
    // Without drops, row numbers equal frame numbers, so the hit is row 100 and has to lie within
    // the visible rows.
    QVERIFY(top <= 100 && 100 < top + static_cast<uint64_t>(v.VisibleRows()));
    for (; next < 400; ++next) {
        AddFrame(v, next);
    }
    Settle();
    QCOMPARE(v.TopRow(), top);
    QVERIFY(v.HoldsMatch());
    QScrollBar* bar = v.verticalScrollBar();
    bar->setValue(bar->maximum());  // the user scrolls back to the end
    QVERIFY(!v.HoldsMatch());
    AddFrame(v, next++);
    Settle();
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(v.TopRow() > top);
}

// The panel's 查找 in the window: the received blocks go on arriving, the
// hit stays selected and in view; End brings back the window's own
// following.
void TailViewTest::WindowFindHitStaysWhileBlocksArrive() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.show();
    w.cbAutoClean->setChecked(false);
    auto& t = *ExtensionPanelOf(w)->ReceivePage->findChild<ext::TReceiveTools*>();
    Deliver(w, Rows(0, 300));
    // Waits until the text has scrolled, which shows that the rows have arrived, before searching
    // them.
    QVERIFY(QTest::qWaitFor([&] { return w.Memo1->TopLine() > 0; }, kPatienceMs));
    t.ExtFind->setText(QStringLiteral("row 150\n").trimmed());
    QVERIFY(t.Find(false));
    const size_t at = w.Memo1->SelectionStart();
    // 10 rows of 6 bytes, 90 of 7 and 50 of 8 put the hit at 60 + 630 + 400 = 1090. Its text
    // occurs once, so where the search starts makes no difference.
    QCOMPARE(at, static_cast<size_t>(Rows(0, 300).indexOf("row 150")));
    Settle();
    const size_t top = w.Memo1->TopLine();
    for (int i = 300; i < 600; i += 30) {
        Deliver(w, Rows(i, i + 30));
        Settle();
    }
    QCOMPARE(w.Memo1->TopLine(), top);
    QCOMPARE(w.Memo1->SelectionStart(), at);
    QCOMPARE(w.Memo1->SelectionEnd(), at + 7);
    Key(w.Memo1, Qt::Key_End);
    Deliver(w, Rows(600, 601));
    Settle();
    QCOMPARE(w.Memo1->CaretPosition(), w.Memo1->Size());
    QVERIFY(EndInView(*w.Memo1));
}

// The class is defined in this source file, so the moc output has to be included after it for the
// test slots to be built.
QTEST_MAIN(TailViewTest)
#include "tail_view_test.moc"
