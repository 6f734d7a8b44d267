// SPDX-License-Identifier: GPL-3.0-or-later
// The receive tab at the window: everything off at start, the encoding
// choice, frames from timed blocks and the read time-out they set, the
// timestamp prefix, the log (raw and text, through auto-clean and pause,
// and its failures), scroll lock and search.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "serial/messages.h"
#include "window/extension/extension_panel.h"
#include "window/extension/frames_view.h"
#include "window/extension/receive_tools.h"
#include "window/extension/send_tools.h"
#include "window/frm_main.h"
#include "window/receive_area.h"
#include "window/save.h"
#include "window/text_units.h"
#include "window_fixtures.h"
#include "window_fixtures_data.h"

// Runs the receive tools inside a whole main window, one fresh WindowRig for nearly every test. A
// test sets the tool's widgets first, then feeds blocks through DeliverTimed or Deliver, because
// frames, stamps and logs only cover what arrives after they are switched on. Results are read
// back from the classic area's bytes, the frame store, the log or save file and the list of
// recorded message boxes. File names depend on the save clock, which init pins and cleanup
// releases, and each test writes into its own temporary folder.
class ReceiveToolsTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void EverythingOffAtStart();
    void EncodingChoiceDecodesAndSends();
    void FramesFromTimedBlocksBesideTheClassicArea();
    void NarrowFramesViewScrollsSideways();
    void FramesSavesReadBack();
    void CapNoteTellsTheBytesDropped();
    void GapOutsideTheRangeIsRefused_data();
    void GapOutsideTheRangeIsRefused();
    void SentBlocksAreTxRowsWithTheirWriteTimes_data();
    void SentBlocksAreTxRowsWithTheirWriteTimes();
    void TimestampPrefixPerBlockAndPerLine();
    void RawLogHoldsEveryByteThroughCleanAndPause();
    void TextLogHoldsTheFramesRows();
    void TextLogWritesAFrameThatNeverEnds();
    void LogWriteErrorStopsWithABox();
    void LogToAPickedFileAppends();
    void LogFileDeletedWhileRunningIsReported();
    void RunningLogShowsBesideTheStatusRowWhilePanelHidden();
    void LogNamesNeverReplaceAFile();
    void ScrollLockKeepsTheView();
    void SearchTextAndHexBothWaysAroundTheEnd();

  private:
    // Replaced by init before each test; resetting the pointer destroys the previous
    // QTemporaryDir, which deletes that folder and its files.
    std::unique_ptr<QTemporaryDir> dir_;
};

namespace {

constexpr int64_t kT0 = 1767225600000;  // 2026-01-01 00:00:00 UTC

// Looks the tools up in the live widget tree, so the reference is valid only as long as the rig
// that owns the window. The result of findChild is dereferenced unchecked: the page must already
// hold its tools.
ext::TReceiveTools& Tools(TFrmMain& w) {
    return *ExtensionPanelOf(w)->ReceivePage->findChild<ext::TReceiveTools*>();
}

// A block as the component hands it over with block times on.
void DeliverTimed(TFrmMain& w, const QByteArray& block, int64_t timeMs) {
    // The timed handler runs before the plain delivery of the same bytes. A stamp has to be known
    // before the text reaches the classic area, since the prefix stands in front of the block.
    w.Comm1ReceiveDataTimed(w.Comm1.get(), reinterpret_cast<const uint8_t*>(block.constData()),
                            static_cast<uint16_t>(block.size()), timeMs);
    Deliver(w, block);
}

// The trailing separator matters: LogFileName puts the file name directly behind the folder
// string, so without it the name would merge with the folder's own.
QString Folder(const QTemporaryDir& d) {
    return QDir::toNativeSeparators(d.path()) + QDir::separator();
}

}  // namespace

void ReceiveToolsTest::init() {
    // Each test its own folder.
    dir_ = std::make_unique<QTemporaryDir>();
    // A failed check in init makes Qt Test skip the test function, so no test runs without a
    // usable folder.
    QVERIFY(dir_->isValid());
    // Save and log names are built from this clock. Holding it at 14:07:09 makes each name
    // predictable (20260305-140709) and lets a test provoke two files in the same second.
    SaveClock() = [] { return QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)); };
}

void ReceiveToolsTest::cleanup() {
    // The clock outlives a single test, so the real time is put back here even when a test has
    // failed.
    SaveClock() = [] { return QDateTime::currentDateTime(); };
}

void ReceiveToolsTest::EverythingOffAtStart() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    ext::TReceiveTools& t = Tools(w);
    QCOMPARE(t.ExtEncoding->currentIndex(), 0);
    QCOMPARE(w.TextEncoding, QByteArray());
    QVERIFY(!t.ExtFrames->isChecked());
    QVERIFY(w.FramesView->isHidden());
    QCOMPARE(t.ExtStamp->currentIndex(), 0);
    QVERIFY(!t.Log().Running());
    QVERIFY(!t.ExtScrollLock->isChecked());
    // 100 is the read time-out while frames are off; switching them on replaces it by the frame
    // gap, and switching them off must bring it back.
    QCOMPARE(w.Comm1->ReadIntervalTimeout(), 100u);
    QVERIFY(!w.Comm1->BlockTimes());
    // The classic area fills its whole panel, so the hidden frames view takes up no room.
    QCOMPARE(w.Memo1->height(), w.Panel3->height());
    Deliver(w, "abc");
    QCOMPARE(w.Memo1->Bytes(), std::string("abc"));
    QCOMPARE(t.Frames->Store().Count(), size_t{0});
}

