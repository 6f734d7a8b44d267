// SPDX-License-Identifier: GPL-3.0-or-later
// The port controls: the five boxes, the typed baud rate, the open/close
// toggle with its status line, and what happens when the device goes away.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <functional>
#include <optional>

#include "tests/window/window_fixtures.h"

namespace {

// Drives the main window with simulated clicks, keys and focus changes, on a fake platform with
// fake dialogs, and checks three sides of the result: what the window shows, what Comm1 holds, and
// which device calls were made. A choice in a box is assigned to Comm1 at once; btnSwitch then
// opens the port with those values, and the fake device's DCB shows what arrived. Tests build
// their own WindowRig, so port, dialog and setting state does not carry over, but the
// application's clipboard is shared and is set before each paste. Methods ending in _data supply
// rows, and Qt Test runs the method of the same name once per row.
const QString kClosedAtStart = QStringLiteral(" STATUS:COM Port Closed");
// Differs from the start text by one blank after the colon. The window shows the other text until
// something rewrites the status line, so comparing with the right one tells an untouched line from
// one written by a close.
const QString kClosed = QStringLiteral(" STATUS: COM Port Closed");

// What the window shows in either port state.
void CheckState(TFrmMain& w, bool open) {
    // The caption names what the next click will do, so an open port shows the text for closing. A
    // failing QCOMPARE returns from this helper only: the failure is recorded, but the calling
    // test goes on.
    QCOMPARE(w.btnSwitch->text(), open ? QStringLiteral("关闭串口") : QStringLiteral("打开串口"));
    // The settings are locked while the port is open, so what the boxes show cannot drift from
    // what the device was opened with.
    for (QComboBox* box : {w.ComboBox1, w.ComboBox2, w.ComboBox3, w.ComboBox4, w.ComboBox5}) {
        QCOMPARE(box->isEnabled(), !open);
    }
    QCOMPARE(w.btnSend->isEnabled(), open);
    // isHidden() reads the widget's own flag. Several tests never show the window, and there
    // isVisible() would be false for both images.
    QCOMPARE(w.ImageOn->isHidden(), !open);
    QCOMPARE(w.ImageOff->isHidden(), open);
}

// The events go straight to the button, so this works in tests that never show the window. A
// disabled button would ignore them.
void Click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// Shows the window and makes it active, so that focus and keys work.
bool ShowActive(TFrmMain& w) {
    // hasFocus() is true only in the active window, so tests that check focus must wait here
    // first. The wait can time out and return false, which is why callers wrap it in QVERIFY.
    w.show();
    return QTest::qWaitForWindowActive(&w);
}

// Makes the baud rate box editable as a user does: by choosing the prompt.
void ChooseCustomBaud(TFrmMain& w) {
    // The prompt is the item at index 0. Choosing it turns the box editable and leaves Comm1's
    // rate alone.
    Choose(w.ComboBox2, 0);
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them in this order. A slot and
// its rows are matched by name alone, so renaming one without its _data partner leaves the test
// without rows.
class ConnectionTest : public QObject {
    Q_OBJECT
  private slots:
    void boxesAssignTheirSettings();
    void keyboardChoiceReachesTheHandler();
    void customBaudRateTypedDigitByDigit();
    void keyFilterLetsOnlyDigitsAndBackspaceThrough_data();
    void keyFilterLetsOnlyDigitsAndBackspaceThrough();
    void editStyleRejectsLettersBlanksEnterPasteAndLongText();
    void pastedLettersNeverReachTheBox();
    void typedZeroAndDeletedText();
    void choosingAListedRateReturnsToListStyle();
    void unconvertibleRateWarnsAndStaysClosed();
    void rateTypedOverTheTextWhenTheBoxTakesTheFocus_data();
    void rateTypedOverTheTextWhenTheBoxTakesTheFocus();
    void openAndCloseShowTheirStates_data();
    void openAndCloseShowTheirStates();
    void deviceThatCannotBeOpenedLeavesTheWindowClosed();
    void openFailureIsReportedAndChangesNothing_data();
    void openFailureIsReportedAndChangesNothing();
    void lostDeviceClosesThePort();
    void lossOfAnEarlierSessionLeavesTheReopenedPortOpen();
    void autoSendTimerFollowsTheTickAfterOpenAndClose();
};

void ConnectionTest::boxesAssignTheirSettings() {
    // The first list holds the ports offered in the box, the second the devices that exist. No
    // device is needed here, because choices are assigned while the port is closed.
    WindowRig rig({"COM1", "COM2", "COM3"}, {});
    TFrmMain& w = rig.W();
    Choose(w.ComboBox1, QStringLiteral("COM3"));
    QCOMPARE(w.Comm1->CommName(), std::string("COM3"));

    struct Case {
        // The value is read through a function, not stored, so that it is taken from Comm1 after
        // the choice has been made.
        QComboBox* box;
        int index;
        std::function<int()> value;
    };
    // Each box is given two different indices in turn, so a handler that assigned a constant, or
    // worked only once, would fail on one of them.
    const Case cases[] = {
        {w.ComboBox3, 4, [&] { return int(w.Comm1->Parity()); }},
        {w.ComboBox3, 1, [&] { return int(w.Comm1->Parity()); }},
        {w.ComboBox4, 0, [&] { return int(w.Comm1->ByteSize()); }},
        {w.ComboBox4, 2, [&] { return int(w.Comm1->ByteSize()); }},
        {w.ComboBox5, 2, [&] { return int(w.Comm1->StopBits()); }},
        {w.ComboBox5, 1, [&] { return int(w.Comm1->StopBits()); }},
    };
    for (const Case& c : cases) {
        Choose(c.box, c.index);
        QCOMPARE(c.value(), c.index);  // the item's index is the setting's ordinal
    }
    // A choice made by the program is not the user's: no handler runs.
    w.ComboBox3->setCurrentIndex(2);
    // The last parity chosen by the user was index 1, Odd. setCurrentIndex(2) moves the box but
    // emits no activated signal, so Comm1 must still hold Odd.
    QCOMPARE(w.Comm1->Parity(), TParity::Odd);
    QVERIFY(rig.Dialogs.Boxes.empty());
}

void ConnectionTest::keyboardChoiceReachesTheHandler() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(ShowActive(w));
    w.ComboBox3->setFocus();
    // Down moves the closed box by one entry and counts as a user's choice, unlike
    // setCurrentIndex. Parity goes from None to Odd here, and the rate below from 9600 to the next
    // entry, 10416.
    QTest::keyClick(w.ComboBox3, Qt::Key_Down);
    QCOMPARE(w.ComboBox3->currentText(), QStringLiteral("Odd"));
    QCOMPARE(w.Comm1->Parity(), TParity::Odd);
    w.ComboBox2->setFocus();
    QTest::keyClick(w.ComboBox2, Qt::Key_Down);
    QCOMPARE(w.Comm1->BaudRate(), 10416u);
    QVERIFY(!w.ComboBox2->isEditable());
}

void ConnectionTest::customBaudRateTypedDigitByDigit() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(ShowActive(w));

