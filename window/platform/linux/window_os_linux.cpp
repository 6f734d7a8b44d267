// The window's OS pieces on Linux (X11 and Wayland through Qt).
#include <QWidget>
#include <cstdlib>

#include "window/platform/window_os.h"

namespace winos {

bool AboutInSystemMenu() {
    return false;
}

void AppendAboutItem(QWidget* /*window*/, const QString& /*text*/) {}

bool SystemCommand(const QByteArray& /*eventType*/, void* /*message*/, uintptr_t& /*command*/) {
    return false;
}

void SetStayOnTop(QWidget* window, bool onTop) {
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) {
        return;
    }
    // Changing a top-level window's flags hides it; put it back where it was.
    const bool visible = window->isVisible();
    const QRect place = window->geometry();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) {
        window->setGeometry(place);
        window->show();
    }
}

bool DisplayNamed() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

}  // namespace winos