void ReceiveToolsTest::EncodingChoiceDecodesAndSends() {
    TCharCodec probe = TCharCodec::System();
    // FromName needs an existing codec to write into, hence the system codec as a starting value.
    // The test is skipped when the Qt in use cannot supply this encoding.
    if (!TCharCodec::FromName(QStringLiteral("GB18030"), probe)) {
        QSKIP("this Qt has no GB18030 codec (no ICU)");
    }
    WindowRig rig;
    TFrmMain& w = rig.W();
    ext::TReceiveTools& t = Tools(w);
    QVERIFY(OpenPort(rig));
    const QByteArray gbk("\xC4\xE3\xBA\xC3", 4);  // 你好
    Deliver(w, gbk.left(1));
    Deliver(w, gbk.mid(1));  // split inside the first character
    // The encoding is chosen after the bytes arrived, so the area must decode again what it
    // already holds. That works only because it keeps raw bytes, not text: the halves C4 and E3 BA
    // C3 join into two characters, and the bytes stay as received.
    Choose(t.ExtEncoding, t.ExtEncoding->findData(QByteArray("GB18030")));
    QCOMPARE(w.TextEncoding, QByteArray("GB18030"));
    QCOMPARE(w.Memo1->LineText(0), QStringLiteral(u"你好"));
    QCOMPARE(QByteArray::fromStdString(w.Memo1->Bytes()), gbk);
    w.Memo2->setPlainText(QStringLiteral(u"你好"));
    w.btnSendClick();
    QVERIFY(WaitTransmitted(rig, 4));
    QCOMPARE(Transmitted(rig), gbk);
    QCOMPARE(ext::TextEncoding(w), QStringLiteral("GB18030"));  // the send tools follow
    Choose(t.ExtEncoding, 0);
    QCOMPARE(w.TextEncoding, QByteArray());
    QCOMPARE(ext::TextEncoding(w), QString());
    w.btnSendClick();
    QStringEncoder system(QStringConverter::System);
    // encode returns a deferred result; naming QByteArray as the type makes the conversion happen
    // here, once.
    const QByteArray classic = system.encode(QStringLiteral(u"你好"));
    // Transmitted adds up everything sent since the start, so the 4 GB18030 bytes of the first
    // send are counted in the wait and skipped by mid(4) in the comparison.
    QVERIFY(WaitTransmitted(rig, 4 + classic.size()));
    QCOMPARE(Transmitted(rig).mid(4), classic);
}

void ReceiveToolsTest::FramesFromTimedBlocksBesideTheClassicArea() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.show();
    ext::TReceiveTools& t = Tools(w);
    // Kept from before the split, to prove at the end that unchecking frames restores exactly this
    // geometry.
    const QRect classic = w.Memo1->geometry();
    t.ExtFrames->setChecked(true);
    QCOMPARE(w.Comm1->ReadIntervalTimeout(), 20u);
    QVERIFY(w.Comm1->BlockTimes());
    QVERIFY(!w.FramesView->isHidden());
    QVERIFY(w.Memo1->geometry().bottom() < w.FramesView->geometry().top());
    QCOMPARE(w.FramesView->geometry().bottom(), classic.bottom());

    const QByteArray modbus("\x01\x03\x00\x00\x00\x0A\xC5\xCD", 8);
    DeliverTimed(w, modbus, kT0 + 5);
    // 2048 bytes is a read that came back full, so the silence after it proves nothing about the
    // end of a frame. The tail 1 ms later is joined to it, giving 2048 + 4 = 2052 bytes, while the
    // blocks at +5 and +900 lie far beyond the 20 ms gap and stand alone: three frames.
    const QByteArray full(2048, 'A');
    DeliverTimed(w, full, kT0 + 300);
    DeliverTimed(w, "tail", kT0 + 301);  // continues the cut read
    DeliverTimed(w, modbus, kT0 + 900);
    // A reference to the live store, so the later counts, including the zero after the clear
    // button, need no new lookup.
    const frames::FrameStore& s = t.Frames->Store();
    QCOMPARE(s.Count(), size_t{3});
    QCOMPARE(s.At(1).length, 2052u);
    std::string row;
    frames::AppendRow(row, s, 0, 0);
    // Only the end of the row is compared: rows show local time, so the text before the bracket
    // changes with the machine's time zone.
    QVERIFY2(QString::fromStdString(row).endsWith(
                 QStringLiteral("] RX 8  01 03 00 00 00 0A C5 CD  |........|")),
             row.c_str());
    QCOMPARE(t.Frames->RowText(0), QString::fromStdString(row));
    // The classic area got the same bytes, unchanged.
    QCOMPARE(QByteArray::fromStdString(w.Memo1->Bytes()), modbus + full + "tail" + modbus);

    // Auto-clean cleans the classic area only.
    w.cbAutoClean->setChecked(true);
    // Blocks 100 ms apart each make a frame of their own, so the store goes from 3 to 63. The
    // classic area would hold 2068 + 360 bytes without a clean; a size below 360 shows that at
    // least one took place.
    for (int i = 0; i < 60; ++i) {
        DeliverTimed(w, "line\r\n", kT0 + 1000 + i * 100);
    }
    QCOMPARE(s.Count(), size_t{63});
    QVERIFY(w.Memo1->Size() < 60 * 6);

    t.ExtGap->setText(QStringLiteral("5"));
    // Setting the text from code does not count as finishing an edit, so the handler is called
    // directly. It returns true when the value is accepted, and the new gap becomes the port's
    // read time-out at once.
    QVERIFY(t.ExtGapChange());
    QCOMPARE(w.Comm1->ReadIntervalTimeout(), 5u);
    t.Frames->SelectRows(0, 0);
    QCOMPARE(t.Frames->SelectedText(), t.Frames->RowText(0) + QLatin1Char('\n'));
    t.ExtFramesClear->click();
    QCOMPARE(s.Count(), size_t{0});
    t.ExtFrames->setChecked(false);
    QCOMPARE(w.Comm1->ReadIntervalTimeout(), 100u);
    QVERIFY(!w.Comm1->BlockTimes());
    QVERIFY(w.FramesView->isHidden());
    QCOMPARE(w.Memo1->geometry(), classic);
}