    ChooseCustomBaud(w);
    QVERIFY(w.ComboBox2->isEditable());
    QVERIFY(w.ComboBox2->hasFocus());
    QCOMPARE(w.ComboBox2->currentText(), QStringLiteral("输入特定值"));
    QCOMPARE(w.ComboBox2->lineEdit()->maxLength(), 6);
    // Qt gives an editable box a completer by default. It would extend a part-typed rate to a
    // listed one, and the rate assigned would then not be the digits typed.
    QVERIFY(w.ComboBox2->completer() == nullptr);
    QCOMPARE(w.Comm1->BaudRate(), 9600u);  // choosing the prompt assigns nothing

    // The first digit replaces the prompt text, the others are appended, and the rate is assigned
    // after each key. So Comm1 passes through 1, 11, 115, 1152 and 11520 before it reaches 115200.
    const std::pair<char, uint32_t> steps[] = {{'1', 1},    {'1', 11},    {'5', 115},
                                               {'2', 1152}, {'0', 11520}, {'0', 115200}};
    for (const auto& [digit, expected] : steps) {
        QTest::keyClick(w.ComboBox2, digit);
        QCOMPARE(w.Comm1->BaudRate(), expected);
        // Assigning a typed rate must not return the box to list style, or the next digit would
        // have no edit field to go to.
        QVERIFY(w.ComboBox2->isEditable());
    }
    QCOMPARE(w.ComboBox2->currentText(), QStringLiteral("115200"));

    Click(w.btnSwitch);
    QVERIFY(rig.IsOpen());
    QCOMPARE(w.edStatus->text(), QStringLiteral(" STATUS: COM1 Opened 115200 None 8 1"));
    // The status line is only text; the DCB shows that the typed rate also reached the device.
    QCOMPARE(rig.Platform.DeviceDcb("COM1").BaudRate, 115200u);
}

