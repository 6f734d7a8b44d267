// SPDX-License-Identifier: GPL-3.0-or-later
// The main window at start: its controls, their texts, places, colours and
// tab order; the port list; the pin and exit buttons; the About item.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <map>

#include "tests/window/window_fixtures.h"
#include "window/build_info.h"
#include "window/pictures.h"
#include "window/receive_area.h"
#include "window/save.h"

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef GetOpenFileName
#undef GetSaveFileName
#undef MessageBox
#endif

namespace {

// Reads the entries in index order, so one comparison with a list checks texts, order and number
// together. An empty box gives an empty list.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items.append(box->itemText(i));
    }
    return items;
}

// Compares pixels, not pixmap handles. Both sides are brought to one format first because QImage
// counts images of different formats as unequal even when they look the same. Different sizes also
// compare unequal.
bool SameImage(const QPixmap& a, const QPixmap& b) {
    return a.toImage().convertToFormat(QImage::Format_ARGB32) ==
           b.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Asks for 16x16, so an icon can be held against a 16 pixel picture with SameImage, which fails on
// any difference in size.
QPixmap IconPixmap(const QIcon& icon) {
    return icon.pixmap(QSize(16, 16));
}

}  // namespace

// Qt Test runs the private slots in the order they are declared here and takes the rows of a table
// test from the slot of the same name ending in _data. The class has no fields: a test that needs
// the window builds its own WindowRig, for table tests once per row, so no test depends on what
// another left behind. A new test must be declared under private slots or it is not run.
class StartupTest : public QObject {
    Q_OBJECT
  private slots:
    void startValues();
    void captionFontAndSize();
    void controlsSitAtTheirDesignedPlaces_data();
    void controlsSitAtTheirDesignedPlaces();
    void coloursOfPanelsAndAreas();
    void tabWalksTheDesignedOrder();
    void portListIsSortedAsText_data();
    void portListIsSortedAsText();
    void startWithoutPortsOrUnreadableList();
    void listSerialPortsKeepsStringsOnFailure();
    void strToIntTable_data();
    void strToIntTable();
    void resizingGivesRoomToTheAreas();
    void everyControlIsWhollyVisible_data();
    void everyControlIsWhollyVisible();
    void pinButtonTogglesStayOnTop();
    void exitButtonClosesAndReleasesThePort();
    void aboutItem();
    void drawnPictures();
};

