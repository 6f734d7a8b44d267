// SPDX-License-Identifier: GPL-3.0-or-later
// Load on the window over the real backend: open/close cycles with data
// flowing both ways, and a run at the pty's full rate bounded in time, with
// auto-send at its shortest period. Every byte is accounted for: what the
// receive area holds, what the counters say and what the device received.
//
// Run lengths: see rel::Cycles and rel::Seconds (scripts/soak.sh stretches
// them).
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "tests/reliability/window_rig.h"
#include "window/receive_area.h"

using rel::LiveWindow;
using rel::MasterEnd;
using rel::Pty;
using rel::Stream;

namespace {

size_t Mismatch(const Stream& s, uint64_t pos, const std::string& bytes, size_t from = 0) {
    return s.Mismatch(pos, reinterpret_cast<const uint8_t*>(bytes.data()) + from,
                      bytes.size() - from);
}

// The process's peak resident memory in KiB (VmHWM), 0 when unknown.
long PeakRssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

}  // namespace

class WindowSoakTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void openCloseCyclesWhileDataFlowsBothWays();
    void fullRateWithAutoSend();

  private:
    std::unique_ptr<rel::PrivateRuntimeDir> Runtime;
    size_t ThreadsBefore = 0;
};

void WindowSoakTest::initTestCase() {
    Runtime = std::make_unique<rel::PrivateRuntimeDir>();
    QVERIFY(Runtime->Ok());
    rel::EndIdlePoolThreads();
    {
        LiveWindow warmUp;
        QCoreApplication::processEvents();
    }
    ThreadsBefore = rel::ThreadCount();
}

// Each cycle: open with the button, an exact exchange (device to area, send
// area to device), then a flood both ways and the close button in the
// middle of it. The area holds exactly the exchange and then the start of
// the flood; the device got the start of what was counted.
void WindowSoakTest::openCloseCyclesWhileDataFlowsBothWays() {
    const long cycles = rel::Cycles(200, 50);
    Pty pty;
    QVERIFY(pty.Ok() && pty.OpenObserver());
    QVERIFY(Runtime->Register("RELS1", pty.Slave()));
    LiveWindow lw;
    TFrmMain& w = lw.W();
    w.cbAutoClean->setChecked(false);
    const QByteArray text = rel::TextLines(2048, 21).left(2000);  // one line, no line end
    w.Memo2->setPlainText(QString::fromLatin1(text));
    QVERIFY(w.ComboBox1->findText(QStringLiteral("RELS1")) >= 0);
    Choose(w.ComboBox1, QStringLiteral("RELS1"));
    Choose(w.ComboBox2, QStringLiteral("115200"));

    constexpr uint64_t kExact = 4 * 2048;  // whole reads: no gap needed to end them
    // The device floods only as fast as the window shows what it gets (see
    // fullRateWithAutoSend).
    const std::function<bool()> keepUp = [&lw] { return lw.Platform.OutstandingBlocks() < 64; };
    uint64_t exactBytes = 0;
    uint64_t floodBytes = 0;
    for (long c = 0; c < cycles; ++c) {
        const auto cycle = static_cast<uint64_t>(c);
        const Stream exact(5000 + 2 * cycle);
        const Stream flood(5001 + 2 * cycle);
        w.Button6Click();  // a clear area for the cycle
        const int32_t rxBefore = w.RxCount;
        const int32_t txBefore = w.TxCount;
        lw.ClickSwitch();
        QVERIFY2(lw.IsOpen(), qPrintable(QString::number(c)));
        {
            MasterEnd end(pty, {exact, kExact, true, Stream(), true, ToVector(text), true});
            w.btnSend->click();
            w.btnSend->click();
            QVERIFY(QTest::qWaitFor([&] { return uint64_t(w.RxCount - rxBefore) >= kExact; },
                                    kPatienceMs));
            QVERIFY(end.WaitReceived(2 * uint64_t(text.size())));
            end.Stop();
            QCOMPARE(uint64_t(w.RxCount - rxBefore), kExact);
            QCOMPARE(end.Received(), 2 * uint64_t(text.size()));
            QCOMPARE(end.FirstMismatch(), UINT64_MAX);
        }
        const std::string area = rel::AreaBytes(w);
        QCOMPARE(area.size(), size_t(kExact));
        QCOMPARE(Mismatch(exact, 0, area), area.size());
        exactBytes += kExact + 2 * uint64_t(text.size());

        MasterEnd end(pty, {flood, UINT64_MAX, true, Stream(), true, ToVector(text), true,
                            UINT64_MAX, keepUp});
        for (int i = 0; i < 20; ++i) {
            w.btnSend->click();
        }
        QVERIFY(QTest::qWaitFor(
            [&] { return uint64_t(w.RxCount - rxBefore) > kExact + 2048 && end.Received() > 0; },
            kPatienceMs));
        lw.ClickSwitch();  // in the middle of the flood
        QVERIFY(!lw.IsOpen());
        end.Stop();
        // What was posted before the close still arrives: every block still
        // held is one of those.
        QVERIFY(QTest::qWaitFor([&] { return lw.Platform.OutstandingBlocks() == 0; }, kPatienceMs));
        const std::string all = rel::AreaBytes(w);
        QCOMPARE(uint64_t(all.size()), uint64_t(w.RxCount - rxBefore));
        QCOMPARE(Mismatch(flood, 0, all, kExact), all.size() - kExact);
        QVERIFY(all.size() - kExact <= end.Written());
        QCOMPARE(end.FirstMismatch(), UINT64_MAX);
        QCOMPARE(uint64_t(w.TxCount - txBefore), 22 * uint64_t(text.size()));
        QVERIFY(end.Received() <= 20 * uint64_t(text.size()));
        QCOMPARE(w.edStatus->text(), QStringLiteral(" STATUS: COM Port Closed"));
        floodBytes += all.size() - kExact + end.Received();
    }
    QVERIFY(lw.Dialogs.Boxes.empty());
    lw.Destroy();
    QCOMPARE(lw.Platform.OutstandingBlocks(), 0L);
    QCOMPARE(lw.Platform.OutstandingHandles(), 0L);
    QVERIFY2(rel::WaitThreadsAtMost(ThreadsBefore), rel::ThreadNames().c_str());
    rel::Report("window_cycles", "cycles=" + std::to_string(cycles) +
                                     " bytes_exact=" + std::to_string(exactBytes) +
                                     " bytes_flood_checked=" + std::to_string(floodBytes));
}

