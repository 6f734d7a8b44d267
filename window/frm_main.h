// SPDX-License-Identifier: GPL-3.0-or-later
// TFrmMain: the program's one window. Port settings and the open/close
// toggle on the left, the receive area beside them, the send controls and
// the status row in the bottom panel.
//
// Every control is a public member named as its objectName, and every
// handler is a method named after its control and event. Handlers run on
// the GUI thread. The window, its start-up and the port controls are in
// frm_main.cpp; receiving, sending and saving are in frm_main_data.cpp.
#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringEncoder>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/comm.h"
#include "window/dialogs.h"
#include "window/port_list.h"
#include "window/session/port_session.h"
#include "window/session/tool_host.h"
#include "window/timer.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class TQtNotifyWindow;
class TReceiveArea;

// Integer conversion of a text as the window reads its number boxes: the
// whole text, optional leading blanks, an optional sign, then decimal
// digits, or hexadecimal after "$", "x", "X", "0x" or "0X". Decimal values
// must fit a 32-bit signed integer; hexadecimal ones may use all 32 bits
// (so "$FFFFFFFF" is -1). False, with Value untouched, when the text does
// not convert.
bool TryStrToInt(const QString& S, int32_t& Value);

// Where a window's frame `frame` goes so that it stays on the screen's
// `available` area after it has widened: moved left as far as its right edge
// needs, but never past the area's left edge (a window wider than the area
// keeps its left part on it). The top stays.
QPoint KeptOnScreen(const QRect& frame, const QRect& available);

// The window is the tools' host (IToolHost): the extension panel is built on
// it from outside, after the window's handlers are wired, and attached with
// SetSidePanel.
class TFrmMain : public QWidget, public IToolHost {
    Q_OBJECT
  public:
    // `platform` and `dialogs` must outlive the window. `ports` lists the
    // serial ports at start-up.
    TFrmMain(plat::IPlatform& platform, IDialogs& dialogs, PortSource ports = SystemPorts,
             QWidget* parent = nullptr);
    ~TFrmMain() override;

    // --- Work area -------------------------------------------------------
    QFrame* Panel1 = nullptr;          // the work area above the bottom panel
    QFrame* Panel3 = nullptr;          // the left column: port settings and receive controls
    QGroupBox* GroupBox1 = nullptr;    // the port settings group
    QLabel* Label3 = nullptr;          // 端  口: caption of the port box
    QLabel* Label4 = nullptr;          // 波特率: caption of the baud rate box
    QLabel* Label5 = nullptr;          // 校验位: caption of the parity box
    QLabel* Label6 = nullptr;          // 数据位: caption of the data bits box
    QLabel* Label7 = nullptr;          // 停止位: caption of the stop bits box
    QComboBox* ComboBox1 = nullptr;    // port: the serial port names, sorted
    QComboBox* ComboBox2 = nullptr;    // baud rate: listed rates, or "输入特定值" to type one
    QComboBox* ComboBox3 = nullptr;    // parity: None, Odd, Even, Mark, Space
    QComboBox* ComboBox4 = nullptr;    // data bits: 5 to 8
    QComboBox* ComboBox5 = nullptr;    // stop bits: 1, 1.5, 2
    QLabel* ImageOff = nullptr;        // the dark lamp: the port is closed
    QLabel* ImageOn = nullptr;         // the lit lamp: the port is open
    QPushButton* btnSwitch = nullptr;  // 打开串口 / 关闭串口: opens or closes the port
    QPushButton* Button6 = nullptr;    // 清空接收区: clears the receive area
    QLabel* Panel5 = nullptr;          // 接收区: a sunken caption box
    QPushButton* btnStopShow = nullptr;  // 停止显示 / 继续显示: stops or resumes showing data
    QCheckBox* cbAutoClean = nullptr;    // 自动清空: clears the area when it passes 50 lines
    QCheckBox* cbRecHex = nullptr;       // 十六进制显示: shows received bytes as hex pairs
    QPushButton* Button8 = nullptr;      // 保存数据: saves the receive area to a file
    QPushButton* Button9 = nullptr;      // 更改路径: chooses the save folder
    QLineEdit* edPath = nullptr;         // the save folder (read-only)
    TReceiveArea* Memo1 = nullptr;       // the receive area