// Looks at the window before any show() or input. Several later tests start from this state, for
// example a closed port and a disabled btnSend.
void StartupTest::startValues() {
    WindowRig rig;
    TFrmMain& w = rig.W();

    QCOMPARE(w.ComboBox1->currentText(), QStringLiteral("COM1"));
    QCOMPARE(w.ComboBox2->currentText(), QStringLiteral("9600"));
    // The prompt text takes index 0, so 300 is 1, 600 is 2 and 9600 is 6. Adding or removing an
    // entry before 9600 moves this index.
    QCOMPARE(w.ComboBox2->currentIndex(), 6);
    QCOMPARE(Items(w.ComboBox2),
             QStringList({"输入特定值", "300", "600", "1200", "2400", "4800", "9600", "10416",
                          "19200", "38400", "56000", "57600", "115200"}));
    QCOMPARE(Items(w.ComboBox3), QStringList({"None", "Odd", "Even", "Mark", "Space"}));
    QCOMPARE(Items(w.ComboBox4), QStringList({"5", "6", "7", "8"}));
    QCOMPARE(Items(w.ComboBox5), QStringList({"1", "1.5", "2"}));
    QCOMPARE(w.ComboBox3->currentText(), QStringLiteral("None"));
    QCOMPARE(w.ComboBox4->currentText(), QStringLiteral("8"));
    QCOMPARE(w.ComboBox5->currentText(), QStringLiteral("1"));
    // None of the boxes takes typed text; a choice can only come from the lists checked above.
    for (QComboBox* box : {w.ComboBox1, w.ComboBox2, w.ComboBox3, w.ComboBox4, w.ComboBox5}) {
        QVERIFY2(!box->isEditable(), qPrintable(box->objectName()));
        QVERIFY(box->isEnabled());
    }
    // The list has 13 entries, prompt included, so it can drop down without scrolling.
    QVERIFY(w.ComboBox2->maxVisibleItems() >= 13);

    // What the component was given.
    QCOMPARE(w.Comm1->CommName(), std::string("COM1"));
    // The port is still closed, yet the component must already hold the same settings as the boxes
    // show: 9600, None, 8 and 1.
    QCOMPARE(w.Comm1->BaudRate(), 9600u);
    QCOMPARE(w.Comm1->Parity(), TParity::None);
    QCOMPARE(w.Comm1->ByteSize(), TByteSize::_8);
    QCOMPARE(w.Comm1->StopBits(), TStopBits::_1);
    QVERIFY(!rig.IsOpen());

    QCOMPARE(w.edRx->text(), QStringLiteral("Rx:0"));
    QCOMPARE(w.edTx->text(), QStringLiteral("Tx:0"));
    // The blank before STATUS is part of the text and is compared too.
    QCOMPARE(w.edStatus->text(), QStringLiteral(" STATUS:COM Port Closed"));
    QCOMPARE(w.edSendFile->text(), QStringLiteral("还没有选择文件"));
    QCOMPARE(w.edPath->text(), DefaultSavePath());
    for (QLineEdit* e : {w.edPath, w.edSendFile, w.edStatus, w.edRx, w.edTx}) {
        QVERIFY2(e->isReadOnly(), qPrintable(e->objectName()));
    }
    QCOMPARE(w.btnSwitch->text(), QStringLiteral("打开串口"));
    QVERIFY(w.btnSwitch->isEnabled());
    QVERIFY(!w.btnSend->isEnabled());
    // isHidden() tells whether the control itself was hidden. isVisible() would be false for both
    // lamps as long as their window is not shown, so it could not tell them apart.
    QVERIFY(!w.ImageOff->isHidden());
    QVERIFY(w.ImageOn->isHidden());
    QVERIFY(w.cbAutoClean->isChecked());
    QVERIFY(!w.cbRecHex->isChecked());
    QVERIFY(!w.cbAutoSend->isChecked());
    QVERIFY(!w.cbsendHex->isChecked());
    QCOMPARE(w.SpinEdit1->value(), 1000);
    QCOMPARE(w.SpinEdit1->minimum(), 1);
    QCOMPARE(w.SpinEdit1->maximum(), 100000000);
    QCOMPARE(w.SpinEdit1->singleStep(), 1);
    QVERIFY(!w.Timer1->Enabled());
    // The timer is stopped but already has the same period as SpinEdit1, 1000.
    QCOMPARE(w.Timer1->Interval(), 1000);
    QVERIFY(w.Memo2->toPlainText().isEmpty());
    QVERIFY(w.Memo1->Bytes().empty());
    // A Tab typed in Memo2 goes into the text instead of moving the focus on.
    QVERIFY(!w.Memo2->tabChangesFocus());
    QCOMPARE(w.Memo2->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    QVERIFY(!w.Pinned);
    QVERIFY(w.ShowData);
    QCOMPARE(w.RxCount, 0);
    QCOMPARE(w.TxCount, 0);
    QVERIFY(!w.SpeedButton1->isChecked());
    QCOMPARE(w.SpeedButton1->toolTip(), QStringLiteral("固定窗体"));
    QVERIFY(w.SpeedButton1->autoRaise());
    QCOMPARE(w.SpeedButton1->focusPolicy(), Qt::NoFocus);

    // The captions of the buttons, boxes and labels.
    const std::pair<QWidget*, const char*> captions[] = {
        {w.Label3, "端  口"},         {w.Label4, "波特率"},          {w.Label5, "校验位"},
        {w.Label6, "数据位"},         {w.Label7, "停止位"},          {w.Button6, "清空接收区"},
        {w.Panel5, "接收区"},         {w.btnStopShow, "停止显示"},   {w.cbAutoClean, "自动清空"},
        {w.cbRecHex, "十六进制显示"}, {w.Button8, "保存数据"},       {w.Button9, "更改路径"},
        {w.Button1, "清空重填"},      {w.Panel4, "发送区"},          {w.cbAutoSend, "自动发送"},
        {w.btnSend, "手动发送"},      {w.cbsendHex, "十六进制发送"}, {w.Label1, "自动发送周期"},
        {w.Label2, "毫秒"},           {w.Button3, "选择发送文件"},   {w.Button4, "发送文件"},
        {w.Button5, "计数清零"},      {w.BitBtn1, "退出"},
    };
    // Labels and buttons share no base class with a text(), so each kind is cast for separately;
    // check boxes and tool buttons count as QAbstractButton. A control of neither kind leaves the
    // string empty and fails the comparison.
    for (const auto& [control, text] : captions) {
        QString shown;
        if (auto* label = qobject_cast<QLabel*>(control)) {
            shown = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            shown = button->text();
        }
        QCOMPARE(shown, QString::fromUtf8(text));
    }
    QVERIFY(w.GroupBox1->title().isEmpty());
    // Only a picture is asked for here; its drawing is checked in drawnPictures.
    QVERIFY(!w.BitBtn1->icon().isNull());
}

void StartupTest::captionFontAndSize() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    // No web address until the project has one (ZCOM_HOMEPAGE).
    const QString homepage = QStringLiteral(ZCOM_HOMEPAGE);
    // With an empty homepage the title ends after the fixed part, without the three blanks that
    // would otherwise separate the address.
    QCOMPARE(w.windowTitle(),
             QStringLiteral("Zelto版串口调试软件V1.3  任意波特率") +
                 (homepage.isEmpty() ? QString() : QStringLiteral("   ") + homepage));
    // The classic 772 plus the extension panel's toggle right of the exit button.
    QCOMPARE(w.size(), QSize(840, 518));
    // The exit button is whole at the start size, right of Button5.
    QVERIFY(w.Panel2->rect().contains(w.BitBtn1->geometry()));
    // Both positions are relative to Panel2, so they can be compared directly. right() is the last
    // pixel inside Button5, hence the strict comparison.
    QVERIFY(w.BitBtn1->x() > w.Button5->geometry().right());
    // The smallest size that shows every control whole (see
    // everyControlIsWhollyVisible).
    QCOMPARE(w.minimumSize(), QSize(835, 508));
    // QWIDGETSIZE_MAX is what Qt reports when no maximum is set, so the window may grow freely.
    QCOMPARE(w.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    // A size in pixels keeps the fixed layout valid whatever the screen's dots per inch. A font
    // set in points would report -1 here.
    QCOMPARE(w.font().pixelSize(), 15);
    QCOMPARE(w.font().families().value(0), QStringLiteral("宋体"));
    // One of the faces asked for is what is used (the package install brings
    // the fallback faces; a Chinese Windows names WenQuanYi in Chinese).
    const QString used = QFontInfo(w.font()).family();
    // The font lists the families asked for, while QFontInfo names the one that was really
    // matched. The test therefore depends on the fonts installed on the machine and prints the
    // name found when it fails.
    QVERIFY2(w.font().families().contains(used) || used.contains(QStringLiteral("WenQuanYi")) ||
                 used.contains(QStringLiteral(u"文泉驿")) ||
                 used.contains(QStringLiteral("Noto Sans CJK")),
             qPrintable(used));
    for (QWidget* area : {static_cast<QWidget*>(w.Memo1), static_cast<QWidget*>(w.Memo2)}) {
        QCOMPARE(area->font().pixelSize(), 15);
        QCOMPARE(area->palette().color(QPalette::Text), QColor(Qt::black));
    }

    // Centred on the screen it starts on; on Windows the whole window with
    // its frame and caption.
    const QRect screen = w.screen()->availableGeometry();
#ifdef Q_OS_WIN
    const QRect placed = w.frameGeometry();
#else
    const QRect placed = w.geometry();
#endif
    // Built before the checks and kept in a variable, so both messages below can point into its
    // bytes.
    const QByteArray where = QStringLiteral("window %1,%2 %3x%4 on %5,%6 %7x%8")
                                 .arg(placed.x())
                                 .arg(placed.y())
                                 .arg(placed.width())
                                 .arg(placed.height())
                                 .arg(screen.x())
                                 .arg(screen.y())
                                 .arg(screen.width())
                                 .arg(screen.height())
                                 .toUtf8();
    // One pixel of play is needed because halves are rounded down. On a screen 1921 wide the
    // centre is 960; a window 840 wide placed at (1921 - 840) / 2 = 540 has its centre at (540 +
    // 1379) / 2 = 959.
    QVERIFY2(qAbs(placed.center().x() - screen.center().x()) <= 1, where.constData());
    QVERIFY2(qAbs(placed.center().y() - screen.center().y()) <= 1, where.constData());
}

// One row per control. Places are relative to the named parent, not to the window, so moving a
// control into another panel changes both columns.
void StartupTest::controlsSitAtTheirDesignedPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("rect");  // an empty size: only the place is checked
    auto row = [](const char* name, const char* parent, int x, int y, int w, int h) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent)
                            << QRect(x, y, w, h);
    };
    // The two panels fill the window: 374 + 144 = 518. Inside Panel1 a border of one pixel stays
    // free: Panel3 covers x 1 to 190, Memo1 starts at 191 and ends at 838, and the last column is
    // 839.
    row("Panel1", "FrmMain", 0, 0, 840, 374);
    row("Panel2", "FrmMain", 0, 374, 840, 144);
    row("Panel3", "Panel1", 1, 1, 190, 372);
    row("Memo1", "Panel1", 191, 1, 648, 372);
    row("GroupBox1", "Panel3", 5, 0, 176, 201);
    row("Label3", "GroupBox1", 13, 19, 0, 0);
    row("Label4", "GroupBox1", 13, 46, 0, 0);
    row("Label5", "GroupBox1", 13, 75, 0, 0);
    row("Label6", "GroupBox1", 13, 104, 0, 0);
    row("Label7", "GroupBox1", 13, 133, 0, 0);
    row("ComboBox1", "GroupBox1", 66, 14, 99, 23);
    row("ComboBox2", "GroupBox1", 66, 41, 99, 23);
    row("ComboBox3", "GroupBox1", 66, 70, 99, 23);
    row("ComboBox4", "GroupBox1", 66, 99, 99, 23);
    row("ComboBox5", "GroupBox1", 66, 128, 99, 23);
    // The two lamps overlap, shifted by 4 pixels each way. They share the spot because only one is
    // shown at a time; startValues checks that ImageOff is the one at the start.
    row("ImageOff", "GroupBox1", 12, 155, 40, 40);
    row("ImageOn", "GroupBox1", 16, 159, 40, 40);
    row("btnSwitch", "GroupBox1", 66, 160, 99, 31);
    row("Button6", "Panel3", 10, 206, 101, 27);
    row("Panel5", "Panel3", 120, 206, 61, 27);
    row("btnStopShow", "Panel3", 10, 233, 101, 26);
    row("cbAutoClean", "Panel3", 10, 260, 91, 21);
    row("cbRecHex", "Panel3", 10, 285, 121, 21);
    row("Button8", "Panel3", 10, 309, 81, 26);
    row("Button9", "Panel3", 94, 309, 87, 26);
    row("edPath", "Panel3", 10, 338, 174, 23);
    row("Button1", "Panel2", 10, 6, 81, 27);
    row("Panel4", "Panel2", 120, 6, 61, 27);
    row("Memo2", "Panel2", 190, 6, 642, 75);
    row("cbAutoSend", "Panel2", 10, 38, 101, 21);
    row("btnSend", "Panel2", 106, 35, 75, 26);
    row("cbsendHex", "Panel2", 10, 65, 121, 21);
    row("Label1", "Panel2", 10, 93, 0, 0);
    row("SpinEdit1", "Panel2", 103, 88, 91, 24);
    row("Label2", "Panel2", 200, 93, 0, 0);
    row("Button3", "Panel2", 234, 88, 101, 26);
    row("edSendFile", "Panel2", 340, 88, 255, 23);
    row("Button4", "Panel2", 600, 88, 81, 26);
    row("SpeedButton1", "Panel2", 6, 114, 28, 25);
    row("edStatus", "Panel2", 34, 114, 300, 23);
    row("edRx", "Panel2", 340, 114, 125, 23);
    row("edTx", "Panel2", 470, 114, 125, 23);
    row("Button5", "Panel2", 600, 114, 81, 26);
    // Right of Button5, following the right edge.
    row("BitBtn1", "Panel2", 685, 111, 81, 29);
}

