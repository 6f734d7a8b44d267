// SPDX-License-Identifier: GPL-3.0-or-later
// What differs per operating system in the main window: the About item and
// keeping the window on top.
//
//   Windows: the About item is appended to the window's system menu and
//            arrives as a system command; stay-on-top uses the topmost band.
//   Linux:   the About item is offered in the window's context menu and on
//            F1; stay-on-top is the window manager's stays-on-top hint.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>

class QWidget;

namespace winos {

// The command id of the About item.
inline constexpr uintptr_t kAboutCommand = 0xF200;

// True where the About item belongs in the system menu (Windows); there
// AppendAboutItem puts it, and nativeEvent sees its command.
bool AboutInSystemMenu();

// Appends a separator and an item `text` with id kAboutCommand after the last
// entry of `window`'s system menu. Does nothing where there is no system menu.
void AppendAboutItem(QWidget* window, const QString& text);

// True, with `command` set to its WParam, when the native `message` of type
// `eventType` is a system command (WM_SYSCOMMAND). Always false elsewhere.
bool SystemCommand(const QByteArray& eventType, void* message, uintptr_t& command);

// Puts `window` in the always-on-top band, or returns it to the normal order,
// keeping its place and size.
void SetStayOnTop(QWidget* window, bool onTop);

// True when the environment names a display server for Qt to reach (Linux:
// DISPLAY or WAYLAND_DISPLAY set, or QT_QPA_PLATFORM chosen); Windows always
// has its desktop. Called before the application object exists.
bool DisplayNamed();

// True when the X display `name` (as DISPLAY names it: [host]:number[.screen])
// answers the start of a connection within three seconds; a display that
// refuses the connection, or takes it and says nothing (a stopped server, a
// forwarding whose other end is gone), does not. Always true on Windows.
bool XDisplayAnswers(const std::string& name);

}  // namespace winos
