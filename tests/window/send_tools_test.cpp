// SPDX-License-Identifier: GPL-3.0-or-later
// The send tools of the extension panel: off at start, the preview equal to
// what the device receives, send on Enter, the history, and the raw file
// send with its progress, cancel and faults.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "tests/window/window_fixtures_data.h"
#include "window/extension/extension_panel.h"
#include "window/extension/send_tools.h"
#include "window/hex.h"

// Checks the tools that shape or replace a plain send: line ending, checksum and encoding of typed
// text, its preview, sending on Enter, the history, and the sending of a file byte for byte. Typed
// text goes from the send area through the chosen settings to the port, and the tests compare what
// the fake device took with the bytes expected. A raw file goes through RawSender, which hands
// over blocks while the event loop runs, so a test waits first for it to stop and then for the
// device to catch up. Both ways add to the same TxCount. The two declarations let the enums be
// used as columns of test data.
Q_DECLARE_METATYPE(TChecksum)
Q_DECLARE_METATYPE(TLineEnding)

namespace {

// Finds the send page through the window's extension panel. The cast gives null if SendPage is of
// another type, which the assertion catches in debug builds. The result refers to an object of the
// rig's window, so it must not be used after the rig is gone.
TSendTools& Tools(TFrmMain& w) {
    auto* t = qobject_cast<TSendTools*>(ExtensionPanelOf(w)->SendPage);
    Q_ASSERT(t);
    return *t;
}

// Waits for the raw send to end; the outcome's message, if any, in `message`.
bool WaitRawEnd(TSendTools& t) {
    // qWaitFor() keeps the event loop turning while it waits. True means only that the sender has
    // stopped, be it finished or failed, so callers check the outcome themselves; false means it
    // was still running after kPatienceMs.
    return QTest::qWaitFor([&] { return !t.RawSender->Running(); }, kPatienceMs);
}

}  // namespace

class SendToolsTest : public QObject {
    Q_OBJECT
  private slots:
    void OffAtStart();
    void PreviewIsWhatTheDeviceReceives_data();
    void PreviewIsWhatTheDeviceReceives();
    void PreviewFollowsTypingWhileShown();
    void EnterSendsAndShiftEnterBreaks();
    void HistoryRecallsByKeysAndList();
    void RawFileArrivesUnchanged_data();
    void RawFileArrivesUnchanged();
    void RawCancelKeepsTrueCounts();
    void RawFaultsStopWithWhatAndWhere_data();
    void RawFaultsStopWithWhatAndWhere();
    void RawUnopenableFileIsReported();
    void EncodingChoiceAppliesToTextSends();
};

