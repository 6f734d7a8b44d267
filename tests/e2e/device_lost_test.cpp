// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator killed in the middle of a transfer: the window shows the
// port lost and closed and keeps everything received; a new simulator of
// the same name replaces the stale registration, and the port opens again.
#include <sys/stat.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "serial/platform/platform.h"
#include "tests/e2e/e2e_fixtures.h"
#include "tests/window/window_fixtures_data.h"
#include "window/platform/port_registry.h"
#include "window/receive_area.h"

namespace {

bool IsSymlink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

class DeviceLostTest : public QObject {
    Q_OBJECT
  private slots:
    void killedSimulatorIsLostThenReplaced();
};

void DeviceLostTest::killedSimulatorIsLostThenReplaced() {
    e2e::RuntimeDir runtime;
    QVERIFY(runtime.IsValid());
    const QString port = e2e::UniquePortName(QStringLiteral("LOST"));
    const QString link = runtime.PortLink(port);

    // Lines without end, at a pace that keeps the transfer going.
    e2e::SimProcess first;
    QString error;
    QVERIFY2(first.Start(
                 port, {QStringLiteral("lines"), QStringLiteral("--rate"), QStringLiteral("40000")},
                 error),
             qPrintable(error));

    WindowRig w(e2e::SystemWindow());
    QVERIFY(w.OpenPort(port));
    QVERIFY2(WaitCount([&] { return static_cast<int64_t>(w->RxCount); }, 8000),
             qPrintable(QStringLiteral("Rx %1").arg(w->RxCount)));
    const std::string before = w.Received();

    first.Kill();
    QVERIFY(!first.Running());
    // It could not clean up: its link is left.
    QVERIFY(IsSymlink(link));

    QVERIFY2(QTest::qWaitFor([&] { return !w.IsOpen(); }, kPatienceMs),
             qPrintable(w->edStatus->text()));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return w->edStatus->text() ==
                            QStringLiteral(" STATUS: %1 Lost, Port Closed").arg(port);
                 },
                 kPatienceMs),
             qPrintable(w->edStatus->text()));
    QCOMPARE(w->btnSwitch->text(), QStringLiteral("打开串口"));
    QVERIFY(w->ComboBox1->isEnabled());
    QVERIFY(!w->btnSend->isEnabled());
    QVERIFY(w->ImageOff->isVisible());
    QVERIFY(!w->ImageOn->isVisible());
    // Its registration is stale, whether or not the kernel has removed the
    // terminal yet or given its number to somebody else: the name is not
    // listed, and opening it fails as for a missing device.
    QVERIFY(IsSymlink(link));
    std::vector<std::string> listed;
    QVERIFY(ReadSerialPortNames(listed));
    QVERIFY(std::find(listed.begin(), listed.end(), port.toStdString()) == listed.end());
    {
        plat::IPlatform& platform = plat::SystemPlatform();
        using namespace plat;
        const HANDLE h = platform.CreateFile(port.toStdString(), GENERIC_READ | GENERIC_WRITE, 0,
                                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
        QCOMPARE(h, kInvalidHandle);
        QCOMPARE(platform.GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    }

    // Everything that arrived is still there, in order, nothing in between lost.
    const std::string& kept = w.Received();
    QVERIFY(kept.size() >= before.size());
    QVERIFY(kept.compare(0, before.size(), before) == 0);
    QCOMPARE(w->RxCount, int32_t(kept.size()));
    uint64_t lines = 0;
    QString why;
    QVERIFY2(e2e::CheckLineStream(kept, true, lines, why), qPrintable(why));
    QVERIFY(lines > 0);

    // A new simulator of the same name takes the stale registration over.
    e2e::SimProcess second;
    QVERIFY2(second.Start(port, {QStringLiteral("echo")}, error), qPrintable(error));
    QVERIFY(QFile::exists(link));
    QCOMPARE(QFile::symLinkTarget(link), second.SlavePath());

    // The port box still names it; opening again works and data flows.
    QCOMPARE(w->ComboBox1->currentText(), port);
    QTest::mouseClick(w->btnSwitch, Qt::LeftButton);
    QVERIFY2(w.IsOpen(), qPrintable(w->edStatus->text()));
    QCOMPARE(w->edStatus->text(), QStringLiteral(" STATUS: %1 Opened 9600 None 8 1").arg(port));

    QTest::mouseClick(w->Button6, Qt::LeftButton);
    QTest::mouseClick(w->Button5, Qt::LeftButton);
    QVERIFY(w.Received().empty());
    w->Memo2->setPlainText(QStringLiteral("back again\n"));
    QTest::mouseClick(w->btnSend, Qt::LeftButton);
    const std::string want = "back again\r\n";
    QCOMPARE(w->TxCount, int32_t(want.size()));
    QVERIFY2(WaitCount([&] { return static_cast<int64_t>(w->RxCount); }, int32_t(want.size())),
             qPrintable(QStringLiteral("Rx %1").arg(w->RxCount)));
    QCOMPARE(w.Received(), want);
    QCOMPARE(w->RxCount, int32_t(want.size()));
    QVERIFY(w.Dialogs.Boxes.empty());

    QVERIFY(w.ClosePort());
}

QTEST_MAIN(DeviceLostTest)
#include "device_lost_test.moc"
