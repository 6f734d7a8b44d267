// SPDX-License-Identifier: GPL-3.0-or-later
// The window on the system's own port list and backend, with a real
// pseudo-terminal registered as a virtual port: listed, opened, data both
// ways, and the port closed when the other end goes away.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "serial/platform/platform.h"
#include "tests/support/registration_lock.h"
#include "tests/window/window_fixtures.h"
#include "window/extension/extension_panel.h"
#include "window/receive_area.h"

namespace {

// The master side of a pseudo-terminal; the slave is what the window opens.
struct Pty {
    int master = -1;
    std::string slave;

    bool Open() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            return false;
        }
        const char* name = ::ptsname(master);
        if (name == nullptr) {
            return false;
        }
        slave = name;
        return true;
    }
    void Close() {
        if (master >= 0) {
            ::close(master);
            master = -1;
        }
    }
    ~Pty() { Close(); }

    // What the window sent, until `expected` bytes came or the bound ran out.
    std::string Read(size_t expected) {
        std::string got;
        for (int tries = 0; tries < 300 && got.size() < expected; ++tries) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
                char buf[256];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) {
                    got.append(buf, static_cast<size_t>(n));
                }
            }
        }
        return got;
    }
};

}  // namespace

class PtyWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void registeredPortIsListedOpenedAndLost();
    void refusedLineSettingsAreNotClaimed();

  private:
    QTemporaryDir Runtime;
    QString PortsDir;
};

void PtyWindowTest::initTestCase() {
    QVERIFY(Runtime.isValid());
    // The virtual-port directory follows XDG_RUNTIME_DIR.
    qputenv("XDG_RUNTIME_DIR", Runtime.path().toLocal8Bit());
    PortsDir = Runtime.path() + QStringLiteral("/zcom/ports");
    QVERIFY(QDir().mkpath(PortsDir));
}

void PtyWindowTest::registeredPortIsListedOpenedAndLost() {
    Pty pty;
    QVERIFY(pty.Open());
    QVERIFY(QFile::link(QString::fromStdString(pty.slave), PortsDir + QStringLiteral("/SIM7")));
    QVERIFY(
        QFile::link(Runtime.path() + QStringLiteral("/gone"), PortsDir + QStringLiteral("/SIM8")));
    // A link left by a registrant that was killed, pointing at a terminal
    // that now belongs to somebody else.
    Pty other;
    QVERIFY(other.Open());
    QVERIFY(QFile::link(QString::fromStdString(other.slave), PortsDir + QStringLiteral("/SIM9")));
    const std::string dir = PortsDir.toStdString();
    testsupport::RegistrationLock sim7(dir, "SIM7"), sim8(dir, "SIM8"), sim9(dir, "SIM9");
    QVERIFY(sim7.Held() && sim8.Held() && sim9.Held());
    sim9.Release();

    FakeDialogs dialogs;
    TFrmMain w(plat::SystemPlatform(), dialogs);  // the system's own port list
    AttachExtensionPanel(w);
    QVERIFY(w.ComboBox1->findText(QStringLiteral("SIM7")) >= 0);
    QCOMPARE(w.ComboBox1->findText(QStringLiteral("SIM8")), -1);  // its device is gone
    QCOMPARE(w.ComboBox1->findText(QStringLiteral("SIM9")), -1);  // stale

    Choose(w.ComboBox1, QStringLiteral("SIM7"));
    Choose(w.ComboBox2, QStringLiteral("115200"));
    QTest::mouseClick(w.btnSwitch, Qt::LeftButton);
    QVERIFY(w.Comm1->PortHandle() != nullptr);
    QCOMPARE(w.edStatus->text(), QStringLiteral(" STATUS: SIM7 Opened 115200 None 8 1"));
    QVERIFY(w.btnSend->isEnabled());

    // Bytes from the device reach the receive area ...
    const std::string hello = "hello\tworld";
    QCOMPARE(::write(pty.master, hello.data(), hello.size()), ssize_t(hello.size()));
    QVERIFY(QTest::qWaitFor([&] { return w.Memo1->Bytes() == hello; }, kPatienceMs));
    QCOMPARE(w.RxCount, int32_t(hello.size()));

    // ... and the send area reaches the device.
    w.Memo2->setPlainText(QStringLiteral("ping"));
    QTest::mouseClick(w.btnSend, Qt::LeftButton);
    QCOMPARE(pty.Read(4), std::string("ping"));

    // The other end goes away: the window closes the port and says so.
    pty.Close();
    QVERIFY(QTest::qWaitFor([&] { return w.Comm1->PortHandle() == nullptr; }, kPatienceMs));
    QVERIFY(QTest::qWaitFor(
        [&] { return w.edStatus->text() == QStringLiteral(" STATUS: SIM7 Lost, Port Closed"); },
        kPatienceMs));
    QCOMPARE(w.btnSwitch->text(), QStringLiteral("打开串口"));
    QVERIFY(w.ComboBox1->isEnabled());
    QVERIFY(!w.btnSend->isEnabled());
    QVERIFY(dialogs.Boxes.empty());
}

