// SPDX-License-Identifier: GPL-3.0-or-later
// zcom's command line: what it asks for, read before any window or display
// exists, and how it is applied to the window once there is one.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class TFrmMain;

struct StartOptions {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString error;                // Error: the one-line message
    QString port;                 // --port NAME: the port to select
    std::optional<int32_t> baud;  // --baud N: the rate to select or type
    bool open = false;            // --open: open the port at start
    // --parity, --databits, --stopbits, --flow: the index of the choice in
    // the parity, data bits and stop bits boxes and the 流控 box.
    std::optional<int> parity;
    std::optional<int> dataBits;
    std::optional<int> stopBits;
    std::optional<int> flow;
    QString lang;  // --lang CODE (or ZCOM_LANG): the interface language
};

// Reads `args` (the program name first, as argv gives it). Qt's own options
// (-platform, -style, ...) are passed over: the application object takes
// them. Exit code for Error: 2.
StartOptions ParseStartOptions(const QStringList& args);

// The texts of --help and --version.
QString HelpText();
QString VersionText();

// Selects the port, rate and line settings and opens the port as the user would with the
// window's own controls, so every rule of those controls holds. The port
// is added to the list when it is not there (a path, say). Errors of the
// open are shown by the window as a click would show them.
void ApplyStartOptions(TFrmMain& window, const StartOptions& options);

// True when Qt can reach a display: DISPLAY or WAYLAND_DISPLAY is set, or a
// platform is chosen (QT_QPA_PLATFORM, -platform) that needs none of them.
bool HasDisplay(const QStringList& args);

// The X display Qt is about to connect to when it does not answer; empty
// when it answers or when Qt will not use X: only the xcb platform is
// probed (QT_QPA_PLATFORM or -platform xcb, or none chosen and no Wayland
// display named), at the display of -display or else DISPLAY.
QString SilentDisplay(const QStringList& args);