// The keys are given as characters, the form in which the filter gets them: 8 is Backspace, 13
// Enter, 22 Ctrl+V and 9 Tab.
void ConnectionTest::keyFilterLetsOnlyDigitsAndBackspaceThrough_data() {
    QTest::addColumn<QChar>("key");
    QTest::addColumn<bool>("passes");
    for (char d = '0'; d <= '9'; ++d) {
        QTest::addRow("digit %c", d) << QChar(QLatin1Char(d)) << true;
    }
    QTest::newRow("backspace") << QChar(8) << true;
    QTest::newRow("letter") << QChar(QLatin1Char('a')) << false;
    QTest::newRow("capital") << QChar(QLatin1Char('Z')) << false;
    QTest::newRow("blank") << QChar(QLatin1Char(' ')) << false;
    QTest::newRow("enter") << QChar(13) << false;
    QTest::newRow("ctrl+v") << QChar(22) << false;
    QTest::newRow("tab") << QChar(9) << false;
    QTest::newRow("minus") << QChar(QLatin1Char('-')) << false;
    QTest::newRow("dollar") << QChar(QLatin1Char('$')) << false;
    // Unicode counts U+FF11 as a digit, so QChar::isDigit() would let it through. The filter has
    // to compare with '0' to '9' instead.
    QTest::newRow("full-width digit") << QChar(0xFF11) << false;
    QTest::newRow("chinese") << QChar(0x4E2D) << false;
}

void ConnectionTest::keyFilterLetsOnlyDigitsAndBackspaceThrough() {
    QFETCH(QChar, key);
    QFETCH(bool, passes);
    WindowRig rig;
    QChar k = key;
    // The filter takes the character by reference and swallows a key by setting it to zero; a key
    // that passes stays as it was. Calling it directly needs neither focus nor a shown window.
    rig.W().ComboBox2KeyPress(k);
    QCOMPARE(k, passes ? key : QChar(0));
}

void ConnectionTest::editStyleRejectsLettersBlanksEnterPasteAndLongText() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(ShowActive(w));
    ChooseCustomBaud(w);
    QTest::keyClicks(w.ComboBox2, QStringLiteral("12"));
    QCOMPARE(w.ComboBox2->currentText(), QStringLiteral("12"));

    // The clipboard holds digits on purpose. If either paste shortcut below got through, the box
    // would read 1234, so the check proves that the shortcuts themselves are blocked and not just
    // unsuitable text.
    QApplication::clipboard()->setText(QStringLiteral("34"));
    QTest::keyClicks(w.ComboBox2, QStringLiteral("a Z"));
    QTest::keyClick(w.ComboBox2, Qt::Key_Return);
    QTest::keyClick(w.ComboBox2, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(w.ComboBox2, Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(w.ComboBox2->currentText(), QStringLiteral("12"));
    // Enter neither ends the editing nor puts the box back into list style.
    QVERIFY(w.ComboBox2->isEditable());
    QCOMPARE(w.Comm1->BaudRate(), 12u);

    // Deleting assigns as well: 12 loses its last digit and the rate becomes 1.
    QTest::keyClick(w.ComboBox2, Qt::Key_Backspace);
    QCOMPARE(w.ComboBox2->currentText(), QStringLiteral("1"));
    QCOMPARE(w.Comm1->BaudRate(), 1u);

    // The box holds 1, so the limit of six characters leaves room for five of the seven nines. The
    // rate follows the text kept, 199999, not the keys pressed.
    QTest::keyClicks(w.ComboBox2, QStringLiteral("9999999"));
    QCOMPARE(w.ComboBox2->currentText(), QStringLiteral("199999"));  // six characters at most
    QCOMPARE(w.Comm1->BaudRate(), 199999u);
    // The editing keys still work: Home, then Delete takes the first digit.
    QTest::keyClick(w.ComboBox2, Qt::Key_Home);
    QTest::keyClick(w.ComboBox2, Qt::Key_Delete);
    QCOMPARE(w.ComboBox2->currentText(), QStringLiteral("99999"));
    QCOMPARE(w.Comm1->BaudRate(), 99999u);
    QVERIFY(rig.Dialogs.Boxes.empty());
}

void ConnectionTest::pastedLettersNeverReachTheBox() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(ShowActive(w));
    ChooseCustomBaud(w);
    QLineEdit* edit = w.ComboBox2->lineEdit();
    QVERIFY(edit != nullptr);
    // Gives the box a valid rate, so that a refused paste can be seen to keep the old text.
    QTest::keyClicks(w.ComboBox2, QStringLiteral("5"));

    // Pasting through the edit itself (its context menu does this).
    for (const QString& pasted : {QStringLiteral("12ab"), QStringLiteral("x1"),
                                  QStringLiteral(" 7"), QStringLiteral("$FF")}) {
        QApplication::clipboard()->setText(pasted);
        // With everything selected, a paste that got through would replace the 5. Text with one
        // unsuitable character is refused whole: "12ab" does not leave 12, and the selected 5 is
        // not deleted either.
        edit->selectAll();
        edit->paste();
        QCOMPARE(w.ComboBox2->currentText(), QStringLiteral("5"));
    }
    QCOMPARE(w.Comm1->BaudRate(), 5u);

    // Digits paste like typed digits (and are counted like them).
    QApplication::clipboard()->setText(QStringLiteral("2400"));
    // The same steps as for the refused texts, so only the content makes the difference: 2400
    // replaces the selected 5 and is assigned.
    edit->selectAll();
    edit->paste();
    QCOMPARE(w.ComboBox2->currentText(), QStringLiteral("2400"));
    QCOMPARE(w.Comm1->BaudRate(), 2400u);
}

