// SPDX-License-Identifier: GPL-3.0-or-later
// Shared helpers of the window tests: dialogs that record instead of asking
// a person, port lists from the test, and a window on the fake device.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/fake_platform.h"
#include "window/dialogs.h"
#include "window/frm_main.h"

class QAction;
class QComboBox;
class QMenu;

// Every box and dialog the window shows, in order, answered by the test.
class FakeDialogs : public IDialogs {
  public:
    enum class Kind { Message, Exception, OpenFile, Browse, Choose };
    struct Shown {
        Kind kind;
        QString text;   // Message / Exception: the text; Browse: the title
        QString title;  // Message: the title
        Icon icon = Icon::None;
    };

    std::vector<Shown> Boxes;
    std::deque<QString> OpenFileAnswers;               // empty: cancelled
    std::deque<QString> SaveFileAnswers;               // none left: cancelled
    std::deque<std::optional<QString>> BrowseAnswers;  // nullopt or none left: cancelled
    std::deque<int> ChooseAnswers;                     // none left: the last choice
    std::function<void()> WhileShown;                  // runs inside every box

    void MessageBox(QWidget* parent, const QString& text, const QString& title, Icon icon) override;
    void ShowException(QWidget* parent, const QString& message) override;
    QString GetOpenFileName(QWidget* parent) override;
    bool BrowseForDirectory(QWidget* parent, const QString& title, QString& path) override;
    QString GetSaveFileName(QWidget* parent, const QString& title, const QString& filter) override;
    // Recorded as Kind::Choose with the text and title.
    int Choose(QWidget* parent, const QString& text, const QString& title,
               const QStringList& choices) override;
};

// A port source that answers `names`.
PortSource FixedPorts(std::vector<std::string> names);
// A port source whose list cannot be read.
PortSource FailingPorts();

// The main window with its dialogs answered by the test: the one rig of the
// window, engine-on-pty and end-to-end tests. By default on the fake
// platform (Platform) with the devices `devices` present and `ports` in the
// port list; the options choose another platform (the system's, or one that
// wraps it), the system's own port list, a shown window, auto-clean off.
struct WindowRig {
    struct Options {
        plat::IPlatform* platform = nullptr;  // null: the rig's fake platform
        std::optional<PortSource> ports;      // null: the system's port list
        std::vector<std::string> devices;     // present on the fake platform
        bool show = false;                    // show the window
        bool autoClean = true;                // 自动清空 ticked (the default)
    };

    explicit WindowRig(std::vector<std::string> ports = {"COM1"},
                       const std::vector<std::string>& devices = {"COM1"});
    explicit WindowRig(PortSource ports, const std::vector<std::string>& devices = {});
    explicit WindowRig(const Options& options);
    ~WindowRig();
    WindowRig(const WindowRig&) = delete;
    WindowRig& operator=(const WindowRig&) = delete;

    fake::FakePlatform Platform;
    FakeDialogs Dialogs;
    std::unique_ptr<TFrmMain> Window;

    TFrmMain& W() { return *Window; }
    TFrmMain* operator->() { return Window.get(); }
    bool IsOpen() const { return Window->Comm1->PortHandle() != nullptr; }
    // A copy of the received bytes as the receive area's model holds them.
    std::string Received() const;
    // Chooses `port` (and `baud`, unless empty) in their boxes and clicks
    // the switch, whatever its state; true when the port is open afterwards.
    bool Open(const QString& port, const QString& baud = QString());
    // Opens `port` from the closed state: false when the port is not listed
    // or the switch does not read 打开串口; true when then open and 关闭串口.
    bool OpenPort(const QString& port);
    // Clicks the switch while open; true when the port is then closed.
    bool ClosePort();
    void ClickSwitch();
    // Destroys the window (as the program does when it is closed).
    void Destroy() { Window.reset(); }
};

// Bound for every wait on a condition in the Qt tests (QTest::qWaitFor):
// only a fault makes a test wait this long; a loaded two-core machine needs
// a few seconds at most.
inline constexpr int kPatienceMs = 90000;

// Chooses item `index` of `box` as a user does from its list: the item
// becomes current and the box reports the choice.
void Choose(QComboBox* box, int index);
// The same, by the item's text.
void Choose(QComboBox* box, const QString& text);

// The paste item of an edit's standard context menu (found by its shortcut,
// whatever the language of its text); null when the menu has none.
QAction* PasteAction(const QMenu& menu);

// The bytes of `b`, for comparisons with the engine's byte vectors.
std::vector<uint8_t> ToVector(const QByteArray& b);

// The system's ANSI code page as the window's text conversions use it: UTF-8
// everywhere but Windows, where it is the code page of the system's locale
// (936, GBK, on a Chinese Windows).
enum class SystemCodePage { Utf8, Gbk, Other };
SystemCodePage SystemCode();
// "中" in the system's code page: E4 B8 AD (UTF-8) or D6 D0 (GBK); empty
// in any other code page.
QByteArray ZhongBytes();
// True where a file that is open for reading cannot be removed (Windows).
bool FileOpenForReadingIsLocked();

// The system's own message for a file that does not exist (`folder` false)
// or a folder on its path that does not exist (`folder` true), as
// qt_error_string gives it: Windows' text in the system's language, or
// strerror(ENOENT).
QString NoSuchFileText(bool folder);

// The bytes of frames text (the .log, 存为文本): the hexadecimal digits of
// every row, received frames only. On a line that is not a row returns
// nothing and says which in `why`.
QByteArray BytesOfFramesText(const QByteArray& text, QString& why);
