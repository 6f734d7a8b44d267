// SPDX-License-Identifier: GPL-3.0-or-later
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

// The FaultyPlatform of a LiveWindow, made before the window and ended after.
struct LivePlatform {
    FaultyPlatform Platform{plat::SystemPlatform()};

    WindowRig::Options RigOptions() {
        WindowRig::Options o;
        o.platform = &Platform;
        return o;
    }
};

// The window rig (tests/window/window_fixtures.h) on the counted real
// backend and the system's port list. The ports are listed now: register
// them before.
class LiveWindow : private LivePlatform, public WindowRig {
  public:
    LiveWindow() : WindowRig(static_cast<LivePlatform*>(this)->RigOptions()) {}

    // The counted platform, not the rig's unused fake one.
    using LivePlatform::Platform;

    // Chooses `port` and `baud` in their boxes and clicks the switch; true
    // when the port is open afterwards.
    bool Open(const QString& port, const QString& baud = QStringLiteral("115200")) {
        return WindowRig::Open(port, baud);
    }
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
