// SPDX-License-Identifier: GPL-3.0-or-later
// The receive area on its own, and the window's receive handler and counters.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <climits>
#include <memory>

#include "tests/window/window_fixtures_data.h"
#include "window/hex.h"
#include "window/receive_area.h"

namespace {

// Passes the size along, so NUL bytes reach the area. A bare literal turns into a QByteArray only
// up to its first NUL, which is why callers with a NUL inside give the length themselves.
void Append(TReceiveArea& a, const QByteArray& b) {
    a.Append(b.constData(), static_cast<size_t>(b.size()));
}

// Makes a copy of the raw bytes with their full length, so a NUL does not end the comparison early
// and later appends do not change the result.
QByteArray Bytes(const TReceiveArea& a) {
    return QByteArray(a.Bytes().data(), static_cast<qsizetype>(a.Bytes().size()));
}

// The visible mark of a control character: its control picture, or a middle
// dot where the font has no pictures.
bool IsMark(QChar c) {
    // The control pictures follow the codes from U+2400 on, so 1Bh is shown as U+241B; U+2421 is
    // the picture for DEL.
    return c == QChar(0xB7) || (c.unicode() >= 0x2400 && c.unicode() <= 0x2421);
}

// Goes by DisplayLineCount, which includes an empty last line, and not by LineCount, which leaves
// it out: "abc\n" gives two entries here while LineCount is 1.
QStringList AllLines(const TReceiveArea& a) {
    QStringList lines;
    for (int i = 0; i < a.DisplayLineCount(); ++i) {
        lines << a.LineText(i);
    }
    return lines;
}

// Text of words of four letters separated by single blanks, with a line
// break now and then, and some CJK characters (three bytes each).
QByteArray WordText(int words) {
    QByteArray out;
    const char* cjk[] = {"\xE4\xB8\xAD", "\xE6\x96\x87", "\xE5\xAD\x97"};
    for (int i = 0; i < words; ++i) {
        // The line break takes the place of the blank, so words 35 and 36 are separated by CR LF
        // alone. The first word has nothing before it.
        if (i % 37 == 36) {
            out += "\r\n";
        } else if (i > 0) {
            out += ' ';
        }
        // Every fifth word is two CJK characters, six bytes: word 4 takes entries 1 and 2 of the
        // table. The bytes are UTF-8 whatever the system's code page, so tests built on this text
        // compare one area with another.
        if (i % 5 == 4) {
            out += cjk[i % 3];
            out += cjk[(i + 1) % 3];
        } else {
            out += QByteArray(4, static_cast<char>('a' + i % 26));
        }
    }
    return out;
}

}  // namespace

// The first group drives a TReceiveArea directly and checks two views of it: the raw bytes, which
// must stay exactly as appended, and the lines decoded and wrapped from them. The second group
// hands blocks to the main window through Deliver and looks at the area, the counters and the
// buttons together. Only the last test sends its data through an opened port.
class ReceiveTest : public QObject {
    Q_OBJECT
  private slots:
    void init();

    // The area on its own.
    void LineCountCountsLinesAsDisplayed_data();
    void LineCountCountsLinesAsDisplayed();
    void SplitCharacterShowsAsOneCharacter();
    void InvalidByteDoesNotSwallowTheNextOne();
    void NulIsKeptAndShownAsMark();
    void LongLinesWrapToTheViewWidth();
    void WrapBreaksAfterBlanks();
    void PiecewiseAppendsWrapLikeOneAppend();
    void ResizeRewrapsLikeAFreshArea();
    void LargeRewrapRunsInSlicesAndStaysExact();
    void MemoryStaysWithinFourBytesPerByte();
    void SelectionCopiesTheDecodedText();
    void MouseSelectsAndClearEmpties();

