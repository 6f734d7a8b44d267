// SPDX-License-Identifier: GPL-3.0-or-later
// The send paths: the send area as text or hexadecimal, Alt+S, auto-send,
// files, and texts longer than one block of the port component.
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "tests/window/window_fixtures_data.h"
#include "window/send_text.h"

// Checks which bytes reach the device when typed text or a file is sent, first on the conversion
// and block-splitting functions alone, then through a main window running on a faked platform.
// Each window test builds its own WindowRig, opens the port if it needs one, works the widgets or
// their handlers, and compares TxCount, the Tx label or the bytes the fake device took. TxCount
// rises as soon as the port component accepts bytes, so it can be read right after a send, while
// the device's bytes have to be waited for. Qt Test runs a slot once for each row of the slot with
// the same name plus _data.
class SendTest : public QObject {
    Q_OBJECT
  private slots:
    // Pure helpers.
    void SendAreaBytesJoinsLinesWithCrLf_data();
    void SendAreaBytesJoinsLinesWithCrLf();
    void FileLinesEndInCrLf_data();
    void FileLinesEndInCrLf();
    void WriteInBlocksSplitsInOrderAndStopsAtRefusal();

    // The window.
    void ManualSendSendsAndCounts();
    void HexSendReadsDigitPairs();
    void NothingToSendCountsNothing();
    void AltSSendsOnlyAlone_data();
    void AltSSendsOnlyAlone();
    void AutoSendSwitchesTimerAndPeriod();
    void PeriodFollowsTheSpinEditor();
    void TimerTicks();
    void AutoSendTicksSendRepeatedly();
    void LongTextGoesInBlocksInOrder();
    void RefusedBlockIsNotCounted();
    void SendFileSendsTextLines_data();
    void SendFileSendsTextLines();
    void LargeFileArrivesExactly();
    void FileChoiceAndSendButton();
    void UnopenableFileIsReported();
};

void SendTest::SendAreaBytesJoinsLinesWithCrLf_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("one line") << QStringLiteral("abc") << QByteArray("abc");
    QTest::newRow("two lines") << QStringLiteral("a\nb") << QByteArray("a\r\nb");
    QTest::newRow("typed line end at the end") << QStringLiteral("a\n") << QByteArray("a\r\n");
    QTest::newRow("empty lines") << QStringLiteral("\n\n") << QByteArray("\r\n\r\n");
    // The literal is split after \x09 because a hexadecimal escape takes in every hex digit that
    // follows: written as "a\x09b" it would be read as the escape \x09b instead of a tab and the
    // letter b.
    QTest::newRow("tab") << QStringLiteral("a\tb")
                         << QByteArray(
                                "a\x09"
                                "b");
    QTest::newRow("empty") << QString() << QByteArray();
    // The system's ANSI code page: UTF-8 on Linux, GBK on a Chinese Windows.
    if (!ZhongBytes().isEmpty()) {
        // The row exists only where the system code page can express the character. An empty
        // ZhongBytes() means there is no expected value to compare with.
        QTest::newRow("system codec") << QStringLiteral(u"中") << ZhongBytes();
    }
}

void SendTest::SendAreaBytesJoinsLinesWithCrLf() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(SendAreaBytes(text), bytes);
}