void ConnectionTest::typedZeroAndDeletedText() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(ShowActive(w));
    ChooseCustomBaud(w);
    QTest::keyClick(w.ComboBox2, '0');
    QCOMPARE(w.Comm1->BaudRate(), 0u);  // no range check here

    QTest::keyClick(w.ComboBox2, Qt::Key_Backspace);
    // The box goes through 2, 25, 2 and empty. An empty box has no number to assign, so Comm1
    // keeps the 2 from the step before.
    QTest::keyClicks(w.ComboBox2, QStringLiteral("25"));
    QCOMPARE(w.Comm1->BaudRate(), 25u);
    QTest::keyClick(w.ComboBox2, Qt::Key_Backspace);
    QTest::keyClick(w.ComboBox2, Qt::Key_Backspace);
    QVERIFY(w.ComboBox2->currentText().isEmpty());
    QCOMPARE(w.Comm1->BaudRate(), 2u);  // the last number stays

    // Opening with the empty box: the warning, and the port stays closed.
    Click(w.btnSwitch);
    // The open goes by the text in the box, not by Comm1, which still holds a usable 2 at this
    // point.
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t(1));
    QVERIFY(!rig.IsOpen());
}

void ConnectionTest::choosingAListedRateReturnsToListStyle() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(ShowActive(w));
    // Two rounds, because the box must be able to change to the edit style again after it has gone
    // back to a list, with its limit and its key handling in place.
    for (int round = 0; round < 2; ++round) {
        ChooseCustomBaud(w);
        QVERIFY(w.ComboBox2->isEditable());
        // The edit field is new after every switch; its limit is set again.
        QCOMPARE(w.ComboBox2->lineEdit()->maxLength(), 6);
        // The last two digits are over the limit and are dropped, so 123456 is both shown and
        // assigned.
        QTest::keyClicks(w.ComboBox2, QStringLiteral("12345678"));
        QCOMPARE(w.ComboBox2->currentText(), QStringLiteral("123456"));
        QCOMPARE(w.Comm1->BaudRate(), 123456u);

        // Choosing the prompt again, while editable: nothing is assigned.
        ChooseCustomBaud(w);
        QVERIFY(w.ComboBox2->isEditable());
        QCOMPARE(w.Comm1->BaudRate(), 123456u);

        Choose(w.ComboBox2, QStringLiteral("9600"));
        // A listed rate ends the edit style by itself and replaces the typed 123456 in the box and
        // in Comm1.
        QVERIFY(!w.ComboBox2->isEditable());
        QCOMPARE(w.ComboBox2->currentText(), QStringLiteral("9600"));
        QCOMPARE(w.Comm1->BaudRate(), 9600u);
    }
    // In list style a listed rate simply assigns.
    Choose(w.ComboBox2, QStringLiteral("57600"));
    QVERIFY(!w.ComboBox2->isEditable());
    QCOMPARE(w.Comm1->BaudRate(), 57600u);
}

void ConnectionTest::unconvertibleRateWarnsAndStaysClosed() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(ShowActive(w));
    w.cbAutoSend->setChecked(true);
    // Read after the tick, so the comparison at the end covers only what the click does to the
    // timer.
    const bool timerBefore = w.Timer1->Enabled();
    ChooseCustomBaud(w);
    // The focus is moved off the box first; otherwise the later hasFocus() check would pass even
    // if the warning did not send the user back to it.
    w.btnSwitch->setFocus();

    Click(w.btnSwitch);
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t(1));
    const FakeDialogs::Shown& box = rig.Dialogs.Boxes.front();
    QCOMPARE(box.kind, FakeDialogs::Kind::Message);
    QCOMPARE(box.text, QStringLiteral("波特率设定有误\r 请重新输入"));
    QCOMPARE(box.title, QStringLiteral("警告"));
    QCOMPARE(box.icon, IDialogs::Icon::Exclamation);
    QVERIFY(w.ComboBox2->hasFocus());

    // The rate is checked before the device is touched: no CreateFile call is made at all. That
    // differs from an open that fails, which does reach the platform.
    QCOMPARE(rig.Platform.CountCalls("CreateFile"), size_t(0));
    CheckState(w, false);
    QCOMPARE(w.edStatus->text(), kClosedAtStart);  // status untouched
    QCOMPARE(w.Timer1->Enabled(), timerBefore);    // timer untouched
}