void StartupTest::controlsSitAtTheirDesignedPlaces() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, rect);
    WindowRig rig;
    // findChild() searches only below the object it is called on, so the window's own name is
    // tried first.
    auto* control =
        rig.Window->objectName() == name ? rig.Window.get() : rig.Window->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    // The parent is checked before the place, because the place means nothing unless it is
    // measured from the expected panel.
    QCOMPARE(control->parentWidget()->objectName(), parent);
    // A row with width and height 0, such as the labels, makes the rectangle empty. Then the top
    // left corner must match and the width need only be above zero.
    if (rect.isEmpty()) {
        QCOMPARE(control->pos(), rect.topLeft());
        QVERIFY(control->width() > 0);
    } else {
        QCOMPARE(control->geometry(), rect);
    }
}

// Checks the colours twice: first as set in the palettes, then as painted, since a right palette
// alone does not prove that the background is drawn.
void StartupTest::coloursOfPanelsAndAreas() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QColor green(0, 255, 128);
    const QColor moneyGreen(192, 220, 192);
    // Taken from the running application, not written as a number, because this colour depends on
    // the system's style.
    const QColor infoBk = QApplication::palette().color(QPalette::ToolTipBase);

    QCOMPARE(w.palette().color(QPalette::Window), moneyGreen);
    for (QWidget* panel : {w.Panel1, w.Panel2}) {
        // The palette colour alone is not enough: a child widget leaves its background to the
        // parent unless autoFillBackground is on, so both are required.
        QCOMPARE(panel->palette().color(QPalette::Window), green);
        QVERIFY(panel->autoFillBackground());
    }
    // Children that take their parent's colour.
    for (QWidget* child : std::initializer_list<QWidget*>{w.Panel3, w.GroupBox1, w.Label3,
                                                          w.cbAutoClean, w.Label1, w.cbAutoSend}) {
        // palette() gives the colours after inheritance, so this also holds for a child that never
        // had a colour set itself.
        QCOMPARE(child->palette().color(QPalette::Window), green);
    }
    for (QLineEdit* e : {w.edPath, w.edSendFile, w.edStatus, w.edRx, w.edTx}) {
        QCOMPARE(e->palette().color(QPalette::Base), green);
    }
    for (QWidget* box : {w.Panel4, w.Panel5}) {
        QCOMPARE(box->palette().color(QPalette::Window), moneyGreen);
    }
    QCOMPARE(w.Memo1->palette().color(QPalette::Base), infoBk);
    QCOMPARE(w.Memo2->palette().color(QPalette::Base), infoBk);
    // The combo boxes and the spin edit keep the system's window colour.
    QCOMPARE(w.ComboBox1->palette().color(QPalette::Base),
             QApplication::palette().color(QPalette::Base));
    QCOMPARE(w.SpinEdit1->palette().color(QPalette::Base),
             QApplication::palette().color(QPalette::Base));

    // And on screen: an empty spot of the left column, of the bottom panel
    // and of a caption box.
    const QImage shot = w.grab().toImage();
    // The points are in window coordinates. edPath ends at 338 + 23 = 361 in Panel3, which is 362
    // in the window, so y 368 lies below it and still above the panel's end at 373. In Panel2 the
    // controls of the top row start at y 6, so 3 is free. Moving these controls means choosing new
    // points.
    QCOMPARE(shot.pixelColor(100, 368), green);                   // below edPath, inside Panel3
    QCOMPARE(shot.pixelColor(300, 374 + 3), green);               // the top strip of Panel2
    QCOMPARE(shot.pixelColor(120 + 4, 374 + 6 + 4), moneyGreen);  // inside Panel4
}