    // The window's handler.
    void TextBlocksAreAppendedExactly();
    void HexBlocksEndInOneBlank();
    void SwitchingHexAffectsOnlyLaterBlocks();
    void AutoCleanAfterMoreThanFiftyLines();
    void AutoCleanCountsWrappedHexLines();
    void AutoCleanOffKeepsEverything();
    void PausedDisplayStillCounts();
    void CountersGoPast32Bits();
    void ClearAndResetButtons();
    void CaretAndViewFollowTheEnd();
    void BytesFromTheDeviceArriveExactly();
};

// Qt Test runs this before each test function and data row. The clipboard is shared by them, so
// text left from an earlier copy could otherwise satisfy a later check.
void ReceiveTest::init() {
    QGuiApplication::clipboard()->clear();
}

void ReceiveTest::LineCountCountsLinesAsDisplayed_data() {
    QTest::addColumn<QList<QByteArray>>("appends");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QStringList>("shown");
    using L = QList<QByteArray>;
    // An empty area still displays one blank line, though it counts none.
    QTest::newRow("empty") << L{} << 0 << QStringList{""};
    QTest::newRow("one line") << L{"abc"} << 1 << QStringList{"abc"};
    QTest::newRow("empty last line not counted") << L{"abc\n"} << 1 << QStringList{"abc", ""};
    QTest::newRow("empty line inside counts") << L{"abc\n\n"} << 2 << QStringList{"abc", "", ""};
    QTest::newRow("CR LF is one line end") << L{"a\r\nb"} << 2 << QStringList{"a", "b"};
    QTest::newRow("CR alone ends a line") << L{"a\rb"} << 2 << QStringList{"a", "b"};
    // Only CR followed by LF is joined. Here LF ends "a", CR ends an empty line and "b" is the
    // third.
    QTest::newRow("LF CR is two line ends") << L{"a\n\rb"} << 3 << QStringList{"a", "", "b"};
    QTest::newRow("CR LF split across appends") << L{"a\r", "\nb"} << 2 << QStringList{"a", "b"};
    // Unlike "abc\n", a CR as the last byte shows no empty line yet: the next append may bring the
    // LF that belongs to it, as in the row with the split CR LF.
    QTest::newRow("trailing CR") << L{"a\r"} << 1 << QStringList{"a"};
    // Three ended lines count; the fourth, empty one is displayed but not counted.
    QTest::newRow("only line ends") << L{"\n", "\n", "\n"} << 3 << QStringList{"", "", "", ""};
    QTest::newRow("tab kept") << L{"a\tb"} << 1 << QStringList{"a\tb"};
}

void ReceiveTest::LineCountCountsLinesAsDisplayed() {
    QFETCH(QList<QByteArray>, appends);
    QFETCH(int, lines);
    QFETCH(QStringList, shown);
    auto area = ShownArea();
    QVERIFY(area);
    QByteArray all;
    for (const QByteArray& b : appends) {
        Append(*area, b);
        all += b;
    }
    QCOMPARE(area->LineCount(), lines);
    QCOMPARE(AllLines(*area), shown);
    // The bytes need their own check because LineText leaves out the line ends.
    QCOMPARE(Bytes(*area), all);
}

void ReceiveTest::SplitCharacterShowsAsOneCharacter() {
    auto area = ShownArea();
    QVERIFY(area);
    // The area decodes by the system's code page, so the bytes for the same characters differ.
    // Expected text exists here for GBK and UTF-8 only; other code pages skip.
    if (SystemCode() == SystemCodePage::Gbk) {
        // A Chinese Windows: characters of two bytes.
        Append(*area, "x\xD6");
        Append(*area, "\xD0");  // completes 中
        Append(*area, "\xCE");
        Append(*area, "\xC4y");  // completes 文
        QCOMPARE(area->LineText(0), QStringLiteral(u"x中文y"));
        QCOMPARE(area->LineCount(), 1);
        QCOMPARE(Bytes(*area), QByteArray("x\xD6\xD0\xCE\xC4y"));
        return;
    }
    if (SystemCode() != SystemCodePage::Utf8) {
        QSKIP("needs a UTF-8 or GBK system code page");
    }
    Append(*area, "x\xE4\xB8");
    Append(*area, "\xAD");  // completes 中
    // One byte for each append: the unfinished character has to last over three calls, and no
    // replacement mark from an earlier step may remain once it is complete.
    Append(*area, "\xF0");
    Append(*area, "\x9F");
    Append(*area, "\x98");
    Append(*area, "\x80y");  // completes U+1F600
    QCOMPARE(area->LineText(0), QString::fromUtf8("x中\xF0\x9F\x98\x80y"));
    QCOMPARE(area->LineCount(), 1);
    QCOMPARE(Bytes(*area), QByteArray("x\xE4\xB8\xAD\xF0\x9F\x98\x80y"));
}