void ConnectionTest::rateTypedOverTheTextWhenTheBoxTakesTheFocus_data() {
    // Each row carries a function that brings the focus to the box in its own way, and the test
    // calls it with a fresh rig. The rows run after this method has returned, so the lambdas must
    // copy `away`; a reference to it would dangle.
    QTest::addColumn<std::function<void(WindowRig&)>>("focus");
    // Each gives the box the keyboard focus while it holds the prompt or a
    // part-typed rate, with none of its text selected before.
    auto away = [](TFrmMain& w) {
        // Choosing the prompt leaves its text selected. Without this the typed digits would
        // replace it in any case, and the row would prove nothing about taking the focus.
        w.ComboBox2->lineEdit()->deselect();
        w.btnSwitch->setFocus(Qt::MouseFocusReason);
    };
    QTest::newRow("warning after the prompt") << std::function<void(WindowRig&)>([=](WindowRig& r) {
        away(r.W());
        // The warning takes the focus while it is shown, as a real box does.
        r.Dialogs.WhileShown = [&r] { r.W().Button6->setFocus(Qt::ActiveWindowFocusReason); };
        Click(r.W().btnSwitch);
        QCOMPARE(r.Dialogs.Boxes.size(), size_t(1));
    });
    QTest::newRow("warning after a part-deleted prompt")
        << std::function<void(WindowRig&)>([=](WindowRig& r) {
               // End drops the selection, so that Backspace takes one character and not the whole
               // prompt. The four left show that any text in the box is selected, not only the
               // complete prompt.
               QTest::keyClick(r.W().ComboBox2, Qt::Key_End);
               QTest::keyClick(r.W().ComboBox2, Qt::Key_Backspace);
               QCOMPARE(r.W().ComboBox2->currentText(), QStringLiteral("输入特定"));
               away(r.W());
               Click(r.W().btnSwitch);
               QCOMPARE(r.Dialogs.Boxes.size(), size_t(1));
           });
    QTest::newRow("Tab from the port box") << std::function<void(WindowRig&)>([=](WindowRig& r) {
        away(r.W());
        r.W().ComboBox1->setFocus(Qt::MouseFocusReason);
        // Relies on the baud rate box coming right after the port box in the tab order.
        QTest::keyClick(r.W().ComboBox1, Qt::Key_Tab);
    });
    QTest::newRow("the program sets the focus")
        << std::function<void(WindowRig&)>([=](WindowRig& r) {
               away(r.W());
               // QLineEdit selects its text by itself when the focus comes by Tab, but not for
               // this reason or the one in the next row. There the window has to do it.
               r.W().ComboBox2->setFocus(Qt::OtherFocusReason);
           });
    QTest::newRow("the window becomes active again")
        << std::function<void(WindowRig&)>([=](WindowRig& r) {
               away(r.W());
               r.W().ComboBox2->setFocus(Qt::ActiveWindowFocusReason);
           });
}

void ConnectionTest::rateTypedOverTheTextWhenTheBoxTakesTheFocus() {
    QFETCH(std::function<void(WindowRig&)>, focus);
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(ShowActive(w));
    ChooseCustomBaud(w);
    focus(rig);
    // A failed check inside the row's function returns from that function only, so the focus is
    // checked again before any key is sent.
    QVERIFY(w.ComboBox2->hasFocus());
    // The digits must replace the text left in the box. Added to the five-character prompt, only
    // one of them would fit into the limit of six, and the text would be no number.
    QTest::keyClicks(w.ComboBox2, QStringLiteral("57600"));
    QCOMPARE(w.ComboBox2->currentText(), QStringLiteral("57600"));
    QCOMPARE(w.Comm1->BaudRate(), 57600u);
}

void ConnectionTest::openAndCloseShowTheirStates_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("parity");
    QTest::addColumn<QString>("bits");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("status");
    // These are the codes in the DCB, not the numbers shown to the user. Stop bits 1, 1.5 and 2
    // are stored as 0, 1 and 2; parity None, Even and Space as 0, 2 and 4. The byte size is stored
    // as it is.
    QTest::addColumn<int>("dcbParity");
    QTest::addColumn<int>("dcbBits");
    QTest::addColumn<int>("dcbStop");
    QTest::newRow("start values") << "COM1"
                                  << "9600"
                                  << "None"
                                  << "8"
                                  << "1"
                                  << " STATUS: COM1 Opened 9600 None 8 1" << 0 << 8 << 0;
    QTest::newRow("COM3 10416 Even 7 1.5")
        << "COM3"
        << "10416"
        << "Even"
        << "7"
        << "1.5"
        << " STATUS: COM3 Opened 10416 Even 7 1.5" << 2 << 7 << 1;
    QTest::newRow("COM10 300 Space 5 2") << "COM10"
                                         << "300"
                                         << "Space"
                                         << "5"
                                         << "2"
                                         << " STATUS: COM10 Opened 300 Space 5 2" << 4 << 5 << 2;
}