// Checks the order twice: once by following the focus chain, once by pressing Tab. The chain also
// holds disabled controls, the key skips them, so the two expected lists differ by btnSend.
void StartupTest::tabWalksTheDesignedOrder() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    const QStringList expected = {
        "btnSwitch", "ComboBox1",   "ComboBox2",   "ComboBox3", "ComboBox4", "ComboBox5",
        "Button6",   "btnStopShow", "cbAutoClean", "cbRecHex",  "Button8",   "Button9",
        "Button1",   "cbAutoSend",  "cbsendHex",   "btnSend",   "SpinEdit1", "Button3",
        "Button4",   "Button5",     "BitBtn1"};
    // The focus chain, keeping the controls Tab stops at.
    QStringList chain;
    QWidget* start = w.btnSwitch;
    QWidget* it = start;
    do {
        // The chain also runs through panels, labels and the inner parts of compound controls such
        // as the spin edit. Filtering by policy and by name drops those, and the last test keeps a
        // name from being entered twice.
        if ((it->focusPolicy() & Qt::TabFocus) && expected.contains(it->objectName()) &&
            !chain.contains(it->objectName())) {
            chain.append(it->objectName());
        }
        // The focus chain is a ring, so the walk ends when it is back at btnSwitch.
        it = it->nextInFocusChain();
    } while (it != start);
    QCOMPARE(chain, expected);

    // Controls without a tab stop.
    for (QWidget* c : std::initializer_list<QWidget*>{w.edPath, w.edSendFile, w.edStatus, w.edRx,
                                                      w.edTx, w.Memo1, w.Memo2, w.SpeedButton1}) {
        QVERIFY2(!(c->focusPolicy() & Qt::TabFocus), qPrintable(c->objectName()));
    }
    // Memo2 can still be entered with the mouse. As it keeps Tab for its text, a tab stop there
    // would hold the keyboard user inside it.
    QCOMPARE(w.Memo2->focusPolicy(), Qt::ClickFocus);

    // Pressing Tab really walks it (btnSend is disabled, so Tab skips it).
    w.show();
    // The window must be active, not just exposed: without an active window focusWidget() is null
    // and the next lines would read through it.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.btnSwitch->setFocus(Qt::TabFocusReason);
    QStringList walked = {QApplication::focusWidget()->objectName()};
    // 21 names are expected and btnSend is skipped, which leaves 20. The first is entered before
    // the loop, so 19 presses, or size() - 2, reach the last one.
    for (int i = 0; i < expected.size() - 2; ++i) {
        // The key goes to whichever control has the focus now, so the target is asked for anew at
        // each step.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.append(QApplication::focusWidget()->objectName());
    }
    QStringList reachable = expected;
    reachable.removeAll(QStringLiteral("btnSend"));
    QCOMPARE(walked, reachable);
}