void SendToolsTest::OffAtStart() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TSendTools& t = Tools(w);
    QCOMPARE(t.cbLineEnding->currentText(), QStringLiteral("无"));
    QCOMPARE(t.cbChecksum->currentText(), QStringLiteral("无"));
    QVERIFY(!t.cbBreaksAsEnding->isChecked());
    QVERIFY(!t.cbEnterSends->isChecked());
    // With no line ending, no checksum and both boxes off, the tools count as inactive, and a send
    // gives the plain bytes of the area.
    QVERIFY(!t.Active());
    QCOMPARE(t.cbHistory->count(), 0);
    QVERIFY(t.btnRawFile->isEnabled());
    QVERIFY(!t.btnRawCancel->isEnabled());
    // Enter in the send area is a line break, Ctrl+Up does nothing special.
    QVERIFY(OpenPort(rig));
    w.Memo2->setFocus();
    QTest::keyClicks(w.Memo2, QStringLiteral("ab"));
    QTest::keyClick(w.Memo2, Qt::Key_Return);
    QTest::keyClick(w.Memo2, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(w.Memo2->toPlainText(), QStringLiteral("ab\n"));
    QCOMPARE(w.TxCount, 0);
    // Something sent is in the history, but with the panel hidden and send
    // on Enter off the area's keys stay its own.
    w.btnSendClick();
    QCOMPARE(t.History.Size(), size_t{1});
    // Differs from the text in the history, so a recall by Ctrl+Up would be seen in the comparison
    // below.
    w.Memo2->setPlainText(QStringLiteral("cd"));
    QTest::keyClick(w.Memo2, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(w.Memo2->toPlainText(), QStringLiteral("cd"));
}

void SendToolsTest::PreviewIsWhatTheDeviceReceives_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("breaks");
    QTest::addColumn<TLineEnding>("ending");
    QTest::addColumn<TChecksum>("checksum");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("AT with CR LF")
        << QStringLiteral("AT+GMR") << false << false << TLineEnding::CRLF << TChecksum::None
        << QByteArray("AT+GMR\r\n");
    // The checksum covers the text with its breaks already converted but not the final line
    // ending, and stands between the two: 0x61 + 0x0A + 0x62 = 0xCD, then LF.
    QTest::newRow("lines as LF, SUM8")
        << QStringLiteral("a\nb") << false << true << TLineEnding::LF << TChecksum::Sum8
        << QByteArray("a\nb") + char(0x61 + 0x0A + 0x62) + "\n";
    // The Modbus CRC goes out low byte first: the value 0x0A84 is sent as 84 0A. The length is
    // explicit because the frame contains zero bytes.
    QTest::newRow("Modbus frame in hex")
        << QStringLiteral("01 03 00 00 00 01") << true << false << TLineEnding::None
        << TChecksum::Crc16Modbus << QByteArray("\x01\x03\x00\x00\x00\x01\x84\x0A", 8);
    // The CRC-32 of these nine digits is 0xCBF43926. It is sent high byte first, unlike the Modbus
    // CRC above, and the CR follows it.
    QTest::newRow("CRC-32 of the check string")
        << QStringLiteral("123456789") << false << false << TLineEnding::CR << TChecksum::Crc32
        << QByteArray("123456789\xCB\xF4\x39\x26\r");
    // In the system's code page: UTF-8 here, GBK on a Chinese Windows.
    QTest::newRow("system code page text, CCITT")
        << QStringLiteral(u"中") << false << false << TLineEnding::None
        << TChecksum::Crc16CcittFalse
        << ZhongBytes() + ChecksumBytes(TChecksum::Crc16CcittFalse, ZhongBytes());
}

void SendToolsTest::PreviewIsWhatTheDeviceReceives() {
    QFETCH(QString, text);
    QFETCH(bool, hex);
    QFETCH(bool, breaks);
    QFETCH(TLineEnding, ending);
    QFETCH(TChecksum, checksum);
    QFETCH(QByteArray, expected);
    WindowRig rig;
    TFrmMain& w = rig.W();
    TSendTools& t = Tools(w);
    QVERIFY(OpenPort(rig));
    w.cbsendHex->setChecked(hex);
    t.cbBreaksAsEnding->setChecked(breaks);
    // The enum's value is used as the index, so the entries of the box must stand in the same
    // order as the enum's values. The same holds for the checksum box below.
    t.cbLineEnding->setCurrentIndex(static_cast<int>(ending));
    t.cbChecksum->setCurrentIndex(static_cast<int>(checksum));
    w.Memo2->setPlainText(text);
    // Asked for directly, since the panel is not shown in this test and there is no refresh to
    // wait for.
    t.UpdatePreview();
    // Preview and shown text are taken before the send, so they are what a user would have seen
    // beforehand. Afterwards they are compared with the same expected bytes as the device's data.
    const QByteArray preview = t.Preview().Bytes;
    const QString shown = t.edPreview->toPlainText();
    QVERIFY(t.lbPreviewInfo->text().startsWith(QStringLiteral("%1 字节").arg(preview.size())));
    // Alt+S, as the user sends.
    QTest::keyClick(w.Memo2, Qt::Key_S, Qt::AltModifier);
    QVERIFY(WaitTransmitted(rig, expected.size()));
    QCOMPARE(Transmitted(rig), expected);
    QCOMPARE(preview, expected);
    QCOMPARE(shown, BytesToHex(expected));
    QCOMPARE(w.TxCount, expected.size());
}