void ConnectionTest::openAndCloseShowTheirStates() {
    QFETCH(QString, port);
    QFETCH(QString, baud);
    QFETCH(QString, parity);
    QFETCH(QString, bits);
    QFETCH(QString, stop);
    QFETCH(QString, status);
    QFETCH(int, dcbParity);
    QFETCH(int, dcbBits);
    QFETCH(int, dcbStop);
    WindowRig rig({"COM1", "COM10", "COM3"}, {"COM1", "COM10", "COM3"});
    TFrmMain& w = rig.W();
    Choose(w.ComboBox1, port);
    Choose(w.ComboBox2, baud);
    Choose(w.ComboBox3, parity);
    Choose(w.ComboBox4, bits);
    Choose(w.ComboBox5, stop);

    // The second round opens without choosing again, so it fails if closing resets a box or a
    // setting.
    for (int round = 0; round < 2; ++round) {
        Click(w.btnSwitch);
        QVERIFY(rig.IsOpen());
        CheckState(w, true);
        QCOMPARE(w.edStatus->text(), status);
        // Read from the fake device, so it shows what was really set there and not what Comm1
        // remembers.
        const plat::DCB dcb = rig.Platform.DeviceDcb(port.toStdString());
        QCOMPARE(dcb.BaudRate, baud.toUInt());
        QCOMPARE(int(dcb.Parity), dcbParity);
        QCOMPARE(int(dcb.ByteSize), dcbBits);
        QCOMPARE(int(dcb.StopBits), dcbStop);

        Click(w.btnSwitch);
        QVERIFY(!rig.IsOpen());
        CheckState(w, false);
        QCOMPARE(w.edStatus->text(), kClosed);
        // The choices are kept and used again by the next open.
        QCOMPARE(w.ComboBox1->currentText(), port);
        QCOMPARE(w.ComboBox2->currentText(), baud);
        QCOMPARE(w.ComboBox3->currentText(), parity);
        QCOMPARE(w.ComboBox4->currentText(), bits);
        QCOMPARE(w.ComboBox5->currentText(), stop);
    }
    const std::vector<fake::Call> opens = rig.Platform.CallsNamed("CreateFile");
    // One CreateFile for each open, and none of its own for a close.
    QCOMPARE(opens.size(), size_t(2));
    QCOMPARE(QString::fromStdString(opens[0].text), port);
    // Closing must give back every handle the two opens created, not just the one for the port.
    QCOMPARE(rig.Platform.LiveHandles(), size_t(0));
    QVERIFY(rig.Dialogs.Boxes.empty());
    QVERIFY(rig.Platform.Violations().empty());
}

void ConnectionTest::deviceThatCannotBeOpenedLeavesTheWindowClosed() {
    // No box: the closed status names the cause, its tooltip holds it all,
    // and the tools hear it after the window.
    struct Case {
        const char* what;
        std::vector<std::string> ports;
        std::vector<std::string> devices;
        // Only the last case needs a rule. The others fail because of the lists alone: a port
        // without a device, or a device without a port to choose.
        std::optional<fake::Rule> fail;
        QString cause;
    };
    const Case cases[] = {
        {"absent device", {"COM1"}, {}, std::nullopt, QStringLiteral("无法打开 COM1：端口不存在")},
        {"no port listed", {}, {"COM1"}, std::nullopt, QStringLiteral("没有选择端口")},
        // Windows' code for a port another program holds, with Linux's errno.
        {"held by another program",
         {"COM1"},
         {"COM1"},
         fake::Rule{"CreateFile", std::nullopt, 0, 1, plat::ERROR_ACCESS_DENIED, EBUSY},
         QStringLiteral("无法打开 COM1：端口被其他程序占用")},
    };
    for (const Case& c : cases) {
        WindowRig rig(c.ports, c.devices);
        TFrmMain& w = rig.W();
        if (c.fail) {
            rig.Platform.Inject(*c.fail);
        }
        QStringList heard;
        // The slot records the status line at the moment the signal arrives. If the signal came
        // before the window was updated, it would hold the start text and the comparison at the
        // end would fail.
        QObject::connect(
            &w.Session(), &TPortSession::OpenFailed, [&](const QString& name, const QString& why) {
                heard << name + QLatin1Char('|') + why + QLatin1Char('|') + w.edStatus->text();
            });
        QCOMPARE(w.edStatus->text(), kClosedAtStart);
        Click(w.btnSwitch);
        QVERIFY2(!rig.IsOpen(), c.what);
        CheckState(w, false);
        // The cause is added in brackets to the plain closed text, while the tooltip below holds
        // the cause alone.
        const QString status = kClosed + QStringLiteral(" (") + c.cause + QLatin1Char(')');
        QCOMPARE(w.edStatus->text(), status);
        QCOMPARE(w.edStatus->toolTip(), c.cause);
        QVERIFY2(rig.Dialogs.Boxes.empty(), c.what);
        // An open is tried exactly once, also when no port is listed and the name is empty.
        QCOMPARE(rig.Platform.CountCalls("CreateFile"), size_t(1));
        QCOMPARE(heard, QStringList{w.ComboBox1->currentText() + QLatin1Char('|') +
                                    w.Session().OpenFailure() + QLatin1Char('|') + status});
    }

    // Once the port opens and closes again, the plain closed status.
    WindowRig rig({"COM1"}, {"COM1"});
    // The rule fails a single call, so the first click is refused and the second one opens the
    // port on the same rig.
    rig.Platform.Inject({"CreateFile", std::nullopt, 0, 1, plat::ERROR_FILE_NOT_FOUND, ENOENT});
    Click(rig.W().btnSwitch);
    QVERIFY(rig.W().edStatus->text().startsWith(kClosed + QStringLiteral(" (")));
    Click(rig.W().btnSwitch);
    QVERIFY(rig.IsOpen());
    // A successful open must clear the old cause; otherwise the tooltip would still explain a
    // failure while the port is open.
    QCOMPARE(rig.W().edStatus->toolTip(), QString());
    Click(rig.W().btnSwitch);
    QCOMPARE(rig.W().edStatus->text(), kClosed);
    QCOMPARE(rig.W().Session().OpenFailure(), QString());
}