void SendTest::FileLinesEndInCrLf_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("sent");
    // Lets the rows use plain literals, which convert to QByteArray up to their first NUL. Rows
    // with a NUL inside therefore pass an explicit length, or the bytes after it would be lost
    // before the test starts.
    auto row = [](const char* name, const QByteArray& file, const QByteArray& sent) {
        QTest::newRow(name) << file << sent;
    };
    row("no line end: one added", "abc", "abc\r\n");
    row("LF becomes CR LF", "a\nb\n", "a\r\nb\r\n");
    row("CR LF stays one line end", "a\r\nb", "a\r\nb\r\n");
    row("CR alone ends a line", "a\rb", "a\r\nb\r\n");
    // Only the order CR LF counts as one line end. Here LF ends "a", the CR then ends an empty
    // line, and the unfinished "b" gets its own CR LF.
    row("LF CR is two line ends", "a\n\rb", "a\r\n\r\nb\r\n");
    row("empty lines kept", "\n\n", "\r\n\r\n");
    row("empty file", "", "");
    row("leading NUL", QByteArray("\0abc\n", 5), "");
    row("NUL ends the data", QByteArray("ab\0cd\n", 6), "ab\r\n");
    // The NUL comes right after a finished line, so no unfinished line is left and no extra CR LF
    // is added, unlike the row above, where "ab" is still open when the NUL is met.
    row("NUL after a line end", QByteArray("ab\n\0cd", 6), "ab\r\n");
    row("tabs and high bytes kept", "\t\xE4\xB8\xAD\xFF", "\t\xE4\xB8\xAD\xFF\r\n");
}

void SendTest::FileLinesEndInCrLf() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, sent);
    QCOMPARE(FileLinesToSend(file), sent);
}

// Uses a recording writer in place of the port. The block length is passed as uint16_t, so 65535
// bytes is the most one call can carry, and longer data has to be cut.
void SendTest::WriteInBlocksSplitsInOrderAndStopsAtRefusal() {
    const QByteArray text = Pattern(200000);
    std::vector<size_t> sizes;
    QByteArray got;
    // Number of blocks the writer accepts before it refuses. SIZE_MAX is never reached, so the
    // first run accepts everything.
    size_t refuseFrom = SIZE_MAX;
    const BlockWriter writer = [&](const uint8_t* data, uint16_t count) {
        if (sizes.size() >= refuseFrom) {
            // A refused call leaves a 0 in the list, so the test can tell how often the writer was
            // called after it began to refuse.
            sizes.push_back(0);
            return false;
        }
        sizes.push_back(count);
        got.append(reinterpret_cast<const char*>(data), count);
        return true;
    };
    QCOMPARE(WriteInBlocks(text.constData(), 200000, writer), size_t{200000});
    // 3 x 65535 = 196605, which leaves 3395 bytes for the last block.
    QCOMPARE(sizes, (std::vector<size_t>{65535, 65535, 65535, 3395}));
    QCOMPARE(got, text);

    sizes.clear();
    got.clear();
    refuseFrom = 2;
    // The third call is refused, so the result covers the two accepted blocks: 2 x 65535 = 131070.
    QCOMPARE(WriteInBlocks(text.constData(), 200000, writer), size_t{131070});
    QCOMPARE(sizes, (std::vector<size_t>{65535, 65535, 0}));  // no block after a refusal
    QCOMPARE(got, text.left(131070));

    sizes.clear();
    QCOMPARE(WriteInBlocks(text.constData(), 0, writer), size_t{0});
    // With no data the writer must not be called at all. Even an empty block would leave an entry
    // in sizes, whether accepted or refused.
    QVERIFY(sizes.empty());
}

// ---------------------------------------------------------------------------

void SendTest::ManualSendSendsAndCounts() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(!w.btnSend->isEnabled());
    QVERIFY(OpenPort(rig));
    QVERIFY(w.btnSend->isEnabled());
    w.Memo2->setPlainText(QStringLiteral(u"one\ntwo\tthree\n中"));
    if (ZhongBytes().isEmpty()) {
        QSKIP("needs a UTF-8 or GBK system code page");
    }
    // The count is in bytes after conversion, not in characters: 5 for the first line and 11 for
    // the second, each with its CR LF, plus the bytes of the last character, 3 in UTF-8 or 2 in
    // GBK.
    const QByteArray expected = QByteArray("one\r\ntwo\tthree\r\n") + ZhongBytes();
    QTest::mouseClick(w.btnSend, Qt::LeftButton);
    QVERIFY(WaitTransmitted(rig, expected.size()));
    QCOMPARE(Transmitted(rig), expected);
    QCOMPARE(w.TxCount, expected.size());
    QCOMPARE(w.edTx->text(), QStringLiteral("Tx:%1").arg(expected.size()));
}