void ReceiveToolsTest::GapOutsideTheRangeIsRefused_data() {
    // The accepted range is 1 to 1000, so 0 and 1001 are the nearest refused values on either
    // side; the other rows cover a sign, letters and no input.
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << "0";
    QTest::newRow("past 1000") << "1001";
    QTest::newRow("negative") << "-5";
    QTest::newRow("not a number") << "fast";
    QTest::newRow("empty") << "";
}

void ReceiveToolsTest::GapOutsideTheRangeIsRefused() {
    QFETCH(QString, text);
    WindowRig rig;
    TFrmMain& w = rig.W();
    ext::TReceiveTools& t = Tools(w);
    t.ExtFrames->setChecked(true);
    t.ExtGap->setText(text);
    QVERIFY(!t.ExtGapChange());
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t{1});
    QVERIFY(rig.Dialogs.Boxes[0].text.contains(QStringLiteral("1 到 1000")));
    // A refused entry changes nothing: the gap and the port keep 20, and the field shows 20 again,
    // so what is displayed still matches what is in force.
    QCOMPARE(t.GapMs(), 20u);
    QCOMPARE(t.ExtGap->text(), QStringLiteral("20"));
    QCOMPARE(w.Comm1->ReadIntervalTimeout(), 20u);
}

void ReceiveToolsTest::CapNoteTellsTheBytesDropped() {
    TFramesView v(nullptr, 16);
    // A cap of 64 is less than the first frame of 100 bytes, so even a single frame has to lose
    // its front.
    v.Store().SetCap(64);
    QVERIFY(v.NoteText().isEmpty());
    const QByteArray z(100, 'z');
    v.Add(false, reinterpret_cast<const uint8_t*>(z.constData()), 100, kT0, true);
    const uint64_t cut = v.Store().CutBytes();
    QVERIFY(cut > 0);
    // The amount cut is asked of the store, not written as a number, so the test does not depend
    // on how much is dropped at a time. One arg call fills both %1 places: with no whole frame
    // dropped, the part cut from the first frame is also the total.
    QCOMPARE(
        v.NoteText(),
        QStringLiteral("已达上限：最早的 0 帧与第一帧的前 %1 字节（共 %1 字节）已丢弃").arg(cut));
    // The row still gives the length received, 100, although the bytes shown begin after the cut.
    QVERIFY2(v.RowText(0).contains(QStringLiteral("] RX 100  7A")), qPrintable(v.RowText(0)));
    // Ten more bytes push the rest of the first frame out, so the note now counts one whole frame
    // as dropped.
    v.Add(false, reinterpret_cast<const uint8_t*>(z.constData()), 10, kT0 + 1, true);
    QVERIFY(v.NoteText().startsWith(QStringLiteral("已达上限：最早的 1 帧")));
}

