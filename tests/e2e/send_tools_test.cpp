// SPDX-License-Identifier: GPL-3.0-or-later
// The extension panel's send tools against the simulator's echo: a raw file
// sent in blocks comes back byte for byte, a cancelled one up to what the
// port took, the preview is what the device echoes, and a command sequence
// arrives in order.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "tests/e2e/e2e_fixtures.h"
#include "tests/window/window_fixtures_data.h"
#include "window/extension/command_tools.h"
#include "window/extension/extension_panel.h"
#include "window/extension/send_tools.h"

namespace {

// A simulator echoing on its own port and a window connected to it, shared by the tests below.
// Members are destroyed in reverse order, so the window goes before the simulator it talks to, and
// the simulator before the runtime directory.
struct EchoRig {
    e2e::RuntimeDir Runtime;
    e2e::SimProcess Sim;
    std::unique_ptr<WindowRig> W;
    QString Error;

    // Stops at the first step that fails and leaves the reason in Error. W stays null until the
    // simulator runs, so a test must check the result before it uses W, Send() or Commands().
    bool Start(const QString& role) {
        if (!Runtime.IsValid()) {
            Error = QStringLiteral("no runtime directory");
            return false;
        }
        if (!Sim.Start(e2e::UniquePortName(role), {QStringLiteral("echo")}, Error)) {
            return false;
        }
        W = std::make_unique<WindowRig>(e2e::SystemWindow());
        if (!W->OpenPort(Sim.Name())) {
            Error = QStringLiteral("the port did not open: ") + (*W)->edStatus->text();
            return false;
        }
        return true;
    }
    TSendTools& Send() { return *qobject_cast<TSendTools*>(ExtensionPanelOf(W->W())->SendPage); }
    TCommandTools& Commands() {
        return *qobject_cast<TCommandTools*>(ExtensionPanelOf(W->W())->CommandPage);
    }
};

// Both counters for a failure message, showing how far a transfer got when the wait ran out.
QString Progress(const TFrmMain& w) {
    return QStringLiteral("Tx %1, Rx %2").arg(w.TxCount).arg(w.RxCount);
}

}  // namespace

class SendToolsE2eTest : public QObject {
    Q_OBJECT
  private slots:
    void rawFileIsEchoedExactly();
    void cancelledRawFileIsEchoedUpToTheCount();
    void previewIsWhatComesBack();
    void commandSequenceArrivesInOrder();
};

void SendToolsE2eTest::rawFileIsEchoedExactly() {
    const QByteArray file = e2e::RandomBytes(8 << 20, 11);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(file), file.size());
    }
    EchoRig rig;
    QVERIFY2(rig.Start(QStringLiteral("RAW")), qPrintable(rig.Error));
    WindowRig& w = *rig.W;
    TSendTools& t = rig.Send();
    // 8 MiB is not a multiple of 65535: 128 full blocks make 8388480 bytes, leaving a short last
    // block of 128.
    t.spBlockSize->setValue(65535);
    // Queued before the click, because the click asks for the file name.
    w.Dialogs.OpenFileAnswers.push_back(path);
    QTest::mouseClick(t.btnRawFile, Qt::LeftButton);
    // Both conditions are needed: the sender can be done while echoed bytes are still on their way
    // back.
    QVERIFY2(QTest::qWaitFor([&] { return !t.RawSender->Running() && w->RxCount >= file.size(); },
                             kPatienceMs),
             qPrintable(Progress(*w.Window)));
    QCOMPARE(w->TxCount, int32_t(file.size()));
    QCOMPARE(w->RxCount, int32_t(file.size()));
    QVERIFY2(w.Received() == file.toStdString(),
             qPrintable(e2e::FirstDifference(w.Received(), file.toStdString())));
    QCOMPARE(w.Dialogs.Boxes.size(), size_t{1});  // the file dialog only
    QVERIFY(w.ClosePort());
}