void ConnectionTest::openFailureIsReportedAndChangesNothing_data() {
    // The name of the platform call that is made to fail. Empty means that no call fails, but the
    // device itself is of the wrong type.
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("message");
    QTest::newRow("buffers") << "SetupComm"
                             << "Cannot setup comm buffer";
    QTest::newRow("stop event") << "CreateEvent"
                                << "Unable to create event";
    QTest::newRow("not a comm device") << ""
                                       << "File handle is not a comm handle ";
}

void ConnectionTest::openFailureIsReportedAndChangesNothing() {
    QFETCH(QString, failing);
    QFETCH(QString, message);
    WindowRig rig({"COM1"}, {});
    TFrmMain& w = rig.W();
    if (failing.isEmpty()) {
        // The device can be opened, but its file type is a disk, so the refusal comes from the
        // check of the handle.
        rig.Platform.AddDevice("COM1", plat::FILE_TYPE_DISK);
    } else {
        rig.Platform.AddDevice("COM1");
        rig.Platform.Inject({failing.toStdString(), std::nullopt, 0, 1, plat::ERROR_GEN_FAILURE});
    }
    w.cbAutoSend->setChecked(true);
    w.cbAutoSend->setChecked(false);
    // These failures must leave the timer as it is. An absent device is treated differently: there
    // the click sets the timer from the tick, as the last test shows.
    const bool timerBefore = w.Timer1->Enabled();

    Click(w.btnSwitch);
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t(1));
    // A failure after the device was opened is shown as an exception box and leaves the status
    // line alone. A refused CreateFile does the reverse: a new status and no box.
    QCOMPARE(rig.Dialogs.Boxes.front().kind, FakeDialogs::Kind::Exception);
    QCOMPARE(rig.Dialogs.Boxes.front().text, message);
    QVERIFY(!rig.IsOpen());
    CheckState(w, false);
    QCOMPARE(w.edStatus->text(), kClosedAtStart);
    QCOMPARE(w.Timer1->Enabled(), timerBefore);
    // The failure comes when the device handle already exists, so the open has to close it on its
    // way out.
    QCOMPARE(rig.Platform.LiveHandles(), size_t(0));

    // The user can click again; with the failure gone the port opens.
    if (!failing.isEmpty()) {
        // The injected rule was used up by the first click. The row without a rule is left out,
        // since its device stays a disk and would be refused again.
        Click(w.btnSwitch);
        QVERIFY(rig.IsOpen());
        CheckState(w, true);
        QCOMPARE(rig.Dialogs.Boxes.size(), size_t(1));
    }
}

