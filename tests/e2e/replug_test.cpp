// SPDX-License-Identifier: GPL-3.0-or-later
// Devices that come and go, end to end with zcom-sim: the port box follows
// registrations (跟随端口变化), and reconnect (自动重连) takes the same
// device back after it went away, refuses another device under the same
// name, and under load loses no byte that the device sent while the port was
// open, leaking no descriptor or thread.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThreadPool>
#include <cstdlib>
#include <string>

#include "tests/e2e/e2e_fixtures.h"
#include "tests/window/window_fixtures_data.h"
#include "window/extension/reconnect.h"
#include "window/receive_area.h"

namespace {

QCheckBox* Box(TFrmMain* w, const char* name) {
    return w->findChild<QCheckBox*>(QLatin1String(name));
}

bool Listed(TFrmMain* w, const QString& port) {
    return w->ComboBox1->findText(port) >= 0;
}

// "entry=target ..." of a /proc folder, for failure messages.
std::string List(const char* dir) {
    std::string out;
    if (DIR* d = ::opendir(dir)) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') {
                char target[256] = {};
                const std::string path = std::string(dir) + "/" + e->d_name;
                ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
                if (n <= 0) {
                    if (FILE* f = std::fopen((path + "/comm").c_str(), "r")) {
                        n = ssize_t(std::fread(target, 1, sizeof target - 1, f));
                        std::fclose(f);
                    }
                }
                out += std::string(e->d_name) + "=" + (n > 0 ? target : "") + " ";
            }
        }
        ::closedir(d);
    }
    return out;
}

size_t Entries(const char* dir) {
    size_t n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (const dirent* e = ::readdir(d)) {
            n += e->d_name[0] != '.';
        }
        ::closedir(d);
    }
    return n;
}

// The gap mark the receive area gets at each reconnect, at `at` of `bytes`:
// its length, or 0 when there is none. The window puts a line end before the
// mark when the data did not end a line, so the byte before `at` says which
// form it has.
size_t GapMarkAt(const std::string& bytes, size_t at) {
    static const QRegularExpression withLineEnd(
        QStringLiteral("^\\r\\n\\[重连 \\d\\d:\\d\\d:\\d\\d\\]\\r\\n"));
    static const QRegularExpression alone(QStringLiteral("^\\[重连 \\d\\d:\\d\\d:\\d\\d\\]\\r\\n"));
    const bool lineEnded = at == 0 || bytes[at - 1] == '\n';
    const char first = lineEnded ? '[' : '\r';
    if (at >= bytes.size() || bytes[at] != first) {
        return 0;
    }
    const QByteArray tail = QByteArray::fromRawData(
        bytes.data() + at, qsizetype(std::min<size_t>(64, bytes.size() - at)));
    const QRegularExpressionMatch m =
        (lineEnded ? alone : withLineEnd).match(QString::fromUtf8(tail));
    return m.hasMatch() ? size_t(m.captured(0).toUtf8().size()) : 0;
}

// Walks `received` against the binary stream from byte 0: every stream
// byte in order, gap marks between them. Counts the marks; false with `why`
// at the first byte that is neither. A mark is looked for first: its first
// byte may well be the next stream byte too ('\r' and '[' are in the
// stream), while the stream holding a whole mark is out of reach.
bool CheckBinaryWithMarks(const std::string& received, uint64_t& streamBytes, int& marks,
                          QString& why) {
    streamBytes = 0;
    marks = 0;
    for (size_t at = 0; at < received.size();) {
        if (const size_t mark = GapMarkAt(received, at); mark != 0) {
            at += mark;
            ++marks;
            continue;
        }
        if (uint8_t(received[at]) != e2e::ExpectedBinaryByte(streamBytes)) {
            why = QStringLiteral("byte %1 of the stream (at %2) is 0x%3, not 0x%4")
                      .arg(streamBytes)
                      .arg(at)
                      .arg(uint8_t(received[at]), 2, 16, QLatin1Char('0'))
                      .arg(e2e::ExpectedBinaryByte(streamBytes), 2, 16, QLatin1Char('0'));
            return false;
        }
        ++at;
        ++streamBytes;
    }
    return true;
}

