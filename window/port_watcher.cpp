// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/port_watcher.h"

#include <string>
#include <vector>

#include "window/platform/port_events.h"

// Counts its users and holds an event source only while there are some. An event passes through
// Notify to the single-shot timer, whose timeout runs ReadNow to read, sort and emit the list.
TPortWatcher::TPortWatcher(PortSource ports, EventSource events, QObject* parent)
    : QObject(parent), Ports(std::move(ports)), Events(std::move(events)) {
    setObjectName(QStringLiteral("PortWatcher"));
    if (!Events) {
        Events = portevents::Watch;
    }
    Settle.setSingleShot(true);
    Settle.setInterval(kSettleMs);
    connect(&Settle, &QTimer::timeout, this, &TPortWatcher::ReadNow);
}

TPortWatcher::~TPortWatcher() = default;

void TPortWatcher::Acquire() {
    if (Users++ == 0) {
        Source = Events([this] { Notify(); });
        Notify();  // what changed while nobody listened
    }
}

void TPortWatcher::Release() {
    if (Users > 0 && --Users == 0) {
        Source.reset();
        Settle.stop();
    }
}

void TPortWatcher::Notify() {
    // A running timer is not restarted, so steady events cannot postpone the read: events at 0, 60
    // and 90 ms share one at about 100 ms.
    if (Users > 0 && !Settle.isActive()) {
        Settle.start();
    }
}

void TPortWatcher::ReadNow() {
    std::vector<std::string> names;
    if (!Ports || !Ports(names)) {
        return;
    }
    ++ReadCount;
    QStringList sorted;
    // Sorts the names already read instead of querying the ports again.
    ListSerialPorts(sorted, [&names](std::vector<std::string>& out) {
        out = names;
        return true;
    });
    emit PortsChanged(sorted);
}
