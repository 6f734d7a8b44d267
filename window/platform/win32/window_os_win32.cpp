// SPDX-License-Identifier: GPL-3.0-or-later
// The window's OS pieces on Windows: the system menu and the topmost band.
#include <windows.h>

#include <QWidget>
#include <string>

#include "window/platform/window_os.h"

namespace winos {

bool AboutInSystemMenu() {
    return true;
}

void AppendAboutItem(QWidget* window, const QString& text) {
    // winId() creates the native window when it does not exist yet.
    HWND hwnd = reinterpret_cast<HWND>(window->winId());
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    if (menu == nullptr) {
        return;
    }
    // The wide-character call shows the text in any system code page.
    const std::wstring caption = text.toStdWString();
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(kAboutCommand), caption.c_str());
}

bool SystemCommand(const QByteArray& eventType, void* message, uintptr_t& command) {
    if (eventType != "windows_generic_MSG" && eventType != "windows_dispatcher_MSG") {
        return false;
    }
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg == nullptr || msg->message != WM_SYSCOMMAND) {
        return false;
    }
    command = static_cast<uintptr_t>(msg->wParam);
    return true;
}

void SetStayOnTop(QWidget* window, bool onTop) {
    // SetWindowPos keeps the native window (and so the system menu's About
    // item); changing Qt's window flags would re-create it.
    HWND hwnd = reinterpret_cast<HWND>(window->winId());
    RECT r{};
    GetWindowRect(hwnd, &r);
    SetWindowPos(hwnd, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, r.left, r.top, r.right - r.left,
                 r.bottom - r.top, 0);
}

bool DisplayNamed() {
    return true;
}

bool XDisplayAnswers(const std::string& /*name*/) {
    return true;
}

}  // namespace winos
