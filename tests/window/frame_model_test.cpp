// SPDX-License-Identifier: GPL-3.0-or-later
// Frames from timed blocks: where frames begin, the store under its cap, and
// the rows as the frames view and the log show them.
#include <QDateTime>
#include <QTest>
#include <cstdint>
#include <string>
#include <vector>

#include "window/frame_model.h"
#include "window/stamp.h"

// Checks the path from timed blocks to printed rows in its separate steps. The assembler decides
// from direction, size and time whether a block starts a frame; the store takes that decision as
// the last argument of Add and keeps bytes and frame index under a cap; the row functions print a
// frame from raw bytes or from the store. The store tests pass the start flag by hand, so they do
// not depend on the assembler's rules.
class FrameModelTest : public QObject {
    Q_OBJECT
  private slots:
    void AssemblerJoinsOnlyCutReads_data();
    void AssemblerJoinsOnlyCutReads();
    void StoreKeepsBytesAndRows();
    void CapDropsOldestWholeFramesAndCounts();
    void RowsShowTimeDirectionHexAndText();
    void StampIsLocalTimeWithMilliseconds();
};

namespace {

// What the assembler is told about a block: direction, byte count and time in milliseconds. The
// bytes themselves play no part.
struct Block {
    bool tx;
    uint32_t n;
    int64_t t;
};

}  // namespace

// Lets QTest carry the block lists through addColumn and QFETCH. It has to stand at global scope,
// ahead of its first use.
Q_DECLARE_METATYPE(std::vector<Block>)

void FrameModelTest::AssemblerJoinsOnlyCutReads_data() {
    QTest::addColumn<std::vector<Block>>("blocks");
    QTest::addColumn<QList<bool>>("starts");
    using B = std::vector<Block>;
    using S = QList<bool>;
    // gap 20 ms, read size 8, no line speed.
    QTest::newRow("short reads are frames") << B{{false, 3, 100}, {false, 3, 101}} << S{true, true};
    QTest::newRow("a full read continues") << B{{false, 8, 100}, {false, 2, 130}} << S{true, false};
    // The third block joins because the second was a full read as well.
    QTest::newRow("full reads chain")
        << B{{false, 8, 100}, {false, 8, 101}, {false, 1, 102}} << S{true, false, false};
    // This row and the next fix the limit: with a gap of 20, a block 41 ms after a full read still
    // joins it, and one 42 ms after starts a new frame.
    QTest::newRow("a gap after a full read")
        << B{{false, 8, 100}, {false, 2, 142}} << S{true, true};
    QTest::newRow("at the limit") << B{{false, 8, 100}, {false, 2, 141}} << S{true, false};
    // The last block starts a frame although the one before it was full, because the direction
    // changed.
    QTest::newRow("tx is its own frame")
        << B{{false, 8, 100}, {true, 8, 101}, {false, 1, 102}} << S{true, true, true};
    // A difference of -10 is below the limit, yet it must not count as a continuation.
    QTest::newRow("time going back") << B{{false, 8, 100}, {false, 1, 90}} << S{true, true};
}

void FrameModelTest::AssemblerJoinsOnlyCutReads() {
    QFETCH(std::vector<Block>, blocks);
    QFETCH(QList<bool>, starts);
    // One assembler serves the whole row, since each answer depends on the block before.
    frames::Assembler a;
    a.gapMs = 20;
    a.readSize = 8;
    QList<bool> got;
    for (const Block& b : blocks) {
        got << a.Starts(b.tx, b.n, b.t);
    }
    QCOMPARE(got, starts);
}