void ReceiveToolsTest::FramesSavesReadBack() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    ext::TReceiveTools& t = Tools(w);
    w.edPath->setText(Folder(*dir_));
    t.ExtFrames->setChecked(true);
    const QByteArray a = QByteArray::fromHex("01030000000AC5CD");
    const QByteArray b = Pattern(37, 5);
    DeliverTimed(w, a, kT0);
    DeliverTimed(w, b, kT0 + 500);
    std::string text;
    // The expected file is built with the frame formatter itself, so this test checks that saving
    // adds or loses nothing around it. The row's literal form is pinned down in the text log test.
    frames::AppendFrameText(text, false, kT0, reinterpret_cast<const uint8_t*>(a.constData()),
                            a.size());
    frames::AppendFrameText(text, false, kT0 + 500, reinterpret_cast<const uint8_t*>(b.constData()),
                            b.size());
    struct Save {
        QPushButton* button;
        const char* name;
        QByteArray want;
    };
    // The order of the entries matters: the third save repeats the first while the clock stands
    // still, and only therefore must get the name ending in _2.
    const Save saves[] = {
        {t.ExtFramesSaveText, "Frames20260305-140709.txt", QByteArray::fromStdString(text)},
        {t.ExtFramesSaveBytes, "Frames20260305-140709.bin", a + b},
        // The same second again: beside the first, never over it.
        {t.ExtFramesSaveText, "Frames20260305-140709_2.txt", QByteArray::fromStdString(text)},
    };
    for (const Save& save : saves) {
        // Emptied before each save, so that exactly one box, naming the new file, can be expected
        // every time.
        rig.Dialogs.Boxes.clear();
        save.button->click();
        const QString path = dir_->filePath(QString::fromLatin1(save.name));
        QCOMPARE(ReadWhole(path), save.want);
        QCOMPARE(rig.Dialogs.Boxes.size(), size_t{1});
        QVERIFY2(rig.Dialogs.Boxes[0].text.contains(QString::fromLatin1(save.name)),
                 qPrintable(rig.Dialogs.Boxes[0].text));
    }
    QString why;
    // Parses the saved rows back into bytes. The result must equal both frames joined, which
    // proves that the text form carries the complete data.
    QCOMPARE(BytesOfFramesText(
                 ReadWhole(dir_->filePath(QStringLiteral("Frames20260305-140709.txt"))), why),
             a + b);
}

void ReceiveToolsTest::NarrowFramesViewScrollsSideways() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.show();
    ext::TReceiveTools& t = Tools(w);
    t.ExtFrames->setChecked(true);
    DeliverTimed(w, QByteArray(100000, 'Z'), kT0);  // the widest header: a 6-digit length
    TFramesView& v = *t.Frames;
    v.resize(250, 200);
    const QFontMetrics fm(v.font());
    const int row = fm.horizontalAdvance(v.RowText(0));
    // Guards the test itself: if the row fitted into 250 pixels, the scroll range would prove
    // nothing.
    QVERIFY(row > v.viewport()->width());
    QScrollBar* side = v.horizontalScrollBar();
    // Scrolled to its end, the row's last character (the text column's '|')
    // is in view.
    QVERIFY(QTest::qWaitFor([&] { return side->maximum() + v.viewport()->width() >= row; },
                            kPatienceMs));
    // Wide enough: no sideways scrolling.
    v.resize(std::max(row, v.RowsWidth()) + 100, 200);
    QVERIFY(QTest::qWaitFor([&] { return side->maximum() == 0; }, kPatienceMs));
}

void ReceiveToolsTest::SentBlocksAreTxRowsWithTheirWriteTimes_data() {
    QTest::addColumn<int>("route");
    QTest::newRow("send area") << 0;
    QTest::newRow("command list (发送, F2-F12, 顺序发送)") << 1;
}

void ReceiveToolsTest::SentBlocksAreTxRowsWithTheirWriteTimes() {
    // Both routes must end in the same TX row: one goes through the window's own send, the other
    // through WriteToPort.
    QFETCH(int, route);
    WindowRig rig;
    TFrmMain& w = rig.W();
    ext::TReceiveTools& t = Tools(w);
    QVERIFY(OpenPort(rig));
    t.ExtFrames->setChecked(true);
    w.edPath->setText(Folder(*dir_));
    t.ExtLogFormat->setCurrentIndex(1);
    t.ExtLogStart->click();
    // Read before the send, so the row's time can be checked against a lower bound without knowing
    // the exact moment of the write.
    const int64_t before = QDateTime::currentMSecsSinceEpoch();
    if (route == 0) {
        w.SendText("ping");
    } else {
        QVERIFY(ext::WriteToPort(w, "ping"));
    }
    // The row appears only once the write has been reported, which happens later in the event
    // loop, so the test waits for it.
    QVERIFY(QTest::qWaitFor([&] { return t.Frames->Store().Count() == 1; }, kPatienceMs));
    const frames::Frame& f = t.Frames->Store().At(0);
    QVERIFY(f.tx);
    QCOMPARE(f.length, 4u);
    QVERIFY(f.timeMs >= before);
    QVERIFY(t.Frames->RowText(0).contains(QStringLiteral("] TX 4  70 69 6E 67  |ping|")));
    // The start button also stops a running log. Stopping writes out what is still held, so the
    // file can be read right away, and Path stays valid afterwards.
    t.ExtLogStart->click();
    QVERIFY(ReadWhole(t.Log().Path()).contains("] TX 4  70 69 6E 67  |ping|\r\n"));
}