const QString kWaiting = QStringLiteral(" STATUS: %1 Lost, waiting\u2026");
const QString kReconnected = QStringLiteral(" STATUS: %1 Reconnected 9600 None 8 1");

}  // namespace

class ReplugTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void portListFollowsRegistrations();
    void reconnectTakesBackTheSameDeviceOnly();
    void reconnectUnderLoadLosesNothing();
};

void ReplugTest::initTestCase() {
    // Qt's raster painting runs on pooled threads, each with an event
    // descriptor, that come and go on their own: one, kept for good, so that
    // the threads and descriptors counted below change only with zcom's.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
}

void ReplugTest::portListFollowsRegistrations() {
    e2e::RuntimeDir runtime;
    QVERIFY(runtime.IsValid());
    const QString a = e2e::UniquePortName(QStringLiteral("FOLLOWA"));
    const QString b = e2e::UniquePortName(QStringLiteral("FOLLOWB"));
    WindowRig w(e2e::SystemWindow());
    QVERIFY(!Listed(w.Window.get(), a));
    Box(w.Window.get(), "cbFollowPorts")->setChecked(true);

    e2e::SimProcess first, second;
    QString error;
    QVERIFY2(first.Start(a, {QStringLiteral("echo")}, error), qPrintable(error));
    QVERIFY(QTest::qWaitFor([&] { return Listed(w.Window.get(), a); }, kPatienceMs));
    QVERIFY2(second.Start(b, {QStringLiteral("echo")}, error), qPrintable(error));
    QVERIFY(QTest::qWaitFor([&] { return Listed(w.Window.get(), b); }, kPatienceMs));
    Choose(w->ComboBox1, b);

    // Killed: its link stays, its lock goes with it, and so does the name.
    first.Kill();
    QVERIFY(QTest::qWaitFor([&] { return !Listed(w.Window.get(), a); }, kPatienceMs));
    QCOMPARE(w->ComboBox1->currentText(), b);

    // Gone for a while and back, and stopped as it should be.
    QVERIFY2(
        first.Start(a, {QStringLiteral("echo"), QStringLiteral("--away"), QStringLiteral("300")},
                    error),
        qPrintable(error));
    QVERIFY(QTest::qWaitFor([&] { return Listed(w.Window.get(), a); }, kPatienceMs));
    first.Signal(SIGUSR1);
    QVERIFY(QTest::qWaitFor([&] { return !Listed(w.Window.get(), a); }, kPatienceMs));
    QVERIFY(QTest::qWaitFor([&] { return Listed(w.Window.get(), a); }, kPatienceMs));
    QCOMPARE(w->ComboBox1->currentText(), b);
    second.Stop();
    QVERIFY(QTest::qWaitFor([&] { return !Listed(w.Window.get(), b); }, kPatienceMs));
    QCOMPARE(w->ComboBox1->currentText(), w->ComboBox1->itemText(0));
    QCOMPARE(QString::fromStdString(w->Comm1->CommName()), w->ComboBox1->currentText());
}