void ReceiveTest::InvalidByteDoesNotSwallowTheNextOne() {
    auto area = ShownArea();
    QVERIFY(area);
    if (SystemCode() == SystemCodePage::Gbk) {
        // A lead byte before a byte below 40h stands alone.
        Append(*area, "\xD6");  // may start a character ...
        Append(*area, "1");     // ... but does not: both are shown
        // A complete pair after the failed one shows that decoding is back in step.
        Append(*area, "\xD6\xD0");
        QCOMPARE(area->LineText(0), QStringLiteral(u"\uFFFD1中"));
        return;
    }
    if (SystemCode() != SystemCodePage::Utf8) {
        QSKIP("needs a UTF-8 or GBK system code page");
    }
    Append(*area, "\xE4");  // may start a character ...
    Append(*area, "A");     // ... but does not: both are shown
    // FF can't start a character and gives one mark. The first E4 is followed by another E4
    // instead of a continuation byte and gives a second mark. The second E4 must not be used up by
    // that, as it begins the valid 中.
    Append(*area, "\xFF\xE4\xE4\xB8\xAD");
    QCOMPARE(area->LineText(0), QStringLiteral(u"\uFFFDA\uFFFD\uFFFD中"));
}

void ReceiveTest::NulIsKeptAndShownAsMark() {
    auto area = ShownArea();
    QVERIFY(area);
    // The length of 7 is needed: without it the array would end at the NUL and hold just "ab".
    Append(*area, QByteArray("ab\0cd\x1b!", 7));
    QCOMPARE(Bytes(*area), QByteArray("ab\0cd\x1b!", 7));
    const QString shown = area->LineText(0);
    // Each of the seven bytes shows as one character, so the NUL at byte 2 and the escape at byte
    // 5 are found at the same indexes in the text.
    QCOMPARE(shown.size(), 7);
    QCOMPARE(shown.left(2), QStringLiteral("ab"));
    QVERIFY(IsMark(shown[2]));
    QCOMPARE(shown.mid(3, 2), QStringLiteral("cd"));
    QVERIFY(IsMark(shown[5]));
    QCOMPARE(shown[6], QLatin1Char('!'));
}

void ReceiveTest::LongLinesWrapToTheViewWidth() {
    auto area = ShownArea(300, 200);
    QVERIFY(area);
    // There is no blank to break at, so the wrap has to cut inside the word.
    Append(*area, QByteArray(2000, 'x'));
    const QFontMetricsF fm(area->font());
    const double room = area->viewport()->width() - 4;  // a margin on each side
    const QString first = area->LineText(0);
    QVERIFY(first.size() > 5);
    QVERIFY(fm.horizontalAdvance(first) <= room + 0.5);
    // Together with the check above this pins the break from both sides: the line fits, and one
    // more character would not. Half a pixel of tolerance allows for fractional widths.
    QVERIFY(fm.horizontalAdvance(first + QLatin1Char('x')) > room - 0.5);
    const int perLine = static_cast<int>(first.size());
    // Division rounded up: with 30 characters per line, (2000 + 29) / 30 gives 67 lines, the last
    // one partly filled.
    QCOMPARE(area->LineCount(), (2000 + perLine - 1) / perLine);
    // Joined without separators the lines give the text back, so no character is lost or doubled
    // at a break.
    QCOMPARE(AllLines(*area).join(QString()), QString(2000, QLatin1Char('x')));
}