void StartupTest::portListIsSortedAsText_data() {
    QTest::addColumn<QStringList>("registry");
    QTest::addColumn<QStringList>("sorted");
    // As text COM10 comes before COM2, because the fourth characters decide: 1 is less than 2.
    // Sorting by number would put COM2 second and fail here.
    QTest::newRow("text order, not numeric")
        << QStringList{"COM1", "COM10", "COM2"} << QStringList{"COM1", "COM10", "COM2"};
    QTest::newRow("enumeration order does not matter")
        << QStringList{"COM2", "COM10", "COM1"} << QStringList{"COM1", "COM10", "COM2"};
    // Letter case is ignored for the order but kept in the text. Plain character order would put
    // capitals first and give COM2, Com10, com1.
    QTest::newRow("case does not matter")
        << QStringList{"COM2", "com1", "Com10"} << QStringList{"com1", "Com10", "COM2"};
    // S sorts before t when case is ignored; among the tty names the letters A, S and U decide.
    QTest::newRow("Linux names") << QStringList{"ttyUSB0", "SIM1", "ttyACM0", "ttyS0"}
                                 << QStringList{"SIM1", "ttyACM0", "ttyS0", "ttyUSB0"};
}

void StartupTest::portListIsSortedAsText() {
    QFETCH(QStringList, registry);
    QFETCH(QStringList, sorted);
    std::vector<std::string> names;
    for (const QString& n : registry) {
        names.push_back(n.toStdString());
    }
    WindowRig rig(names, {});
    QCOMPARE(Items(rig.W().ComboBox1), sorted);
    // The first entry after sorting is selected and passed to the component, not the first one
    // found. In the second row the reader starts with COM2, yet COM1 must be set.
    QCOMPARE(rig.W().ComboBox1->currentIndex(), 0);
    QCOMPARE(QString::fromStdString(rig.W().Comm1->CommName()), sorted.first());
}

void StartupTest::startWithoutPortsOrUnreadableList() {
    // An empty list and a failed read must look the same to the user: nothing to choose, an empty
    // port name and the usual closed status. Each source gets a fresh window.
    for (const PortSource& source : {FixedPorts({}), FailingPorts()}) {
        WindowRig rig(source);
        TFrmMain& w = rig.W();
        QCOMPARE(w.ComboBox1->count(), 0);
        // -1 is Qt's index for no selection, which is why the text is empty as well.
        QCOMPARE(w.ComboBox1->currentIndex(), -1);
        QVERIFY(w.ComboBox1->currentText().isEmpty());
        QCOMPARE(w.Comm1->CommName(), std::string());
        QCOMPARE(w.edStatus->text(), QStringLiteral(" STATUS:COM Port Closed"));
        QVERIFY(rig.Dialogs.Boxes.empty());  // start-up shows no error
    }
}

// Calls ListSerialPorts without a window. The list given in is the result too, so its old content
// shows whether a failed read left it alone.
void StartupTest::listSerialPortsKeepsStringsOnFailure() {
    QStringList strings = {"OLD1", "OLD2"};
    bool asked = false;
    // The reader fills its list and then reports failure, so the return value must decide, not
    // whether names arrived. Copying before looking at it would leave COM9 in strings.
    ListSerialPorts(strings, [&](std::vector<std::string>& names) {
        asked = true;
        names = {"COM9"};  // a reader that got some names, then failed
        return false;
    });
    // Without this check the test would also pass if the reader were never called, since the list
    // would stay unchanged then too.
    QVERIFY(asked);
    QCOMPARE(strings, QStringList({"OLD1", "OLD2"}));

    // A successful read replaces everything, an empty one empties the list.
    ListSerialPorts(strings, FixedPorts({"COM5"}));
    QCOMPARE(strings, QStringList({"COM5"}));
    ListSerialPorts(strings, FixedPorts({}));
    QVERIFY(strings.isEmpty());
}