void SendTest::HexSendReadsDigitPairs() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(OpenPort(rig));
    w.cbsendHex->setChecked(true);
    w.Memo2->setPlainText(QStringLiteral("41 42 4\n0x41"));
    w.btnSendClick();
    // A digit without a partner makes a byte of its own. The 4 before the line break gives 04, and
    // in "0x41" the x cuts off the 0, which gives 00, before 41 is read as a pair. The length is
    // explicit because of the 00 inside.
    const QByteArray expected("\x41\x42\x04\x00\x41", 5);
    QVERIFY(WaitTransmitted(rig, expected.size()));
    QCOMPARE(Transmitted(rig), expected);
    QCOMPARE(w.edTx->text(), QStringLiteral("Tx:5"));
}

void SendTest::NothingToSendCountsNothing() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(OpenPort(rig));
    w.btnSendClick();  // empty area
    w.cbsendHex->setChecked(true);
    w.Memo2->setPlainText(QStringLiteral("  zz\n "));  // no digit
    w.btnSendClick();
    QCOMPARE(w.TxCount, 0);
    QCOMPARE(w.edTx->text(), QStringLiteral("Tx:0"));
    // Something sent afterwards is all the device ever took.
    w.Memo2->setPlainText(QStringLiteral("7"));
    w.btnSendClick();
    QVERIFY(WaitTransmitted(rig, 1));
    QCOMPARE(Transmitted(rig), QByteArray("\x07"));
    // One write in total shows that the two earlier sends did not reach the device even as empty
    // writes.
    QCOMPARE(rig.Platform.CountCalls("WriteFile"), size_t{1});
}

void SendTest::AltSSendsOnlyAlone_data() {
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("sends");
    QTest::newRow("Alt+S, port open") << int(Qt::AltModifier) << true << true;
    QTest::newRow("Alt+S, port closed") << int(Qt::AltModifier) << false << false;
    QTest::newRow("Ctrl+S") << int(Qt::ControlModifier) << true << false;
    QTest::newRow("Alt+Shift+S") << int(Qt::AltModifier | Qt::ShiftModifier) << true << false;
    QTest::newRow("Ctrl+Alt+S") << int(Qt::ControlModifier | Qt::AltModifier) << true << false;
    QTest::newRow("S") << int(Qt::NoModifier) << true << false;
}

void SendTest::AltSSendsOnlyAlone() {
    QFETCH(int, modifiers);
    QFETCH(bool, open);
    QFETCH(bool, sends);
    WindowRig rig;
    TFrmMain& w = rig.W();
    if (open) {
        QVERIFY(OpenPort(rig));
    }
    w.Memo2->setPlainText(QStringLiteral("abc"));
    w.Memo2->moveCursor(QTextCursor::End);
    // The key goes to the send area, which has the cursor at the end of its text, so a key that is
    // not taken as a shortcut may be typed there. That is why the text is compared only for plain
    // Alt+S.
    QTest::keyClick(w.Memo2, Qt::Key_S, Qt::KeyboardModifiers(modifiers));
    if (sends) {
        QVERIFY(WaitTransmitted(rig, 3));
        QCOMPARE(Transmitted(rig), QByteArray("abc"));
        QCOMPARE(w.TxCount, 3);
    } else {
        QCOMPARE(w.TxCount, 0);
    }
    if (modifiers == Qt::AltModifier) {
        QCOMPARE(w.Memo2->toPlainText(), QStringLiteral("abc"));  // no "s" typed
    }
    // The key-down handler itself, called as the window calls it.
    int key = Qt::Key_S;
    w.Memo2KeyDown(key, Qt::KeyboardModifiers(modifiers));
    // The handler sends the same three bytes again, so the count is 3 from the key click plus 3
    // from this call. It is read without waiting because accepted bytes are counted at once.
    QCOMPARE(w.TxCount, sends ? 6 : 0);
}