void FrameModelTest::StoreKeepsBytesAndRows() {
    frames::FrameStore s(5);  // small chunks: frames straddle them
    std::string all;
    for (int i = 0; i < 40; ++i) {
        // Lengths run from 0 to 18, so blocks 0, 19 and 38 are empty, and an empty block that
        // starts a frame counts as one in the total of 30.
        std::string b(static_cast<size_t>(i % 19), static_cast<char>('a' + i % 26));
        // Direction changes with i % 3 and the start flag with i % 4, so they disagree at times:
        // block 1 is received, but still continues the frame that block 0 opened as sent.
        s.Add(i % 3 == 0, reinterpret_cast<const uint8_t*>(b.data()), b.size(), 1000 + i,
              i % 4 != 1);
        all += b;
    }
    QCOMPARE(s.End() - s.Begin(), uint64_t{all.size()});
    std::string back(all.size(), '\0');
    s.Copy(s.Begin(), all.size(), reinterpret_cast<uint8_t*>(back.data()));
    QCOMPARE(back, all);
    // Rows: every frame's rows in order, each row found back in its frame.
    uint64_t rows = 0;
    for (size_t f = 0; f < s.Count(); ++f) {
        QCOMPARE(s.At(f).firstRow, rows);
        for (uint64_t r = 0; r < frames::RowsOf(s.At(f).length); ++r) {
            // FrameOfRow must undo the running sum: each row number from firstRow up to the next
            // frame's first row leads back to f.
            QCOMPARE(s.FrameOfRow(rows + r), f);
        }
        rows += frames::RowsOf(s.At(f).length);
    }
    QCOMPARE(s.Rows(), rows);
    QCOMPARE(s.Count(), size_t{30});  // 10 of the 40 blocks continued a frame
}

void FrameModelTest::CapDropsOldestWholeFramesAndCounts() {
    constexpr uint64_t kCap = 200;  // bytes and index: four frames of 10 bytes
    frames::FrameStore s(16);
    s.SetCap(kCap);
    const std::string b(10, 'x');
    for (int i = 0; i < 10; ++i) {
        const char mark = static_cast<char>('0' + i);
        std::string f = b;
        // The first byte numbers the frame, so the survivors can be told apart below.
        f[0] = mark;
        s.Add(false, reinterpret_cast<const uint8_t*>(f.data()), f.size(), i, true);
    }
    // The bound leaves one 16-byte chunk of slack over the cap.
    QVERIFY(s.End() - s.Begin() + s.Count() * sizeof(frames::Frame) <= kCap + 16);
    QVERIFY(s.DroppedFrames() > 0);
    QCOMPARE(s.DroppedFrames() + s.Count(), uint64_t{10});
    QCOMPARE(s.DroppedBytes(), s.DroppedFrames() * 10);
    QCOMPARE(s.CutBytes(), uint64_t{0});
    // What is left is the newest frames, whole.
    for (size_t f = 0; f < s.Count(); ++f) {
        QVERIFY(s.At(f).offset >= s.Begin());
        QCOMPARE(s.At(f).length, 10u);
        // With four frames left, f = 0 expects '6' and f = 3 expects '9'.
        QCOMPARE(s.Byte(s.At(f).offset), static_cast<uint8_t>('0' + 10 - s.Count() + f));
    }

    // Tiny frames: their index counts, so memory stays at the cap however
    // few bytes they hold.
    frames::FrameStore tiny(4096);
    tiny.SetCap(64 * 1024);
    for (int i = 0; i < 100000; ++i) {
        const uint8_t one = static_cast<uint8_t>(i);
        tiny.Add(false, &one, 1, i, true);
    }
    QVERIFY2(tiny.MemoryUsage() <= 64 * 1024 + 4096 + 1024,
             qPrintable(QString::number(tiny.MemoryUsage())));
    QCOMPARE(tiny.DroppedFrames() + tiny.Count(), uint64_t{100000});
    // The newest byte survives: 99999 & 0xFF is 159.
    QCOMPARE(tiny.Byte(tiny.At(tiny.Count() - 1).offset), static_cast<uint8_t>(99999 & 0xFF));

    // A frame longer than the cap keeps its newest bytes, and its header
    // still gives its whole length.
    frames::FrameStore big(16);
    big.SetCap(64);
    const std::string z(100, 'z');
    big.Add(false, reinterpret_cast<const uint8_t*>(z.data()), 60, 0, true);
    // Continues the 60 bytes above, so a single frame of 100 bytes passes the cap of 64.
    big.Add(false, reinterpret_cast<const uint8_t*>(z.data()), 40, 0, false);
    QCOMPARE(big.Count(), size_t{1});
    QVERIFY(big.At(0).offset >= big.Begin());
    // Cutting moves the frame's offset forward and shortens its length; its end stays at the end
    // of the store.
    QCOMPARE(big.At(0).offset + big.At(0).length, big.End());
    QVERIFY(big.CutBytes() > 0);
    QCOMPARE(big.DroppedBytes(), big.CutBytes());
    QCOMPARE(big.CutBytes() + big.At(0).length, uint64_t{100});
    QCOMPARE(big.ShownLength(0), uint64_t{100});
    std::string row;
    frames::AppendRow(row, big, 0, 0);
    QVERIFY2(row.find("] RX 100  7A 7A") != std::string::npos, row.c_str());
}

