// TExtensionPanel: the tools beyond the classic window, on the window's
// right side, shown and hidden by the 扩展>> toggle of the status row.
//
// At start the panel is hidden and every tool in it is off, so the window
// is the classic one. Each tab is built by its own part of this folder:
//   接收  receive_tools.cpp   (encoding, timestamps and frames, log, scroll lock)
//   连接  connection_tools.cpp (reconnect, modem lines, flow control, line health)
//   发送  send_tools.cpp       (line ending, send on Enter, checksum, preview, raw file)
//   命令  command_tools.cpp    (the command list and its sequences)
#pragma once

#include <QWidget>

class QTabWidget;
class TFrmMain;

namespace ext {

// Each part builds its tab's page for `form`; the page is owned by `parent`.
QWidget* CreateReceiveTools(TFrmMain& form, QWidget* parent);
QWidget* CreateConnectionTools(TFrmMain& form, QWidget* parent);
QWidget* CreateSendTools(TFrmMain& form, QWidget* parent);
QWidget* CreateCommandTools(TFrmMain& form, QWidget* parent);

}  // namespace ext

class TExtensionPanel : public QWidget {
    Q_OBJECT
  public:
    // The panel's width beside the classic window, in logical pixels.
    static constexpr int kWidth = 380;

    TExtensionPanel(TFrmMain& form, QWidget* parent);

    QTabWidget* Tabs = nullptr;  // 接收, 连接, 发送, 命令
    QWidget* ReceivePage = nullptr;
    QWidget* ConnectionPage = nullptr;
    QWidget* SendPage = nullptr;
    QWidget* CommandPage = nullptr;
};
