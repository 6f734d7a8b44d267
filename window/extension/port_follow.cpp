// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/extension/port_follow.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QPushButton>
#include <string>
#include <vector>

#include "serial/platform/net/net_url.h"
#include "window/platform/port_registry.h"
#include "window/port_list.h"
#include "window/port_watcher.h"
#include "window/session/port_session.h"
#include "window/session/tool_host.h"
#include "window/shortcuts.h"

namespace {

// `names` sorted as the window sorts its port list.
QStringList Sorted(const QStringList& names) {
    std::vector<std::string> raw;
    raw.reserve(static_cast<size_t>(names.size()));
    for (const QString& n : names) {
        raw.push_back(n.toLocal8Bit().toStdString());
    }
    QStringList out;
    ListSerialPorts(out, [&raw](std::vector<std::string>& into) {
        into = raw;
        return true;
    });
    return out;
}

}  // namespace

TPortFollower::TPortFollower(IToolHost& host, TPortWatcher& watcher, QCheckBox* box)
    : QObject(box), Form(host), Watcher(&watcher) {
    connect(box, &QCheckBox::toggled, this, &TPortFollower::SetOn);
    connect(Watcher, &TPortWatcher::PortsChanged, this, [this](const QStringList& ports) {
        if (On) {
            Apply(ports);
        }
    });
    // A port closed may have left the system meanwhile.
    connect(&Form.Session(), &TPortSession::Closed, this, [this] {
        if (On) {
            Watcher->Notify();
        }
    });
}

TPortFollower::~TPortFollower() {
    if (On && Watcher) {
        Watcher->Release();
    }
}

void TPortFollower::SetOn(bool on) {
    if (on == On) {
        return;
    }
    On = on;
    if (on) {
        // The list's popup: nothing changes while it is shown.
        Form.PortBox()->view()->window()->installEventFilter(this);
        Watcher->Acquire();
    } else {
        Pending.reset();
        Form.PortBox()->view()->window()->removeEventFilter(this);
        Watcher->Release();
    }
}

bool TPortFollower::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && Pending) {
        // After the popup's own hiding is done.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (On && Pending) {
                    const QStringList ports = *Pending;
                    Apply(ports);
                }
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void TPortFollower::Apply(const QStringList& ports) {
    QComboBox* box = Form.PortBox();
    if (box->view()->window()->isVisible()) {
        Pending = ports;
        return;
    }
    Pending.reset();
    const QString chosen = box->currentText();
    QStringList items = ports;
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) {
        shown << box->itemText(i);
    }
    const auto isNet = [](const QString& name) { return plat::net::IsNetName(name.toStdString()); };
    if (Form.PortShownOpen() && !chosen.isEmpty() && !items.contains(chosen) && !isNet(chosen)) {
        items = Sorted(items << chosen);  // never from under the open port
    }
    // Network ports are never in the system's list: they stay, after it.
    for (const QString& name : shown) {
        if (isNet(name) && !items.contains(name)) {
            items << name;
        }
    }
    box->setToolTip(WithShortcutTip(QString::fromLocal8Bit(SerialPortListNote()), "ComboBox1"));
    if (shown == items) {
        return;
    }
    box->clear();
    box->addItems(items);
    const int at = chosen.isEmpty() ? -1 : items.indexOf(chosen);
    if (at >= 0) {
        box->setCurrentIndex(at);
    } else {
        // The chosen port went (or none was there): the first one, as at
        // start, and CommName follows the box.
        box->setCurrentIndex(items.isEmpty() ? -1 : 0);
        Form.PortBoxChosen();
    }
}