void ReceiveTest::WrapBreaksAfterBlanks() {
    auto area = ShownArea(300, 200);
    QVERIFY(area);
    QByteArray text;
    for (int i = 0; i < 200; ++i) {
        text += (i ? " " : "") + QByteArray(4, static_cast<char>('a' + i % 26));
    }
    Append(*area, text);
    QVERIFY(area->LineCount() > 10);
    for (const QString& line : AllLines(*area)) {
        for (const QString& word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            QCOMPARE(word.size(), 4);  // no word is cut
        }
    }
    // A blank at a break stays on one of the two lines; were it dropped, the joined text would be
    // shorter than the input.
    QCOMPARE(AllLines(*area).join(QString()), QString::fromLatin1(text));
}

void ReceiveTest::PiecewiseAppendsWrapLikeOneAppend() {
    // The tail adds a tab, a control character and one more multi-byte character. Its length is 1
    // + 1 + 3 + 1 + 3 = 9 bytes.
    const QByteArray text = WordText(3000) + QByteArray("\t\x01\xE4\xB8\xAD end", 9);
    auto whole = ShownArea(350, 250);
    auto pieces = ShownArea(350, 250);
    QVERIFY(whole && pieces);
    Append(*whole, text);
    QRandomGenerator rng(7);
    for (qsizetype at = 0; at < text.size();) {
        // Pieces have 1 to 39 bytes, so cuts can fall inside words, characters and CR LF pairs.
        // The fixed seed gives the same cuts on each run.
        const qsizetype n = std::min<qsizetype>(rng.bounded(1, 40), text.size() - at);
        Append(*pieces, text.mid(at, n));
        at += n;
    }
    QVERIFY(whole->LineCount() > 50);
    QCOMPARE(pieces->LineCount(), whole->LineCount());
    QCOMPARE(AllLines(*pieces), AllLines(*whole));
    QCOMPARE(Bytes(*pieces), text);
}

void ReceiveTest::ResizeRewrapsLikeAFreshArea() {
    const QByteArray text = WordText(2000);
    auto area = ShownArea(500, 250);
    QVERIFY(area);
    Append(*area, text);
    const int wide = area->LineCount();
    area->resize(250, 250);
    auto fresh = ShownArea(250, 250);
    QVERIFY(fresh);
    Append(*fresh, text);
    // Wrapping depends on the viewport, not on the outer size, so both viewports must have the
    // same width before their lines can be compared.
    QVERIFY(QTest::qWaitFor([&] { return area->viewport()->width() == fresh->viewport()->width(); },
                            kPatienceMs));
    // More lines than before shows that the narrower width took effect.
    QVERIFY(area->LineCount() > wide);
    QCOMPARE(AllLines(*area), AllLines(*fresh));
}

void ReceiveTest::LargeRewrapRunsInSlicesAndStaysExact() {
    QByteArray text;
    // The text has to be big enough that a re-wrap is still running when the wait below looks at
    // it; a short text could be finished before IsRewrapping is ever seen true.
    while (text.size() < (6 << 20)) {
        text += WordText(500);
    }
    auto area = ShownArea(500, 250);
    QVERIFY(area);
    Append(*area, text);
    area->resize(300, 250);
    QVERIFY(QTest::qWaitFor([&] { return area->IsRewrapping(); }, kPatienceMs));
    // Appends during the re-wrap are not lost or reordered.
    Append(*area, "\ntail\n");
    QVERIFY(QTest::qWaitFor([&] { return !area->IsRewrapping(); }, kPatienceMs));
    auto fresh = ShownArea(300, 250);
    QVERIFY(fresh);
    Append(*fresh, text + "\ntail\n");
    QCOMPARE(area->LineCount(), fresh->LineCount());
    // The final LF opens an empty last line, so "tail" is the second line from the end.
    QCOMPARE(area->LineText(area->DisplayLineCount() - 2), QStringLiteral("tail"));
    // Samples from the start, the middle and the end; DisplayLineCount() - 3 is the line just
    // before "tail".
    for (int i : {0, 1, 1000, fresh->DisplayLineCount() / 2, fresh->DisplayLineCount() - 3}) {
        QCOMPARE(area->LineText(i), fresh->LineText(i));
    }
    // LineCount finishes a re-wrap that is still running.
    area->resize(420, 250);
    QVERIFY(QTest::qWaitFor([&] { return area->IsRewrapping(); }, kPatienceMs));
    // No events are handled between the wait and this call, so the rest of the work has to happen
    // inside LineCount.
    const int counted = area->LineCount();
    QVERIFY(!area->IsRewrapping());
    auto third = ShownArea(420, 250);
    QVERIFY(third);
    Append(*third, text + "\ntail\n");
    // An area filled at the new width from the start shows that the count was the final one, not
    // that of a half-done re-wrap.
    QCOMPARE(counted, third->LineCount());
}