void SendToolsTest::PreviewFollowsTypingWhileShown() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TSendTools& t = Tools(w);
    w.btnExtension->click();
    QVERIFY(!w.ExtPanel->isHidden());
    w.cbsendHex->setChecked(true);
    w.Memo2->setFocus();
    // The G cuts the pair short, so the single 4 before it becomes 04. Counting the blank, G is
    // the fifth character, the position the info line names.
    QTest::keyClicks(w.Memo2, QStringLiteral("41 4G"));
    QVERIFY(QTest::qWaitFor([&] { return t.edPreview->toPlainText() == QStringLiteral("41 04"); },
                            kPatienceMs));
    QVERIFY(t.lbPreviewInfo->text().contains(QStringLiteral("“G”(第 5 个字符)")));
    // The skipped character is marked in the send area itself.
    QCOMPARE(w.Memo2->extraSelections().size(), 1);
    QCOMPARE(w.Memo2->extraSelections()[0].cursor.selectedText(), QStringLiteral("G"));
    // The ending applies in hexadecimal mode too and shows as 0D after the typed bytes.
    t.cbLineEnding->setCurrentIndex(static_cast<int>(TLineEnding::CR));
    QVERIFY(QTest::qWaitFor(
        [&] { return t.edPreview->toPlainText() == QStringLiteral("41 04 0D"); }, kPatienceMs));
    // No marks in text mode, nor with the panel hidden.
    w.cbsendHex->setChecked(false);
    QVERIFY(QTest::qWaitFor([&] { return w.Memo2->extraSelections().isEmpty(); }, kPatienceMs));
    w.cbsendHex->setChecked(true);
    QVERIFY(QTest::qWaitFor([&] { return w.Memo2->extraSelections().size() == 1; }, kPatienceMs));
    w.btnExtension->click();
    QVERIFY(w.ExtPanel->isHidden());
    // Checked without waiting: hiding the panel has to take the marks away at once.
    QVERIFY(w.Memo2->extraSelections().isEmpty());
    QTest::keyClicks(w.Memo2, QStringLiteral("Z"));
    // Gives a delayed refresh the time to run, so that a mark set wrongly while the panel is
    // hidden would be seen.
    QTest::qWait(20);
    QVERIFY(w.Memo2->extraSelections().isEmpty());
    // Shown again: the preview catches up with what was typed meanwhile.
    w.btnExtension->click();
    // The area now holds "41 4GZ". G and Z are marked one by one although they are neighbours,
    // hence two selections, and neither adds a byte to the preview.
    QVERIFY(QTest::qWaitFor([&] { return w.Memo2->extraSelections().size() == 2; }, kPatienceMs));
    QCOMPARE(t.edPreview->toPlainText(), QStringLiteral("41 04 0D"));
}