void ReplugTest::reconnectTakesBackTheSameDeviceOnly() {
    e2e::RuntimeDir runtime;
    QVERIFY(runtime.IsValid());
    const QString port = e2e::UniquePortName(QStringLiteral("REPLUG"));
    e2e::SimProcess sim;
    QString error;
    QVERIFY2(sim.Start(port,
                       {QStringLiteral("lines"), QStringLiteral("--rate"), QStringLiteral("20000"),
                        QStringLiteral("--away"), QStringLiteral("300"),
                        QStringLiteral("--open-delay"), QStringLiteral("200")},
                       error),
             qPrintable(error));

    WindowRig w(e2e::SystemWindow());
    QCheckBox* reconnect = Box(w.Window.get(), "cbReconnect");
    QVERIFY(reconnect != nullptr && !reconnect->isChecked());
    reconnect->setChecked(true);
    QVERIFY(w.OpenPort(port));
    QVERIFY(WaitCount([&] { return static_cast<int64_t>(w->RxCount); }, 2000));

    // Away and back as the same device: reopened, said so, the gap marked.
    sim.Signal(SIGUSR1);
    QVERIFY2(
        QTest::qWaitFor([&] { return w->edStatus->text() == kWaiting.arg(port); }, kPatienceMs),
        qPrintable(w->edStatus->text()));
    QCOMPARE(w->btnSwitch->text(), QStringLiteral("关闭串口"));
    QVERIFY(!w->btnSend->isEnabled());
    const int32_t rxAtLoss = w->RxCount;
    QVERIFY2(
        QTest::qWaitFor([&] { return w->edStatus->text() == kReconnected.arg(port); }, kPatienceMs),
        qPrintable(w->edStatus->text()));
    QVERIFY(w.IsOpen());
    QVERIFY(w->btnSend->isEnabled());
    QVERIFY(WaitCount([&] { return static_cast<int64_t>(w->RxCount); }, rxAtLoss + 2000));
    {
        // Lines before and after, a mark between; the counter went on.
        const std::string got = w.Received();
        const size_t mark = got.find("[\xE9\x87\x8D\xE8\xBF\x9E ");  // "[重连 "
        QVERIFY(mark != std::string::npos);
        QVERIFY(got.find("[\xE9\x87\x8D\xE8\xBF\x9E ", mark + 1) == std::string::npos);
        uint64_t lines = 0;
        QString why;
        QVERIFY2(e2e::CheckLineStream(got.substr(0, mark), false, lines, why), qPrintable(why));
        QVERIFY(lines > 0);
        QCOMPARE(int64_t(w->RxCount), int64_t(got.size() - GapMarkAt(got, mark)));
    }

    // Back as another device under the same name: not taken for it.
    sim.Signal(SIGUSR2);
    QVERIFY(
        QTest::qWaitFor([&] { return w->edStatus->text() == kWaiting.arg(port); }, kPatienceMs));
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(runtime.PortLink(port)); }, kPatienceMs));
    QTest::qWait(3 * TReconnect::kRetryMs);
    QCOMPARE(w->edStatus->text(), kWaiting.arg(port));
    QVERIFY(!w.IsOpen());

    // Giving up: 关闭串口.
    QTest::mouseClick(w->btnSwitch, Qt::LeftButton);
    QCOMPARE(w->btnSwitch->text(), QStringLiteral("打开串口"));
    QCOMPARE(w->edStatus->text(), QStringLiteral(" STATUS: COM Port Closed"));
    QVERIFY(w->ComboBox1->isEnabled());
    QVERIFY(!w->btnSend->isEnabled());
    QTest::qWait(2 * TReconnect::kRetryMs);
    QVERIFY(!w.IsOpen());
    QVERIFY(w.Dialogs.Boxes.empty());

    // Opened again by hand, then lost with reconnect turned off while
    // waiting: the window's own lost state.
    QVERIFY(w.OpenPort(port));
    sim.Signal(SIGUSR2);
    QVERIFY(
        QTest::qWaitFor([&] { return w->edStatus->text() == kWaiting.arg(port); }, kPatienceMs));
    reconnect->setChecked(false);
    QCOMPARE(w->edStatus->text(), QStringLiteral(" STATUS: %1 Lost, Port Closed").arg(port));
    QCOMPARE(w->btnSwitch->text(), QStringLiteral("打开串口"));
    QVERIFY(!w.IsOpen());
}

