// SPDX-License-Identifier: GPL-3.0-or-later
// zcom's command line: what it accepts and refuses, and what the options do
// to the window (through its own controls, on the fake device).
#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QtTest>

#include "app/command_line.h"
#include "tests/window/window_fixtures.h"
#include "window/build_info.h"
#include "window/shortcuts.h"

using Action = StartOptions::Action;

// Checks the path from zcom's arguments to an open port in two stages. ParseStartOptions turns an
// argument list into a StartOptions, which is compared field by field or by a part of its error
// text. ApplyStartOptions then carries such options into a main window built on a WindowRig, and
// the tests read the result from the window's controls, the fake device's settings and the
// recorded dialogs. Table-driven slots cover the accepted and refused spellings, and a fresh rig
// in each window test keeps ports and dialogs from leaking between cases.
class CommandLineTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test pairs slots by name: parses_data() fills the table, and parses() then runs once per
    // row. Renaming only one of the two leaves the test without its rows, and QFETCH fails.
    void parses_data();
    void parses();
    void lineOptions_data();
    void lineOptions();
    void lineOptionsDriveTheWindow();
    void helpAndVersionTexts();
    void optionsDriveTheWindow_data();
    void optionsDriveTheWindow();
    void openFailureIsShownAsAClickShowsIt();
    void optionsDriveTheEnglishWindow_data();
    void optionsDriveTheEnglishWindow();
};

void CommandLineTest::parses_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("baud");  // 0: none
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("error");  // a part of the message
    // Only the columns a row cares about need to be given; the defaults stand for no port, no
    // rate, not opened and no error. The list is taken by value because the program name is put in
    // front of it.
    auto row = [](const char* name, QStringList args, Action action, const QString& port = {},
                  int baud = 0, bool open = false, const QString& error = {}) {
        args.prepend(QStringLiteral("zcom"));
        // The values must follow the order and types of the addColumn calls, which is why the enum
        // goes in as an int.
        QTest::newRow(name) << args << static_cast<int>(action) << port << baud << open << error;
    };
    row("nothing", {}, Action::Run);
    row("help", {"--help"}, Action::Help);
    row("short help", {"-h"}, Action::Help);
    row("version", {"--version"}, Action::Version);
    // The port given here is not expected back: parses() looks no further than the action when it
    // is Help or Version.
    row("help wins over the rest", {"--port", "X", "--help"}, Action::Help, {});
    row("port", {"--port", "SIM1"}, Action::Run, "SIM1");
    row("port=", {"--port=ttyUSB0", "--baud", "115200"}, Action::Run, "ttyUSB0", 115200);
    row("open", {"--port", "SIM1", "--baud", "12345", "--open"}, Action::Run, "SIM1", 12345, true);
    // Qt's single-dash options take values of their own. Those must be skipped with them, or
    // "offscreen" would be refused as a stray argument, as "SIM1" is below.
    row("Qt's own options pass", {"-platform", "offscreen", "-style", "Fusion", "--port", "A"},
        Action::Run, "A");
    row("unknown option", {"--bogus"}, Action::Error, {}, 0, false, "bogus");
    row("stray argument", {"SIM1"}, Action::Error, {}, 0, false, "SIM1");
    row("port without value", {"--port"}, Action::Error, {}, 0, false, "port");
    row("baud not a number", {"--port", "A", "--baud", "fast"}, Action::Error, {}, 0, false,
        "fast");
    row("baud zero", {"--port", "A", "--baud", "0"}, Action::Error, {}, 0, false, "baud");
    // Seven digits are refused, while the six of 115200 above are accepted.
    row("baud too long", {"--port", "A", "--baud", "1000000"}, Action::Error, {}, 0, false,
        "1000000");
    row("open without port", {"--open"}, Action::Error, {}, 0, false, "--port");
}

void CommandLineTest::parses() {
    QFETCH(QStringList, args);
    QFETCH(int, action);
    QFETCH(QString, port);
    QFETCH(int, baud);
    QFETCH(bool, open);
    QFETCH(QString, error);
    const StartOptions o = ParseStartOptions(args);
    QCOMPARE(static_cast<int>(o.action), action);
    // An error is checked by its form as well: the program's prefix and a single line, fit for a
    // terminal. The other fields are not looked at.
    if (o.action == Action::Error) {
        QVERIFY2(o.error.contains(error), qPrintable(o.error));
        QVERIFY(o.error.startsWith(QStringLiteral("zcom: ")));
        QVERIFY(!o.error.contains(QLatin1Char('\n')));
        return;
    }
    if (o.action != Action::Run) {
        return;
    }
    QCOMPARE(o.port, port);
    // A missing rate reads as 0 here. That cannot hide a rate of 0 that was really given, since
    // the "baud zero" row expects it to be refused.
    QCOMPARE(o.baud.value_or(0), baud);
    QCOMPARE(o.open, open);
}

