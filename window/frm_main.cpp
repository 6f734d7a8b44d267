// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its controls, start-up, the port list, the pin and exit
// buttons, the About item, and the port controls with the open/close toggle.
#include "window/frm_main.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSpinBox>
#include <QToolButton>
#include <QValidator>
#include <algorithm>
#include <cstring>
#include <exception>

#include "window/build_info.h"
#include "window/pictures.h"
#include "window/platform/port_registry.h"
#include "window/platform/window_os.h"
#include "window/qt_notify_window.h"
#include "window/receive_area.h"
#include "window/save.h"
#include "window/send_area.h"
#include "window/shortcuts.h"

TFrmMain* FrmMain = nullptr;

namespace {

// Texts of the window that it compares captions with, in the language of
// the installed translators (Simplified Chinese without one).
QString OpenCaption() {
    return TFrmMain::tr("打开串口");
}
QString CloseCaption() {
    return TFrmMain::tr("关闭串口");
}
QString CustomBaudItem() {
    return TFrmMain::tr("输入特定值");
}
QString AboutTitle() {
    return TFrmMain::tr("关于");
}

// The port component's own messages in the window's language; the system's
// error texts pass unchanged.
[[maybe_unused]] const char* const kCommMessages[] = {
    QT_TRANSLATE_NOOP("TComm", "这个端口已经打开！")};

QString TranslatedError(const char* message) {
    return QCoreApplication::translate("TComm", message);
}

// Designed sizes, in logical pixels.
constexpr int kClientHeight = 518;
constexpr int kBottomHeight = 144;  // Panel2
constexpr int kLeftWidth = 190;     // Panel3
constexpr int kBevel = 1;           // the panels' raised edge
constexpr int kMemo2Left = 190;
constexpr int kMemo2RightGap = 8;  // Memo2 ends this far from Panel2's right edge
constexpr int kBitBtn1Width = 81;
constexpr int kBitBtn1RightGap = 6;   // BitBtn1 ends this far from Panel2's right edge
constexpr int kBitBtn1MinLeft = 685;  // never over Button5 (600 + 81) and its gap
// The extension panel's toggle sits right of BitBtn1, at the status row's end.
constexpr int kExtToggleWidth = 64;
constexpr int kExtToggleGap = 4;  // between BitBtn1 and the toggle
constexpr int kExtToggleRoom = kExtToggleGap + kExtToggleWidth;
// The window starts wide enough to show the whole exit button right of
// Button5 (the status row's controls end at 681; at 698 it would be cut off).
// The toggle of the extension panel adds its own width.
constexpr int kClientWidth =
    kBitBtn1MinLeft + kBitBtn1Width + kExtToggleRoom + kBitBtn1RightGap;  // 840

const QColor kPanelColour(0, 255, 128);
const QColor kMoneyGreen(192, 220, 192);

QFont WindowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(15);
    font.setWeight(QFont::Normal);
    return font;
}

void SetColour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(role, colour);
    w->setPalette(pal);
}

// A panel filled with its own colour.
void Fill(QWidget* w, const QColor& colour) {
    SetColour(w, QPalette::Window, colour);
    w->setAutoFillBackground(true);
}

// The baud rate box's text in the edit style: digits, or what is left of the
// prompt item while it is being typed over. Pasted letters are refused.
class TBaudRateValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& /*pos*/) const override {
        for (const QChar c : input) {
            if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) &&
                !CustomBaudItem().contains(c)) {
                return Invalid;
            }
        }
        return Acceptable;
    }
};

// The character a key press types, as a character filter sees it. False for
// keys that type nothing (arrows, Delete, Home, function keys), and for Tab,
// which moves the focus. Control combinations give their control character.
bool TypedChar(const QKeyEvent* e, QChar& ch) {
    if (e->matches(QKeySequence::Paste)) {
        ch = QChar(22);  // Ctrl+V
        return true;
    }
    const int key = e->key();
    switch (key) {
        case Qt::Key_Backspace:
            ch = QChar(8);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ch = QChar(13);
            return true;
        case Qt::Key_Escape:
            ch = QChar(27);
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return false;
        default:
            break;
    }
    if (key >= Qt::Key_Escape && key <= Qt::Key_unknown) {
        return false;  // a function, editing or modifier key: not a character
    }
    if ((e->modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) {
        ch = QChar(key - Qt::Key_A + 1);
        return true;
    }
    const QString text = e->text();
    if (text.isEmpty()) {
        return false;
    }
    ch = text.at(0);
    return true;
}

std::string ToLocal8Bit(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

}  // namespace

// ---------------------------------------------------------------------------
// Free functions

bool SystemPorts(std::vector<std::string>& names) {
    return ReadSerialPortNames(names);
}

void ListSerialPorts(QStringList& Strings, const PortSource& source) {
    std::vector<std::string> names;
    if (!source || !source(names)) {
        return;
    }
    QStringList sorted;
    sorted.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names) {
        sorted.append(QString::fromLocal8Bit(name.data(), static_cast<qsizetype>(name.size())));
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded()) < 0;
    });
    Strings = sorted;
}

