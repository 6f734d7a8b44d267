// SPDX-License-Identifier: GPL-3.0-or-later
// Network ports in the window: the 网络端口 row of the connection tab puts an
// address into the port box (which is a list and takes no typing), and the
// window opens it on the system's backend like any port: a tcp:// port from
// the test's own listening socket, and an rfc2217:// port through ser2net
// in front of a pseudo-terminal, its line settings at the terminal.
#include <termios.h>

#include <cerrno>
#include <cstring>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

#include "serial/platform/platform.h"
#include "tests/net/net_rig.h"
#include "tests/posix/pty_fixture.h"
#include "tests/window/window_fixtures.h"
#include "window/extension/extension_panel.h"
#include "window/receive_area.h"
#include "window/session/port_session.h"

namespace {

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items << box->itemText(i);
    }
    return items;
}

QLineEdit* AddressLine(TFrmMain& w) {
    return w.findChild<QLineEdit*>(QStringLiteral("edNetPort"));
}
QPushButton* UseButton(TFrmMain& w) {
    return w.findChild<QPushButton*>(QStringLiteral("btnNetPort"));
}

// Types `address` into the row and presses 使用.
void Use(TFrmMain& w, const QString& address) {
    AddressLine(w)->setText(address);
    QTest::mouseClick(UseButton(w), Qt::LeftButton);
}

// The window on the system's backend with no port of the machine listed.
WindowRig::Options OnTheSystem() {
    WindowRig::Options o;
    o.platform = &plat::SystemPlatform();
    o.ports = FixedPorts({});
    o.autoClean = false;  // the tests compare everything received
    return o;
}

// Every byte value but the ones the receive area's text shows differently
// (none: it keeps the bytes as received), several times.
std::string AllBytes(int rounds) {
    std::string s;
    for (int r = 0; r < rounds; ++r) {
        for (int b = 0; b < 256; ++b) {
            s.push_back(static_cast<char>(b));
        }
    }
    return s;
}

std::vector<uint8_t> Raw(const std::string& s) {
    return {s.begin(), s.end()};
}

}  // namespace

class NetWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void addressIsAddedChosenAndKept();
    void addressThatIsNoNetworkPortIsRefused();
    void rowIsUsableOnlyWhileThePortBoxIs();
    void tcpPortCarriesBytesBothWaysAndIsLost();
    void rfc2217PortSetsTheTerminalThroughSer2net();
};

void NetWindowTest::addressIsAddedChosenAndKept() {
    WindowRig rig({"COM1", "COM2"});
    TFrmMain& w = rig.W();
    QVERIFY(AddressLine(w) != nullptr && UseButton(w) != nullptr);
    QVERIFY(AddressLine(w)->text().isEmpty());
    // The classic port box is untouched until the row is used.
    QCOMPARE(Items(w.ComboBox1), (QStringList{"COM1", "COM2"}));
    QCOMPARE(w.ComboBox1->currentText(), QStringLiteral("COM1"));

    const QStringList addresses = {
        QStringLiteral("rfc2217://10.0.0.5:2000"),
        QStringLiteral("tcp://[::1]:7000"),
        QStringLiteral("tcp-listen://:7001"),
        QStringLiteral("udp://127.0.0.1:7002?bind=0.0.0.0:7003"),
    };
    QStringList expected = {"COM1", "COM2"};
    for (const QString& a : addresses) {
        // Blanks around it are not part of it.
        Use(w, QStringLiteral("  ") + a + QStringLiteral(" "));
        expected << a;
        QCOMPARE(Items(w.ComboBox1), expected);
        QCOMPARE(w.ComboBox1->currentText(), a);
        QCOMPARE(QString::fromStdString(w.Comm1->CommName()), a);
    }
    // Used again: chosen, not listed twice; choosing another port and back
    // from the list works as for any port.
    Use(w, addresses[0]);
    QCOMPARE(Items(w.ComboBox1), expected);
    QCOMPARE(w.ComboBox1->currentText(), addresses[0]);
    Choose(w.ComboBox1, QStringLiteral("COM2"));
    QCOMPARE(w.Comm1->CommName(), std::string("COM2"));
    Choose(w.ComboBox1, addresses[1]);
    QCOMPARE(QString::fromStdString(w.Comm1->CommName()), addresses[1]);
    QVERIFY(rig.Dialogs.Boxes.empty());
}