void SendToolsTest::EnterSendsAndShiftEnterBreaks() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TSendTools& t = Tools(w);
    t.cbEnterSends->setChecked(true);
    t.cbLineEnding->setCurrentIndex(static_cast<int>(TLineEnding::CRLF));
    w.Memo2->setFocus();
    // Port closed: Enter sends nothing and keeps the text.
    QTest::keyClicks(w.Memo2, QStringLiteral("AT"));
    // Enter is taken as a send even when nothing can be sent: it adds no line break, and the text
    // stays for a later try.
    QTest::keyClick(w.Memo2, Qt::Key_Return);
    QCOMPARE(w.Memo2->toPlainText(), QStringLiteral("AT"));
    QCOMPARE(w.TxCount, 0);
    QVERIFY(OpenPort(rig));
    QTest::keyClick(w.Memo2, Qt::Key_Return);
    // After a send that went through the area is emptied, so the next command can be typed
    // straight away.
    QVERIFY(w.Memo2->toPlainText().isEmpty());
    QTest::keyClicks(w.Memo2, QStringLiteral("a"));
    QTest::keyClick(w.Memo2, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(w.Memo2, QStringLiteral("b"));
    QCOMPARE(w.Memo2->toPlainText(), QStringLiteral("a\nb"));
    // Enter on the keypad comes as another key code with the keypad modifier and has to send like
    // Return.
    QTest::keyClick(w.Memo2, Qt::Key_Enter, Qt::KeypadModifier);
    // The break typed with Shift+Enter goes out as CR LF, as in a plain send, and the chosen
    // ending is added once at the end of each message.
    const QByteArray expected("AT\r\na\r\nb\r\n");
    QVERIFY(WaitTransmitted(rig, expected.size()));
    QCOMPARE(Transmitted(rig), expected);
    QCOMPARE(w.TxCount, expected.size());
    // Enter on an empty area sends nothing; off again, Enter is a line break.
    QTest::keyClick(w.Memo2, Qt::Key_Return);
    QCOMPARE(w.TxCount, expected.size());
    t.cbEnterSends->setChecked(false);
    QTest::keyClick(w.Memo2, Qt::Key_Return);
    QCOMPARE(w.Memo2->toPlainText(), QStringLiteral("\n"));
    QCOMPARE(w.TxCount, expected.size());
}

void SendToolsTest::HistoryRecallsByKeysAndList() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TSendTools& t = Tools(w);
    QVERIFY(OpenPort(rig));
    // Sets the mode before sending, because the history keeps it together with the text. The same
    // characters mean other bytes in the other mode.
    auto send = [&](const QString& text, bool hex) {
        w.cbsendHex->setChecked(hex);
        w.Memo2->setPlainText(text);
        w.btnSendClick();
    };
    send(QStringLiteral("one"), false);
    send(QStringLiteral("30 31"), true);
    send(QStringLiteral("one"), false);  // collapses to the newest
    send(QStringLiteral("two\nlines"), false);
    // Four sends leave three entries, newest first. The second "one" moves the entry up instead of
    // adding another, which leaves the hexadecimal one as the oldest.
    QCOMPARE(t.cbHistory->count(), 3);
    QCOMPARE(t.cbHistory->itemText(0), QStringLiteral(u"two⏎lines"));
    QCOMPARE(t.cbHistory->itemText(1), QStringLiteral("one"));
    QCOMPARE(t.cbHistory->itemText(2), QStringLiteral("[HEX] 30 31"));

    w.btnExtension->click();  // the keys work while the panel is shown
    w.Memo2->setPlainText(QStringLiteral("draft"));
    w.Memo2->setFocus();
    struct Step {
        Qt::Key key;
        const char* text;
        bool hex;
    };
    // Up goes back to older entries and stays on the oldest when pressed once more. Down returns
    // the same way and ends at the unsent draft. Each step also sets the hexadecimal box to the
    // mode of its entry, and the draft gets its own mode back.
    const Step steps[] = {{Qt::Key_Up, "two\nlines", false}, {Qt::Key_Up, "one", false},
                          {Qt::Key_Up, "30 31", true},       {Qt::Key_Up, "30 31", true},
                          {Qt::Key_Down, "one", false},      {Qt::Key_Down, "two\nlines", false},
                          {Qt::Key_Down, "draft", false}};
    for (const Step& s : steps) {
        QTest::keyClick(w.Memo2, s.key, Qt::ControlModifier);
        QCOMPARE(w.Memo2->toPlainText(), QString::fromUtf8(s.text));
        QCOMPARE(w.cbsendHex->isChecked(), s.hex);
    }
    // From the drop-down list.
    t.cbHistory->activated(2);
    QCOMPARE(w.Memo2->toPlainText(), QStringLiteral("30 31"));
    QVERIFY(w.cbsendHex->isChecked());
    w.btnSendClick();
    QCOMPARE(t.cbHistory->itemText(0), QStringLiteral("[HEX] 30 31"));
    // The five sends in order: "one", then 30 31 as the characters "01", "one", "two" and "lines"
    // with CR LF between them, and "01" again, 3 + 2 + 3 + 10 + 2 = 20 bytes.
    const QByteArray expected("one01onetwo\r\nlines01", 20);
    QVERIFY(WaitTransmitted(rig, expected.size()));
    QCOMPARE(Transmitted(rig), expected);
}