void ReceiveToolsTest::TimestampPrefixPerBlockAndPerLine() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    ext::TReceiveTools& t = Tools(w);
    // Built from local time, because the prefix is printed in local time; the expected text then
    // holds in every time zone.
    const int64_t at = QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6, 78)).toMSecsSinceEpoch();
    t.ExtStamp->setCurrentIndex(1);
    QVERIFY(w.Comm1->BlockTimes());
    DeliverTimed(w, "ab\ncd", at);
    QCOMPARE(w.Memo1->Bytes(), std::string("[04:05:06.078] ab\ncd"));
    // The text so far ended inside a line. Clearing makes the next block begin a line again, so it
    // gets a prefix.
    w.Memo1->Clear();
    t.ExtStamp->setCurrentIndex(2);
    DeliverTimed(w, "ab\ncd", at);
    DeliverTimed(w, "e\n", at + 1);
    DeliverTimed(w, "f", at + 2);
    QCOMPARE(w.Memo1->Bytes(),
             std::string("[04:05:06.078] ab\n[04:05:06.078] cde\n[04:05:06.080] f"));
    t.ExtStamp->setCurrentIndex(0);
    QVERIFY(!w.Comm1->BlockTimes());
    Deliver(w, "g");
    QVERIFY(w.Memo1->Bytes().back() == 'g');
}

void ReceiveToolsTest::RawLogHoldsEveryByteThroughCleanAndPause() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    ext::TReceiveTools& t = Tools(w);
    w.edPath->setText(Folder(*dir_));
    t.ExtLogStart->click();
    QVERIFY(t.Log().Running());
    const QString path = dir_->filePath(QStringLiteral("Log20260305-140709.bin"));
    QCOMPARE(QFileInfo(t.Log().Path()).absoluteFilePath(), QFileInfo(path).absoluteFilePath());
    QVERIFY(t.ExtLogStatus->text().contains(QStringLiteral("正在写入")));
    w.cbAutoClean->setChecked(true);
    QByteArray all;
    for (int i = 0; i < 200; ++i) {
        const QByteArray b = Pattern(100 + i, static_cast<uint32_t>(i + 1)) + "\r\n";
        // The button is a toggle: the display is paused from block 50 up to block 149 and runs
        // again from 150 on.
        if (i == 50 || i == 150) {
            w.btnStopShowClick();  // pauses the display, not the log
        }
        DeliverTimed(w, b, 0);
        all += b;
    }
    QVERIFY(w.Memo1->Size() < static_cast<size_t>(all.size()));  // cleaned meanwhile
    // Flushed within a second, while running.
    QVERIFY(QTest::qWaitFor([&] { return ReadWhole(path) == all; }, kPatienceMs));
    // Block i has 102 + i bytes, 40300 in total. Integer division gives 39, which is enough to
    // find the size in the status text whatever decimals follow.
    QVERIFY(t.ExtLogStatus->text().contains(QString::number(all.size() / 1024)));
    t.ExtLogStart->click();
    QVERIFY(!t.Log().Running());
    QCOMPARE(t.ExtLogStatus->text(), QStringLiteral("日志：未运行"));
    QCOMPARE(ReadWhole(path), all);
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t{0});

    // The same second again: a new file beside the first.
    t.ExtLogStart->click();
    QVERIFY(t.Log().Path().endsWith(QStringLiteral("Log20260305-140709_2.bin")));
    DeliverTimed(w, "more", 0);
    t.ExtLogStart->click();
    QCOMPARE(ReadWhole(dir_->filePath(QStringLiteral("Log20260305-140709_2.bin"))),
             QByteArray("more"));
    QCOMPARE(ReadWhole(path), all);
}

void ReceiveToolsTest::TextLogHoldsTheFramesRows() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    ext::TReceiveTools& t = Tools(w);
    w.edPath->setText(Folder(*dir_));
    t.ExtLogFormat->setCurrentIndex(1);
    t.ExtLogStart->click();
    QVERIFY(t.Log().Path().endsWith(QStringLiteral(".log")));
    // A text log needs arrival times for its rows, so it switches block times on by itself
    // although the frames view is off.
    QVERIFY(w.Comm1->BlockTimes());
    const int64_t at = QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6, 7)).toMSecsSinceEpoch();
    DeliverTimed(w, QByteArray("\x01\x03\x02\x00\x0A", 5), at);
    DeliverTimed(w, QByteArray(2048, 'B'), at + 100);
    // One byte right after a full read belongs to the same frame, so the log must show a single
    // row of 2049 bytes and not two.
    DeliverTimed(w, "!", at + 101);
    t.ExtLogStart->click();
    std::string expected;
    frames::AppendFrameText(expected, false, at,
                            reinterpret_cast<const uint8_t*>("\x01\x03\x02\x00\x0A"), 5);
    const std::string big = std::string(2048, 'B') + "!";
    frames::AppendFrameText(expected, false, at + 100, reinterpret_cast<const uint8_t*>(big.data()),
                            big.size());
    QCOMPARE(ReadWhole(t.Log().Path()), QByteArray::fromStdString(expected));
    // The expected text comes from the same formatter as the log, so this literal row keeps a
    // change of format from passing unnoticed.
    QVERIFY(expected.find("[04:05:06.007] RX 5  01 03 02 00 0A  |.....|\r\n") == 0);
}