// Fixes the rules for numbers typed as text: blanks may lead but not trail, one sign may come
// first, and hex needs one of the prefixes $, x or 0x in either case. The value column counts only
// where converts is true.
void StartupTest::strToIntTable_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "9600" << true << 9600;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("leading blanks") << "   115200" << true << 115200;
    QTest::newRow("plus") << "+42" << true << 42;
    QTest::newRow("minus") << "-1" << true << -1;
    QTest::newRow("dollar hex") << "$1F" << true << 31;
    QTest::newRow("x hex") << "x10" << true << 16;
    QTest::newRow("0x hex") << "0x2580" << true << 9600;
    QTest::newRow("0X hex lower digits") << "0Xff" << true << 255;
    // Hex may fill all 32 bits and is then read as a signed number, so FFFFFFFF becomes -1.
    // Decimal has no such room: 2147483648 is refused below.
    QTest::newRow("hex uses all 32 bits") << "$FFFFFFFF" << true << -1;
    QTest::newRow("negative hex") << "-$10" << true << -16;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so the minus would be
    // applied to a wider type.
    QTest::newRow("smallest") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("too large") << "2147483648" << false << 0;
    // Nine digits need 33 bits, one more than fits.
    QTest::newRow("hex too large") << "$100000000" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("prefix only") << "0x" << false << 0;
    QTest::newRow("dollar only") << "$" << false << 0;
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("letters") << "12ab" << false << 0;
    QTest::newRow("hex digits without prefix") << "1F" << false << 0;
    // The first entry of ComboBox2 must not pass as a number, so that it can be told from a baud
    // rate.
    QTest::newRow("prompt item") << "输入特定值" << false << 0;
    // These characters are digits in Unicode, so a digit test that knows Unicode would accept
    // them. Only the plain ones 0 to 9 count.
    QTest::newRow("full-width digit") << "１２" << false << 0;
}

void StartupTest::strToIntTable() {
    QFETCH(QString, text);
    QFETCH(bool, converts);
    QFETCH(int, value);
    // A start value that no row expects as a result, so a write to out on failure shows up.
    int32_t out = 12345;
    QCOMPARE(TryStrToInt(text, out), converts);
    QCOMPARE(out, converts ? value : 12345);  // untouched when it does not convert
}

void StartupTest::resizingGivesRoomToTheAreas() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QStringList fixed = {"Panel3",  "GroupBox1", "ComboBox1",  "btnSwitch", "edPath",
                               "Button1", "Panel4",    "cbAutoSend", "SpinEdit1", "edSendFile",
                               "Button4", "edStatus",  "edRx",       "edTx",      "Button5"};
    // Remembered at the start size and compared after growing, so the list holds only controls
    // that must keep their place in their panel.
    std::map<QString, QRect> before;
    for (const QString& name : fixed) {
        QWidget* c = w.findChild<QWidget*>(name);
        // Positions relative to their panel; Panel3's height follows Panel1.
        before[name] = c->geometry();
    }

    w.resize(900, 700);
    QCOMPARE(w.size(), QSize(900, 700));
    // Panel2 keeps its height of 144 and moves down: 700 - 144 = 556, which is also the new height
    // of Panel1. All extra height thus goes to Panel1 and Memo1.
    QCOMPARE(w.Panel2->geometry(), QRect(0, 556, 900, 144));
    QCOMPARE(w.Panel1->geometry(), QRect(0, 0, 900, 556));
    // The width lost is fixed: 191 to the left of Memo1 and 1 for the border. Memo2 loses 190 on
    // the left and 8 on the right. At the start width of 840 this gives the 648 and 642 of the
    // table above.
    QCOMPARE(w.Memo1->geometry(), QRect(191, 1, 900 - 192, 554));
    QCOMPARE(w.Memo2->geometry(), QRect(190, 6, 900 - 198, 75));
    // Both buttons follow the right edge. At 900 BitBtn1 starts at 745 and ends before 826, and
    // btnExtension starts at 830, which leaves 4 pixels between them.
    QCOMPARE(w.BitBtn1->geometry(), QRect(900 - 87 - 68, 111, 81, 29));
    QCOMPARE(w.btnExtension->geometry(), QRect(900 - 70, 111, 64, 29));
    for (const QString& name : fixed) {
        QRect now = w.findChild<QWidget*>(name)->geometry();
        // Panel3 keeps its place and width but grows with Panel1: 556 less a border of 1 above and
        // below is 554.
        if (name == QLatin1String("Panel3")) {
            QCOMPARE(now, QRect(1, 1, 190, 554));
        } else {
            QCOMPARE(now, before[name]);
        }
    }

    // Not smaller than the minimum.
    w.resize(300, 200);
    // At 835 the rule for BitBtn1 would give 835 - 87 - 68 = 680, which is still the last pixel of
    // Button5. The last check of this test therefore needs the button to stop at 681.
    QCOMPARE(w.size(), QSize(835, 508));
    QCOMPARE(w.Panel2->height(), 144);
    QCOMPARE(w.Memo1->width(), 835 - 192);
    // BitBtn1 never slides over Button5.
    QVERIFY(w.BitBtn1->x() >= w.Button5->geometry().right() + 1);
}

void StartupTest::everyControlIsWhollyVisible_data() {
    QTest::addColumn<QSize>("size");  // an empty size: the window's minimum
    QTest::addColumn<QString>("name");
    // ImageOn is left out because it is hidden at the start and would fail the visibility check.
    const QStringList controls = {
        "GroupBox1", "Label3",     "Label4",     "Label5",      "Label6",       "Label7",
        "ComboBox1", "ComboBox2",  "ComboBox3",  "ComboBox4",   "ComboBox5",    "ImageOff",
        "btnSwitch", "Button6",    "Panel5",     "btnStopShow", "cbAutoClean",  "cbRecHex",
        "Button8",   "Button9",    "edPath",     "Memo1",       "Button1",      "Panel4",
        "Memo2",     "cbAutoSend", "btnSend",    "cbsendHex",   "Label1",       "SpinEdit1",
        "Label2",    "Button3",    "edSendFile", "Button4",     "SpeedButton1", "edStatus",
        "edRx",      "edTx",       "Button5",    "BitBtn1",     "btnExtension"};
    // A default QSize is empty, which lets the test read the minimum from the window itself
    // instead of repeating its numbers here.
    const std::pair<const char*, QSize> sizes[] = {{"minimum", QSize()},
                                                   {"start", QSize(840, 518)}};
    for (const auto& [sizeName, size] : sizes) {
        for (const QString& name : controls) {
            QTest::addRow("%s %s", sizeName, qPrintable(name)) << size << name;
        }
    }
}

