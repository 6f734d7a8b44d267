// SPDX-License-Identifier: GPL-3.0-or-later
// TReconnect: 自动重连. While its check box is ticked and the open port is
// lost, the window stays in its open state, the status says
// " STATUS: <port> Lost, waiting…" and the port is reopened, with the
// settings it had, as soon as the same device is back: the device whose
// identity (portevents::PortIdentity) was recorded when the port was opened,
// under its name or, for identities that do not rest on the name, under
// another. A different device under the same name is not taken for it.
//
// On reopening, the receive area gets a line "[重连 hh:mm:ss]" (the time of
// the reconnect, in the system's 8-bit encoding, on a line of its own; not
// counted in Rx), and the status says " STATUS: <port> Reconnected <rate>
// <parity> <data bits> <stop bits>". What was received stays; the counters go
// on.
//
// It looks again on every port event and, as long as it waits, twice a
// second (a device may be back before it can be opened, and without udev
// no event tells of a real device). It gives up when the user clicks 关闭串口
// or unticks the box; the window then shows what it shows without reconnect.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <string>

#include "window/platform/port_events.h"
#include "window/port_watcher.h"

class QCheckBox;
class IToolHost;

class TReconnect : public QObject {
    Q_OBJECT
  public:
    static constexpr int kRetryMs = 500;

    TReconnect(IToolHost& host, TPortWatcher& watcher, QCheckBox* box);
    ~TReconnect() override;

    bool Waiting() const { return IsWaiting; }
    // Completed reconnects since start.
    int Reconnects() const { return Count; }

  private:
    void SetOn(bool on);
    void Remember();
    bool OnLost();
    void TryReopen();
    void StopWaiting();
    void MarkGap();

    IToolHost& Form;
    // The watcher may go first when the panel is taken down.
    QPointer<TPortWatcher> Watcher;
    bool On = false;
    bool IsWaiting = false;
    QString Name;                        // the port being waited for
    portevents::TPortIdentity Recorded;  // its device's identity when it was opened
    QTimer Retry;
    int Count = 0;
};