void ReceiveTest::MemoryStaysWithinFourBytesPerByte() {
    struct Case {
        const char* name;
        QByteArray block;
    };
    // Blocks of nothing but line ends are the hard case for the line index: 8 MiB of them make
    // over 8 million lines. A plain 64-bit start for each would take 64 MiB, twice the limit of 4
    // * 8 MiB.
    const Case cases[] = {
        {"text lines", QByteArray(63, 'x') + '\n'},
        {"line ends only", QByteArray(2048, '\n')},
        {"binary", Pattern(2048)},
    };
    for (const Case& c : cases) {
        auto area = ShownArea();
        QVERIFY(area);
        size_t total = 0;
        while (total < (8u << 20)) {
            Append(*area, c.block);
            total += static_cast<size_t>(c.block.size());
        }
        QVERIFY2(area->MemoryUsage() <= 4 * total, c.name);
        QCOMPARE(area->Bytes().size(), total);
    }
}

void ReceiveTest::SelectionCopiesTheDecodedText() {
    auto area = ShownArea();
    QVERIFY(area);
    const QByteArray zhong = ZhongBytes();  // 中 in the system's code page
    if (zhong.isEmpty()) {
        QSKIP("needs a UTF-8 or GBK system code page");
    }
    Append(*area, QByteArray("ab\0c", 4) + zhong + "\r\nef");
    // The selection is given in byte positions. It runs from "b" at 1 over the NUL and "c" to the
    // end of 中, so to 7 with three bytes in UTF-8 and to 6 with two in GBK.
    area->SetSelection(1, 4 + static_cast<size_t>(zhong.size()));
    QCOMPARE(area->SelectedText(), QStringLiteral(u"bc中"));  // NUL left out
    QTest::keyClick(area.a, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(area.a, Qt::Key_C, Qt::ControlModifier);
    // The copied text leaves out the NUL as well but keeps CR LF as it was received.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral(u"abc中\r\nef"));
}

void ReceiveTest::MouseSelectsAndClearEmpties() {
    auto area = ShownArea();
    QVERIFY(area);
    Append(*area, "first line\nsecond");
    QWidget* vp = area->viewport();
    const int lh = QFontMetricsF(area->font()).lineSpacing();
    // The point lies at the left edge, halfway down the first line below a top margin of 2: with a
    // line height of 17, y is 2 + 8 = 10.
    const QPointF start(1, 2 + lh / 2);
    // Far right of the text on the same line, so the drag takes in the whole line but neither its
    // line end nor "second".
    const QPointF end(vp->width() - 2, 2 + lh / 2);
    QMouseEvent press(QEvent::MouseButtonPress, start, vp->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &press);
    // A move event has no button of its own; the left button in the list of held buttons is what
    // makes it a drag.
    QMouseEvent move(QEvent::MouseMove, end, vp->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &move);
    QCOMPARE(area->SelectedText(), QStringLiteral("first line"));
    area->Clear();
    QCOMPARE(area->Bytes().size(), size_t{0});
    QCOMPARE(area->LineCount(), 0);
    // The selection must go with the bytes, or its positions would point into text that no longer
    // exists.
    QCOMPARE(area->SelectedText(), QString());
}

// ---------------------------------------------------------------------------

void ReceiveTest::TextBlocksAreAppendedExactly() {
    WindowRig rig;
    const QByteArray zhong = ZhongBytes();  // 中 in the system's code page
    if (zhong.isEmpty()) {
        QSKIP("needs a UTF-8 or GBK system code page");
    }
    const QByteArray a("one\0two", 7);
    // All but the last byte of 中: two bytes in UTF-8, one in GBK. The rest opens the next block,
    // so the window must not decode block by block.
    const QByteArray b = zhong.chopped(1);  // 中 split over two blocks
    const QByteArray c = zhong.right(1) + "\r\nthree";
    for (const QByteArray& block : {a, b, c}) {
        Deliver(rig.W(), block);
    }
    QCOMPARE(Bytes(*rig.W().Memo1), a + b + c);
    const QString first = rig.W().Memo1->LineText(0);
    // Seven characters from the first block, the NUL's mark included, and one for 中.
    QCOMPARE(first.size(), 8);
    QVERIFY(IsMark(first[3]));
    QCOMPARE(first.left(3) + first.mid(4), QStringLiteral(u"onetwo中"));
    QCOMPARE(rig.W().Memo1->LineText(1), QStringLiteral("three"));
    // The counter goes by bytes, not by characters: 7 + 2 + 8 = 17 in UTF-8, 16 in GBK.
    const int total = static_cast<int>(a.size() + b.size() + c.size());
    QCOMPARE(rig.W().RxCount, total);
    QCOMPARE(rig.W().edRx->text(), QStringLiteral("Rx:%1").arg(total));
}

void ReceiveTest::HexBlocksEndInOneBlank() {
    WindowRig rig;
    rig.W().cbRecHex->setChecked(true);
    Deliver(rig.W(), QByteArray("\x01\xAB\x00", 3));
    QCOMPARE(Bytes(*rig.W().Memo1), QByteArray("01 AB 00 "));
    Deliver(rig.W(), QByteArray("\x01\x02", 2));
    Deliver(rig.W(), QByteArray("\x03", 1));
    // As each block ends in a blank, the next one can follow directly, and the split into blocks
    // leaves no trace in the text.
    QCOMPARE(Bytes(*rig.W().Memo1), QByteArray("01 AB 00 01 02 03 "));
    // Counted are the 6 bytes received, not the 18 characters they take up as hex.
    QCOMPARE(rig.W().edRx->text(), QStringLiteral("Rx:6"));
}

void ReceiveTest::SwitchingHexAffectsOnlyLaterBlocks() {
    WindowRig rig;
    Deliver(rig.W(), "AB");
    rig.W().cbRecHex->setChecked(true);
    Deliver(rig.W(), "AB");
    rig.W().cbRecHex->setChecked(false);
    Deliver(rig.W(), "!");
    // What is already shown is not converted, and no separator is put in at a switch: "AB" as
    // text, 41h and 42h as hex, then text again.
    QCOMPARE(Bytes(*rig.W().Memo1), QByteArray("AB41 42 !"));
}

void ReceiveTest::AutoCleanAfterMoreThanFiftyLines() {
    struct Case {
        const char* name;
        int lines;  // lines already shown, each ended by LF
        bool paused;
        QByteArray expected;  // the area after one more block "new"
    };
    QByteArray fifty;
    for (int i = 0; i < 50; ++i) {
        fifty += "line\n";
    }
    // The lines are counted before the new block is added: 50 lines may stay and "new" becomes the
    // 51st, while 51 are cleared first. A pause holds back the block but not the clearing, so 51
    // lines leave an empty area.
    const Case cases[] = {
        {"exactly 50 lines stay", 50, false, fifty + "new"},
        {"51 lines are cleared first", 51, false, "new"},
        {"cleared also while paused", 51, true, ""},
        {"paused with 50 lines keeps them", 50, true, fifty},
    };
    for (const Case& c : cases) {
        WindowRig rig;
        TFrmMain& w = rig.W();
        QByteArray text;
        for (int i = 0; i < c.lines; ++i) {
            text += "line\n";
        }
        // The lines come in one block, so even 51 of them stay until the next block arrives and
        // the count is looked at again.
        Deliver(w, text.left(2000));
        if (text.size() > 2000) {
            Deliver(w, text.mid(2000));
        }
        QCOMPARE(w.Memo1->LineCount(), c.lines);
        if (c.paused) {
            w.btnStopShowClick();
        }
        const int32_t before = w.RxCount;
        Deliver(w, "new");
        QVERIFY2(Bytes(*w.Memo1) == c.expected, c.name);
        // The three bytes count in all four cases, shown or not.
        QCOMPARE(w.RxCount, before + 3);
    }
}

void ReceiveTest::AutoCleanCountsWrappedHexLines() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.cbRecHex->setChecked(true);
    const QByteArray block = Pattern(100, 3);
    std::string oneBlock;
    // The expected text of one block is 100 pairs of digits with a blank after each, 300
    // characters in all.
    AppendHex(oneBlock, reinterpret_cast<const uint8_t*>(block.constData()), 100);
    oneBlock += ' ';
    size_t largest = 0;
    bool cleaned = false;
    for (int i = 0; i < 1000 && !cleaned; ++i) {
        const size_t before = w.Memo1->Bytes().size();
        // Taken before the block is delivered, since the decision to clear rests on the lines
        // shown at that moment.
        const int linesBefore = w.Memo1->LineCount();
        Deliver(w, block);
        // The area only shrinks when it was cleared. What is left must then be the new block
        // alone, which came in after the clearing.
        if (w.Memo1->Bytes().size() < before) {
            cleaned = true;
            QVERIFY(linesBefore > 50);
            QCOMPARE(w.Memo1->Bytes(), oneBlock);
        } else {
            QVERIFY(linesBefore <= 50);
        }
        largest = std::max(largest, w.Memo1->Bytes().size());
    }
    QVERIFY(cleaned);
    // With no LF in the hex text, the lines that led to the clearing came from wrapping.
    QVERIFY(w.Memo1->Bytes().find('\n') == std::string::npos);
    QVERIFY(largest > 50 * 10);
}

