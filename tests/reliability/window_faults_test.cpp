// SPDX-License-Identifier: GPL-3.0-or-later
// The window on the real backend when the device misbehaves: it vanishes in
// the middle of a transfer, it stops taking output, the window is closed
// while data flows and a large send is under way, and the port box names
// things that are not serial devices.
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "tests/reliability/window_rig.h"
#include "tests/window/window_fixtures_data.h"
#include "window/receive_area.h"
#include "window/save.h"

using rel::LiveWindow;
using rel::MasterEnd;
using rel::Pty;
using rel::Stream;

namespace {

const QString kOpen = QStringLiteral("打开串口");
const QString kClosedStatus = QStringLiteral(" STATUS: COM Port Closed");

// The window shows the closed state.
bool ShowsClosed(TFrmMain& w) {
    return w.btnSwitch->text() == kOpen && w.ComboBox1->isEnabled() && !w.btnSend->isEnabled() &&
           w.ImageOff->isVisibleTo(&w) && !w.ImageOn->isVisibleTo(&w);
}

// True when `bytes` are the stream's first bytes.
bool FollowsStream(const Stream& s, const std::string& bytes) {
    return s.Mismatch(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) ==
           bytes.size();
}

// Where `bytes` leave the stream, with the bytes around that place, and how
// many bytes the device wrote.
QString StreamDifference(const Stream& s, const std::string& bytes, uint64_t written) {
    const size_t at = s.Mismatch(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const size_t from = at > 8 ? at - 8 : 0;
    const size_t to = std::min(bytes.size(), at + 8);
    const std::vector<uint8_t> want = s.Bytes(from, to - from);
    return QStringLiteral(
               "%1 bytes (the device wrote %2); they differ from the stream at %3: "
               "%4 where the stream has %5")
        .arg(bytes.size())
        .arg(written)
        .arg(at)
        .arg(QString::fromLatin1(
            QByteArray::fromStdString(bytes.substr(from, to - from)).toHex(' ')))
        .arg(QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(want.data()), qsizetype(want.size()))
                .toHex(' ')));
}

}  // namespace

class WindowFaultsTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void deviceLostMidTransferKeepsWhatArrived();
    void stuckOutputKeepsTheWindowResponsiveAndCountsOnlyWhatWasAccepted();
    void windowClosedWhileDataFlowsAndASendIsUnderWay_data();
    void windowClosedWhileDataFlowsAndASendIsUnderWay();
    void portNamesThatAreNoSerialDevice();

  private:
    // The threads beyond those at the start, by name, for a failure message.
    std::string ThreadsAdded() const {
        return "threads: " + rel::ListDifference(ThreadListBefore, rel::ThreadNames());
    }

    std::unique_ptr<rel::PrivateRuntimeDir> Runtime;
    size_t ThreadsBefore = 0;
    std::string ThreadListBefore;
};

namespace {

// The descriptors that differ from `before` (an OpenFdList()), for a failure
// message.
std::string FdsChanged(const std::string& what, const std::string& before) {
    return what + " descriptors: " + rel::ListDifference(before, rel::OpenFdList());
}

}  // namespace

void WindowFaultsTest::initTestCase() {
    Runtime = std::make_unique<rel::PrivateRuntimeDir>();
    QVERIFY(Runtime->Ok());
    // Whatever Qt starts on first use of a window is there from now on.
    {
        LiveWindow warmUp;
        QCoreApplication::processEvents();
    }
    rel::EndIdlePoolThreads();
    ThreadsBefore = rel::ThreadCount();
    ThreadListBefore = rel::ThreadNames();
}