// The device sends at the pty's full rate; the window shows it with
// auto-clean on and sends its send area every millisecond. Every block is
// checked on its way into the handler; at the end the area holds the last
// bytes received, the counters equal the bytes each side got, and the
// device received exactly what was counted.
void WindowSoakTest::fullRateWithAutoSend() {
    const double seconds = rel::Seconds(20, 10);
    Pty pty;
    QVERIFY(pty.Ok() && pty.OpenObserver());
    QVERIFY(Runtime->Register("RELS2", pty.Slave()));
    LiveWindow lw;
    TFrmMain& w = lw.W();
    const QByteArray text = rel::TextLines(4096, 22);
    w.Memo2->setPlainText(
        QString::fromLatin1(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QVERIFY(lw.Open(QStringLiteral("RELS2")));

    const Stream incoming(9001);
    uint64_t total = 0;
    uint64_t firstBad = UINT64_MAX;
    uint64_t blocks = 0;
    const TReceiveDataEvent shown = w.Comm1->OnReceiveData;
    w.Comm1->OnReceiveData = [&](TComm* sender, const uint8_t* buffer, uint16_t length) {
        const size_t bad = incoming.Mismatch(total, buffer, length);
        if (bad < length && firstBad == UINT64_MAX) {
            firstBad = total + bad;
        }
        total += length;
        ++blocks;
        shown(sender, buffer, length);
    };
    // The pty delivers several times faster than the window can show text:
    // the notification window's bound holds the receive thread back, and
    // with it the device, through the pty's own buffer. What is pending
    // stays within the bound (the peak resident size shows it).
    MasterEnd end(pty, {incoming, UINT64_MAX, true, Stream(), true, ToVector(text), true});
    w.SpinEdit1->setValue(1);
    w.cbAutoSend->setChecked(true);

    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(seconds * 1000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QVERIFY2(firstBad == UINT64_MAX, qPrintable(QString::number(firstBad)));
        QCOMPARE(end.FirstMismatch(), UINT64_MAX);
    }

    // Quiesce both ways, then account for everything.
    w.cbAutoSend->setChecked(false);
    QVERIFY(QTest::qWaitFor([&] { return w.Comm1->SendQueueEmpty(); }, kPatienceMs));
    QVERIFY(end.WaitReceived(uint64_t(uint32_t(w.TxCount))));
    end.SetWriting(false);
    QVERIFY(QTest::qWaitFor([&] { return end.WritingStopped(); }, kPatienceMs));
    const uint64_t deviceWrote = end.Written();
    QVERIFY2(QTest::qWaitFor([&] { return total >= deviceWrote; }, kPatienceMs),
             qPrintable(QStringLiteral("received %1 of %2, %3 blocks waiting")
                            .arg(total)
                            .arg(deviceWrote)
                            .arg(lw.Platform.OutstandingBlocks())));
    QCOMPARE(total, deviceWrote);
    QCOMPARE(firstBad, UINT64_MAX);
    QCOMPARE(uint32_t(w.RxCount), uint32_t(total));  // the counter wraps like a 32-bit register
    QCOMPARE(uint64_t(w.TxCount), end.Received());
    QCOMPARE(end.FirstMismatch(), UINT64_MAX);
    const std::string area = rel::AreaBytes(w);
    QVERIFY(area.size() <= total);
    QCOMPARE(Mismatch(incoming, total - area.size(), area), area.size());
    QVERIFY(w.Memo1->LineCount() >= 0);
    QVERIFY(lw.Dialogs.Boxes.empty());

    lw.ClickSwitch();
    QVERIFY(!lw.IsOpen());
    end.Stop();
    lw.Destroy();
    QCOMPARE(lw.Platform.OutstandingBlocks(), 0L);
    QCOMPARE(lw.Platform.OutstandingHandles(), 0L);
    QVERIFY2(rel::WaitThreadsAtMost(ThreadsBefore), rel::ThreadNames().c_str());
    rel::Report("window_full_rate", "seconds=" + std::to_string(seconds) +
                                        " rx_bytes=" + std::to_string(total) +
                                        " blocks=" + std::to_string(blocks) +
                                        " tx_bytes=" + std::to_string(end.Received()) +
                                        " peak_rss_kib=" + std::to_string(PeakRssKiB()));
}

QTEST_MAIN(WindowSoakTest)
#include "window_soak_test.moc"