void SendToolsTest::RawFileArrivesUnchanged_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("delay");
    QTest::newRow("empty") << 0 << 4096 << 0;
    QTest::newRow("one byte") << 1 << 4096 << 0;
    QTest::newRow("1 MiB, largest blocks") << (1 << 20) << 65535 << 0;
    // 10007 bytes in blocks of 1000 give ten full blocks and a last one of 7 bytes, so the short
    // end of a file is covered together with the delay.
    QTest::newRow("odd size, small blocks, delayed") << 10007 << 1000 << 2;
}

void SendToolsTest::RawFileArrivesUnchanged() {
    QFETCH(int, size);
    QFETCH(int, block);
    QFETCH(int, delay);
    QByteArray file = Pattern(size);
    if (size > 10) {
        // A file sent as text would end at the leading NUL and have its line ends rewritten. Here
        // these bytes have to arrive as they are.
        file.replace(0, 6, QByteArray("\0\r\n\n\r\0", 6));  // no line handling
    }
    QTemporaryDir dir;
    const QString path = MakeFile(dir, QStringLiteral("raw.bin"), file);
    QVERIFY(!path.isEmpty());
    WindowRig rig;
    TFrmMain& w = rig.W();
    TSendTools& t = Tools(w);
    QVERIFY(OpenPort(rig));
    w.cbsendHex->setChecked(true);  // does not apply to files
    t.spBlockSize->setValue(block);
    t.spBlockDelay->setValue(delay);
    rig.Dialogs.OpenFileAnswers.push_back(path);
    QTest::mouseClick(t.btnRawFile, Qt::LeftButton);
    QVERIFY(WaitRawEnd(t));
    // The sender is done once the port has accepted the last block, which can be before the device
    // has taken it, so this second wait is needed.
    QVERIFY(WaitTransmitted(rig, size));
    QCOMPARE(Transmitted(rig), file);
    QCOMPARE(w.TxCount, size);
    QCOMPARE(w.edTx->text(), QStringLiteral("Tx:%1").arg(size));
    // The bar's full value is 1000, whatever the size of the file. The empty file has to reach it
    // as well.
    QCOMPARE(t.pbRawFile->value(), 1000);
    QVERIFY(t.lbRawStatus->text().startsWith(QStringLiteral("已发送 %1 字节").arg(size)));
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t{1});  // the file dialog, no message
    QCOMPARE(rig.Dialogs.Boxes[0].kind, FakeDialogs::Kind::OpenFile);
    // No single write may be larger than the block size set in the panel.
    for (size_t n : WriteSizes(rig)) {
        QVERIFY(n <= static_cast<size_t>(block));
    }
}