void PtyWindowTest::refusedLineSettingsAreNotClaimed() {
    // A terminal takes 1.5 stop bits only after 5 data bits: asked for with
    // 7, the device keeps what it had, and the window says what it has and
    // what it refused instead of the settings asked for.
    Pty pty;
    QVERIFY(pty.Open());
    QVERIFY(QFile::link(QString::fromStdString(pty.slave), PortsDir + QStringLiteral("/SIM6")));
    testsupport::RegistrationLock sim6(PortsDir.toStdString(), "SIM6");
    QVERIFY(sim6.Held());

    FakeDialogs dialogs;
    TFrmMain w(plat::SystemPlatform(), dialogs);
    AttachExtensionPanel(w);
    QString refused;
    QObject::connect(&w.Session(), &TPortSession::SettingsRefused,
                     [&refused](const QString& what) { refused = what; });
    Choose(w.ComboBox1, QStringLiteral("SIM6"));
    auto open = [&](const QString& parity, const QString& bits, const QString& stop) {
        Choose(w.ComboBox3, parity);
        Choose(w.ComboBox4, bits);
        Choose(w.ComboBox5, stop);
        QTest::mouseClick(w.btnSwitch, Qt::LeftButton);
        return w.Comm1->PortHandle() != nullptr;
    };

    // All taken: the status as always.
    Choose(w.ComboBox2, QStringLiteral("115200"));
    QVERIFY(open(QStringLiteral("None"), QStringLiteral("8"), QStringLiteral("2")));
    QCOMPARE(w.edStatus->text(), QStringLiteral(" STATUS: SIM6 Opened 115200 None 8 2"));
    QCOMPARE(w.GroupBox1->toolTip(), QString());
    QVERIFY(refused.isEmpty());
    QTest::mouseClick(w.btnSwitch, Qt::LeftButton);

    // Refused as a whole: the device keeps 115200 and 2 stop bits (a
    // terminal may also drop the parity and the 7 data bits of its own).
    Choose(w.ComboBox2, QStringLiteral("输入特定值"));
    QVERIFY(w.ComboBox2->lineEdit() != nullptr);
    w.ComboBox2->lineEdit()->selectAll();
    QTest::keyClicks(w.ComboBox2->lineEdit(), QStringLiteral("10416"));
    QCOMPARE(w.Comm1->BaudRate(), 10416u);
    QVERIFY(open(QStringLiteral("Even"), QStringLiteral("7"), QStringLiteral("1.5")));
    const QString status = w.edStatus->text();
    QVERIFY2(status.startsWith(QStringLiteral(" STATUS: SIM6 Opened 115200 ")), qPrintable(status));
    QVERIFY2(!status.contains(QStringLiteral("10416 Even 7 1.5")), qPrintable(status));
    QVERIFY2(status.contains(QStringLiteral(" 2 (")), qPrintable(status));
    for (const char* phrase : {"波特率 10416 被设备拒绝", "停止位 1.5 被设备拒绝"}) {
        QVERIFY2(refused.contains(QString::fromUtf8(phrase)), qPrintable(refused));
    }
    QVERIFY(status.endsWith(QStringLiteral(" (") + refused + QLatin1Char(')')));
    QCOMPARE(w.GroupBox1->toolTip(), refused);
    QCOMPARE(w.Session().Refused(), refused);
    // The component keeps the values it was given, as always.
    QCOMPARE(w.Comm1->StopBits(), TStopBits::_1_5);

    // Closed, the refusal is no longer shown.
    QTest::mouseClick(w.btnSwitch, Qt::LeftButton);
    QCOMPARE(w.edStatus->text(), QStringLiteral(" STATUS: COM Port Closed"));
    QCOMPARE(w.GroupBox1->toolTip(), QString());
}

QTEST_MAIN(PtyWindowTest)
#include "pty_window_test.moc"