void FrameModelTest::RowsShowTimeDirectionHexAndText() {
    const QDateTime at(QDate(2026, 1, 2), QTime(13, 4, 5, 67));
    // Built from local time, so the printed 13:04:05.067 is the same in any time zone.
    const int64_t t = at.toMSecsSinceEpoch();
    std::string out;
    const uint8_t modbus[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD};
    frames::AppendFrameText(out, false, t, modbus, sizeof modbus);
    QCOMPARE(QString::fromStdString(out),
             QStringLiteral("[13:04:05.067] RX 8  01 03 00 00 00 0A C5 CD  |........|\r\n"));
    out.clear();
    const std::string text = "Hello, world! 0123456789";
    frames::AppendFrameText(out, true, t, reinterpret_cast<const uint8_t*>(text.data()),
                            text.size());
    // Sixteen bytes fill a row, so 24 give rows of 16 and 8. The second has no header and is
    // indented instead.
    QCOMPARE(
        QString::fromStdString(out),
        QStringLiteral("[13:04:05.067] TX 24  48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 20 30 31  "
                       "|Hello, world! 01|\r\n"
                       "                      32 33 34 35 36 37 38 39  |23456789|\r\n"));
    // The store gives the same rows.
    frames::FrameStore s(7);
    s.Add(true, reinterpret_cast<const uint8_t*>(text.data()), 10, t, true);
    // The frame is split at byte 10, off the row boundary, and its second part is 5 ms later; the
    // text must still match, so the stamp is that of the first part.
    s.Add(true, reinterpret_cast<const uint8_t*>(text.data()) + 10, 14, t + 5, false);
    std::string fromStore;
    frames::AppendFrameText(fromStore, s, 0);
    QCOMPARE(fromStore, out);
    std::string row;
    frames::AppendRow(row, s, 0, 1);
    // AppendRow leaves out the line end, so it is added here before the comparison with the second
    // line.
    QCOMPARE(row + "\r\n", out.substr(out.find("\r\n") + 2));
}

void FrameModelTest::StampIsLocalTimeWithMilliseconds() {
    char buf[32];
    const QDateTime noon(QDate(2026, 7, 1), QTime(23, 59, 59, 999));
    QCOMPARE(std::string(buf, FormatStamp(noon.toMSecsSinceEpoch(), buf)),
             std::string("[23:59:59.999] "));
    // Small values check the zero padding. July and December also try both offsets of a zone with
    // daylight saving time.
    const QDateTime early(QDate(2026, 12, 25), QTime(0, 0, 0, 5));
    QCOMPARE(std::string(buf, FormatStamp(early.toMSecsSinceEpoch(), buf)),
             std::string("[00:00:00.005] "));
}

QTEST_MAIN(FrameModelTest)
#include "frame_model_test.moc"
