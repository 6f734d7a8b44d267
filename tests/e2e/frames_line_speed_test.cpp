// SPDX-License-Identifier: GPL-3.0-or-later
// The frames view's join rule at the line's own speed: the simulator sends
// one long burst at the byte rate of 9600 and of 115200 baud, the window
// runs at that rate with frames on. The burst is longer than the read
// buffer, so it arrives in several reads; each read that the buffer cut is
// continued by the next, and the burst is one frame, whatever its length.
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "tests/e2e/e2e_fixtures.h"
#include "window/extension/extension_panel.h"
#include "window/extension/frames_view.h"
#include "window/extension/receive_tools.h"

class FramesLineSpeedTest : public QObject {
    Q_OBJECT
  private slots:
    void aBurstLongerThanAReadIsOneFrame_data();
    void aBurstLongerThanAReadIsOneFrame();
};

void FramesLineSpeedTest::aBurstLongerThanAReadIsOneFrame_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("bytes");
    QTest::newRow("9600 baud, 3000 bytes") << 9600 << 3000;
    QTest::newRow("115200 baud, 6000 bytes") << 115200 << 6000;
}

void FramesLineSpeedTest::aBurstLongerThanAReadIsOneFrame() {
    QFETCH(int, baud);
    QFETCH(int, bytes);
    e2e::RuntimeDir runtime;
    QVERIFY(runtime.IsValid());
    e2e::SimProcess sim;
    QString error;
    const QString port = e2e::UniquePortName(QStringLiteral("SPEED"));
    // Ten bits a character: the line's byte rate.
    QVERIFY2(
        sim.Start(port,
                  {QStringLiteral("--rate"), QString::number(baud / 10), QStringLiteral("--bytes"),
                   QString::number(bytes), QStringLiteral("binary")},
                  error),
        qPrintable(error));

    WindowRig w(e2e::SystemWindow());
    auto* tools = ExtensionPanelOf(w.W())->ReceivePage->findChild<ext::TReceiveTools*>();
    QVERIFY(tools != nullptr);
    tools->ExtFrames->setChecked(true);
    // A silence well above the simulator's pacing (a piece every 20 ms).
    tools->ExtGap->setText(QStringLiteral("200"));
    QVERIFY(tools->ExtGapChange());
    QVERIFY2(w.Open(port, QString::number(baud)), qPrintable(w->edStatus->text()));

    // The burst's end: its last 16 bytes received (the open may have cleared
    // a few of its first ones).
    std::string tail;
    for (int i = bytes - 16; i < bytes; ++i) {
        tail += static_cast<char>(e2e::ExpectedBinaryByte(static_cast<uint64_t>(i)));
    }
    const frames::FrameStore& s = tools->Frames->Store();
    QVERIFY2(
        QTest::qWaitFor(
            [&] {
                const std::string got = w.Received();
                return got.size() >= tail.size() &&
                       got.compare(got.size() - tail.size(), tail.size(), tail) == 0 &&
                       s.End() - s.Begin() == got.size();
            },
            kPatienceMs),
        qPrintable(QStringLiteral("received %1 of %2 bytes").arg(w.Received().size()).arg(bytes)));
    const std::string got = w.Received();
    QVERIFY2(got.size() + 64 >= static_cast<size_t>(bytes),
             qPrintable(QString::number(got.size())));
    QCOMPARE(s.Count(), size_t{1});
    QCOMPARE(uint64_t{s.At(0).length}, uint64_t{got.size()});
    QVERIFY(!s.At(0).tx);
}

QTEST_MAIN(FramesLineSpeedTest)
#include "frames_line_speed_test.moc"
