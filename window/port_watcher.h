// SPDX-License-Identifier: GPL-3.0-or-later
// TPortWatcher: the system's port list, read again when the system says it
// may have changed (window/platform/port_events.h).
//
// Events come in bursts (one plug is several udev events; fifty plugs a
// second are hundreds): the first event of a burst starts a short settle
// timer, later ones join it, and one read of the list follows. An event
// after that read starts the next round, so the last change of a burst is
// always read. The watcher listens only while somebody uses it (Acquire /
// Release); unused, it holds no descriptor and never wakes.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "window/frm_main.h"

class TPortWatcher : public QObject {
    Q_OBJECT
  public:
    // Makes the object that delivers the system's events; see portevents::Watch.
    using EventSource = std::function<std::unique_ptr<QObject>(std::function<void()> changed)>;

    // How long a burst may go on before the list is read.
    static constexpr int kSettleMs = 100;

    explicit TPortWatcher(PortSource ports, EventSource events = {}, QObject* parent = nullptr);
    ~TPortWatcher() override;

    void Acquire();
    void Release();
    bool Active() const { return Users > 0; }

    // Something may have changed: read the list soon. The system's events
    // arrive here; tests call it too.
    void Notify();
    // Number of list reads so far (for tests and benchmarks of bursts).
    int Reads() const { return ReadCount; }

  signals:
    // The list as read, sorted as ListSerialPorts sorts it. Not emitted when
    // the list cannot be read.
    void PortsChanged(const QStringList& ports);

  private:
    void ReadNow();

    PortSource Ports;
    EventSource Events;
    std::unique_ptr<QObject> Source;
    QTimer Settle;
    int Users = 0;
    int ReadCount = 0;
};
