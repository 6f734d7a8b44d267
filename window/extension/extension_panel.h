// SPDX-License-Identifier: GPL-3.0-or-later
// TExtensionPanel: the tools beyond the classic window, on the window's
// right side, shown and hidden by the 扩展>> toggle of the status row.
//
// At start the panel is hidden and every tool in it is off, so the window
// is the classic one. The tools see the window only as their host
// (IToolHost) and the port only through its session. Each tab is built by
// its own part of this folder, listed once in kTools (extension_panel.cpp):
//   接收  receive_tools.cpp   (encoding, timestamps and frames, log, scroll lock)
//   连接  connection_tools.cpp (reconnect, modem lines, flow control, line health)
//   发送  send_tools.cpp       (line ending, send on Enter, checksum, preview, raw file)
//   命令  command_tools.cpp    (the command list and its sequences)
#pragma once

#include <QSize>
#include <QWidget>

#include "window/session/tool_host.h"

class QTabWidget;
class QVBoxLayout;

namespace ext {

// Each part builds its tab's page for `host`; the page is owned by `parent`.
QWidget* CreateReceiveTools(IToolHost& host, QWidget* parent);
QWidget* CreateConnectionTools(IToolHost& host, QWidget* parent);
QWidget* CreateSendTools(IToolHost& host, QWidget* parent);
QWidget* CreateCommandTools(IToolHost& host, QWidget* parent);

// The layout for a page's controls, in a scroll area that fills `page`: when
// the panel is lower than the page needs, the controls keep their sizes and
// the page scrolls up and down (never sideways).
QVBoxLayout* ScrolledLayout(QWidget* page);

// `text` with break opportunities (zero-width spaces) in runs of more than
// `longest` characters without one (a long file path, say), after a path
// separator where there is one, so that a label that wraps its words keeps
// within its width (it does not break inside a word); text without such runs
// is returned as it is.
QString Breakable(const QString& text, int longest = 24);

// A widget of kind W (a text area, a list) that asks for no more height than
// its minimum: it takes what room its page has left, and below its minimum
// the page scrolls.
template <class W>
class TRoomTaker : public W {
  public:
    using W::W;
    QSize sizeHint() const override { return {W::sizeHint().width(), W::minimumHeight()}; }
};

}  // namespace ext

class TExtensionPanel : public QWidget {
    Q_OBJECT
  public:
    // The panel's width beside the classic window, in logical pixels.
    static constexpr int kWidth = 380;

    TExtensionPanel(IToolHost& host, QWidget* parent);

    QTabWidget* Tabs = nullptr;  // 接收, 连接, 发送, 命令
    QWidget* ReceivePage = nullptr;
    QWidget* ConnectionPage = nullptr;
    QWidget* SendPage = nullptr;
    QWidget* CommandPage = nullptr;
};

// Builds the panel on `host` (hidden) and attaches it beside the classic
// window. Called once, after the window is built and its handlers wired, so
// that every tool's handler runs after the window's own.
TExtensionPanel* AttachExtensionPanel(IToolHost& host);
// The panel attached to `window`, or null.
TExtensionPanel* ExtensionPanelOf(const QWidget& window);