void SendToolsTest::RawCancelKeepsTrueCounts() {
    const QByteArray file = Pattern(4 << 20);
    QTemporaryDir dir;
    const QString path = MakeFile(dir, QStringLiteral("raw.bin"), file);
    WindowRig rig;
    TFrmMain& w = rig.W();
    TSendTools& t = Tools(w);
    QVERIFY(OpenPort(rig));
    // The device takes nothing until told: the first batch waits in the queue.
    rig.Platform.SetWriteDefault(fake::Answer::Pending());
    QVERIFY(t.SendRawFile(path));
    // Sent() counts what the port has accepted, so it grows although the device has not taken a
    // byte yet.
    QVERIFY(QTest::qWaitFor([&] { return t.RawSender->Sent() > 0; }, kPatienceMs));
    QVERIFY(rig.Platform.WaitForPending(fake::Op::Write));  // the first write is held
    QVERIFY(t.btnRawCancel->isEnabled());
    QTest::mouseClick(t.btnRawCancel, Qt::LeftButton);
    // The cancel takes effect within the click. No waiting is needed, and Sent() is final from
    // here on.
    QVERIFY(!t.RawSender->Running());
    const qint64 sent = t.RawSender->Sent();
    // Since the device holds back, the sender must not get further than one batch into the 4 MiB
    // file.
    QVERIFY(sent > 0 && sent <= TRawFileSender::kBatch);
    QCOMPARE(qint64{w.TxCount}, sent);
    QVERIFY(t.lbRawStatus->text().contains(QStringLiteral("已取消")));
    // What the port took still goes out, and nothing after it.
    rig.Platform.SetWriteDefault(fake::Answer::Take(fake::kAll));
    QVERIFY(rig.Platform.CompleteWrite());
    QVERIFY(WaitTransmitted(rig, sent));
    // Waiting for the byte count alone would miss extra data behind it. With the queue empty, the
    // comparison shows that the device got exactly the counted part of the file.
    QVERIFY(QTest::qWaitFor([&] { return w.Comm1->SendQueueEmpty(); }, kPatienceMs));
    QCOMPARE(Transmitted(rig), file.left(sent));
    QVERIFY(rig.Dialogs.Boxes.empty());
    QVERIFY(t.btnRawFile->isEnabled());
}

// The first column selects the fault the test causes, the second is a part of the message that has
// to name it.
void SendToolsTest::RawFaultsStopWithWhatAndWhere_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("port closed") << "close"
                                 << "端口已关闭：发送";
    QTest::newRow("file shrinks") << "shrink"
                                  << "发送中文件变短了";
    // Windows keeps a file that is open for reading from being removed.
    if (!FileOpenForReadingIsLocked()) {
        QTest::newRow("file vanishes") << "remove"
                                       << "在发送中消失";
    }
    QTest::newRow("queue full") << "queue"
                                << "发送队列已满";
}

void SendToolsTest::RawFaultsStopWithWhatAndWhere() {
    QFETCH(QString, fault);
    QFETCH(QString, message);
    const QByteArray file = Pattern(200000);
    QTemporaryDir dir;
    const QString path = MakeFile(dir, QStringLiteral("raw.bin"), file);
    WindowRig rig;
    TFrmMain& w = rig.W();
    TSendTools& t = Tools(w);
    QVERIFY(OpenPort(rig));
    // 200 blocks with a delay of 5 ms between them keep the transfer going long enough for the
    // fault to strike in the middle.
    t.spBlockSize->setValue(1000);
    t.spBlockDelay->setValue(5);
    if (fault == QLatin1String("queue")) {
        // The transmit thread's queue takes three blocks and refuses the rest.
        rig.Platform.Inject(fake::Rule{"PostThreadMessage", fake::Role::Owner, 3, -1,
                                       plat::ERROR_NOT_ENOUGH_MEMORY});
    }
    QVERIFY(t.SendRawFile(path));
    // Two blocks must be out before the fault is caused, so that the position in the message is
    // not zero. The limit stays below the 3000 bytes that the queue accepts in its own row, which
    // would otherwise wait in vain.
    QVERIFY(QTest::qWaitFor([&] { return t.RawSender->Sent() >= 2000; }, kPatienceMs));
    if (fault == QLatin1String("close")) {
        w.btnSwitchClick();
        QVERIFY(!rig.IsOpen());
    } else if (fault == QLatin1String("shrink")) {
        QFile f(path);
        // Cuts the file under the running sender, which still expects the 200000 bytes it started
        // with.
        QVERIFY(f.resize(5000));
    } else if (fault == QLatin1String("remove")) {
        QVERIFY(QFile::remove(path));
    }
    QVERIFY(WaitRawEnd(t));
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t{1});
    QCOMPARE(rig.Dialogs.Boxes[0].kind, FakeDialogs::Kind::Exception);
    const QString shown = rig.Dialogs.Boxes[0].text;
    QVERIFY2(shown.contains(message), qPrintable(shown));
    const qint64 sent = t.RawSender->Sent();
    // The position in the message has to be the number of bytes the port accepted, the same number
    // that TxCount shows, so a user can tell how much was handed over.
    QVERIFY2(shown.contains(QStringLiteral("第 %1 字节（共 200000 字节）").arg(sent)),
             qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("raw.bin")));
    // The label carries zero-width spaces (U+200B) as places to wrap a long line. Without them its
    // text must equal that of the message box.
    QCOMPARE(t.lbRawStatus->text().remove(QChar(0x200B)), shown);  // less its break marks
    QVERIFY(sent < 200000);
    QCOMPARE(qint64{w.TxCount}, sent);
    if (fault != QLatin1String("close")) {
        QVERIFY(WaitTransmitted(rig, sent));
        QCOMPARE(Transmitted(rig), file.left(sent));
    } else {
        // Closing the port can cut off bytes that were accepted but not yet written, so the device
        // may have fewer than Sent(). What it did get must still be the beginning of the file.
        QCOMPARE(Transmitted(rig), file.left(Transmitted(rig).size()));
    }
}