    // --- Bottom panel ----------------------------------------------------
    QFrame* Panel2 = nullptr;             // the bottom panel: send controls and status row
    QPushButton* Button1 = nullptr;       // 清空重填: clears the send area
    QLabel* Panel4 = nullptr;             // 发送区: a sunken caption box
    QPlainTextEdit* Memo2 = nullptr;      // the send area (a TSendArea)
    QCheckBox* cbAutoSend = nullptr;      // 自动发送: sends the send area every period
    QPushButton* btnSend = nullptr;       // 手动发送: sends the send area once (also Alt+S)
    QCheckBox* cbsendHex = nullptr;       // 十六进制发送: sends the area's hex digit pairs
    QLabel* Label1 = nullptr;             // 自动发送周期: caption of the period box
    QSpinBox* SpinEdit1 = nullptr;        // the auto-send period in milliseconds
    QLabel* Label2 = nullptr;             // 毫秒: the period's unit
    QPushButton* Button3 = nullptr;       // 选择发送文件: chooses the file to send
    QLineEdit* edSendFile = nullptr;      // the chosen file's name (read-only)
    QPushButton* Button4 = nullptr;       // 发送文件: sends the chosen file's lines
    QToolButton* SpeedButton1 = nullptr;  // the pin (固定窗体): keeps the window on top
    QLineEdit* edStatus = nullptr;        // the status line (read-only)
    QLineEdit* edRx = nullptr;            // Rx: bytes received (read-only)
    QLineEdit* edTx = nullptr;            // Tx: bytes sent (read-only)
    QPushButton* Button5 = nullptr;       // 计数清零: sets both counters to 0
    QPushButton* BitBtn1 = nullptr;       // 退出: closes the window

    // --- Beyond the classic window ---------------------------------------
    // 扩展>>: shows or hides the extension panel (checkable; off at start).
    QPushButton* btnExtension = nullptr;
    // The extension panel, once attached (SetSidePanel); hidden at start.
    QWidget* ExtPanel = nullptr;

    // The frames view: while shown, it takes the lower part of Memo1's place;
    // hidden (or null), Memo1 has it all, as always.
    QWidget* FramesView = nullptr;

    // The text encoding of Memo1 and of text sends: a TCharCodec::Choices()
    // name, "" (at start) for the system's codec.
    QByteArray TextEncoding;
    // The timestamp prefix in Memo1.
    using TStampMode = ::TStampMode;
    TStampMode RxStampMode = TStampMode::Off;

    // --- The tools' host (IToolHost) -------------------------------------
    TPortSession& Session() override { return *PortSession; }
    IDialogs& UserDialogs() override { return Dialogs; }
    QWidget* HostWidget() override { return this; }
    const PortSource& PortList() const override { return Ports; }
    void ShowStatusText(const QString& text) override;
    QString LineSettingsText() const override;
    bool PortShownOpen() const override;
    void TogglePort() override { btnSwitchClick(); }
    QComboBox* PortBox() override { return ComboBox1; }
    void PortBoxChosen() override { ComboBox1Change(); }
    QPlainTextEdit* SendArea() override { return Memo2; }
    QCheckBox* SendHexBox() override { return cbsendHex; }
    QPushButton* SendButton() override { return btnSend; }
    void SendNow() override { btnSendClick(); }
    void SetSendConverter(TSendConverter convert) override { SendConverter = std::move(convert); }
    QStringEncoder SendEncoder() const override;
    TReceiveArea* ReceiveArea() override { return Memo1; }
    bool ShowingData() const override { return ShowData; }
    bool ReceiveHex() const override;
    QString SaveFolder() const override;
    TStampMode StampMode() const override { return RxStampMode; }
    void SetStampMode(TStampMode mode) override { RxStampMode = mode; }
    QByteArray CurrentEncoding() const override { return TextEncoding; }
    // Chooses the encoding by name; false with `error` set, and nothing
    // changed, for a name that is not a choice.
    bool SetTextEncoding(const QString& name, QString& error) override;
    void SetViewBeside(QWidget* view) override { FramesView = view; }
    QWidget* ViewParent() override;
    // What follows the layout: Memo1 and the frames view placed again.
    void LayOutReceive() override;
    bool PanelShown() const override { return ExtPanel != nullptr && !ExtPanel->isHidden(); }
    QPushButton* PanelToggle() override { return btnExtension; }
    void ShowPanel() override;
    void SetSidePanel(QWidget* panel, int width) override;

    // --- Non-visual objects ----------------------------------------------
    // 0: the pin seen from the side (not pinned); 1: the pin pressed in.
    std::array<QPixmap, 2> ImageList1;
    TTimer* Timer1 = nullptr;
    std::unique_ptr<TComm> Comm1;
    // The port session over Comm1 that the tools observe.
    std::unique_ptr<TPortSession> PortSession;