void NetWindowTest::addressThatIsNoNetworkPortIsRefused() {
    WindowRig rig({"COM1"});
    TFrmMain& w = rig.W();
    const QStringList wrong = {
        QStringLiteral("COM3"),
        QStringLiteral("tcp://127.0.0.1"),
        QStringLiteral("tcp://127.0.0.1:70000"),
        QStringLiteral("http://example.org:80"),
        QString(),
    };
    for (const QString& a : wrong) {
        rig.Dialogs.Boxes.clear();
        Use(w, a);
        QCOMPARE(rig.Dialogs.Boxes.size(), size_t(1));
        QVERIFY2(rig.Dialogs.Boxes[0].text.contains(QStringLiteral("rfc2217://")),
                 qPrintable(rig.Dialogs.Boxes[0].text));
        QCOMPARE(Items(w.ComboBox1), QStringList{"COM1"});
        QCOMPARE(w.Comm1->CommName(), std::string("COM1"));
    }
}

void NetWindowTest::rowIsUsableOnlyWhileThePortBoxIs() {
    WindowRig rig({"COM1"});
    TFrmMain& w = rig.W();
    QVERIFY(AddressLine(w)->isEnabled() && UseButton(w)->isEnabled());
    QVERIFY(rig.OpenPort(QStringLiteral("COM1")));
    QVERIFY(!w.ComboBox1->isEnabled());
    QVERIFY(!AddressLine(w)->isEnabled() && !UseButton(w)->isEnabled());
    // Return in the line does nothing either.
    AddressLine(w)->setText(QStringLiteral("tcp://127.0.0.1:7000"));
    QTest::keyClick(AddressLine(w), Qt::Key_Return);
    QCOMPARE(Items(w.ComboBox1), QStringList{"COM1"});
    QVERIFY(rig.ClosePort());
    QVERIFY(AddressLine(w)->isEnabled() && UseButton(w)->isEnabled());
    QTest::keyClick(AddressLine(w), Qt::Key_Return);
    QCOMPARE(w.ComboBox1->currentText(), QStringLiteral("tcp://127.0.0.1:7000"));
}

void NetWindowTest::tcpPortCarriesBytesBothWaysAndIsLost() {
    uint16_t port = 0;
    const int listener = nettest::Listener(port);
    QVERIFY(listener >= 0);
    WindowRig rig(OnTheSystem());
    TFrmMain& w = rig.W();
    // Nobody there: the port stays closed, as a device that cannot be
    // opened, and the status line says why in the system's words.
    const QString nobody =
        QStringLiteral("tcp://127.0.0.1:") + QString::number(nettest::FreePort());
    Use(w, nobody);
    rig.ClickSwitch();
    QVERIFY(!rig.IsOpen());
    QCOMPARE(w.btnSwitch->text(), QStringLiteral("打开串口"));
    const QString refused = QString::fromLocal8Bit(std::strerror(ECONNREFUSED));
    QVERIFY2(w.edStatus->text().startsWith(QStringLiteral(" STATUS: COM Port Closed (")) &&
                 w.edStatus->text().contains(nobody) && w.edStatus->text().contains(refused),
             qPrintable(w.edStatus->text()));

    const QString name = QStringLiteral("tcp://127.0.0.1:") + QString::number(port);
    Use(w, name);
    QVERIFY(rig.OpenPort(name));
    QCOMPARE(w.edStatus->text(),
             QStringLiteral(" STATUS: ") + name + QStringLiteral(" Opened 9600 None 8 1"));
    const int server = nettest::Accept(listener);
    QVERIFY(server >= 0);

    // Every byte value from the far end reaches the receive area as it came.
    const std::string all = AllBytes(16);
    QVERIFY(nettest::SendAll(server, Raw(all)));
    QVERIFY(QTest::qWaitFor([&] { return rig.Received().size() >= all.size(); }, kPatienceMs));
    QVERIFY(rig.Received() == all);
    QCOMPARE(w.RxCount, int32_t(all.size()));

    // The send area reaches the far end.
    w.Memo2->setPlainText(QStringLiteral("ping"));
    QTest::mouseClick(w.btnSend, Qt::LeftButton);
    std::vector<uint8_t> got;
    QVERIFY(nettest::RecvExactly(server, 4, got));
    QCOMPARE(got, Raw("ping"));

    // The far end closes: the port is lost, as a device that goes.
    ::close(server);
    QVERIFY(QTest::qWaitFor([&] { return !rig.IsOpen(); }, kPatienceMs));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return w.edStatus->text() ==
                   QStringLiteral(" STATUS: ") + name + QStringLiteral(" Lost, Port Closed");
        },
        kPatienceMs));
    QVERIFY(AddressLine(w)->isEnabled());
    QCOMPARE(w.ComboBox1->currentText(), name);
    QVERIFY(rig.Dialogs.Boxes.empty());
    ::close(listener);
}