void ReceiveTest::AutoCleanOffKeepsEverything() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.cbAutoClean->setChecked(false);
    QByteArray all;
    for (int i = 0; i < 200; ++i) {
        const QByteArray block = "line " + QByteArray::number(i) + "\r\n";
        Deliver(w, block);
        all += block;
    }
    QCOMPARE(Bytes(*w.Memo1), all);
    // Four times the limit of 50. The empty line after the last CR LF is not counted, so the
    // result is exactly 200.
    QCOMPARE(w.Memo1->LineCount(), 200);
}

void ReceiveTest::PausedDisplayStillCounts() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    QCOMPARE(w.btnStopShow->text(), QStringLiteral("停止显示"));
    Deliver(w, "shown ");
    // The caption names what the next click will do, so it changes together with ShowData.
    w.btnStopShowClick();
    QVERIFY(!w.ShowData);
    QCOMPARE(w.btnStopShow->text(), QStringLiteral("继续显示"));
    Deliver(w, "hidden");
    QCOMPARE(Bytes(*w.Memo1), QByteArray("shown "));
    QCOMPARE(w.edRx->text(), QStringLiteral("Rx:12"));
    w.btnStopShowClick();
    QVERIFY(w.ShowData);
    QCOMPARE(w.btnStopShow->text(), QStringLiteral("停止显示"));
    Deliver(w, "again");
    // The block that came during the pause is not added later; only the counter, 12 + 5 = 17,
    // still tells of it.
    QCOMPARE(Bytes(*w.Memo1), QByteArray("shown again"));
    QCOMPARE(w.edRx->text(), QStringLiteral("Rx:17"));
}