void WindowFaultsTest::deviceLostMidTransferKeepsWhatArrived() {
    auto pty = std::make_unique<Pty>();
    QVERIFY(pty->Ok());
    QVERIFY(Runtime->Register("RELW1", pty->Slave()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray file = rel::TextLines(4 << 20, 5);
    const QString path = dir.filePath(QStringLiteral("send.txt"));
    QVERIFY(rel::WriteFile(path, file));
    {
        LiveWindow lw;
        TFrmMain& w = lw.W();
        w.cbAutoClean->setChecked(false);  // keep everything that arrives
        QVERIFY(lw.Open(QStringLiteral("RELW1")));

        // The device takes a quarter of the file, then nothing: the send is
        // under way when it goes.
        MasterEnd end(*pty, {Stream(11), UINT64_MAX, true, Stream(), true, ToVector(file), false,
                             uint64_t(file.size() / 4)});
        w.edSendFile->setText(path);
        QTest::mouseClick(w.Button4, Qt::LeftButton);
        QCOMPARE(w.TxCount, int32_t(file.size()));  // all of it queued

        // Unplugged while bytes flow both ways. The kernel drops what the
        // pseudo-terminal holds when it hangs up: what arrived is the
        // device's stream from its start, not necessarily all it wrote.
        QVERIFY(QTest::qWaitFor(
            [&] { return w.RxCount >= 256 * 1024 && end.Received() == uint64_t(file.size() / 4); },
            kPatienceMs));
        QVERIFY(end.Vanish());
        QVERIFY(QTest::qWaitFor([&] { return !lw.IsOpen(); }, kPatienceMs));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return w.edStatus->text() == QStringLiteral(" STATUS: RELW1 Lost, Port Closed");
            },
            kPatienceMs));
        QVERIFY(ShowsClosed(w));

        // Nothing received before the loss is lost: the area holds the
        // device's bytes in order, all of them counted.
        const std::string area = rel::AreaBytes(w);
        QVERIFY2(FollowsStream(Stream(11), area),
                 qPrintable(StreamDifference(Stream(11), area, end.Written())));
        QVERIFY(area.size() <= end.Written());  // a prefix: nothing from after a gap
        QCOMPARE(w.RxCount, int32_t(area.size()));
        QCOMPARE(w.TxCount, int32_t(file.size()));
        QCOMPARE(end.FirstMismatch(), UINT64_MAX);
        QVERIFY(end.Received() < uint64_t(file.size()));

        // ... nor from a save.
        QVERIFY(lw.Dialogs.Boxes.empty());
        w.edPath->setText(dir.path() + QLatin1Char('/'));
        SaveClock() = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); };
        w.Button8Click();
        QCOMPARE(lw.Dialogs.Boxes.size(), size_t{1});
        QCOMPARE(lw.Dialogs.Boxes[0].kind, FakeDialogs::Kind::Message);
        QFile saved(dir.filePath(QStringLiteral("Rec240305140907.txt")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll() == QByteArray::fromStdString(area));
        SaveClock() = [] { return QDateTime::currentDateTime(); };
        end.Stop();
        pty.reset();

        // The device comes back under the same name: the port opens and
        // what arrives now follows what was kept.
        Pty again;
        QVERIFY(again.Ok());
        QVERIFY(Runtime->Register("RELW1", again.Slave()));
        lw.ClickSwitch();
        QVERIFY(lw.IsOpen());
        QCOMPARE(w.edStatus->text(), QStringLiteral(" STATUS: RELW1 Opened 115200 None 8 1"));
        {
            MasterEnd back(again, {Stream(12), 4096, true, Stream(), false});
            QVERIFY(QTest::qWaitFor([&] { return size_t(w.RxCount) >= area.size() + 4096; },
                                    kPatienceMs));
        }
        const std::string after = rel::AreaBytes(w);
        QCOMPARE(after.size(), area.size() + 4096);
        QVERIFY(after.compare(0, area.size(), area) == 0);
        QCOMPARE(Stream(12).Mismatch(
                     0, reinterpret_cast<const uint8_t*>(after.data()) + area.size(), 4096),
                 size_t{4096});
        lw.ClickSwitch();
        QVERIFY(!lw.IsOpen());
        lw.Destroy();
        QCOMPARE(lw.Platform.OutstandingBlocks(), 0L);
        QCOMPARE(lw.Platform.OutstandingHandles(), 0L);
        rel::Report("window_vanish", "area_bytes=" + std::to_string(area.size()) +
                                         " sent_before_loss=" + std::to_string(end.Received()));
    }
    rel::EndIdlePoolThreads();
    QVERIFY2(rel::WaitThreadsAtMost(ThreadsBefore), ThreadsAdded().c_str());
}