void NetWindowTest::rfc2217PortSetsTheTerminalThroughSer2net() {
    if (!nettest::HaveSer2net()) {
        QSKIP("ser2net is not installed (scripts/install-deps.sh --test)");
    }
    ptytest::Pty pty;
    QVERIFY(pty.Ok());
    termios raw{};
    ::tcgetattr(pty.Master(), &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(pty.Master(), TCSANOW, &raw);
    const int observer = ptytest::OpenObserver(pty);  // reads the slave's termios
    QVERIFY(observer >= 0);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    nettest::Ser2net server(pty.Slave(), dir.path().toStdString(), true);
    QVERIFY(server.Ready());

    WindowRig rig(OnTheSystem());
    TFrmMain& w = rig.W();
    QString refused;
    QObject::connect(&w.Session(), &TPortSession::SettingsRefused,
                     [&refused](const QString& what) { refused = what; });
    const QString name = QStringLiteral("rfc2217://127.0.0.1:") + QString::number(server.Port());
    Use(w, name);
    auto terminal = [&] {
        termios t{};
        ::tcgetattr(observer, &t);
        return t;
    };

    // The window's settings arrive at the terminal behind ser2net.
    Choose(w.ComboBox2, QStringLiteral("115200"));
    Choose(w.ComboBox5, QStringLiteral("2"));
    QVERIFY(rig.OpenPort(name));
    QCOMPARE(w.edStatus->text(),
             QStringLiteral(" STATUS: ") + name + QStringLiteral(" Opened 115200 None 8 2"));
    QVERIFY(refused.isEmpty());
    QVERIFY(QTest::qWaitFor(
        [&] {
            const termios t = terminal();
            return ::cfgetospeed(&t) == B115200 && (t.c_cflag & CSTOPB) != 0;
        },
        kPatienceMs));

    // Bytes both ways, 0xFF (Telnet's IAC) among them.
    const std::string all = AllBytes(8);
    QVERIFY(
        ptytest::WriteAll(pty.Master(), reinterpret_cast<const uint8_t*>(all.data()), all.size()));
    QVERIFY(QTest::qWaitFor([&] { return rig.Received().size() >= all.size(); }, kPatienceMs));
    QVERIFY(rig.Received() == all);
    w.Memo2->setPlainText(QStringLiteral("ping"));
    QTest::mouseClick(w.btnSend, Qt::LeftButton);
    std::vector<uint8_t> got;
    QVERIFY(ptytest::ReadExactly(pty.Master(), 4, got));
    QCOMPARE(got, Raw("ping"));
    QVERIFY(rig.ClosePort());

    // ser2net answers 1.5 stop bits with 1 (5 data bits it takes): the
    // window says so instead of claiming 1.5.
    Choose(w.ComboBox4, QStringLiteral("5"));
    Choose(w.ComboBox5, QStringLiteral("1.5"));
    QVERIFY(rig.OpenPort(name));
    QCOMPARE(refused, QStringLiteral("停止位 1.5 被设备拒绝"));
    QCOMPARE(w.edStatus->text(), QStringLiteral(" STATUS: ") + name +
                                     QStringLiteral(" Opened 115200 None 5 1 (") + refused +
                                     QLatin1Char(')'));
    QCOMPARE(w.GroupBox1->toolTip(), refused);
    QVERIFY(rig.ClosePort());
    QVERIFY(rig.Dialogs.Boxes.empty());
    ::close(observer);
}

QTEST_MAIN(NetWindowTest)
#include "net_window_test.moc"