void ReceiveToolsTest::TextLogWritesAFrameThatNeverEnds() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    ext::TReceiveTools& t = Tools(w);
    w.edPath->setText(Folder(*dir_));
    t.ExtLogFormat->setCurrentIndex(1);
    t.ExtLogStart->click();
    const QString path = t.Log().Path();
    // Full reads one right after the other: one frame with no silence.
    QByteArray all;
    uint32_t seed = 1;
    // Sends another full block with fresh content, stamped with the current time, and records it.
    // As each read is full, the frame stays open however often this is called.
    auto more = [&] {
        const QByteArray b = Pattern(2048, seed++);
        DeliverTimed(w, b, QDateTime::currentMSecsSinceEpoch());
        all += b;
    };
    // 4 MiB in a row: what waits for the file stays within its buffer
    // (256 KiB, twice that as it grows) and one piece.
    for (int i = 0; i < 2048; ++i) {
        more();
        // Checked after each block, because a backlog that grew and was written out again would
        // not show at the end.
        QVERIFY2(t.Log().Held() <= 1024 * 1024, qPrintable(QString::number(t.Log().Held())));
    }
    // A byte takes four characters in a row, three in the hex column and one in the text column,
    // so 4 MiB become about 16 MiB of text. More than 12 MiB on disk means that most of it was
    // written while the frame was still open.
    QVERIFY(QFileInfo(path).size() > 3 * 4 * 1024 * 1024);
    // The stream goes on; the file holds every byte within a flush or two.
    const qsizetype before = all.size();
    QVERIFY(QTest::qWaitFor(
        [&] {
            QString why;
            const QByteArray got = BytesOfFramesText(ReadWhole(path), why);
            // Compared with the size taken before the wait, since the data keeps growing: each
            // failed try sends another block, so the frame never ends during the wait.
            if (got.size() >= before) {
                return true;
            }
            more();
            return false;
        },
        kPatienceMs));
    const QByteArray text = ReadWhole(path);
    QVERIFY(text.contains("] RX 4096  "));
    // A frame too long for one row is written in pieces of 4096 bytes. The first is marked RX,
    // those that continue it RX+, and reading back joins them.
    QVERIFY(text.contains("] RX+ 4096  "));
    t.ExtLogStart->click();
    QString why;
    QCOMPARE(BytesOfFramesText(ReadWhole(path), why), all);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void ReceiveToolsTest::LogWriteErrorStopsWithABox() {
    if (!QFileInfo::exists(QStringLiteral("/dev/full"))) {
        QSKIP("no /dev/full here");
    }
    WindowRig rig;
    TFrmMain& w = rig.W();
    ext::TReceiveTools& t = Tools(w);
    t.ExtLogPick->setChecked(true);
    // Dialog answers are queued beforehand. /dev/full can be opened but fails each write as if the
    // disk were full, so the log starts normally and the error comes up only when the bytes are
    // written.
    rig.Dialogs.SaveFileAnswers.push_back(QStringLiteral("/dev/full"));
    t.ExtLogStart->click();
    QVERIFY(t.Log().Running());
    DeliverTimed(w, "bytes", 0);
    QVERIFY(QTest::qWaitFor([&] { return !t.Log().Running(); }, kPatienceMs));
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t{1});
    QCOMPARE(rig.Dialogs.Boxes[0].kind, FakeDialogs::Kind::Exception);
    QVERIFY(rig.Dialogs.Boxes[0].text.contains(QStringLiteral("/dev/full")));
    QVERIFY2(rig.Dialogs.Boxes[0].text.contains(QStringLiteral("磁盘已满")),
             qPrintable(rig.Dialogs.Boxes[0].text));
    QCOMPARE(t.ExtLogStart->text(), QStringLiteral("开始日志"));
    // An unwritable place: a clear message, no log.
    rig.Dialogs.SaveFileAnswers.push_back(dir_->filePath(QStringLiteral("no/such/folder/x.bin")));
    t.ExtLogStart->click();
    QVERIFY(!t.Log().Running());
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t{2});
    QVERIFY(rig.Dialogs.Boxes[1].text.contains(QStringLiteral("no/such/folder")));
    QCOMPARE(t.ExtLogStart->text(), QStringLiteral("开始日志"));
    // Cancelled: nothing.
    t.ExtLogStart->click();
    QVERIFY(!t.Log().Running());
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t{2});
}