void WindowFaultsTest::stuckOutputKeepsTheWindowResponsiveAndCountsOnlyWhatWasAccepted() {
    Pty pty;
    QVERIFY(pty.Ok() && pty.OpenObserver());
    QVERIFY(Runtime->Register("RELW2", pty.Slave()));
    LiveWindow lw;
    TFrmMain& w = lw.W();
    QVERIFY(lw.Open(QStringLiteral("RELW2")));
    const QByteArray text = rel::TextLines(1024, 6).left(1000);  // one line, no line end
    w.Memo2->setPlainText(QString::fromLatin1(text));
    MasterEnd end(pty, {Stream(), 0, false, Stream(), false, ToVector(text), true});

    for (const bool closeWhileStuck : {false, true}) {
        // Nobody reads the device: clicks are accepted until the transmit
        // queue is full, then refused without a word, and the window keeps
        // handling its events all along.
        bool timerRan = false;
        QTimer::singleShot(0, &w, [&] { timerRan = true; });
        int clicks = 0;
        int refusedInARow = 0;
        while (clicks < 60000 && refusedInARow < 50) {
            const int32_t before = w.TxCount;
            w.btnSend->click();
            ++clicks;
            refusedInARow = w.TxCount == before ? refusedInARow + 1 : 0;
            if (clicks % 250 == 0) {
                QCoreApplication::processEvents();
            }
        }
        QCoreApplication::processEvents();
        QVERIFY(timerRan);
        QCOMPARE(refusedInARow, 50);
        QCOMPARE(w.TxCount % 1000, 0);
        QVERIFY(w.TxCount / 1000 >= 10000);  // the queue's bound, and more in the pty
        QVERIFY(lw.Dialogs.Boxes.empty());

        if (closeWhileStuck) {
            // The stop reaches the write that waits for room.
            lw.ClickSwitch();
            QVERIFY(!lw.IsOpen());
            QVERIFY(ShowsClosed(w));
            QCOMPARE(w.edStatus->text(), kClosedStatus);
            QCOMPARE(lw.Platform.OutstandingBlocks(), 0L);
            end.SetReading(true);
            end.Stop();
            QVERIFY(end.Received() < uint64_t(w.TxCount));
            QCOMPARE(end.FirstMismatch(), UINT64_MAX);
            break;
        }
        // The device reads again: exactly what was counted arrives.
        end.SetReading(true);
        QVERIFY(end.WaitReceived(uint64_t(w.TxCount)));
        QVERIFY(QTest::qWaitFor([&] { return w.Comm1->SendQueueEmpty(); }, kPatienceMs));
        QCOMPARE(end.Received(), uint64_t(w.TxCount));
        QCOMPARE(end.FirstMismatch(), UINT64_MAX);
        rel::Report("window_stuck_output", "accepted_clicks=" + std::to_string(w.TxCount / 1000) +
                                               " clicks=" + std::to_string(clicks));
        end.SetReading(false);
        QVERIFY(w.btnSend->isEnabled());
    }
    lw.Destroy();
    QCOMPARE(lw.Platform.OutstandingBlocks(), 0L);
    QCOMPARE(lw.Platform.OutstandingHandles(), 0L);
    rel::EndIdlePoolThreads();
    QVERIFY2(rel::WaitThreadsAtMost(ThreadsBefore + 1),
             ThreadsAdded().c_str());  // + the master's thread
}

void WindowFaultsTest::windowClosedWhileDataFlowsAndASendIsUnderWay_data() {
    QTest::addColumn<bool>("deviceReads");
    QTest::newRow("device reads") << true;
    QTest::newRow("device takes nothing") << false;
}

void WindowFaultsTest::windowClosedWhileDataFlowsAndASendIsUnderWay() {
    QFETCH(bool, deviceReads);
    // Qt's pooled painting threads hold a descriptor each and end when idle
    // at a moment of their own: every count without them.
    rel::EndIdlePoolThreads();
    const size_t fdsBefore = rel::OpenFdCount();
    const std::string fdListBefore = rel::OpenFdList();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray file = rel::TextLines(8 << 20, 7);
    const QString path = dir.filePath(QStringLiteral("big.txt"));
    QVERIFY(rel::WriteFile(path, file));
    {
        Pty pty;
        QVERIFY(pty.Ok() && pty.OpenObserver());
        QVERIFY(Runtime->Register("RELW3", pty.Slave()));
        auto lw = std::make_unique<LiveWindow>();
        TFrmMain& w = lw->W();
        QVERIFY(lw->Open(QStringLiteral("RELW3")));
        MasterEnd end(pty,
                      {Stream(13), UINT64_MAX, true, Stream(), deviceReads, ToVector(file), false});
        w.edSendFile->setText(path);
        QTest::mouseClick(w.Button4, Qt::LeftButton);
        QCOMPARE(w.TxCount, int32_t(file.size()));
        QVERIFY(QTest::qWaitFor(
            [&] { return w.RxCount > 65536 && (!deviceReads || end.Received() > 65536); },
            kPatienceMs));

        // The user closes the window: no handler runs on a half-gone
        // window, the port closes on the way, every block and handle is
        // released.
        w.close();
        lw->Destroy();
        QCOMPARE(lw->Platform.OutstandingBlocks(), 0L);
        QCOMPARE(lw->Platform.OutstandingHandles(), 0L);
        end.Stop();
        QCOMPARE(end.FirstMismatch(), UINT64_MAX);
        QVERIFY(end.Received() <= uint64_t(file.size()));
        Runtime->Unregister("RELW3");  // its lock is a descriptor of this process
    }
    rel::EndIdlePoolThreads();
    QVERIFY2(rel::WaitThreadsAtMost(ThreadsBefore), ThreadsAdded().c_str());
    rel::EndIdlePoolThreads();
    QVERIFY2(rel::WaitFdCount(fdsBefore), FdsChanged("window closed:", fdListBefore).c_str());
}

