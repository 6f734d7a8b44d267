// SPDX-License-Identifier: GPL-3.0-or-later
// The receive area's model without a widget: the chunked bytes, the index of
// line starts, and the word wrap fed in pieces.
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTest>
#include <string>
#include <vector>

#include "window/receive_model.h"
#include "window/text_units.h"

using receive::ByteStore;
using receive::Cell;
using receive::LineStarts;
using receive::Metrics;
using receive::Wrapper;

namespace {

// Flattens the index with one Visit over its full range, ignoring the line number, so whole
// indexes can be compared as plain vectors.
std::vector<uint64_t> AllStarts(const LineStarts& s) {
    std::vector<uint64_t> out;
    s.Visit(0, s.Size(), [&](size_t, uint64_t v) { out.push_back(v); });
    return out;
}

// Line starts of `text` wrapped at `width`, fed in pieces of 1 to `longest`
// bytes (0: all at once) into a store of `chunk`-byte chunks.
std::vector<uint64_t> Wrapped(const QByteArray& text, double width, size_t chunk, int longest,
                              Metrics& m) {
    ByteStore bytes(chunk);
    LineStarts starts;
    Wrapper wrap;
    // The width is set before Reset and stays the same for all pieces, because line starts found
    // at one width do not hold for another.
    wrap.width = width;
    wrap.Reset(0, starts);
    TCharCodec codec(QStringConverter::Utf8, Utf8UnitLength);
    QRandomGenerator rng(3);
    qsizetype at = 0;
    while (at < text.size()) {
        // The upper end of bounded is exclusive, so longest + 1 makes a piece of longest bytes
        // possible. The minimum trims the last piece: with longest 7 and 3 bytes left, a draw of 6
        // becomes 3.
        const qsizetype n =
            longest == 0 ? text.size() - at
                         : std::min<qsizetype>(rng.bounded(1, longest + 1), text.size() - at);
        bytes.Append(reinterpret_cast<const uint8_t*>(text.constData() + at),
                     static_cast<size_t>(n));
        // Feed gets the end of the stored bytes, not the piece's length: after pieces of 4 and 3
        // bytes it is 7. Wrapper, codec and index live across the calls, so a character cut
        // between two pieces can still be completed.
        wrap.Feed(bytes, bytes.Size(), starts, m, codec);
        at += n;
    }
    return AllStarts(starts);
}

}  // namespace

// Three tests check the model against a plain reference (a string, a vector, a wrap at once), the
// last one against byte spans written by hand. The random generators have fixed seeds, so a
// failure repeats.
class ReceiveModelTest : public QObject {
    Q_OBJECT
  private slots:
    void ByteStoreKeepsBytesAcrossChunks();
    void LineStartsFindTheirLines();
    void WrapInPiecesEqualsWrapAtOnce();
    void LayoutGivesOneCellPerCharacter();
};

void ReceiveModelTest::ByteStoreKeepsBytesAcrossChunks() {
    // The blocks add up to at most 300 * 99 = 29700 bytes. With chunks of 1 or 7 bytes they cross
    // many chunk ends; at 1 << 20 everything fits in one chunk.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
        ByteStore s(chunk);
        std::string all;
        QRandomGenerator rng(static_cast<quint32>(chunk));
        for (int i = 0; i < 300; ++i) {
            std::string block(static_cast<size_t>(rng.bounded(0, 100)), '\0');
            for (char& c : block) {
                c = static_cast<char>(rng.bounded(256));
            }
            s.Append(reinterpret_cast<const uint8_t*>(block.data()), block.size());
            all += block;
        }
        QCOMPARE(s.Size(), all.size());
        std::string joined;
        for (std::string_view p : s.Pieces()) {
            QVERIFY(p.size() <= chunk);
            joined += p;
        }
        QVERIFY(joined == all);
        std::string part(50, '\0');
        s.Copy(all.size() / 3, 50, reinterpret_cast<uint8_t*>(part.data()));
        QVERIFY(part == all.substr(all.size() / 3, 50));
        // Dropping the oldest chunks keeps the others where they were.
        int dropped = 0;
        // Size() is an end position and does not shrink when chunks go; the bytes held are Size()
        // - Begin(). With chunks of 7 and 100 bytes, 13 chunks go, Begin() becomes 91 and 9 bytes
        // stay.
        while (s.Size() - s.Begin() > 2 * chunk && s.DropFront()) {
            ++dropped;
        }
        QCOMPARE(s.Begin(), uint64_t(dropped) * chunk);
        joined.clear();
        for (std::string_view p : s.Pieces()) {
            joined += p;
        }
        QVERIFY(joined == all.substr(static_cast<size_t>(s.Begin())));
        const uint64_t at = s.Begin() + (s.Size() - s.Begin()) / 2;
        s.Copy(at, 1, reinterpret_cast<uint8_t*>(part.data()));
        QCOMPARE(part[0], all[static_cast<size_t>(at)]);
        while (s.DropFront()) {
        }
        QVERIFY(s.Size() - s.Begin() <= chunk);  // the last chunk stays
    }
}

