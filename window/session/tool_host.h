// SPDX-License-Identifier: GPL-3.0-or-later
// IToolHost: what a tool beyond the classic window may use of the window.
//
// A tool is built with a host and sees the port only through the host's
// session (TPortSession). The host is the classic window; the tools never
// include it. What a tool may touch of the classic controls is listed here
// and nothing more: the boxes and areas that a tool extends (the send area
// and its hex box, the port box, the receive area), the status text, and a
// place beside the receive area for a view of its own.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringEncoder>
#include <functional>
#include <string>
#include <vector>

#include "window/dialogs.h"

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class TPortSession;
class TReceiveArea;

// Where the port names come from: true with the names (unsorted), false when
// the list cannot be read.
using PortSource = std::function<bool(std::vector<std::string>& names)>;

// The timestamp prefix in the receive area: off, or "[hh:mm:ss.zzz] " before
// each received block or at the start of each line.
enum class TStampMode { Off, Block, Line };

class IToolHost {
  public:
    virtual TPortSession& Session() = 0;
    virtual IDialogs& UserDialogs() = 0;
    // The window, as the parent of dialogs.
    virtual QWidget* HostWidget() = 0;
    // The port list the window was given (the system's, or a test's).
    virtual const PortSource& PortList() const = 0;

    // The status line: a tool's own message (" STATUS: ..." form).
    virtual void ShowStatusText(const QString& text) = 0;
    // The line settings as the boxes show them ("Odd 7 2"), after the rate.
    virtual QString LineSettingsText() const = 0;
    // The open/close toggle shows the port as open (also while a lost port
    // is being waited for).
    virtual bool PortShownOpen() const = 0;
    // 打开串口 / 关闭串口 as if clicked.
    virtual void TogglePort() = 0;
    // The port box, and its change handler (CommName follows the box).
    virtual QComboBox* PortBox() = 0;
    virtual void PortBoxChosen() = 0;

    // The send area, its hex box and the send button; SendNow() is the
    // button's handler.
    virtual QPlainTextEdit* SendArea() = 0;
    virtual QCheckBox* SendHexBox() = 0;
    virtual QPushButton* SendButton() = 0;
    virtual void SendNow() = 0;
    // The bytes a send of the send area writes, from its text (line breaks
    // as '\n') and the hex setting. Unset: the classic conversion.
    using TSendConverter = std::function<QByteArray(const QString& text, bool hex)>;
    virtual void SetSendConverter(TSendConverter convert) = 0;
    // The encoder of text sends.
    virtual QStringEncoder SendEncoder() const = 0;

    // The receive area, whether it shows data (停止显示), in hex, the save
    // folder.
    virtual TReceiveArea* ReceiveArea() = 0;
    virtual bool ShowingData() const = 0;
    virtual bool ReceiveHex() const = 0;
    virtual QString SaveFolder() const = 0;
    virtual TStampMode StampMode() const = 0;
    virtual void SetStampMode(TStampMode mode) = 0;
    // The text encoding of the receive area and text sends; false with
    // `error` set for a name that is not a choice. EncodingChanged follows.
    virtual QByteArray CurrentEncoding() const = 0;
    virtual bool SetTextEncoding(const QString& name, QString& error) = 0;

    // A view below the receive area: while shown, it takes the lower part of
    // the area's place. LayOutReceive() places both again (after a show or
    // hide).
    virtual void SetViewBeside(QWidget* view) = 0;
    virtual QWidget* ViewParent() = 0;
    virtual void LayOutReceive() = 0;

    // The extension panel: shown, its toggle (checkable), show it.
    virtual bool PanelShown() const = 0;
    virtual QPushButton* PanelToggle() = 0;
    virtual void ShowPanel() = 0;
    // The panel itself, set once by whoever builds it; `width` is its width
    // beside the classic window.
    virtual void SetSidePanel(QWidget* panel, int width) = 0;

  protected:
    ~IToolHost() = default;
};