void SendTest::AutoSendSwitchesTimerAndPeriod() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    struct Step {
        bool autoSend;
        bool open;
    };
    QVERIFY(!w.Timer1->Enabled());
    QVERIFY(w.SpinEdit1->isEnabled());
    // The steps switch auto-send on and off with the port closed and open, and the last one closes
    // the port before switching on. The timer must follow the check box alone, whatever state the
    // port is in.
    const Step steps[] = {
        {true, false}, {false, false}, {true, true}, {false, true}, {true, false}};
    for (const Step& s : steps) {
        // The switch button toggles the port, so it is clicked only when the state has to change.
        if (rig.IsOpen() != s.open) {
            w.btnSwitchClick();
            QCOMPARE(rig.IsOpen(), s.open);
        }
        // Read after the port was switched and before the box is changed, so that a difference can
        // come only from the check box.
        const bool sendEnabled = w.btnSend->isEnabled();
        w.cbAutoSend->setChecked(s.autoSend);
        QCOMPARE(w.Timer1->Enabled(), s.autoSend);
        QCOMPARE(w.SpinEdit1->isEnabled(), !s.autoSend);
        QCOMPARE(w.btnSend->isEnabled(), sendEnabled);
    }
}

void SendTest::PeriodFollowsTheSpinEditor() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    QCOMPARE(w.Timer1->Interval(), 1000);
    w.SpinEdit1->setValue(250);
    QCOMPARE(w.Timer1->Interval(), 250);
    w.SpinEdit1->setValue(100000000);
    QCOMPARE(w.Timer1->Interval(), 100000000);
    // The value is the editor's text as typed: 0 gives the interval 0, with
    // which the timer does not tick; a text that is no number gives 1.
    QLineEdit* edit = w.SpinEdit1->findChild<QLineEdit*>();
    QVERIFY(edit);
    struct Typed {
        const char* text;
        int interval;
    };
    for (const Typed& t : {Typed{"0", 0}, Typed{"", 1}, Typed{"12a", 1}, Typed{"77", 77}}) {
        edit->setText(QString::fromLatin1(t.text));
        // Called directly so that the interval is worked out from the text just set, whether or
        // not setText() already led to the handler.
        w.SpinEdit1Change();
        QCOMPARE(w.Timer1->Interval(), t.interval);
    }
    // Typing reaches the handler at every change, also for a part-typed 0.
    edit->selectAll();
    // The loop left "77" selected here, so one Backspace empties the editor. An empty text is no
    // number and gives 1, and the 0 typed next gives 0.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(w.Timer1->Interval(), 1);
    QTest::keyClicks(edit, QStringLiteral("0"));
    QCOMPARE(w.Timer1->Interval(), 0);
    w.cbAutoSend->setChecked(true);
    QVERIFY(w.Timer1->Enabled());
    // Enabled() is the switch and Running() tells whether ticks are due. With the interval 0 the
    // two differ: the timer is on but does not run.
    QVERIFY(!w.Timer1->Running());
    w.cbAutoSend->setChecked(false);
    // Leaving the editor sets an out-of-range value back to the nearer limit,
    // and the handler sees that change as well.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w.SpinEdit1, &out);
    QCOMPARE(w.SpinEdit1->value(), 1);
    QCOMPARE(w.Timer1->Interval(), 1);
}

void SendTest::TimerTicks() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    // Closed port: a tick with text runs the send action, which sends nothing.
    w.Memo2->setPlainText(QStringLiteral("abc"));
    // The handler is called directly and the timer stays off throughout, so each tick comes
    // exactly where the test wants it.
    w.Timer1Timer();
    QCOMPARE(w.TxCount, 0);
    QVERIFY(OpenPort(rig));
    // Empty area: nothing is sent, not even what the area held at the tick
    // before (a send action run on an empty area sends nothing as well, so
    // the bytes on the line are what tells).
    w.Memo2->setPlainText(QStringLiteral("ab"));
    w.Timer1Timer();
    QVERIFY(WaitTransmitted(rig, 2));
    w.Memo2->clear();
    w.Timer1Timer();
    QCOMPARE(w.TxCount, 2);
    // Only blanks in hexadecimal mode: the send action runs and sends nothing.
    w.cbsendHex->setChecked(true);
    w.Memo2->setPlainText(QStringLiteral("   "));
    w.Timer1Timer();
    QCOMPARE(w.TxCount, 2);
    // Text at the tick, in the mode at the tick.
    w.Memo2->setPlainText(QStringLiteral("30 31"));
    w.Timer1Timer();
    w.cbsendHex->setChecked(false);
    w.Timer1Timer();
    QVERIFY(WaitTransmitted(rig, 9));
    // The first "ab" is 2 bytes, "30 31" in hexadecimal mode is the 2 bytes "01", and the same
    // text in text mode is 5 characters, 9 bytes together.
    QCOMPARE(Transmitted(rig), QByteArray("ab0130 31"));
    QCOMPARE(w.TxCount, 9);
}

