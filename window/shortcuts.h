// SPDX-License-Identifier: GPL-3.0-or-later
// The window's keyboard shortcuts beyond its own Alt+S (send) and F1
// (About): one table, read by the window and its tools to make them and to
// name them in the controls' tooltips, and by --help.
//
// None is a key the text areas and boxes use: Ctrl+C/V/X/A/Z/Y, Enter, Tab,
// the arrows, Home/End and PgUp/PgDown keep their meanings there, and
// F2..F12 stay with the command list.
#pragma once

#include <QString>
#include <functional>
#include <span>

class QShortcut;
class QWidget;

struct TShortcut {
    const char* keys;     // QKeySequence's portable text, "Ctrl+O"
    const char* control;  // the objectName of the control it works
    const char* tip;      // what it does, for the tooltip (translated in context "TShortcut")
    const char* help;     // what it does, for --help (English)
};

std::span<const TShortcut> Shortcuts();

// The shortcut `keys` on `window` (the whole window, panel included),
// running `action`.
QShortcut* MakeShortcut(QWidget* window, const char* keys, std::function<void()> action);

// What the tooltip of `control` says of its keys, one line per shortcut:
// "清空接收区 (Ctrl+L)"; "" for a control without one.
QString ShortcutTip(const char* control);
// `tip` with the keys of `control` on a line of their own below it.
QString WithShortcutTip(const QString& tip, const char* control);