void CommandLineTest::lineOptions_data() {
    // -1: not given; an error text: refused (exit 2) with it in the message.
    QTest::addColumn<QStringList>("args");
    // The expected numbers are positions in the window's boxes, not the values themselves: data
    // bits 5 to 8 are 0 to 3, and stop bits 1, 1.5 and 2 are 0, 1 and 2.
    QTest::addColumn<QList<int>>("indices");  // parity, data bits, stop bits, flow
    QTest::addColumn<QString>("error");
    auto row = [](const char* name, const QStringList& args, const QList<int>& indices,
                  const QString& error = {}) {
        QTest::newRow(name) << (QStringList{"zcom"} + args) << indices << error;
    };
    // Refused rows pass this too, but only as a filler: lineOptions() returns before it compares
    // the indices when an error is expected.
    const QList<int> none = {-1, -1, -1, -1};
    row("none given", {}, none);
    row("parity none", {"--parity", "none"}, {0, -1, -1, -1});
    row("parity odd", {"--parity", "odd"}, {1, -1, -1, -1});
    row("parity Even, any case", {"--parity", "Even"}, {2, -1, -1, -1});
    row("parity mark", {"--parity=mark"}, {3, -1, -1, -1});
    row("parity space", {"--parity", "SPACE"}, {4, -1, -1, -1});
    row("data bits 5", {"--databits", "5"}, {-1, 0, -1, -1});
    row("data bits 7", {"--databits", "7"}, {-1, 2, -1, -1});
    row("data bits 8", {"--databits", "8"}, {-1, 3, -1, -1});
    row("stop bits 1", {"--stopbits", "1"}, {-1, -1, 0, -1});
    row("stop bits 1.5", {"--stopbits", "1.5"}, {-1, -1, 1, -1});
    row("stop bits 2", {"--stopbits", "2"}, {-1, -1, 2, -1});
    row("flow none", {"--flow", "none"}, {-1, -1, -1, 0});
    row("flow rtscts", {"--flow", "rtscts"}, {-1, -1, -1, 1});
    row("flow xonxoff", {"--flow", "XonXoff"}, {-1, -1, -1, 2});
    row("flow dtrdsr", {"--flow", "dtrdsr"}, {-1, -1, -1, 3});
    // Gives odd = 1, 6 data bits = 1, 2 stop bits = 2 and rtscts = 1, so two options stored in
    // each other's place would show up wherever their numbers differ.
    row("all four", {"--parity", "odd", "--databits", "6", "--stopbits", "2", "--flow", "rtscts"},
        {1, 1, 2, 1});
    row("parity e", {"--parity", "e"}, none, "--parity");
    // An empty value counts as a wrong choice and gets the list of valid ones, whereas a missing
    // value in the next row only has to be reported with the option's name.
    row("parity empty", {"--parity="}, none, "none|odd|even|mark|space");
    row("parity missing", {"--parity"}, none, "parity");
    row("data bits 9", {"--databits", "9"}, none, "'9'");
    row("data bits 4", {"--databits", "4"}, none, "--databits");
    // The value is matched as text, not as a number: "08" is refused although it would convert to
    // 8.
    row("data bits 08", {"--databits", "08"}, none, "08");
    row("stop bits 1,5", {"--stopbits", "1,5"}, none, "1|1.5|2");
    row("stop bits 3", {"--stopbits", "3"}, none, "--stopbits");
    row("flow hardware", {"--flow", "hardware"}, none, "rtscts");
    row("flow rts/cts", {"--flow", "rts/cts"}, none, "--flow");
}

void CommandLineTest::lineOptions() {
    QFETCH(QStringList, args);
    QFETCH(QList<int>, indices);
    QFETCH(QString, error);
    const StartOptions o = ParseStartOptions(args);
    if (!error.isEmpty()) {
        QCOMPARE(o.action, Action::Error);
        QVERIFY2(o.error.contains(error), qPrintable(o.error));
        QVERIFY(o.error.startsWith(QStringLiteral("zcom: ")));
        QVERIFY(!o.error.contains(QLatin1Char('\n')));
        return;
    }
    QCOMPARE(o.action, Action::Run);
    // An option that was not given becomes -1, which keeps it apart from index 0, a real choice
    // such as parity none.
    const QList<int> got = {o.parity.value_or(-1), o.dataBits.value_or(-1), o.stopBits.value_or(-1),
                            o.flow.value_or(-1)};
    QCOMPARE(got, indices);
}