void ReceiveTest::CountersGoPast32Bits() {
    // The counts are 64-bit: past 2^31 and 2^32 bytes they go on growing,
    // shown in the same form as below.
    WindowRig rig;
    TFrmMain& w = rig.W();
    const struct {
        int64_t before;
        int64_t after;
        const char* shown;
    } cases[] = {
        {INT32_MAX - 1, int64_t(INT32_MAX) + 2, "Rx:2147483649"},
        {int64_t(UINT32_MAX) - 1, int64_t(UINT32_MAX) + 2, "Rx:4294967297"},
    };
    for (const auto& c : cases) {
        // Setting the count directly spares delivering gigabytes. Three more bytes carry it over
        // the limit: 2147483646 + 3 = 2147483649, which a signed 32-bit count could not hold.
        w.RxCount = c.before;
        Deliver(w, "abc");
        QCOMPARE(w.RxCount, c.after);
        QCOMPARE(w.edRx->text(), QString::fromLatin1(c.shown));
    }
}

void ReceiveTest::ClearAndResetButtons() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    Deliver(w, "data\n");
    w.TxCount = 9;
    w.ShowTxCount();
    QCOMPARE(w.edTx->text(), QStringLiteral("Tx:9"));
    // Button6 empties the area and leaves both counters alone.
    w.Button6Click();
    QCOMPARE(w.Memo1->Bytes().size(), size_t{0});
    QCOMPARE(w.edRx->text(), QStringLiteral("Rx:5"));
    QCOMPARE(w.edTx->text(), QStringLiteral("Tx:9"));
    Deliver(w, "kept");
    // Button5 does the reverse: both counters and their fields go to 0, and the text stays.
    w.Button5Click();
    QCOMPARE(w.RxCount, 0);
    QCOMPARE(w.TxCount, 0);
    QCOMPARE(w.edRx->text(), QStringLiteral("Rx:0"));
    QCOMPARE(w.edTx->text(), QStringLiteral("Tx:0"));
    QCOMPARE(Bytes(*w.Memo1), QByteArray("kept"));
}