bool TryStrToInt(const QString& S, int32_t& Value) {
    const qsizetype n = S.size();
    qsizetype i = 0;
    while (i < n && S[i] == QLatin1Char(' ')) {
        ++i;
    }
    bool negative = false;
    if (i < n && (S[i] == QLatin1Char('-') || S[i] == QLatin1Char('+'))) {
        negative = S[i] == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    if (i < n &&
        (S[i] == QLatin1Char('$') || S[i] == QLatin1Char('x') || S[i] == QLatin1Char('X'))) {
        hex = true;
        ++i;
    } else if (i + 1 < n && S[i] == QLatin1Char('0') &&
               (S[i + 1] == QLatin1Char('x') || S[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    if (i >= n) {
        return false;  // no digit at all
    }
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
    uint64_t acc = 0;
    for (; i < n; ++i) {
        const char16_t c = S[i].unicode();
        unsigned digit;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (hex && c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (hex && c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            return false;
        }
        acc = acc * (hex ? 16 : 10) + digit;
        if (acc > limit) {
            return false;
        }
    }
    uint32_t bits = static_cast<uint32_t>(acc);
    if (negative) {
        bits = 0u - bits;
    }
    Value = static_cast<int32_t>(bits);
    return true;
}

// ---------------------------------------------------------------------------
// Construction

TFrmMain::TFrmMain(plat::IPlatform& platform, IDialogs& dialogs, PortSource ports, QWidget* parent)
    : QWidget(parent), Platform(platform), Dialogs(dialogs), Ports(std::move(ports)) {
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(Caption());
    setWindowIcon(pictures::ProgramIcon());
    setFont(WindowFont());
    Fill(this, kMoneyGreen);

    ImageList1 = {pictures::PinSide(), pictures::PinPressed()};
    Timer1 = new TTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->SetInterval(1000);
    Timer1->SetEnabled(false);

    TNotifyWindowFactory makeWindow = QtNotifyWindowFactory(Platform, this);
    Comm1 = std::make_unique<TComm>(Platform, [this, makeWindow](TWndProc proc) {
        std::unique_ptr<INotifyWindow> window = makeWindow(std::move(proc));
        // The factory makes Qt notification windows.
        NotifyWindow = static_cast<TQtNotifyWindow*>(window.get());
        return window;
    });
    // The window's port runs without XON/XOFF flow control in either direction:
    // DC1 and DC3 are data like any other byte.
    Comm1->SetOutx_XonXoffFlow(false);
    Comm1->SetInx_XonXoffFlow(false);
    PortSession = std::make_unique<TPortSession>(*Comm1, Platform);

    CreateControls();
    SetTabOrder();
    WireHandlers();
    CreateShortcuts();

    resize(kClientWidth, kClientHeight);
    LayOut();

    FormCreate();

    // Centred on the screen, the whole window: where the frame is known by
    // now (Windows, whose native window exists since FormCreate put the
    // About item in its system menu) with its frame and caption; elsewhere
    // the frame comes with the window manager, and the client area is what
    // is centred.
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        const QSize whole = frameGeometry().size();
        move(area.center() - QPoint(whole.width() / 2, whole.height() / 2));
    }
}

TFrmMain::~TFrmMain() {
    // Controls that go report last changes (a box losing the focus, say):
    // they go here, while this is still the window, and none of them
    // reaches a handler. Then the component closes an open port.
    Destroying = true;
    Timer1->SetEnabled(false);
    delete Panel1;
    delete Panel2;
    Panel1 = nullptr;
    Panel2 = nullptr;
    // The tools go while their host and its session are still whole.
    delete ExtPanel;
    ExtPanel = nullptr;
    FramesView = nullptr;
    // The component's events that a tool took go with it.
    Comm1->OnReceiveError = nullptr;
    Comm1->OnModemStateChange = nullptr;
    Comm1.reset();
    if (FrmMain == this) {
        FrmMain = nullptr;
    }
}

QString TFrmMain::Caption() {
    // The web address follows the name when the project has one.
    QString caption =
        tr("Zelto版串口调试软件V%1  任意波特率").arg(QStringLiteral(ZCOM_VERSION_SHORT));
    const QString homepage = QStringLiteral(ZCOM_HOMEPAGE);
    if (!homepage.isEmpty()) {
        caption += QStringLiteral("   ") + homepage;
    }
    return caption;
}

QString TFrmMain::AboutText() {
    QString text = tr("zcom 串口调试软件\n"
                      "版本 %1\n"
                      "\n"
                      "任意波特率，文本与十六进制收发，定时发送，文件发送，接收数据保存。\n"
                      "\n"
                      "zcom 开发组 编写；界面基于 Qt 6。\n"
                      "感谢每一位试用并报告问题的朋友。\n"
                      "\n"
                      "本程序是自由软件，依照 GNU 通用公共许可证第 3 版或（由你选择）"
                      "任何更新的版本（GPL-3.0-or-later）发布，不提供任何担保。")
                       .arg(QStringLiteral(ZCOM_VERSION));
    const QString homepage = QStringLiteral(ZCOM_HOMEPAGE);
    if (!homepage.isEmpty()) {
        text += QStringLiteral("\n") + homepage;
    }
    return text;
}

void TFrmMain::CreateControls() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(kBevel);
    Fill(Panel1, kPanelColour);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel2->setLineWidth(kBevel);
    Fill(Panel2, kPanelColour);

    CreateWorkArea();
    CreateBottomPanel();
}

namespace {

template <typename T>
T* Make(QWidget* parent, const char* name, int x, int y, int w, int h) {
    T* control = new T(parent);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(x, y, w, h);
    return control;
}

QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, const QString& text) {
    QLabel* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int x, int y, int w, int h,
                        const QString& text) {
    QPushButton* button = Make<QPushButton>(parent, name, x, y, w, h);
    button->setText(text);
    button->setAutoDefault(false);
    return button;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, int x, int y, int w, int h,
                     const QString& text, bool ticked) {
    QCheckBox* box = Make<QCheckBox>(parent, name, x, y, w, h);
    box->setText(text);
    box->setChecked(ticked);
    return box;
}

QComboBox* MakeList(QWidget* parent, const char* name, int x, int y, const QStringList& items) {
    QComboBox* box = Make<QComboBox>(parent, name, x, y, 99, 23);
    box->addItems(items);
    box->setMaxVisibleItems(13);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

// A read-only box in its parent's colour that Tab passes by.
QLineEdit* MakeReadOnly(QWidget* parent, const char* name, int x, int y, int w, int h,
                        const QString& text) {
    QLineEdit* edit = Make<QLineEdit>(parent, name, x, y, w, h);
    edit->setText(text);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);
    edit->setCursorPosition(0);
    SetColour(edit, QPalette::Base, kPanelColour);
    return edit;
}

// A small sunken caption box.
QLabel* MakeCaptionBox(QWidget* parent, const char* name, int x, int y, const QString& text) {
    QLabel* box = Make<QLabel>(parent, name, x, y, 61, 27);
    box->setText(text);
    box->setAlignment(Qt::AlignCenter);
    box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    box->setLineWidth(1);
    Fill(box, kMoneyGreen);
    return box;
}

// The receive and send areas: tooltip background, black text, own font.
void StyleArea(QWidget* area, const QFont& font) {
    QPalette pal = area->palette();
    const QColor back = QGuiApplication::palette().color(QPalette::ToolTipBase);
    pal.setColor(QPalette::Base, back);
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::black);
    area->setPalette(pal);
    area->setFont(font);
}

}  // namespace

void TFrmMain::CreateWorkArea() {
    Panel3 = Make<QFrame>(Panel1, "Panel3", kBevel, kBevel, kLeftWidth, 372);
    Panel3->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel3->setLineWidth(kBevel);

    GroupBox1 = Make<QGroupBox>(Panel3, "GroupBox1", 5, 0, 176, 201);
    Label3 = MakeLabel(GroupBox1, "Label3", 13, 19, tr("端  口"));
    Label4 = MakeLabel(GroupBox1, "Label4", 13, 46, tr("波特率"));
    Label5 = MakeLabel(GroupBox1, "Label5", 13, 75, tr("校验位"));
    Label6 = MakeLabel(GroupBox1, "Label6", 13, 104, tr("数据位"));
    Label7 = MakeLabel(GroupBox1, "Label7", 13, 133, tr("停止位"));

    ComboBox1 = MakeList(GroupBox1, "ComboBox1", 66, 14, {});
    ComboBox2 = MakeList(
        GroupBox1, "ComboBox2", 66, 41,
        {CustomBaudItem(), QStringLiteral("300"), QStringLiteral("600"), QStringLiteral("1200"),
         QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
         QStringLiteral("10416"), QStringLiteral("19200"), QStringLiteral("38400"),
         QStringLiteral("56000"), QStringLiteral("57600"), QStringLiteral("115200")});
    ComboBox3 = MakeList(GroupBox1, "ComboBox3", 66, 70,
                         {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"),
                          QStringLiteral("Mark"), QStringLiteral("Space")});
    ComboBox4 = MakeList(
        GroupBox1, "ComboBox4", 66, 99,
        {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")});
    ComboBox5 = MakeList(GroupBox1, "ComboBox5", 66, 128,
                         {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")});
    ComboBox2->installEventFilter(this);

    ImageOff = Make<QLabel>(GroupBox1, "ImageOff", 12, 155, 40, 40);
    ImageOff->setPixmap(pictures::LampOff());
    ImageOff->setAlignment(Qt::AlignCenter);
    ImageOn = Make<QLabel>(GroupBox1, "ImageOn", 16, 159, 40, 40);
    ImageOn->setPixmap(pictures::LampOn());
    ImageOn->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ImageOn->hide();

    btnSwitch = MakeButton(GroupBox1, "btnSwitch", 66, 160, 99, 31, OpenCaption());

    Button6 = MakeButton(Panel3, "Button6", 10, 206, 101, 27, tr("清空接收区"));
    Panel5 = MakeCaptionBox(Panel3, "Panel5", 120, 206, tr("接收区"));
    btnStopShow = MakeButton(Panel3, "btnStopShow", 10, 233, 101, 26, tr("停止显示"));
    cbAutoClean = MakeCheck(Panel3, "cbAutoClean", 10, 260, 91, 21, tr("自动清空"), true);
    cbRecHex = MakeCheck(Panel3, "cbRecHex", 10, 285, 121, 21, tr("十六进制显示"), false);
    Button8 = MakeButton(Panel3, "Button8", 10, 309, 81, 26, tr("保存数据"));
    Button9 = MakeButton(Panel3, "Button9", 94, 309, 87, 26, tr("更改路径"));
    edPath = MakeReadOnly(Panel3, "edPath", 10, 338, 174, 23, DefaultSavePath());

    Memo1 = new TReceiveArea(Panel1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFocusPolicy(Qt::ClickFocus);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StyleArea(Memo1, font());
}

void TFrmMain::CreateBottomPanel() {
    Button1 = MakeButton(Panel2, "Button1", 10, 6, 81, 27, tr("清空重填"));
    Panel4 = MakeCaptionBox(Panel2, "Panel4", 120, 6, tr("发送区"));

    Memo2 = Make<TSendArea>(Panel2, "Memo2", kMemo2Left, 6, 500, 75);
    Memo2->setTabChangesFocus(false);
    Memo2->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setFocusPolicy(Qt::ClickFocus);
    StyleArea(Memo2, font());
    Memo2->installEventFilter(this);

    cbAutoSend = MakeCheck(Panel2, "cbAutoSend", 10, 38, 101, 21, tr("自动发送"), false);
    btnSend = MakeButton(Panel2, "btnSend", 106, 35, 75, 26, tr("手动发送"));
    btnSend->setEnabled(false);
    cbsendHex = MakeCheck(Panel2, "cbsendHex", 10, 65, 121, 21, tr("十六进制发送"), false);

    Label1 = MakeLabel(Panel2, "Label1", 10, 93, tr("自动发送周期"));
    SpinEdit1 = Make<QSpinBox>(Panel2, "SpinEdit1", 103, 88, 91, 24);
    SpinEdit1->setRange(1, 100000000);
    SpinEdit1->setSingleStep(1);
    SpinEdit1->setValue(1000);
    // Leaving the editor with a value out of range sets the nearer limit.
    SpinEdit1->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    Label2 = MakeLabel(Panel2, "Label2", 200, 93, tr("毫秒"));
    Button3 = MakeButton(Panel2, "Button3", 234, 88, 101, 26, tr("选择发送文件"));
    edSendFile = MakeReadOnly(Panel2, "edSendFile", 340, 88, 255, 23, tr("还没有选择文件"));
    Button4 = MakeButton(Panel2, "Button4", 600, 88, 81, 26, tr("发送文件"));

    SpeedButton1 = Make<QToolButton>(Panel2, "SpeedButton1", 6, 114, 28, 25);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setCheckable(true);
    SpeedButton1->setChecked(false);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setToolTip(tr("固定窗体"));
    SpeedButton1->setAccessibleName(tr("固定窗体"));
    SpeedButton1->setIconSize(QSize(16, 16));
    SpeedButton1->setIcon(ImageList1[0]);

    edStatus = MakeReadOnly(Panel2, "edStatus", 34, 114, 300, 23,
                            QStringLiteral(" STATUS:COM Port Closed"));
    edRx = MakeReadOnly(Panel2, "edRx", 340, 114, 125, 23, QStringLiteral("Rx:0"));
    edTx = MakeReadOnly(Panel2, "edTx", 470, 114, 125, 23, QStringLiteral("Tx:0"));
    Button5 = MakeButton(Panel2, "Button5", 600, 114, 81, 26, tr("计数清零"));
    BitBtn1 = MakeButton(Panel2, "BitBtn1", kBitBtn1MinLeft, 111, kBitBtn1Width, 29, tr("退出"));
    BitBtn1->setIcon(pictures::ExitGlyph());
    BitBtn1->setIconSize(QSize(16, 16));

    btnExtension =
        MakeButton(Panel2, "btnExtension", kBitBtn1MinLeft + kBitBtn1Width + kExtToggleGap, 111,
                   kExtToggleWidth, 29, tr("扩展>>"));
    btnExtension->setCheckable(true);
    btnExtension->setChecked(false);
    btnExtension->setToolTip(tr("显示或隐藏扩展工具"));
}

void TFrmMain::SetTabOrder() {
    // The order Tab walks: within each panel by its own order, panels in
    // turn. Read-only boxes and the two text areas are passed by.
    const QWidget* chain[] = {btnSwitch, ComboBox1,   ComboBox2,   ComboBox3,   ComboBox4,
                              ComboBox5, Button6,     btnStopShow, cbAutoClean, cbRecHex,
                              Button8,   Button9,     Button1,     cbAutoSend,  cbsendHex,
                              btnSend,   SpinEdit1,   Button3,     Button4,     Button5,
                              BitBtn1,   btnExtension};
    for (size_t i = 0; i + 1 < std::size(chain); ++i) {
        QWidget::setTabOrder(const_cast<QWidget*>(chain[i]), const_cast<QWidget*>(chain[i + 1]));
    }
}

void TFrmMain::Run(const std::function<void()>& handler) {
    if (Destroying) {
        return;
    }
    try {
        handler();
    } catch (const std::exception& e) {
        Dialogs.ShowException(this, TranslatedError(e.what()));
    }
}

void TFrmMain::WireHandlers() {
    auto on = [this](auto* sender, auto signal, void (TFrmMain::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { Run([this, handler] { (this->*handler)(); }); });
    };
    // Choosing an item from a list; items chosen by the program do not count.
    on(ComboBox1, &QComboBox::activated, &TFrmMain::ComboBox1Change);
    on(ComboBox2, &QComboBox::activated, &TFrmMain::ComboBox2Change);
    on(ComboBox3, &QComboBox::activated, &TFrmMain::ComboBox3Change);
    on(ComboBox4, &QComboBox::activated, &TFrmMain::ComboBox4Change);
    on(ComboBox5, &QComboBox::activated, &TFrmMain::ComboBox5Change);
    on(btnSwitch, &QPushButton::clicked, &TFrmMain::btnSwitchClick);
    on(SpeedButton1, &QToolButton::clicked, &TFrmMain::SpeedButton1Click);
    on(BitBtn1, &QPushButton::clicked, &TFrmMain::BitBtn1Click);
    on(btnExtension, &QPushButton::clicked, &TFrmMain::btnExtensionClick);

    on(btnStopShow, &QPushButton::clicked, &TFrmMain::btnStopShowClick);
    on(Button6, &QPushButton::clicked, &TFrmMain::Button6Click);
    // 计数清零: the window's counters first, then the tools' (the session's
    // CountersReset).
    connect(Button5, &QPushButton::clicked, this, [this] {
        Run([this] { Button5Click(); });
        if (!Destroying) {
            PortSession->PublishCountersReset();
        }
    });
    on(btnSend, &QPushButton::clicked, &TFrmMain::btnSendClick);
    on(cbAutoSend, &QCheckBox::toggled, &TFrmMain::cbAutoSendClick);
    // Every change of the text: the spin box reports the ones that make a
    // valid value (arrows, program, focus-out correction), its editor the
    // typed ones that don't (a part-typed 0, an empty box).
    on(SpinEdit1, &QSpinBox::textChanged, &TFrmMain::SpinEdit1Change);
    // Leaving the editor can rewrite its text without a text change being
    // reported (a typed "1,000" is shown as "1000" with the value unchanged):
    // the period follows the text shown then as well.
    on(SpinEdit1, &QSpinBox::editingFinished, &TFrmMain::SpinEdit1Change);
    on(SpinEdit1->findChild<QLineEdit*>(), &QLineEdit::textEdited, &TFrmMain::SpinEdit1Change);
    on(Timer1, &TTimer::OnTimer, &TFrmMain::Timer1Timer);
    on(Button1, &QPushButton::clicked, &TFrmMain::Button1Click);
    on(Button3, &QPushButton::clicked, &TFrmMain::Button3Click);
    on(Button4, &QPushButton::clicked, &TFrmMain::Button4Click);
    on(Button9, &QPushButton::clicked, &TFrmMain::Button9Click);
    on(Button8, &QPushButton::clicked, &TFrmMain::Button8Click);

    Comm1->OnReceiveData = [this](TComm* Sender, const uint8_t* Buffer, uint16_t BufferLength) {
        Run([&] { Comm1ReceiveData(Sender, Buffer, BufferLength); });
    };
    // What the session accepted for sending is counted here (SendText, and
    // the tools' sends alike).
    connect(PortSession.get(), &TPortSession::Queued, this, [this](size_t n) {
        TxCount += static_cast<int64_t>(n);
        ShowTxCount();
    });
    Comm1->OnRequestHangup = [this](TComm* Sender) { Comm1RequestHangup(Sender); };
    Comm1->OnReceiveDataTimed = [this](TComm* Sender, const uint8_t* Buffer, uint16_t BufferLength,
                                       int64_t TimeMs) {
        Run([&] { Comm1ReceiveDataTimed(Sender, Buffer, BufferLength, TimeMs); });
    };
    Comm1->OnDataWritten = [this](TComm* Sender, uint16_t Count, int64_t TimeMs) {
        Run([&] { Comm1DataWritten(Sender, Count, TimeMs); });
    };
}

void TFrmMain::CreateShortcuts() {
    // Each works its control as a click would (a disabled one does nothing),
    // and the control's tooltip names it.
    struct Own {
        const char* control;
        QAbstractButton* button;
    } const own[] = {{"btnSwitch", btnSwitch},
                     {"Button6", Button6},
                     {"Button1", Button1},
                     {"btnStopShow", btnStopShow},
                     {"cbRecHex", cbRecHex}};
    for (const TShortcut& s : Shortcuts()) {
        for (const Own& o : own) {
            if (std::strcmp(s.control, o.control) == 0) {
                QAbstractButton* button = o.button;
                MakeShortcut(this, s.keys, [button] { button->click(); });
            }
        }
        if (std::strcmp(s.control, "ComboBox1") == 0) {
            const int step = QByteArray(s.keys).endsWith("Up") ? -1 : 1;
            MakeShortcut(this, s.keys, [this, step] { StepPort(step); });
        }
    }
    for (const Own& o : own) {
        o.button->setToolTip(WithShortcutTip(o.button->toolTip(), o.control));
    }
    ComboBox1->setToolTip(WithShortcutTip(ComboBox1->toolTip(), "ComboBox1"));
}

void TFrmMain::StepPort(int step) {
    // As if the neighbouring name were chosen from the list, round the end;
    // the box is disabled while the port is open.
    const int n = ComboBox1->count();
    if (!ComboBox1->isEnabled() || n == 0 || Destroying) {
        return;
    }
    const int at = ComboBox1->currentIndex();
    ComboBox1->setCurrentIndex(at < 0 ? (step > 0 ? 0 : n - 1) : (at + step + n) % n);
    Run([this] { ComboBox1Change(); });
}

// ---------------------------------------------------------------------------
// Layout

void TFrmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void TFrmMain::LayOut() {
    // The extension panel, when shown, takes the window's right side; the
    // classic window keeps the rest.
    const int w = std::max(0, width() - (PanelShown() ? SidePanelWidth : 0));
    if (ExtPanel != nullptr) {
        ExtPanel->setGeometry(w, 0, SidePanelWidth, height());
    }
    const int h = height();
    const int topHeight = std::max(0, h - kBottomHeight);
    Panel1->setGeometry(0, 0, w, topHeight);
    Panel2->setGeometry(0, topHeight, w, kBottomHeight);

    const int inner = std::max(0, topHeight - 2 * kBevel);
    Panel3->setGeometry(kBevel, kBevel, kLeftWidth, inner);
    LayOutReceive();

    Memo2->setGeometry(kMemo2Left, 6, std::max(0, w - kMemo2Left - kMemo2RightGap), 75);
    const int exitLeft =
        std::max(kBitBtn1MinLeft, w - kBitBtn1Width - kExtToggleRoom - kBitBtn1RightGap);
    BitBtn1->move(exitLeft, 111);
    btnExtension->move(exitLeft + kBitBtn1Width + kExtToggleGap, 111);
}

void TFrmMain::LayOutReceive() {
    const int w = std::max(0, width() - (PanelShown() ? SidePanelWidth : 0));
    const int inner = std::max(0, std::max(0, height() - kBottomHeight) - 2 * kBevel);
    const int left = kBevel + kLeftWidth;
    const int areaWidth = std::max(0, w - 2 * kBevel - kLeftWidth);
    if (FramesView == nullptr || FramesView->isHidden()) {
        Memo1->setGeometry(left, kBevel, areaWidth, inner);
        return;
    }
    // The frames view below the classic area, the two halves apart by a gap.
    const int top = inner / 2;
    Memo1->setGeometry(left, kBevel, areaWidth, std::max(0, top - 2));
    FramesView->setGeometry(left, kBevel + top, areaWidth, inner - top);
}

void TFrmMain::SetSidePanel(QWidget* panel, int width) {
    ExtPanel = panel;
    SidePanelWidth = width;
    ExtPanel->hide();
    LayOut();
}

void TFrmMain::ShowPanel() {
    if (!btnExtension->isChecked()) {
        btnExtension->setChecked(true);
        btnExtensionClick();
    }
}

QWidget* TFrmMain::ViewParent() {
    return Memo1->parentWidget();
}

void TFrmMain::btnExtensionClick() {
    const bool show = btnExtension->isChecked();
    if (ExtPanel == nullptr || show == !ExtPanel->isHidden()) {
        return;
    }
    btnExtension->setText(show ? tr("扩展<<") : tr("扩展>>"));
    const int grow = show ? SidePanelWidth : -SidePanelWidth;
    const int target = width() + grow;
    const int minimum = std::max(0, minimumWidth() + grow);
    ExtPanel->setVisible(show);
    // A larger minimum would widen the window by itself: grow first, and
    // when shrinking, lower the minimum first.
    const bool sized = !isMaximized() && !isFullScreen();
    if (show && sized) {
        resize(target, height());
        // Widened to the right: back onto the screen where it runs off it.
        if (const QScreen* s = screen()) {
            move(KeptOnScreen(frameGeometry(), s->availableGeometry()));
        }
    }
    setMinimumWidth(minimum);
    if (!show && sized) {
        resize(target, height());
    }
    LayOut();
}

QSize TFrmMain::MinimumClientSize() const {
    // The bottom panel's controls keep their places, but for those that
    // follow the right edge: the send area, which only narrows, and the exit
    // button with the extension toggle after it, which stop at the exit
    // button's leftmost place.
    int right = kBitBtn1MinLeft + kBitBtn1Width + kExtToggleRoom;
    for (const QWidget* c : Panel2->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (c != Memo2 && c != BitBtn1 && c != btnExtension) {
            right = std::max(right, c->geometry().right() + 1);
        }
    }
    // The left column keeps its controls in place from the top; it is as
    // high as the work area inside Panel1's edge.
    const int columnHeight = Panel3->childrenRect().bottom() + 1 + kBevel;
    return {right + kBevel, kBevel + columnHeight + kBevel + kBottomHeight};
}

// ---------------------------------------------------------------------------
// Start-up and the window

void TFrmMain::FormCreate() {
    // Not smaller than what shows every control whole (835 x 508).
    const QSize least = MinimumClientSize();
    setMinimumHeight(least.height());
    setMinimumWidth(least.width());

    ShowData = true;
    RxCount = 0;
    TxCount = 0;

    QStringList items;
    for (int i = 0; i < ComboBox1->count(); ++i) {
        items.append(ComboBox1->itemText(i));
    }
    const QStringList before = items;
    ListSerialPorts(items, Ports);
    // Ports left out because another user could have planted them: why.
    ComboBox1->setToolTip(
        WithShortcutTip(QString::fromLocal8Bit(SerialPortListNote()), "ComboBox1"));
    if (items != before) {
        ComboBox1->clear();
        ComboBox1->addItems(items);
    }

    ComboBox1->setCurrentIndex(0);
    Comm1->SetCommName(ToLocal8Bit(ComboBox1->currentText()));

    ComboBox2->setCurrentIndex(6);
    int32_t baud = 0;
    if (TryStrToInt(ComboBox2->currentText(), baud)) {
        Comm1->SetBaudRate(static_cast<uint32_t>(baud));
    }
    ComboBox3->setCurrentIndex(0);
    Comm1->SetParity(TParity::None);
    ComboBox4->setCurrentIndex(3);
    Comm1->SetByteSize(TByteSize::_8);
    ComboBox5->setCurrentIndex(0);
    Comm1->SetStopBits(TStopBits::_1);

    if (winos::AboutInSystemMenu()) {
        winos::AppendAboutItem(this, AboutTitle());
    } else {
        // Without a system menu of our own: the window's context menu and F1.
        AboutAction = new QAction(AboutTitle(), this);
        AboutAction->setObjectName(QStringLiteral("AboutAction"));
        AboutAction->setShortcut(QKeySequence(Qt::Key_F1));
        AboutAction->setShortcutContext(Qt::WindowShortcut);
        addAction(AboutAction);
        Memo1->addAction(AboutAction);  // after 复制 and 全选 in its context menu
        connect(AboutAction, &QAction::triggered, this,
                [this] { Run([this] { FormSysCommand(winos::kAboutCommand); }); });
    }
}

void TFrmMain::FormSysCommand(uintptr_t WParam) {
    // The system's own processing of the command has run (or runs) apart
    // from this; it does nothing for the About id.
    if (WParam == winos::kAboutCommand) {
        Dialogs.MessageBox(this, AboutText(), AboutTitle(), IDialogs::Icon::None);
    }
}

bool TFrmMain::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    uintptr_t command = 0;
    if (winos::SystemCommand(eventType, message, command) && command == winos::kAboutCommand) {
        Run([this, command] { FormSysCommand(command); });
        return false;
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void TFrmMain::contextMenuEvent(QContextMenuEvent* event) {
    if (AboutAction == nullptr) {
        QWidget::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    menu.addAction(AboutAction);
    menu.exec(event->globalPos());
}

void TFrmMain::SpeedButton1Click() {
    if (!Pinned) {
        winos::SetStayOnTop(this, true);
        SpeedButton1->setIcon(ImageList1[1]);
    } else {
        winos::SetStayOnTop(this, false);
        SpeedButton1->setIcon(ImageList1[0]);
    }
    Pinned = !Pinned;
    // Only the picture tells the state: the button is always drawn up.
    SpeedButton1->setChecked(false);
}

void TFrmMain::BitBtn1Click() {
    close();
}

// ---------------------------------------------------------------------------
// Port selection and connection

void TFrmMain::ComboBox1Change() {
    Comm1->SetCommName(ToLocal8Bit(ComboBox1->currentText()));
}

void TFrmMain::ComboBox2Change() {
    if (ComboBox2->currentText() == CustomBaudItem()) {
        SetBaudRateStyle(true);
        ComboBox2->setFocus(Qt::OtherFocusReason);
        if (QLineEdit* edit = ComboBox2->lineEdit()) {
            edit->selectAll();  // the user types the rate over the prompt
        }
        return;
    }
    if (ComboBox2->currentIndex() > 0) {
        SetBaudRateStyle(false);
    }
    int32_t value = 0;
    if (TryStrToInt(ComboBox2->currentText(), value)) {
        // A negative number is given to the device as its 32-bit pattern.
        Comm1->SetBaudRate(static_cast<uint32_t>(value));
    }
}

void TFrmMain::ComboBox3Change() {
    Comm1->SetParity(static_cast<TParity>(ComboBox3->currentIndex()));
}

void TFrmMain::ComboBox4Change() {
    Comm1->SetByteSize(static_cast<TByteSize>(ComboBox4->currentIndex()));
}

void TFrmMain::ComboBox5Change() {
    Comm1->SetStopBits(static_cast<TStopBits>(ComboBox5->currentIndex()));
}

void TFrmMain::ComboBox2KeyPress(QChar& Key) {
    if (Key != QChar(8) && !(Key >= QLatin1Char('0') && Key <= QLatin1Char('9'))) {
        Key = QChar(0);
    }
}

void TFrmMain::SetBaudRateStyle(bool editable) {
    if (ComboBox2->isEditable() == editable) {
        return;
    }
    const int index = ComboBox2->currentIndex();
    ComboBox2->setEditable(editable);
    if (editable) {
        // The box's edit field is new with every switch: set it up again.
        QLineEdit* edit = ComboBox2->lineEdit();
        edit->setObjectName(QStringLiteral("ComboBox2Edit"));
        edit->setMaxLength(6);
        edit->setValidator(new TBaudRateValidator(edit));
        ComboBox2->setCompleter(nullptr);
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textEdited, this, [this] { Run([this] { ComboBox2Change(); }); });
    }
    ComboBox2->setCurrentIndex(index);
}

bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && watched == ComboBox2 && !Destroying) {
        // The rate box in the edit style takes the keyboard focus for typing:
        // whatever gave it the focus (Tab, the program after the warning, the
        // window becoming active again), a typed rate replaces the text. A
        // click places the cursor where it points, as in any text box.
        QLineEdit* edit = ComboBox2->lineEdit();
        if (edit != nullptr && static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) {
            edit->selectAll();
        }
    }
    if (event->type() == QEvent::KeyPress && !Destroying) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == ComboBox2 ||
            (ComboBox2->lineEdit() != nullptr && watched == ComboBox2->lineEdit())) {
            QChar ch;
            if (TypedChar(key, ch)) {
                ComboBox2KeyPress(ch);
                if (ch == QChar(0)) {
                    return true;
                }
            }
        } else if (watched == Memo2) {
            int code = key->key();
            Run([&] { Memo2KeyDown(code, key->modifiers()); });
            if (code == 0) {
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFrmMain::ShowPortState(bool open) {
    btnSwitch->setText(open ? CloseCaption() : OpenCaption());
    for (QComboBox* box : {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox5}) {
        box->setEnabled(!open);
    }
    btnSend->setEnabled(open);
    ImageOff->setVisible(!open);
    ImageOn->setVisible(open);
}

void TFrmMain::btnSwitchClick() {
    bool failed = false;
    if (btnSwitch->text() == OpenCaption()) {
        int32_t baud = 0;
        if (!TryStrToInt(ComboBox2->currentText(), baud)) {
            Dialogs.MessageBox(this, tr("波特率设定有误\r 请重新输入"), tr("警告"),
                               IDialogs::Icon::Exclamation);
            ComboBox2->setFocus(Qt::OtherFocusReason);
            return;
        }
        // ECommsError leaves here, before anything on the window changed.
        failed = !PortSession->Open();
        ShowPortState(!failed);
    } else {
        PortSession->Close();
        ShowPortState(false);
    }
    Timer1->SetEnabled(cbAutoSend->isChecked());
    ShowStatus();
    if (failed) {
        ShowOpenFailure();
    }
    // Then the tools.
    if (PortSession->IsOpen()) {
        PortSession->PublishOpened(ComboBox1->currentText());
    } else {
        PortSession->PublishClosed(false);
        if (failed) {
            PortSession->PublishOpenFailed(ComboBox1->currentText());
        }
    }
}

void TFrmMain::ShowOpenFailure() {
    // The closed status, and why: the box is narrow, its tooltip holds all.
    const QString& why = PortSession->OpenFailure();
    if (why.isEmpty()) {
        return;
    }
    const QString name = ComboBox1->currentText();
    const QString cause = name.isEmpty() ? why : tr("无法打开 %1：%2").arg(name, why);
    edStatus->setText(edStatus->text() + QStringLiteral(" (") + cause + QLatin1Char(')'));
    edStatus->setCursorPosition(0);
    edStatus->setToolTip(cause);
}

void TFrmMain::ShowStatus() {
    if (btnSwitch->text() == CloseCaption()) {
        // What the device took; where it refused a setting, what it kept and
        // what it refused, so the line never claims settings not in force.
        const QString& refused = PortSession->Refused();
        const TLineSettings& d = PortSession->DeviceSettings();
        const QString settings =
            refused.isEmpty()
                ? QString::number(Comm1->BaudRate()) + QLatin1Char(' ') + LineSettingsText()
                : QString::number(d.BaudRate) + QLatin1Char(' ') +
                      ComboBox3->itemText(static_cast<int>(d.Parity)) + QLatin1Char(' ') +
                      ComboBox4->itemText(static_cast<int>(d.ByteSize)) + QLatin1Char(' ') +
                      ComboBox5->itemText(static_cast<int>(d.StopBits)) + QStringLiteral(" (") +
                      refused + QLatin1Char(')');
        edStatus->setText(QStringLiteral(" STATUS: ") + ComboBox1->currentText() +
                          QStringLiteral(" Opened ") + settings);
        GroupBox1->setToolTip(refused);
    } else {
        edStatus->setText(QStringLiteral(" STATUS: COM Port Closed"));
        GroupBox1->setToolTip(QString());
    }
    edStatus->setCursorPosition(0);
    edStatus->setToolTip(QString());
}

void TFrmMain::ShowStatusText(const QString& text) {
    edStatus->setText(text);
    edStatus->setCursorPosition(0);
    edStatus->setToolTip(QString());
}

QString TFrmMain::LineSettingsText() const {
    return ComboBox3->currentText() + QLatin1Char(' ') + ComboBox4->currentText() +
           QLatin1Char(' ') + ComboBox5->currentText();
}

bool TFrmMain::PortShownOpen() const {
    return btnSwitch->text() == CloseCaption();
}

void TFrmMain::Comm1RequestHangup(TComm* /*Sender*/) {
    // A loss reported by the threads of a port session that has been closed
    // since (and perhaps opened again) is delivered after the close: it says
    // nothing about the port open now.
    if (NotifyWindow != nullptr && NotifyWindow->DispatchingEarlierSession()) {
        return;
    }
    // Both worker threads may report the same loss; the component is in the
    // middle of dispatching. Close once, after the dispatch has returned, and
    // only the session that was open when the loss was reported.
    const uint32_t session = PortSession->OpenCount();
    QMetaObject::invokeMethod(
        this,
        [this, session] {
            if (session != PortSession->OpenCount() || btnSwitch->text() != CloseCaption()) {
                return;
            }
            if (PortSession->OfferLoss()) {
                return;
            }
            PortSession->Close();
            ShowPortState(false);
            Timer1->SetEnabled(cbAutoSend->isChecked());
            edStatus->setText(QStringLiteral(" STATUS: ") + ComboBox1->currentText() +
                              QStringLiteral(" Lost, Port Closed"));
            edStatus->setCursorPosition(0);
            GroupBox1->setToolTip(QString());
            PortSession->PublishClosed(true);
        },
        Qt::QueuedConnection);
}

QPoint KeptOnScreen(const QRect& frame, const QRect& available) {
    int left = frame.left();
    if (frame.right() > available.right()) {
        left = available.right() + 1 - frame.width();
    }
    left = std::max(left, available.left());
    return {left, frame.top()};
}