void CommandLineTest::lineOptionsDriveTheWindow() {
    // Through the boxes, as a user chooses them: the status and the device.
    WindowRig rig({"COM1", "COM3"}, {"COM1", "COM3"});
    TFrmMain& w = rig.W();
    ApplyStartOptions(w, ParseStartOptions({"zcom", "--port", "COM3", "--baud", "10416", "--parity",
                                            "even", "--databits", "7", "--stopbits", "1.5",
                                            "--flow", "rtscts", "--open"}));
    QVERIFY(rig.IsOpen());
    QVERIFY(rig.Dialogs.Boxes.empty());
    QCOMPARE(w.edStatus->text(), QStringLiteral(" STATUS: COM3 Opened 10416 Even 7 1.5"));
    // The settings are read back from the fake device, so a box that changes without reaching the
    // port fails here. Parity 2 is even, and StopBits 1 is the Win32 code for 1.5 stop bits, not
    // for one.
    const plat::DCB dcb = rig.Platform.DeviceDcb("COM3");
    QCOMPARE(int(dcb.Parity), 2);
    QCOMPARE(int(dcb.ByteSize), 7);
    QCOMPARE(int(dcb.StopBits), 1);
    QVERIFY(dcb.Flags & plat::dcbflag::fOutxCtsFlow);
    auto* flow = w.findChild<QComboBox*>(QStringLiteral("cbFlowControl"));
    QVERIFY(flow != nullptr);
    QCOMPARE(flow->currentIndex(), 1);

    // Without them: the window's defaults.
    WindowRig plain({"COM1"}, {"COM1"});
    ApplyStartOptions(plain.W(), ParseStartOptions({"zcom", "--port", "COM1", "--open"}));
    QCOMPARE(plain.W().edStatus->text(), QStringLiteral(" STATUS: COM1 Opened 9600 None 8 1"));
    QVERIFY(!(plain.Platform.DeviceDcb("COM1").Flags & plat::dcbflag::fOutxCtsFlow));
}

void CommandLineTest::helpAndVersionTexts() {
    // The second line is expected only when the build sets a homepage. Both macros must be string
    // literals, since they are joined with the text next to them.
    QCOMPARE(VersionText(),
             QStringLiteral("zcom " ZCOM_VERSION "\n") +
                 (QStringLiteral(ZCOM_HOMEPAGE).isEmpty() ? QString()
                                                          : QStringLiteral(ZCOM_HOMEPAGE "\n")));
    for (const char* option : {"--port NAME", "--baud N", "--open", "--lang", "--help", "--version",
                               "--parity P", "--databits N", "--stopbits N", "--flow F"}) {
        QVERIFY2(HelpText().contains(QLatin1String(option)), option);
    }
    // Every key of the window, with what it does.
    for (const TShortcut& s : Shortcuts()) {
        // The negative width pads the keys on the right to 13 characters, so the help text starts
        // after 2 + 13 + 1 = 16 characters. A key text longer than 13 is not cut but pushes its
        // help further right.
        QVERIFY2(HelpText().contains(QStringLiteral("  %1 ").arg(QLatin1String(s.keys), -13) +
                                     QLatin1String(s.help) + QLatin1Char('\n')),
                 s.keys);
    }
}

void CommandLineTest::optionsDriveTheWindow_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("port");  // selected afterwards
    QTest::addColumn<QString>("rate");  // the rate box's text afterwards
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("opened");
    QTest::newRow("nothing: the defaults") << QStringList{} << "COM1"
                                           << "9600" << false << false;
    QTest::newRow("listed port and rate")
        << QStringList{"--port", "COM3", "--baud", "115200"} << "COM3"
        << "115200" << false << false;
    // 12345 is not among the box's rates, so the box has to become editable to hold it; a listed
    // rate such as 115200 leaves it a plain list.
    QTest::newRow("unlisted rate is typed")
        << QStringList{"--port", "COM3", "--baud", "12345"} << "COM3"
        << "12345" << true << false;
    QTest::newRow("unlisted port is added")
        << QStringList{"--port", "/dev/ttyX", "--open"} << "/dev/ttyX"
        << "9600" << false << true;
    QTest::newRow("open") << QStringList{"--port", "COM3", "--baud", "250000", "--open"} << "COM3"
                          << "250000" << true << true;
}