void StartupTest::everyControlIsWhollyVisible() {
    QFETCH(QSize, size);
    QFETCH(QString, name);
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Asking for 1x1 makes Qt stop at the minimum size, so this also proves that the minimum is
    // enforced.
    w.resize(size.isEmpty() ? QSize(1, 1) : size);  // the minimum holds
    QCOMPARE(w.size(), size.isEmpty() ? w.minimumSize() : size);
    QWidget* control = w.findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    // isVisibleTo() asks whether the control would show along with the window, so a hidden panel
    // in between fails it too.
    QVERIFY(control->isVisibleTo(&w));
    QVERIFY(!control->size().isEmpty());
    // Inside every panel around it and inside the window: nothing of it is
    // clipped away.
    QRect rect = control->geometry();
    // Climbs from the control to the window. rect is always in the coordinates of the parent being
    // checked and is moved by that parent's position before the next step. ComboBox1 at 66,14 in
    // GroupBox1 becomes 71,14 in Panel3 and 72,15 in Panel1.
    for (QWidget* parent = control->parentWidget(); parent != nullptr;
         parent = parent->parentWidget()) {
        const QRect room = parent->rect();
        QVERIFY2(room.contains(rect), qPrintable(QStringLiteral("%1 (%2,%3 %4x%5) in %6 (%7x%8)")
                                                     .arg(name)
                                                     .arg(rect.x())
                                                     .arg(rect.y())
                                                     .arg(rect.width())
                                                     .arg(rect.height())
                                                     .arg(parent->objectName())
                                                     .arg(room.width())
                                                     .arg(room.height())));
        // Stops before the last move: the window's own position is on the screen and has no part
        // in clipping.
        if (parent == &w) {
            break;
        }
        rect.translate(parent->pos());
    }
}

void StartupTest::pinButtonTogglesStayOnTop() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Kept because changing the flags of a shown window can hide it or create it anew. The loop
    // checks after each click that it is still visible and in the same place.
    const QRect place = w.geometry();
    QVERIFY(SameImage(IconPixmap(w.SpeedButton1->icon()), w.ImageList1[0]));
    // If both pictures were equal, the comparisons in the loop could not tell pinned from
    // unpinned.
    QVERIFY(!SameImage(w.ImageList1[0], w.ImageList1[1]));

    struct Step {
        bool pinned;
        int image;
    };
    // The third click pins again, which shows that unpinning leaves the button in working order.
    for (const Step step : {Step{true, 1}, Step{false, 0}, Step{true, 1}}) {
        QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
        QCOMPARE(w.Pinned, step.pinned);
#ifdef Q_OS_WIN
        // The native window goes into the topmost band and stays the same
        // window (its system menu keeps the About item).
        const HWND hwnd = reinterpret_cast<HWND>(w.winId());
        QCOMPARE((GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, step.pinned);
        QCOMPARE(hwnd, reinterpret_cast<HWND>(w.winId()));
#else
        QCOMPARE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint), step.pinned);
#endif
        QVERIFY(SameImage(IconPixmap(w.SpeedButton1->icon()), w.ImageList1[step.image]));
        QVERIFY(!w.SpeedButton1->isChecked());  // drawn up after every click
        QVERIFY(w.isVisible());
        QCOMPARE(w.geometry(), place);
    }
}

void StartupTest::exitButtonClosesAndReleasesThePort() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.btnSwitch, Qt::LeftButton);
    QVERIFY(rig.IsOpen());

    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    // The click only closes the window; the object lives on in the rig until reset() below. After
    // that w refers to a destroyed window and must not be used.
    QVERIFY(!w.isVisible());
    QVERIFY(rig.Dialogs.Boxes.empty());  // nothing asked before closing

    // Destroying the window closes the port and releases everything.
    rig.Window.reset();
    // The port was opened exactly once. Closing is checked with at least one call, since other
    // handles may be closed too; the counts of live handles and blocks then show that nothing is
    // left.
    QCOMPARE(rig.Platform.CountCalls("CreateFile"), size_t(1));
    QVERIFY(rig.Platform.CountCalls("CloseHandle") >= 1);
    QCOMPARE(rig.Platform.LiveHandles(), size_t(0));
    QCOMPARE(rig.Platform.LiveBlocks(), size_t(0));
    QVERIFY(rig.Platform.Violations().empty());
}

void StartupTest::aboutItem() {
    WindowRig rig;
    TFrmMain& w = rig.W();

    // Only the About id shows the box; other commands do nothing here.
    for (uintptr_t command : {uintptr_t(0xF060), uintptr_t(0xF201), uintptr_t(0xF20F)}) {
        w.FormSysCommand(command);
    }
    QVERIFY(rig.Dialogs.Boxes.empty());
    w.FormSysCommand(0xF200);
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t(1));
    // A copy, because more boxes are added to the list later and their text is compared with this
    // one.
    const FakeDialogs::Shown box = rig.Dialogs.Boxes.front();
    QCOMPARE(box.kind, FakeDialogs::Kind::Message);
    QCOMPARE(box.title, QStringLiteral("关于"));
    QCOMPARE(box.icon, IDialogs::Icon::None);
    QVERIFY(box.text.contains(QStringLiteral("zcom")));
    QVERIFY(box.text.contains(QStringLiteral("1.3")));
    // Two line breaks mean at least three lines of text.
    QVERIFY(box.text.count(QLatin1Char('\n')) >= 2);
    QVERIFY(box.text.contains(QStringLiteral("GPL-3.0-or-later")));