void ReceiveTest::CaretAndViewFollowTheEnd() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    // With automatic clearing on, the 300 rows would not all stay.
    w.cbAutoClean->setChecked(false);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < 300; ++i) {
        Deliver(w, "row " + QByteArray::number(i) + "\n");
    }
    // The caret is a byte position, so the end of the text equals the number of bytes.
    QCOMPARE(w.Memo1->CaretPosition(), w.Memo1->Bytes().size());
    QScrollBar* bar = w.Memo1->verticalScrollBar();
    // The maximum must be above 0 as well: with nothing to scroll, value and maximum would both be
    // 0 and the check would pass without proof.
    QVERIFY(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); },
                            kPatienceMs));
    // The user scrolls up; the next block brings the end back into view.
    bar->setValue(0);
    Deliver(w, "last\n");
    QVERIFY(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }, kPatienceMs));
    QCOMPARE(w.Memo1->CaretPosition(), w.Memo1->Bytes().size());
}

void ReceiveTest::BytesFromTheDeviceArriveExactly() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.cbAutoClean->setChecked(false);
    QVERIFY(OpenPort(rig));
    const QByteArray data = Pattern(20000, 11);
    // The device hands over 13 parts of 1500 bytes and one of 500. Their borders must not show in
    // the area or the count.
    for (qsizetype at = 0; at < data.size(); at += 1500) {
        const QByteArray part = data.mid(at, 1500);
        QVERIFY(rig.Platform.Receive(std::vector<uint8_t>(part.begin(), part.end())));
    }
    // Waiting for at least 20000 bytes, not exactly that many, lets a surplus end the wait and
    // fail in the comparison below, where it can be seen.
    QVERIFY(QTest::qWaitFor([&] { return w.Memo1->Bytes().size() >= 20000; }, kPatienceMs));
    QCOMPARE(Bytes(*w.Memo1), data);
    QCOMPARE(w.RxCount, 20000);
    QCOMPARE(w.edRx->text(), QStringLiteral("Rx:20000"));
}

QTEST_MAIN(ReceiveTest)
#include "receive_test.moc"