    // --- State -----------------------------------------------------------
    bool Pinned = false;
    bool ShowData = false;
    // 64-bit: the counts go on past 2^31 bytes (shown the same below it).
    int64_t RxCount = 0;
    int64_t TxCount = 0;

    plat::IPlatform& Platform;
    IDialogs& Dialogs;  // message boxes, the file-open dialog, the folder browser

    // --- Start-up and the window (frm_main.cpp) ---------------------------
    void FormCreate();
    // The window's system command `WParam`; 0xF200 is the About item.
    void FormSysCommand(uintptr_t WParam);
    void SpeedButton1Click();
    void BitBtn1Click();
    // Shows or hides the extension panel; the window grows or shrinks by the
    // panel's width so that the classic controls keep their places.
    void btnExtensionClick();

    // --- Port selection and connection (frm_main.cpp) ---------------------
    void ComboBox1Change();
    void ComboBox2Change();
    void ComboBox3Change();
    void ComboBox4Change();
    void ComboBox5Change();
    // `Key` is the typed character; setting it to 0 discards the key.
    void ComboBox2KeyPress(QChar& Key);
    void btnSwitchClick();
    void ShowStatus();
    // After ShowStatus, when the open found no device it could open: the
    // closed status with the cause (the session's OpenFailure()).
    void ShowOpenFailure();
    // The device went away while open (the component's hang-up event).
    void Comm1RequestHangup(TComm* Sender);

    // --- Receive display and counters (frm_main_data.cpp) -----------------
    void Comm1ReceiveData(TComm* Sender, const uint8_t* Buffer, uint16_t BufferLength);
    void ShowRxCount();
    void ShowTxCount();
    void btnStopShowClick();
    void Button6Click();
    void Button5Click();

    // Comm1's timed events (block times): the receive time of the block
    // that follows, and a block written, for the session.
    void Comm1ReceiveDataTimed(TComm* Sender, const uint8_t* Buffer, uint16_t BufferLength,
                               int64_t TimeMs);
    void Comm1DataWritten(TComm* Sender, uint16_t Count, int64_t TimeMs);
    // Memo1's append with the timestamp prefix on.
    void AppendStamped(const uint8_t* Buffer, uint16_t BufferLength);

    // --- Sending (frm_main_data.cpp) --------------------------------------
    void SendText(const QByteArray& S);
    void btnSendClick();
    // Key-down in Memo2: `Key` is the Qt key code (Qt::Key_S is 83, the
    // virtual-key code of S), `Shift` the held modifiers. Setting Key to 0
    // keeps the key from reaching the edit.
    void Memo2KeyDown(int& Key, Qt::KeyboardModifiers Shift);
    void cbAutoSendClick();  // on every change of cbAutoSend's tick
    void SpinEdit1Change();  // on every change of SpinEdit1's text
    void Timer1Timer();
    void Button1Click();
    void Button3Click();
    void Button4Click();
    void SendFile(const QString& FileName);

    // --- Saving received data (frm_main_data.cpp) -------------------------
    void Button9Click();
    void Button8Click();

    // The About text shown by the About item.
    static QString AboutText();
    // The window's caption.
    static QString Caption();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void CreateControls();
    void CreateWorkArea();
    void CreateBottomPanel();
    void SetTabOrder();
    void WireHandlers();
    // The keyboard shortcuts of window/shortcuts.h that work the classic
    // controls; StepPort chooses the next (+1) or previous (-1) port.
    void CreateShortcuts();
    void StepPort(int step);
    void LayOut();
    // The smallest client area in which every control is wholly inside the
    // window and its panels.
    QSize MinimumClientSize() const;
    void SetBaudRateStyle(bool editable);
    void ShowPortState(bool open);
    // Runs a handler as the message loop would: an exception that escapes it
    // is shown in the standard error box (its what() read as UTF-8) and the
    // program goes on.
    void Run(const std::function<void()>& handler);

    PortSource Ports;
    QAction* AboutAction = nullptr;  // where the About item is the window's own (F1, context menu)
    int SidePanelWidth = 0;          // the extension panel's, once attached
    TSendConverter SendConverter;    // the send tools' conversion of the send area, when set
    TQtNotifyWindow* NotifyWindow = nullptr;  // Comm1's, owned by Comm1
    bool Destroying = false;                  // no handler runs once the window is going
    int64_t RxBlockTime = 0;                  // the time of the block being received
    bool RxAtLineStart = true;                // for the timestamp prefix of each line
};

// The program's main window, set by the program entry.
extern TFrmMain* FrmMain;