void ReceiveToolsTest::LogFileDeletedWhileRunningIsReported() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    ext::TReceiveTools& t = Tools(w);
    w.edPath->setText(Folder(*dir_));
    t.ExtLogStart->click();
    const QString path = t.Log().Path();
    DeliverTimed(w, "first", 0);
    // Waits until the first block is on disk, so the file is known to exist and be in use when it
    // is removed.
    QVERIFY(QTest::qWaitFor([&] { return ReadWhole(path) == "first"; }, kPatienceMs));
#ifdef Q_OS_WIN
    // Windows keeps a file that is open from being deleted: the log goes on.
    QVERIFY(!QFile::remove(path));
    QVERIFY(t.Log().Running());
    return;
#endif
    // On Unix an open file can lose its name while writes to it still succeed, so no write error
    // gives this away. The log has to notice that the name is gone.
    QVERIFY(QFile::remove(path));
    DeliverTimed(w, "second", 0);
    QVERIFY(QTest::qWaitFor([&] { return !t.Log().Running(); }, kPatienceMs));
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t{1});
    QVERIFY2(rig.Dialogs.Boxes[0].text.contains(QStringLiteral("日志文件已被删除或移走")),
             qPrintable(rig.Dialogs.Boxes[0].text));
    QVERIFY(!QFileInfo::exists(path));  // nothing made again under its name
    QCOMPARE(t.ExtLogStart->text(), QStringLiteral("开始日志"));
}

void ReceiveToolsTest::RunningLogShowsBesideTheStatusRowWhilePanelHidden() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    // isVisible is true only when all parents are shown too, so the window itself must be on
    // screen.
    w.show();
    ext::TReceiveTools& t = Tools(w);
    QLabel* shown = t.ExtLogIndicator;
    QVERIFY(shown->isHidden());
    w.edPath->setText(Folder(*dir_));
    t.ExtLogStart->click();
    DeliverTimed(w, QByteArray(3000, 'x'), 0);
    QVERIFY(shown->isVisible());
    // 3000 / 1024 is 2.93, shown with one decimal.
    QVERIFY2(shown->text().contains(QStringLiteral("2.9 KiB")), qPrintable(shown->text()));
    QVERIFY2(shown->text().contains(QStringLiteral(".bin")), qPrintable(shown->text()));
    QCOMPARE(shown->toolTip(), QDir::toNativeSeparators(t.Log().Path()));
    // In the bottom panel, over no other control, at the start size and
    // wider.
    for (const int width : {w.width(), w.width() + 300}) {
        w.resize(width, w.height());
        QVERIFY(shown->parentWidget()->rect().contains(shown->geometry()));
        // Only direct children are compared, because their geometry is measured in the same
        // parent's coordinates as the indicator's.
        for (QWidget* other :
             shown->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (other != shown && other->isVisible()) {
                QVERIFY2(!other->geometry().intersects(shown->geometry()),
                         qPrintable(other->objectName()));
            }
        }
    }
    w.btnExtension->click();  // the panel shows the log itself
    QVERIFY(shown->isHidden());
    w.btnExtension->click();
    QVERIFY(shown->isVisible());
    t.ExtLogStart->click();
    QVERIFY(shown->isHidden());
}

void ReceiveToolsTest::LogToAPickedFileAppends() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    ext::TReceiveTools& t = Tools(w);
    // The file already has content. A file the user picks is continued, unlike the generated
    // names, which always lead to a new file.
    const QString path = MakeFile(*dir_, QStringLiteral("mine.bin"), "old;");
    t.ExtLogPick->setChecked(true);
    rig.Dialogs.SaveFileAnswers.push_back(path);
    t.ExtLogStart->click();
    DeliverTimed(w, "new", 0);
    t.ExtLogStart->click();
    QCOMPARE(ReadWhole(path), QByteArray("old;new"));
}

void ReceiveToolsTest::LogNamesNeverReplaceAFile() {
    const QDateTime when(QDate(2026, 3, 5), QTime(14, 7, 9));
    const QString folder = Folder(*dir_);
    QCOMPARE(ext::TReceiveTools::LogFileName(folder, when, QStringLiteral(".bin")),
             folder + QStringLiteral("Log20260305-140709.bin"));
    QCOMPARE(ext::TReceiveTools::LogFileName(folder, when, QStringLiteral(".log"), 3),
             folder + QStringLiteral("Log20260305-140709_3.log"));
    // Taken names are passed over, in one step each: the log never opens a
    // file that is there.
    MakeFile(*dir_, QStringLiteral("Log20260305-140709.bin"), "x");
    MakeFile(*dir_, QStringLiteral("Log20260305-140709_2.bin"), "x");
    TReceiveLog log;
    QString error;
    // StartNew asks for names with a rising number until one is free: the plain name and _2 are
    // taken, so it settles on _3. The files already there keep their content.
    QVERIFY(log.StartNew(
        [&](int n) {
            return ext::TReceiveTools::LogFileName(folder, when, QStringLiteral(".bin"), n);
        },
        TReceiveLog::Format::Raw, error));
    QCOMPARE(log.Path(),
             QFileInfo(folder + QStringLiteral("Log20260305-140709_3.bin")).absoluteFilePath());
    QVERIFY(log.Stop(error));
    QCOMPARE(ReadWhole(dir_->filePath(QStringLiteral("Log20260305-140709.bin"))), QByteArray("x"));
}