void ReplugTest::reconnectUnderLoadLosesNothing() {
    // ZCOM_RECONNECT_CYCLES=100 for the long form.
    const int cycles = qEnvironmentVariableIsSet("ZCOM_RECONNECT_CYCLES")
                           ? std::max(1, qEnvironmentVariableIntValue("ZCOM_RECONNECT_CYCLES"))
                           : 5;
    e2e::RuntimeDir runtime;
    QVERIFY(runtime.IsValid());
    const QString port = e2e::UniquePortName(QStringLiteral("RELOAD"));
    const QString warmUp = e2e::UniquePortName(QStringLiteral("WARMUP"));
    QString error;
    e2e::SimProcess first;
    QVERIFY2(first.Start(warmUp, {QStringLiteral("echo")}, error), qPrintable(error));
    e2e::SimProcess sim;
    QVERIFY2(sim.Start(port,
                       {QStringLiteral("binary"), QStringLiteral("--rate"), QStringLiteral("max"),
                        QStringLiteral("--away"), QStringLiteral("200"),
                        QStringLiteral("--open-delay"), QStringLiteral("100")},
                       error),
             qPrintable(error));

    WindowRig w(e2e::SystemWindow());
    // A first session on another device starts whatever Qt starts once.
    QVERIFY(w.OpenPort(warmUp));
    w->Memo2->setPlainText(QStringLiteral("warm"));
    QTest::mouseClick(w->btnSend, Qt::LeftButton);
    QVERIFY(WaitCount([&] { return static_cast<int64_t>(w->RxCount); }, 4));
    QVERIFY(w.ClosePort());
    first.Stop();
    QTest::mouseClick(w->Button6, Qt::LeftButton);
    QTest::mouseClick(w->Button5, Qt::LeftButton);

    Box(w.Window.get(), "cbReconnect")->setChecked(true);
    TReconnect* reconnect = w->findChild<TReconnect*>();
    QVERIFY(reconnect != nullptr);
    const size_t fdsBefore = Entries("/proc/self/fd");
    const size_t threadsBefore = Entries("/proc/self/task");
    const std::string fdsListBefore = List("/proc/self/fd");
    const std::string threadListBefore = List("/proc/self/task");
    QVERIFY(w.OpenPort(port));

    for (int cycle = 0; cycle < cycles; ++cycle) {
        // Data at full rate, then the device goes while sending.
        const int32_t rx = w->RxCount;
        QVERIFY2(WaitCount([&] { return static_cast<int64_t>(w->RxCount); }, int64_t{rx} + 100001),
                 qPrintable(QStringLiteral("cycle %1: Rx %2").arg(cycle).arg(w->RxCount)));
        sim.Signal(SIGUSR1);
        QVERIFY(QTest::qWaitFor([&] { return w->edStatus->text() == kWaiting.arg(port); },
                                kPatienceMs));
        QVERIFY2(QTest::qWaitFor([&] { return reconnect->Reconnects() == cycle + 1; }, kPatienceMs),
                 qPrintable(QStringLiteral("cycle %1: %2").arg(cycle).arg(w->edStatus->text())));
        QCOMPARE(w->edStatus->text(), kReconnected.arg(port));
    }
    // End on a loss, when the device has let everything it sent be read.
    sim.Signal(SIGUSR1);
    QVERIFY(
        QTest::qWaitFor([&] { return w->edStatus->text() == kWaiting.arg(port); }, kPatienceMs));
    QTest::mouseClick(w->btnSwitch, Qt::LeftButton);
    QVERIFY(!w.IsOpen());

    const std::string got = w.Received();
    uint64_t streamBytes = 0;
    int marks = 0;
    QString why;
    QVERIFY2(CheckBinaryWithMarks(got, streamBytes, marks, why), qPrintable(why));
    QCOMPARE(marks, reconnect->Reconnects());
    QCOMPARE(int64_t(w->RxCount), int64_t(streamBytes));
    QVERIFY(streamBytes > 0);
    qInfo("%d reconnects, %llu bytes in order", marks,
          static_cast<unsigned long long>(streamBytes));

    QVERIFY2(
        QTest::qWaitFor([&] { return Entries("/proc/self/task") <= threadsBefore; }, kPatienceMs),
        ("before: " + threadListBefore + "\nafter: " + List("/proc/self/task")).c_str());
    // The port watcher is let go once the give-up has been handled.
    QVERIFY2(QTest::qWaitFor([&] { return Entries("/proc/self/fd") == fdsBefore; }, kPatienceMs),
             ("before: " + fdsListBefore + "\nafter: " + List("/proc/self/fd")).c_str());
    QVERIFY(w.Dialogs.Boxes.empty());
    sim.Stop();
}

QTEST_MAIN(ReplugTest)
#include "replug_test.moc"