void SendToolsTest::RawUnopenableFileIsReported() {
    QTemporaryDir dir;
    WindowRig rig;
    TFrmMain& w = rig.W();
    TSendTools& t = Tools(w);
    QVERIFY(OpenPort(rig));
    // A path that does not exist and a directory must fail in the same way: at the call itself,
    // with one message and without a sender left running.
    for (const QString& path : {dir.filePath(QStringLiteral("missing.bin")), dir.path()}) {
        // Emptied for each path, so that the count of one below applies to this attempt alone.
        rig.Dialogs.Boxes.clear();
        QVERIFY(!t.SendRawFile(path));
        QCOMPARE(rig.Dialogs.Boxes.size(), size_t{1});
        QVERIFY2(rig.Dialogs.Boxes[0].text.startsWith(QStringLiteral("无法打开文件“")),
                 qPrintable(rig.Dialogs.Boxes[0].text));
        QVERIFY(!t.RawSender->Running());
        QVERIFY(t.btnRawFile->isEnabled());
    }
    QCOMPARE(w.TxCount, 0);
}

void SendToolsTest::EncodingChoiceAppliesToTextSends() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TSendTools& t = Tools(w);
    QVERIFY(OpenPort(rig));
    ext::SetTextEncoding(w, QStringLiteral("UTF-16BE"));
    QCOMPARE(ext::TextEncoding(w), QStringLiteral("UTF-16BE"));
    // The encoding alone makes the tools active, with no line ending and no checksum chosen.
    QVERIFY(t.Active());
    w.Memo2->setPlainText(QStringLiteral(u"A\n中"));
    w.btnSendClick();
    // The break becomes CR LF before the encoding, so CR and LF also take two bytes each, high
    // byte first. No byte order mark is put in front: 00 41, 00 0D, 00 0A, 4E 2D.
    const QByteArray expected("\x00\x41\x00\x0D\x00\x0A\x4E\x2D", 8);
    QVERIFY(WaitTransmitted(rig, expected.size()));
    QCOMPARE(Transmitted(rig), expected);
    // Back to the system's codec: the classic bytes again.
    ext::SetTextEncoding(w, QString());
    QVERIFY(!t.Active());
    w.btnSendClick();
    const QByteArray classic = QByteArray("A\r\n") + ZhongBytes();
    // The device's record goes on growing over both sends, so the wait is for the sum, and the
    // comparison skips the bytes of the first send.
    QVERIFY(WaitTransmitted(rig, expected.size() + classic.size()));
    QCOMPARE(Transmitted(rig).mid(expected.size()), classic);
}

QTEST_MAIN(SendToolsTest)
#include "send_tools_test.moc"