void ReceiveToolsTest::ScrollLockKeepsTheView() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.show();
    ext::TReceiveTools& t = Tools(w);
    w.cbAutoClean->setChecked(false);  // a clean would move the view by itself
    t.ExtFrames->setChecked(true);
    for (int i = 0; i < 300; ++i) {
        DeliverTimed(w, QByteArray::number(i) + "\r\n", kT0 + i * 100);
    }
    // The view must have followed the data away from the top first; at row 0 a kept position could
    // not be told from one that never moved.
    QVERIFY(QTest::qWaitFor([&] { return t.Frames->TopRow() > 0; }, kPatienceMs));
    t.ExtScrollLock->setChecked(true);
    const size_t top = w.Memo1->TopLine();
    QVERIFY(top > 0);
    const uint64_t frameTop = t.Frames->TopRow();
    for (int i = 300; i < 400; ++i) {
        DeliverTimed(w, QByteArray::number(i) + "\r\n", kT0 + i * 100);
    }
    // Gives queued view updates time to run, so a late scroll would be caught.
    QTest::qWait(50);
    QCOMPARE(w.Memo1->TopLine(), top);
    QCOMPARE(t.Frames->TopRow(), frameTop);
    QCOMPARE(t.Frames->Store().Count(), size_t{400});  // still received
    // Unlocking alone, without new data, must bring both views back to the end.
    t.ExtScrollLock->setChecked(false);
    QVERIFY(QTest::qWaitFor(
        [&] { return t.Frames->TopRow() > frameTop && w.Memo1->TopLine() > top; }, kPatienceMs));
}

void ReceiveToolsTest::SearchTextAndHexBothWaysAroundTheEnd() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.show();
    ext::TReceiveTools& t = Tools(w);
    t.ExtFrames->setChecked(true);
    DeliverTimed(w, "alpha\r\n", kT0);
    DeliverTimed(w, "beta\r\n", kT0 + 100);
    DeliverTimed(w, "alpha again\r\n", kT0 + 200);
    // Text in the classic area, forward then around the end.
    t.ExtFind->setText(QStringLiteral("alpha"));
    // The search starts from the selection, so it is set to the very start. The blocks begin at
    // bytes 0, 7 and 13: forward finds 0, then 13, then wraps to 0, and backward from there wraps
    // to 13.
    w.Memo1->SetSelection(0, 0);
    QVERIFY(t.Find(false));
    QCOMPARE(w.Memo1->SelectionStart(), size_t{0});
    QVERIFY(t.Find(false));
    QCOMPARE(w.Memo1->SelectionStart(), size_t{13});
    QVERIFY(t.Find(false));
    QCOMPARE(w.Memo1->SelectionStart(), size_t{0});
    QVERIFY(t.Find(true));
    QCOMPARE(w.Memo1->SelectionStart(), size_t{13});
    QCOMPARE(w.Memo1->SelectionEnd(), size_t{18});
    // Hex bytes.
    t.ExtFindHex->setChecked(true);
    // Upper and lower case digits are both accepted. The line end at byte 5 is followed by "b",
    // the one at 11 by "a" (61), so only 11 matches.
    t.ExtFind->setText(QStringLiteral("0d 0A 61"));
    QVERIFY(t.Find(false));
    QCOMPARE(w.Memo1->SelectionStart(), size_t{11});
    t.ExtFind->setText(QStringLiteral("0D0A"));  // not pairs apart
    QVERIFY(!t.Find(false));
    // Digits that are not split into pairs are refused, and the status shows how to write them.
    QVERIFY(t.ExtFindStatus->text().contains(QStringLiteral("0D 0A")));
    t.ExtFind->setText(QStringLiteral("FF"));
    QVERIFY(!t.Find(false));
    QVERIFY(t.ExtFindStatus->text().contains(QStringLiteral("找不到")));
    // In the frames view.
    t.ExtFindIn->setCurrentIndex(1);
    t.ExtFindHex->setChecked(false);
    t.ExtFind->setText(QStringLiteral("beta"));
    QVERIFY(t.Find(false));
    // Matches in the frames view are byte offsets into the stored data, so they equal those of the
    // classic area: 7 for "beta", 13 and 0 for "alpha".
    QCOMPARE(t.Frames->MatchBegin(), uint64_t{7});
    t.ExtFind->setText(QStringLiteral("alpha"));
    QVERIFY(t.Find(false));
    QCOMPARE(t.Frames->MatchBegin(), uint64_t{13});
    QVERIFY(t.Find(false));
    QCOMPARE(t.Frames->MatchBegin(), uint64_t{0});
    QVERIFY(t.Find(true));
    QCOMPARE(t.Frames->MatchBegin(), uint64_t{13});
}

QTEST_MAIN(ReceiveToolsTest)
#include "receive_tools_test.moc"