#ifdef Q_OS_WIN
    // On Windows the item ends the window's system menu, after a separator,
    // and arrives as a system command.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const HWND hwnd = reinterpret_cast<HWND>(w.winId());
    // FALSE returns the window's own copy of the menu. TRUE would reset it to the default and drop
    // the added item.
    const HMENU menu = GetSystemMenu(hwnd, FALSE);
    QVERIFY(menu != nullptr);
    const int items = GetMenuItemCount(menu);
    // The checks below use the last two positions, items - 1 and items - 2, so fewer than two
    // entries would give a negative index.
    QVERIFY(items >= 2);
    QCOMPARE(GetMenuItemID(menu, items - 1), UINT(0xF200));
    wchar_t caption[64] = {};
    QVERIFY(GetMenuStringW(menu, UINT(0xF200), caption, 64, MF_BYCOMMAND) > 0);
    QCOMPARE(QString::fromWCharArray(caption), QStringLiteral("关于"));
    MENUITEMINFOW separator{};
    // Windows reads the size to know the version of the structure; without it the call fails.
    separator.cbSize = sizeof(separator);
    separator.fMask = MIIM_FTYPE;
    // TRUE makes the number a position in the menu. A separator is easier to find that way than by
    // id.
    QVERIFY(GetMenuItemInfoW(menu, static_cast<UINT>(items - 2), TRUE, &separator));
    QVERIFY(separator.fType & MFT_SEPARATOR);
    // SendMessageW returns only after the message was handled, so the new box can be counted at
    // once.
    SendMessageW(hwnd, WM_SYSCOMMAND, 0xF200, 0);
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t(2));
    QCOMPARE(rig.Dialogs.Boxes.back().title, QStringLiteral("关于"));
    QCOMPARE(rig.Dialogs.Boxes.back().text, box.text);
    QVERIFY(w.findChild<QAction*>(QStringLiteral("AboutAction")) == nullptr);
    // Ends the test here on Windows, where the action looked for below must not exist.
    return;
#endif
    // On Linux the item is the window's own: in its context menu and on F1.
    auto* about = w.findChild<QAction*>(QStringLiteral("AboutAction"));
    QVERIFY(about != nullptr);
    QCOMPARE(about->text(), QStringLiteral("关于"));
    QCOMPARE(about->shortcut(), QKeySequence(Qt::Key_F1));
    w.show();
    // Shortcuts work only in the active window, so being exposed is not enough before F1 is sent.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_F1);
    // One box came from the direct call above and one from the key.
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t(2));
    QCOMPARE(rig.Dialogs.Boxes.back().title, QStringLiteral("关于"));
    QCOMPARE(rig.Dialogs.Boxes.back().text, box.text);
    // ... and nothing else happened.
    QVERIFY(w.isVisible());
    QVERIFY(!rig.IsOpen());
}

void StartupTest::drawnPictures() {
    struct Picture {
        const char* name;
        QPixmap pixmap;
        int size;
    };
    const Picture all[] = {
        {"LampOff", pictures::LampOff(), 32},     {"LampOn", pictures::LampOn(), 32},
        {"PinSide", pictures::PinSide(), 16},     {"PinPressed", pictures::PinPressed(), 16},
        {"ExitGlyph", pictures::ExitGlyph(), 16},
    };
    for (const Picture& p : all) {
        QCOMPARE(p.pixmap.size(), QSize(p.size, p.size));
        const QImage img = p.pixmap.toImage();
        // Drawn, with a transparent background corner.
        QCOMPARE(img.pixelColor(0, 0).alpha(), 0);
        // The middle is 16,16 for the lamps and 8,8 for the small pictures. The name is passed so
        // that a failure tells which picture is blank.
        QVERIFY2(img.pixelColor(p.size / 2, p.size / 2).alpha() > 0, p.name);
    }
    // The lit lamp is red in the middle, the unlit one is not.
    const QColor lit = pictures::LampOn().toImage().pixelColor(19, 19);
    // Ranges instead of exact values leave room for shading and smoothed edges.
    QVERIFY(lit.red() > 150 && lit.green() < 110 && lit.blue() < 110);
    const QColor unlit = pictures::LampOff().toImage().pixelColor(16, 16);
    // The lit lamp needs red above 150 and the unlit one below 120, so one picture cannot pass as
    // both.
    QVERIFY(unlit.red() < 120);
    // The unlit lamp's ring is white.
    const QColor ring = pictures::LampOff().toImage().pixelColor(16, 16 - 8);
    QVERIFY(ring.red() > 200 && ring.green() > 200 && ring.blue() > 200);
    // The exit glyph: a red square with a white stroke through its middle.
    const QImage exitGlyph = pictures::ExitGlyph().toImage();
    // Green separates the two colours: white has much of it, red little. The point 3,13 lies in
    // the lower left of the square, 8,5 on the stroke.
    QVERIFY(exitGlyph.pixelColor(3, 13).red() > 150 && exitGlyph.pixelColor(3, 13).green() < 90);
    QVERIFY(exitGlyph.pixelColor(8, 5).green() > 200);
    // An icon without any picture reports no sizes.
    QVERIFY(!pictures::ProgramIcon().availableSizes().isEmpty());
}

// Creates the application object before the tests run, which widgets and pixmaps need. The moc
// file is included below because the class with Q_OBJECT is defined in a source file, not in a
// header.
QTEST_MAIN(StartupTest)
#include "startup_test.moc"