void SendTest::AutoSendTicksSendRepeatedly() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(OpenPort(rig));
    w.Memo2->setPlainText(QStringLiteral("ping"));
    w.SpinEdit1->setValue(5);
    w.cbAutoSend->setChecked(true);
    // Twelve bytes are three sends of "ping", so the timer must have ticked repeatedly and not
    // just once.
    QVERIFY(WaitTransmitted(rig, 12));
    w.cbAutoSend->setChecked(false);
    QVERIFY(!w.Timer1->Running());
    // No tick after this: what was counted reaches the device, and only that.
    QVERIFY(QTest::qWaitFor([&] { return Transmitted(rig).size() == w.TxCount; }, kPatienceMs));
    const QByteArray got = Transmitted(rig);
    QCOMPARE(got.size() % 4, 0);
    QCOMPARE(got, QByteArray("ping").repeated(got.size() / 4));
}

void SendTest::LongTextGoesInBlocksInOrder() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(OpenPort(rig));
    QString text;
    QByteArray expected;
    // A full line is 28 characters and its CR LF makes 30 bytes, so the loop stops at 28 + 6666 x
    // 30 = 200008 bytes. The running number in each line makes a lost, doubled or swapped block
    // show up.
    for (int i = 0; expected.size() < 200000; ++i) {
        const QString line =
            QStringLiteral("line %1 of the long text").arg(i, 6, 10, QLatin1Char('0'));
        if (i > 0) {
            text += QLatin1Char('\n');
            expected += "\r\n";
        }
        text += line;
        expected += line.toLatin1();
    }
    w.Memo2->setPlainText(text);
    w.btnSendClick();
    QCOMPARE(w.TxCount, expected.size());
    QVERIFY(WaitTransmitted(rig, expected.size()));
    QCOMPARE(Transmitted(rig), expected);
    const std::vector<size_t> sizes = WriteSizes(rig);
    // Three blocks hold at most 196605 bytes, so at least four writes are needed. More are
    // allowed, as long as none is larger than a block.
    QVERIFY(sizes.size() >= 4);
    for (size_t n : sizes) {
        QVERIFY(n <= 65535);
    }
}

void SendTest::RefusedBlockIsNotCounted() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(OpenPort(rig));
    // The transmit thread's queue takes the first block and refuses the rest.
    rig.Platform.Inject(
        fake::Rule{"PostThreadMessage", fake::Role::Owner, 1, -1, plat::ERROR_NOT_ENOUGH_MEMORY});
    // This would take three blocks of 65535, 65535 and 18930 bytes, so the refusal comes in the
    // middle of the text and only the first block may be counted.
    const QByteArray text = QByteArray("x").repeated(150000);
    w.Memo2->setPlainText(QString::fromLatin1(text));
    w.btnSendClick();
    QCOMPARE(w.TxCount, 65535);
    QCOMPARE(w.edTx->text(), QStringLiteral("Tx:65535"));
    QVERIFY(WaitTransmitted(rig, 65535));
    QCOMPARE(Transmitted(rig), text.left(65535));
}

