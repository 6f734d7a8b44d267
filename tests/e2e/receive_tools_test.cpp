// SPDX-License-Identifier: GPL-3.0-or-later
// The receive tools end to end: the simulator sends GBK text and
// Modbus-like frames with silences between them; the window, with frames,
// the GB18030 encoding and a raw log on, shows the text decoded, one frame
// per burst (the command it sent as a TX row first), and the log holds every
// byte received exactly.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "tests/e2e/e2e_fixtures.h"
#include "tests/window/window_fixtures_data.h"
#include "window/extension/extension_panel.h"
#include "window/extension/frames_view.h"
#include "window/extension/receive_tools.h"
#include "window/receive_area.h"

// One scenario runs from start to end: a script file tells the simulator what to send, and the
// same bytes are kept in memory as the expected result. The tools are set up before the port
// opens, and the text "GO" then releases the script. Once the receive count is complete, the same
// bytes are checked as raw data, decoded text, frames and finally the log file.
class ReceiveToolsE2eTest : public QObject {
    Q_OBJECT
  private slots:
    void gbkTextAndFramesShownAndLogged();
};

void ReceiveToolsE2eTest::gbkTextAndFramesShownAndLogged() {
    e2e::RuntimeDir runtime;
    QVERIFY(runtime.IsValid());
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString script = root.filePath(QStringLiteral("frames.txt"));
    {
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Nothing is sent until "GO" arrives, so no burst can come before the port is open. The
        // 300 ms waits are far longer than the 20 ms read interval checked below, which keeps the
        // bursts apart.
        f.write(
            "expect \"GO\" timeout 60s\n"
            "send hex C4 E3 BA C3 0D 0A\n"  // 你好 CR LF in GBK
            "wait 300ms\n"
            "send hex 01 03 00 00 00 0A C5 CD\n"
            "wait 300ms\n"
            "send hex 01 03 14 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A 5A 5B\n"
            "wait 300ms\n"
            "send hex 01 06 00 01 00 03 98 0B\n");
    }
    // Must stay equal to the script's send lines, in the same order: 6 + 8 + 25 + 8 = 47 bytes.
    const QByteArray frames[] = {
        QByteArray("\xC4\xE3\xBA\xC3\r\n"),
        QByteArray::fromHex("01030000000AC5CD"),
        QByteArray::fromHex("0103140001000200030004000500060007000800090"
                            "00A5A5B"),
        QByteArray::fromHex("010600010003980B"),
    };
    QByteArray all;
    for (const QByteArray& f : frames) {
        all += f;
    }

    e2e::SimProcess sim;
    QString error;
    const QString port = e2e::UniquePortName(QStringLiteral("FRAMES"));
    QVERIFY2(sim.Start(port, {QStringLiteral("script"), script}, error), qPrintable(error));

    WindowRig w(e2e::SystemWindow());
    auto* tools = ExtensionPanelOf(w.W())->ReceivePage->findChild<ext::TReceiveTools*>();
    QVERIFY(tools != nullptr);
    tools->ExtFrames->setChecked(true);
    Choose(tools->ExtEncoding, tools->ExtEncoding->findData(QByteArray("GB18030")));
    w->edPath->setText(root.path() + QDir::separator());
    tools->ExtLogStart->click();
    QVERIFY(tools->Log().Running());
    QVERIFY2(w.OpenPort(port), qPrintable(w->edStatus->text()));
    QCOMPARE(w->Comm1->ReadIntervalTimeout(), 20u);
    w->SendText("GO");

    // Waits for all 47 bytes first, as the comparisons below need the complete stream.
    QVERIFY2(WaitCount([&] { return static_cast<int64_t>(w->RxCount); }, all.size()),
             qPrintable(QStringLiteral("received %1 of %2").arg(w->RxCount).arg(all.size())));
    QCOMPARE(QByteArray::fromStdString(w.Received()), all);
    QCOMPARE(w->Memo1->LineText(0), QStringLiteral(u"你好"));

    const frames::FrameStore& s = tools->Frames->Store();
    // One TX row and four RX bursts make 5. This is a wait of its own because a full byte count
    // does not say that the last burst is a frame yet.
    QVERIFY(QTest::qWaitFor([&] { return s.Count() == 5; }, kPatienceMs));
    QVERIFY(s.At(0).tx);
    QCOMPARE(s.At(0).length, 2u);
    int64_t last = s.At(0).timeMs;
    // Row 0 is the sent "GO", so row i holds frames[i - 1]. Times may be equal but must not go
    // back.
    for (size_t i = 1; i < 5; ++i) {
        const frames::Frame& f = s.At(i);
        QVERIFY(!f.tx);
        QByteArray bytes(static_cast<qsizetype>(f.length), '\0');
        s.Copy(f.offset, f.length, reinterpret_cast<uint8_t*>(bytes.data()));
        QCOMPARE(bytes.toHex(' '), frames[i - 1].toHex(' '));
        QVERIFY(f.timeMs >= last);
        last = f.timeMs;
    }
    // Row 2 is the second burst; none of its 8 bytes is printable ASCII, hence eight dots.
    QVERIFY(tools->Frames->RowText(2).contains(
        QStringLiteral("] RX 8  01 03 00 00 00 0A C5 CD  |........|")));

    // With ZCOM_SCREENSHOTS=<folder>: pictures of the tools at work.
    const QString shots = qEnvironmentVariable("ZCOM_SCREENSHOTS");
    if (!shots.isEmpty()) {
        w->btnExtension->click();
        w->resize(w->width(), 640);
        QTest::qWait(300);
        QVERIFY(w->grab().save(shots + QStringLiteral("/frames-view.png")));
        QVERIFY(w->Memo1->parentWidget()->grab().save(shots + QStringLiteral("/encoding-gbk.png")));
        QVERIFY(tools->ExtLogStatus->parentWidget()->grab().save(
            shots + QStringLiteral("/log-running.png")));
    }

    const QString logPath = tools->Log().Path();
    // The button that started the log also stops it, and the file is read only after that, when
    // the log should be complete.
    tools->ExtLogStart->click();
    QCOMPARE(e2e::ReadWhole(logPath), all);
    QVERIFY(w.ClosePort());
}

QTEST_MAIN(ReceiveToolsE2eTest)
#include "receive_tools_test.moc"