void WindowFaultsTest::portNamesThatAreNoSerialDevice() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkdir(folder));
    const QString plain = dir.filePath(QStringLiteral("plain.txt"));
    QVERIFY(rel::WriteFile(plain, "not a device"));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString gone = dir.filePath(QStringLiteral("gone"));
    QVERIFY(rel::WriteFile(gone, "soon gone"));
    Pty pty;
    QVERIFY(pty.Ok());

    // The registry lists only links to character devices: the other targets
    // are refused there and reached by their paths.
    struct Case {
        const char* name;  // registered under this name; none: chosen by its path
        QString target;
        QString message;  // the error box's text; empty: no box, the port stays closed
        QString cause;    // without a box: why, in the status line
    };
    const Case cases[] = {
        {nullptr, gone, QString(), QStringLiteral("端口不存在")},
        {nullptr, folder, QString(), QString::fromLocal8Bit(std::strerror(EISDIR))},
        {nullptr, plain, QStringLiteral("File handle is not a comm handle "), {}},
        {nullptr, fifo, QStringLiteral("File handle is not a comm handle "), {}},
        {"RELNULL", QStringLiteral("/dev/null"), QStringLiteral("Cannot setup comm buffer"), {}},
    };
    QVERIFY(Runtime->Register("RELFILE", plain.toStdString()));
    for (const Case& c : cases) {
        if (c.name != nullptr) {
            QVERIFY(Runtime->Register(c.name, c.target.toStdString()));
        }
    }
    QVERIFY(Runtime->Register("RELOK", pty.Slave()));
    LiveWindow lw;
    TFrmMain& w = lw.W();
    QVERIFY(QFile::remove(gone));  // there at start, gone by the click
    QCOMPARE(w.ComboBox1->findText(QStringLiteral("RELFILE")), -1);
    QVERIFY(w.ComboBox1->toolTip().contains(QStringLiteral("RELFILE")));

    for (const Case& c : cases) {
        const QString port = c.name != nullptr ? QString::fromLatin1(c.name) : c.target;
        if (c.name == nullptr) {
            w.ComboBox1->addItem(port);
        }
        QVERIFY2(w.ComboBox1->findText(port) >= 0, qPrintable(port));
        const size_t boxes = lw.Dialogs.Boxes.size();
        // Qt's pooled painting threads, each with a descriptor of its own,
        // end when idle at a moment of their own: both counts without them.
        rel::EndIdlePoolThreads();
        const size_t fds = rel::OpenFdCount();
        const std::string fdList = rel::OpenFdList();
        const QString statusBefore = w.edStatus->text();
        QVERIFY2(!lw.Open(port), qPrintable(port));
        QVERIFY2(ShowsClosed(w), qPrintable(port));
        // What the click did, for a failure message.
        const auto outcome = [&] {
            return QStringLiteral(
                       "%1: selected %2, %3 boxes (%4 before), last \"%5\", status \"%6\"")
                .arg(port, w.ComboBox1->currentText())
                .arg(lw.Dialogs.Boxes.size())
                .arg(boxes)
                .arg(lw.Dialogs.Boxes.empty() ? QString() : lw.Dialogs.Boxes.back().text,
                     w.edStatus->text());
        };
        if (c.message.isEmpty()) {
            QVERIFY2(lw.Dialogs.Boxes.size() == boxes, qPrintable(outcome()));
            QCOMPARE(w.edStatus->text(), kClosedStatus + QStringLiteral(" (无法打开 ") + port +
                                             QStringLiteral("：") + c.cause + QLatin1Char(')'));
        } else {
            QVERIFY2(lw.Dialogs.Boxes.size() == boxes + 1, qPrintable(outcome()));
            QCOMPARE(lw.Dialogs.Boxes.back().kind, FakeDialogs::Kind::Exception);
            QCOMPARE(lw.Dialogs.Boxes.back().text, c.message);
            QCOMPARE(w.edStatus->text(), statusBefore);  // the click ended at the error
        }
        QCOMPARE(lw.Platform.OutstandingHandles(), 0L);
        rel::EndIdlePoolThreads();
        QVERIFY2(rel::WaitFdCount(fds), FdsChanged(port.toStdString(), fdList).c_str());
    }

    // The window still works with a real device.
    QVERIFY(lw.Open(QStringLiteral("RELOK")));
    {
        MasterEnd end(pty, {Stream(14), 2048, true, Stream(), false});
        QVERIFY(WaitCount([&] { return static_cast<int64_t>(w.RxCount); }, 2048));
    }
    QCOMPARE(rel::AreaBytes(w).size(), size_t{2048});
    lw.ClickSwitch();
    QVERIFY(!lw.IsOpen());
}

QTEST_MAIN(WindowFaultsTest)
#include "window_faults_test.moc"