void ConnectionTest::lostDeviceClosesThePort() {
    // Run with and without the tick, because the timer has to follow it after a loss just as after
    // a normal close.
    for (const bool autoSend : {false, true}) {
        WindowRig rig;
        TFrmMain& w = rig.W();
        w.cbAutoSend->setChecked(autoSend);
        Click(w.btnSwitch);
        QVERIFY(rig.IsOpen());
        // The read is started by the receive thread, some time after the open returns. Failing it
        // before it is pending would hit nothing.
        QVERIFY(rig.Platform.WaitForPending(fake::Op::Read));

        // The device goes away under the pending read.
        QVERIFY(rig.Platform.FailPending(fake::Op::Read, plat::ERROR_DEVICE_NOT_CONNECTED));
        // The loss is reported from the receive thread through the event queue, so the port closes
        // only while events are processed, as this wait does.
        QVERIFY(QTest::qWaitFor([&] { return !rig.IsOpen(); }, kPatienceMs));
        QCOMPARE(w.edStatus->text(), QStringLiteral(" STATUS: COM1 Lost, Port Closed"));
        CheckState(w, false);
        QCOMPARE(w.Timer1->Enabled(), autoSend);
        // The window closes the port by itself after a loss, so the handles must be gone without a
        // click.
        QCOMPARE(rig.Platform.LiveHandles(), size_t(0));

        // Further reports of the same loss change nothing; the port can be
        // opened again.
        QCoreApplication::processEvents();
        QCOMPARE(w.edStatus->text(), QStringLiteral(" STATUS: COM1 Lost, Port Closed"));
        Click(w.btnSwitch);
        QVERIFY(rig.IsOpen());
        CheckState(w, true);
        QCOMPARE(w.edStatus->text(), QStringLiteral(" STATUS: COM1 Opened 9600 None 8 1"));
        QVERIFY(rig.Dialogs.Boxes.empty());
    }
}

void ConnectionTest::lossOfAnEarlierSessionLeavesTheReopenedPortOpen() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    Click(w.btnSwitch);
    QVERIFY(rig.IsOpen());
    QVERIFY(rig.Platform.WaitForPending(fake::Op::Read));
    // The device goes away; the receive thread reports it and ends, and the
    // report waits in the queue (the event loop does not run).
    QVERIFY(rig.Platform.FailPending(fake::Op::Read, plat::ERROR_DEVICE_NOT_CONNECTED));
    // The thread's exit purge comes after its report.
    QVERIFY(rig.Platform.WaitForCalls("PurgeComm", fake::Role::Reader, 1));
    // Before it is delivered, the user closes the port and opens it again.
    w.btnSwitchClick();
    QVERIFY(!rig.IsOpen());
    // The click handler is called directly, and nothing before this may run the event loop.
    // Otherwise the waiting report would be delivered to the old session and the case would not
    // arise.
    w.btnSwitchClick();
    QVERIFY(rig.IsOpen());
    // The old session's report arrives now: the new session stays open.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    // A report that is ignored leaves no sign to wait for, so the test allows some time for it to
    // do harm before it checks that nothing changed.
    QTest::qWait(50);
    QVERIFY(rig.IsOpen());
    CheckState(w, true);
    QCOMPARE(w.edStatus->text(), QStringLiteral(" STATUS: COM1 Opened 9600 None 8 1"));
    // A loss of the new session still closes it.
    QVERIFY(rig.Platform.WaitForPending(fake::Op::Read));
    // Shows that the old report was dropped because of its session, and that reports of a loss
    // have not simply been switched off.
    QVERIFY(rig.Platform.FailPending(fake::Op::Read, plat::ERROR_DEVICE_NOT_CONNECTED));
    QVERIFY(QTest::qWaitFor([&] { return !rig.IsOpen(); }, kPatienceMs));
    QCOMPARE(w.edStatus->text(), QStringLiteral(" STATUS: COM1 Lost, Port Closed"));
}

void ConnectionTest::autoSendTimerFollowsTheTickAfterOpenAndClose() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    struct Step {
        bool tick;
        bool timerAfterOpen;
        bool timerAfterClose;
    };
    // Both steps use the same window, so the second starts with the timer left running by the
    // first. Removing the tick must keep it off through a whole open and close.
    for (const Step s : {Step{true, true, true}, Step{false, false, false}}) {
        w.cbAutoSend->setChecked(s.tick);
        Click(w.btnSwitch);
        QVERIFY(rig.IsOpen());
        QCOMPARE(w.Timer1->Enabled(), s.timerAfterOpen);
        Click(w.btnSwitch);
        QVERIFY(!rig.IsOpen());
        QCOMPARE(w.Timer1->Enabled(), s.timerAfterClose);  // auto-send keeps it running
    }
    // A click that cannot open sets it from the tick as well.
    WindowRig absent({"COM1"}, {});
    absent.W().cbAutoSend->setChecked(true);
    // Switched off by hand while the tick is set, so that only the failing click can turn it on
    // again.
    absent.W().Timer1->SetEnabled(false);
    Click(absent.W().btnSwitch);
    QVERIFY(absent.W().Timer1->Enabled());
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(ConnectionTest)
#include "connection_test.moc"