void SendTest::SendFileSendsTextLines_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("abc: five bytes") << QByteArray("abc") << QByteArray("abc\r\n");
    QTest::newRow("LF line ends") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("LF CR") << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb\r\n");
    QTest::newRow("leading NUL") << QByteArray("\0abc", 4) << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void SendTest::SendFileSendsTextLines() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, sent);
    // Declared before the rig, so it is destroyed after it: the directory and its file are removed
    // only when the window is gone.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = MakeFile(dir, QStringLiteral("send.txt"), file);
    QVERIFY(!path.isEmpty());
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(OpenPort(rig));
    w.cbsendHex->setChecked(true);  // files are always text
    w.SendFile(path);
    QCOMPARE(w.TxCount, sent.size());
    QCOMPARE(w.edTx->text(), QStringLiteral("Tx:%1").arg(sent.size()));
    // A marker sent afterwards shows that nothing else went out before it.
    w.SendText("!");
    QVERIFY(WaitTransmitted(rig, sent.size() + 1));
    QCOMPARE(Transmitted(rig), sent + "!");
    QVERIFY(rig.Dialogs.Boxes.empty());
}

void SendTest::LargeFileArrivesExactly() {
    QByteArray file;
    // Builds at least 1 MiB of lines. The filler grows from 0 to 89 letters and starts again, so
    // line ends fall at ever-changing offsets, and every third line ends in CR LF while the others
    // end in LF.
    for (int i = 0; file.size() < (1 << 20); ++i) {
        file += "record " + QByteArray::number(i) + " \t\xE4\xB8\xAD " +
                QByteArray(i % 90, static_cast<char>('A' + i % 26)) + (i % 3 ? "\n" : "\r\n");
    }
    QByteArray expected = file;
    // CR LF has to be folded to LF first. Expanding LF straight away would turn an existing CR LF
    // into CR CR LF.
    expected.replace("\r\n", "\n");
    expected.replace("\n", "\r\n");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = MakeFile(dir, QStringLiteral("big.txt"), file);
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(OpenPort(rig));
    w.SendFile(path);
    QCOMPARE(w.TxCount, expected.size());
    QVERIFY(WaitTransmitted(rig, expected.size()));
    QCOMPARE(Transmitted(rig), expected);
}

void SendTest::FileChoiceAndSendButton() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = MakeFile(dir, QStringLiteral("choice.txt"), "hello");
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(OpenPort(rig));
    const QString start = w.edSendFile->text();
    QCOMPARE(start, QStringLiteral("还没有选择文件"));
    w.Button4Click();                                  // names no file
    // The fake dialogs return the queued answers in place of a user. An empty path stands for a
    // cancelled dialog and must leave the shown file name as it was.
    rig.Dialogs.OpenFileAnswers.push_back(QString());  // cancelled
    w.Button3Click();
    QCOMPARE(w.edSendFile->text(), start);
    w.edSendFile->setText(dir.path());  // a directory
    w.Button4Click();
    // Covers both clicks on the send button so far, the one with the initial text in the field and
    // the one with a directory.
    QCOMPARE(w.TxCount, 0);
    rig.Dialogs.OpenFileAnswers.push_back(path);
    w.Button3Click();
    QCOMPARE(w.edSendFile->text(), QDir::toNativeSeparators(path));
    w.Button4Click();
    // Five letters and the CR LF added to the unfinished last line.
    QVERIFY(WaitTransmitted(rig, 7));
    QCOMPARE(Transmitted(rig), QByteArray("hello\r\n"));
    QCOMPARE(w.TxCount, 7);
}

void SendTest::UnopenableFileIsReported() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("gone.txt"));
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(OpenPort(rig));
    w.SendFile(missing);
    // A file that cannot be opened leads to exactly one message, with the path in the platform's
    // own separators and the system's reason, and to no bytes counted.
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t{1});
    QCOMPARE(rig.Dialogs.Boxes[0].kind, FakeDialogs::Kind::Exception);
    QCOMPARE(rig.Dialogs.Boxes[0].text,
             QStringLiteral("Cannot open file \"%1\". %2")
                 .arg(QDir::toNativeSeparators(missing), NoSuchFileText(false)));
    QCOMPARE(w.TxCount, 0);
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(SendTest)
#include "send_test.moc"