void CommandLineTest::optionsDriveTheWindow() {
    QFETCH(QStringList, args);
    QFETCH(QString, port);
    QFETCH(QString, rate);
    QFETCH(bool, editable);
    QFETCH(bool, opened);
    // The first list holds the ports the window offers, the second the devices that exist.
    // /dev/ttyX is only in the second, so it can be opened once the option has added it to the
    // box.
    WindowRig rig({"COM1", "COM3"}, {"COM1", "COM3", "/dev/ttyX"});
    TFrmMain& w = rig.W();
    args.prepend(QStringLiteral("zcom"));
    const StartOptions o = ParseStartOptions(args);
    QCOMPARE(o.action, Action::Run);
    ApplyStartOptions(w, o);
    QCOMPARE(w.ComboBox1->currentText(), port);
    QCOMPARE(w.ComboBox2->currentText(), rate);
    QCOMPARE(w.ComboBox2->isEditable(), editable);
    QCOMPARE(rig.IsOpen(), opened);
    QVERIFY(rig.Dialogs.Boxes.empty());
    if (opened) {
        // The button names what the next click does, so an open port shows the caption for closing
        // it. This is the untranslated text; no translator is installed here.
        QCOMPARE(w.btnSwitch->text(), QStringLiteral("关闭串口"));
        QCOMPARE(w.Comm1->BaudRate(), rate.toUInt());
        QCOMPARE(w.edStatus->text(),
                 QStringLiteral(" STATUS: %1 Opened %2 None 8 1").arg(port, rate));
    }
}

void CommandLineTest::openFailureIsShownAsAClickShowsIt() {
    // An absent device leaves the window closed without a box, as a click does.
    WindowRig absent({"COM1", "COM9"}, {"COM1"});
    ApplyStartOptions(absent.W(), ParseStartOptions({"zcom", "--port", "COM9", "--open"}));
    QVERIFY(!absent.IsOpen());
    QCOMPARE(absent.W().btnSwitch->text(), QStringLiteral("打开串口"));
    QVERIFY(absent.Dialogs.Boxes.empty());

    // A device that fails while being set up: its error box, the window closed.
    WindowRig failing({"COM1"}, {"COM1"});
    // The failure must be injected before the options are applied, because --open opens the port
    // within that call.
    failing.Platform.Inject({"SetupComm", std::nullopt, 0, 1, plat::ERROR_GEN_FAILURE});
    ApplyStartOptions(failing.W(), ParseStartOptions({"zcom", "--port", "COM1", "--open"}));
    QVERIFY(!failing.IsOpen());
    QCOMPARE(failing.W().btnSwitch->text(), QStringLiteral("打开串口"));
    // QCOMPARE leaves the function when it fails, so Boxes[0] below is not reached with an empty
    // list.
    QCOMPARE(failing.Dialogs.Boxes.size(), size_t{1});
    QCOMPARE(failing.Dialogs.Boxes[0].kind, FakeDialogs::Kind::Exception);
}

void CommandLineTest::optionsDriveTheEnglishWindow_data() {
    // The same rows serve both languages. The port column stays unread there, as the test fetches
    // only the columns it needs.
    optionsDriveTheWindow_data();
}

void CommandLineTest::optionsDriveTheEnglishWindow() {
    // The rate prompt and the open caption are found in the window's language.
    QFETCH(QStringList, args);
    QFETCH(QString, rate);
    QFETCH(bool, editable);
    QFETCH(bool, opened);
    // Declared before the rig, so the window is built with the translation in place and is gone
    // before the translator is. The translator's destructor takes it out of the application, which
    // gives later tests the untranslated texts again.
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/i18n/zcom_en.qm")));
    QVERIFY(QCoreApplication::installTranslator(&english));
    WindowRig rig({"COM1", "COM3"}, {"COM1", "COM3", "/dev/ttyX"});
    TFrmMain& w = rig.W();
    args.prepend(QStringLiteral("zcom"));
    ApplyStartOptions(w, ParseStartOptions(args));
    QCOMPARE(w.ComboBox2->currentText(), rate);
    QCOMPARE(w.ComboBox2->isEditable(), editable);
    QCOMPARE(rig.IsOpen(), opened);
    // The caption is checked in both states, so rows that do not open the port also show that the
    // translation is in effect.
    QCOMPARE(w.btnSwitch->text(),
             opened ? QStringLiteral("Close Port") : QStringLiteral("Open Port"));
    QVERIFY(rig.Dialogs.Boxes.empty());
}

// The class is declared in a source file, so its moc output has to be included after it for the
// slots to be found and linked.
QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