void ReceiveModelTest::LineStartsFindTheirLines() {
    LineStarts s;
    std::vector<uint64_t> want;
    uint64_t v = 0;
    QRandomGenerator rng(5);
    for (int i = 0; i < 1000; ++i) {
        // Short, long and very long gaps, so deltas take one to many bytes.
        v += i % 97 == 0 ? (uint64_t{1} << 40) : static_cast<uint64_t>(rng.bounded(2, 300));
        s.Push(v);
        want.push_back(v);
    }
    QCOMPARE(AllStarts(s), want);
    QCOMPARE(s.Last(), want.back());
    for (size_t i : {size_t{0}, size_t{63}, size_t{64}, size_t{500}, size_t{999}}) {
        QCOMPARE(s.At(i), want[i]);
        QCOMPARE(s.LineOf(want[i]), i);      // a line's own start
        QCOMPARE(s.LineOf(want[i] + 1), i);  // inside it: every gap is 2 or more
    }
    QCOMPARE(s.LineOf(0), size_t{0});
    QCOMPARE(s.LineOf(~uint64_t{0}), size_t{999});
}

void ReceiveModelTest::WrapInPiecesEqualsWrapAtOnce() {
    Metrics m;
    m.SetFont(QGuiApplication::font());
    QByteArray text;
    const char* parts[] = {"word ",
                           "a ",
                           "\xE4\xB8\xAD",
                           "\r\n",
                           "\r",
                           "\n",
                           "\t",
                           "  ",
                           "\xED\xA0\x80",
                           "\xF0\x9F\x98\x80",
                           "longlonglonglonglonglongword "};
    QRandomGenerator rng(9);
    for (int i = 0; i < 3000; ++i) {
        text += parts[rng.bounded(static_cast<int>(std::size(parts)))];
    }
    const double width = 20 * m.Space() + 1;
    const std::vector<uint64_t> once = Wrapped(text, width, size_t{1} << 20, 0, m);
    // With only a few lines the comparisons below would prove little.
    QVERIFY(once.size() > 300);
    for (uint64_t s : once) {
        // A start may equal the text's size, as a line end in the last bytes opens an empty line
        // there.
        QVERIFY(s <= static_cast<uint64_t>(text.size()));
    }
    // First pieces of 1 to 7 bytes over chunks of 5, so cuts and chunk ends fall inside
    // characters; then one Feed for each byte.
    QCOMPARE(Wrapped(text, width, 5, 7, m), once);
    QCOMPARE(Wrapped(text, width, 4096, 1, m), once);
}

void ReceiveModelTest::LayoutGivesOneCellPerCharacter() {
    Metrics m;
    m.SetFont(QGuiApplication::font());
    TCharCodec codec(QStringConverter::Utf8, Utf8UnitLength);
    ByteStore bytes(3);  // characters straddle chunks
    const QByteArray line("a\xE4\xB8\xAD\t\xED\xA0\x80\x01\r\n", 11);
    bytes.Append(reinterpret_cast<const uint8_t*>(line.constData()), 11);
    QString text;
    std::vector<Cell> cells;
    receive::Layout(bytes, 0, 11, 2, m, codec, text, cells);
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const Cell& c : cells) {
        spans.emplace_back(c.begin, c.end);
    }
    // a, 中, tab, three marks for the surrogate's bytes, the control, CR, LF.
    const std::vector<std::pair<uint64_t, uint64_t>> want = {
        {0, 1}, {1, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 11}};
    // The spans join without gap or overlap, so each byte of the line belongs to exactly one cell.
    QCOMPARE(spans, want);
    QCOMPARE(cells[0].x0, 2.0);
    QVERIFY(cells[2].tab && cells[7].lineEnd && cells[8].lineEnd);
    // charBegin is an index into text, not a byte position.
    QCOMPARE(text.mid(cells[3].charBegin, 3), QStringLiteral(u"\uFFFD\uFFFD\uFFFD"));
    // The mark depends on the font, so the expected one is asked of the same metrics.
    QCOMPARE(text.at(cells[6].charBegin), QChar(m.Display(1)));
}

QTEST_MAIN(ReceiveModelTest)
#include "receive_model_test.moc"