void SendToolsE2eTest::cancelledRawFileIsEchoedUpToTheCount() {
    // 64 MiB, so that plenty is left to send when the cancel comes after the first 1 MiB.
    const QByteArray file = e2e::RandomBytes(64 << 20, 12);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(file), file.size());
    }
    EchoRig rig;
    QVERIFY2(rig.Start(QStringLiteral("CANCEL")), qPrintable(rig.Error));
    WindowRig& w = *rig.W;
    TSendTools& t = rig.Send();
    // Called with the path directly, so no file dialog is recorded and the list of boxes must be
    // empty at the end.
    QVERIFY(t.SendRawFile(path));
    QVERIFY(QTest::qWaitFor([&] { return t.RawSender->Sent() >= (1 << 20); }, kPatienceMs));
    QTest::mouseClick(t.btnRawCancel, Qt::LeftButton);
    QVERIFY(!t.RawSender->Running());
    // Read after the cancel, when the count no longer moves; it may well be above the 1 MiB waited
    // for.
    const qint64 sent = t.RawSender->Sent();
    QVERIFY(sent < file.size());
    QCOMPARE(qint64{w->TxCount}, sent);
    QVERIFY2(WaitCount([&] { return static_cast<int64_t>(w->RxCount); }, sent),
             qPrintable(Progress(*w.Window)));
    QTest::qWait(300);  // nothing more arrives
    QCOMPARE(qint64{w->RxCount}, sent);
    // The echo must be exactly the file's first `sent` bytes, with no block lost, repeated or cut
    // at the cancel.
    const std::string want = file.left(sent).toStdString();
    QVERIFY2(w.Received() == want, qPrintable(e2e::FirstDifference(w.Received(), want)));
    QVERIFY(w.Dialogs.Boxes.empty());
    QVERIFY(w.ClosePort());
}

void SendToolsE2eTest::previewIsWhatComesBack() {
    EchoRig rig;
    QVERIFY2(rig.Start(QStringLiteral("PREVIEW")), qPrintable(rig.Error));
    WindowRig& w = *rig.W;
    TSendTools& t = rig.Send();
    w->cbsendHex->setChecked(true);
    // The enum value serves as the index, so the box's entries must keep the order of TChecksum.
    t.cbChecksum->setCurrentIndex(static_cast<int>(TChecksum::Crc16Modbus));
    w->Memo2->setPlainText(QStringLiteral("01 03 00 00 00 0A"));
    t.UpdatePreview();
    const QByteArray preview = t.Preview().Bytes;
    // The length is given because the data holds zero bytes: without it the array would end after
    // 01 03. The CRC 0xCDC5 goes low byte first, as C5 CD.
    QCOMPARE(preview, QByteArray("\x01\x03\x00\x00\x00\x0A\xC5\xCD", 8));
    QTest::mouseClick(w->btnSend, Qt::LeftButton);
    QVERIFY2(WaitCount([&] { return static_cast<int64_t>(w->RxCount); }, preview.size()),
             qPrintable(Progress(*w.Window)));
    QVERIFY(w.Received() == preview.toStdString());
    QVERIFY(w.ClosePort());
}

void SendToolsE2eTest::commandSequenceArrivesInOrder() {
    EchoRig rig;
    QVERIFY2(rig.Start(QStringLiteral("SEQ")), qPrintable(rig.Error));
    WindowRig& w = *rig.W;
    TCommandTools& c = rig.Commands();
    // One text entry and one hex entry, with different line ends and checksums, so a swapped or
    // mixed-up send shows in the bytes.
    c.SetEntries({TCommandEntry{QStringLiteral("AT"), QStringLiteral("AT"), false,
                                TLineEnding::CRLF, TChecksum::None, 20, true},
                  TCommandEntry{QStringLiteral("frame"), QStringLiteral("AA 55"), true,
                                TLineEnding::None, TChecksum::Xor8, 20, true}});
    // Two entries alone would end after 2 sends; repeating lets the count reach 6, three full
    // rounds.
    c.cbSeqRepeat->setChecked(true);
    c.StartSequence();
    QVERIFY(QTest::qWaitFor([&] { return c.SequenceSends() >= 6; }, kPatienceMs));
    c.StopSequence();
    // Taken after the stop, as more than 6 may have gone out by then.
    const uint64_t sends = c.SequenceSends();
    std::string want;
    for (uint64_t i = 0; i < sends; ++i) {
        // Even sends are the text with CR LF, odd ones the frame with its XOR, AA ^ 55 = FF. For 7
        // sends that is 4 * 4 + 3 * 3 = 25 bytes.
        want += i % 2 == 0 ? std::string("AT\r\n") : std::string("\xAA\x55\xFF");
    }
    QVERIFY2(WaitCount([&] { return static_cast<int64_t>(w->RxCount); }, int32_t(want.size())),
             qPrintable(Progress(*w.Window)));
    QVERIFY2(w.Received() == want, qPrintable(e2e::FirstDifference(w.Received(), want)));
    QVERIFY(w.ClosePort());
}

QTEST_MAIN(SendToolsE2eTest)
#include "send_tools_test.moc"
