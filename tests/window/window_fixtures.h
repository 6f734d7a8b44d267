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
    enum class Kind { Message, Exception, OpenFile, Browse };
    struct Shown {
        Kind kind;
        QString text;   // Message / Exception: the text; Browse: the title
        QString title;  // Message: the title
        Icon icon = Icon::None;
    };

    std::vector<Shown> Boxes;
    std::deque<QString> OpenFileAnswers;               // empty: cancelled
    std::deque<std::optional<QString>> BrowseAnswers;  // nullopt or none left: cancelled
    std::function<void()> WhileShown;                  // runs inside every box

    void MessageBox(QWidget* parent, const QString& text, const QString& title, Icon icon) override;
    void ShowException(QWidget* parent, const QString& message) override;
    QString GetOpenFileName(QWidget* parent) override;
    bool BrowseForDirectory(QWidget* parent, const QString& title, QString& path) override;
};

// A port source that answers `names`.
PortSource FixedPorts(std::vector<std::string> names);
// A port source whose list cannot be read.
PortSource FailingPorts();

// The main window on the fake platform, with the devices `devices` present
// and `ports` in the port list.
struct WindowRig {
    explicit WindowRig(std::vector<std::string> ports = {"COM1"},
                       const std::vector<std::string>& devices = {"COM1"});
    explicit WindowRig(PortSource ports, const std::vector<std::string>& devices = {});
    ~WindowRig();

    fake::FakePlatform Platform;
    FakeDialogs Dialogs;
    std::unique_ptr<TFrmMain> Window;

    TFrmMain& W() { return *Window; }
    bool IsOpen() { return Window->Comm1->PortHandle() != nullptr; }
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
