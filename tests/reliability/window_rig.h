// The main window on the real POSIX backend (counted by a FaultyPlatform),
// with the system's own port list (virtual ports registered in a private
// XDG_RUNTIME_DIR) and dialogs answered by the test.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "tests/reliability/rel_support.h"
#include "tests/window/window_fixtures.h"
#include "window/frm_main.h"

namespace rel {

class LiveWindow {
  public:
    // The ports are listed now: register them before.
    LiveWindow();
    ~LiveWindow();
    LiveWindow(const LiveWindow&) = delete;
    LiveWindow& operator=(const LiveWindow&) = delete;

    TFrmMain& W() { return *Window; }
    bool IsOpen() const { return Window->Comm1->PortHandle() != nullptr; }
    // Chooses `port` and `baud` in their boxes and clicks the switch; true
    // when the port is open afterwards.
    bool Open(const QString& port, const QString& baud = QStringLiteral("115200"));
    void ClickSwitch();
    // Destroys the window (as the program does when it is closed).
    void Destroy();

    FaultyPlatform Platform;
    FakeDialogs Dialogs;
    std::unique_ptr<TFrmMain> Window;
};

// Qt's global thread pool keeps idle threads for half a minute; counts of
// the process's threads and descriptors taken meanwhile would include them.
// From this call on its threads end as soon as they are idle. Call once,
// before the baseline counts.
void EndIdlePoolThreads();

// A copy of the receive area's bytes.
std::string AreaBytes(TFrmMain& w);

// `n` bytes of text lines: printable ASCII, CR LF every 64 bytes (a file of
// them is sent unchanged).
QByteArray TextLines(size_t n, uint64_t seed);

// A file of `bytes` at `path`; true when written.
bool WriteFile(const QString& path, const QByteArray& bytes);

}  // namespace rel
