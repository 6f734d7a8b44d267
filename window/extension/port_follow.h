// SPDX-License-Identifier: GPL-3.0-or-later
// TPortFollower: while its check box (跟随端口变化) is ticked, the port box
// (ComboBox1) takes each new port list from the watcher:
//  - the chosen port stays chosen while it is listed; when it goes, the
//    first port is chosen and CommName follows, as at start;
//  - while the port is open (or waiting to reconnect) its name stays in the
//    list even when the system no longer lists it;
//  - network ports (tcp://..., rfc2217://...) in the box stay, after the
//    system's ports;
//  - while the box's list is dropped down nothing changes; the newest list
//    is applied when it closes.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <optional>

#include "window/port_watcher.h"

class QCheckBox;
class IToolHost;

class TPortFollower : public QObject {
    Q_OBJECT
  public:
    TPortFollower(IToolHost& host, TPortWatcher& watcher, QCheckBox* box);
    ~TPortFollower() override;

    // Applies `ports` (sorted) to the port box, or keeps it for when the
    // box's list closes.
    void Apply(const QStringList& ports);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void SetOn(bool on);

    IToolHost& Form;
    // The watcher may go first when the panel is taken down.
    QPointer<TPortWatcher> Watcher;
    bool On = false;
    std::optional<QStringList> Pending;
};
