// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/extension/reconnect.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTime>
#include <vector>

#include "window/platform/port_events.h"
#include "window/port_watcher.h"
#include "window/receive_area.h"
#include "window/session/port_session.h"
#include "window/session/tool_host.h"

namespace {

std::string Local(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

}  // namespace

TReconnect::TReconnect(IToolHost& host, TPortWatcher& watcher, QCheckBox* box)
    : QObject(box), Form(host), Watcher(&watcher) {
    Retry.setInterval(kRetryMs);
    connect(&Retry, &QTimer::timeout, this, &TReconnect::TryReopen);
    connect(Watcher, &TPortWatcher::PortsChanged, this, [this] { TryReopen(); });
    connect(box, &QCheckBox::toggled, this, &TReconnect::SetOn);
    // After the window's own handling: a port just opened is remembered;
    // 关闭串口 while waiting gives up.
    connect(&Form.Session(), &TPortSession::Opened, this, [this] {
        if (On && !IsWaiting) {
            Remember();
        }
    });
    connect(&Form.Session(), &TPortSession::Closed, this, [this] {
        if (On && !Form.PortShownOpen()) {
            StopWaiting();
        }
    });
}

TReconnect::~TReconnect() {
    // The panel goes with the window, after the window's own members: the
    // form is not touched here.
    if (IsWaiting && Watcher) {
        Watcher->Release();
    }
}

void TReconnect::SetOn(bool on) {
    if (on == On) {
        return;
    }
    On = on;
    if (on) {
        Form.Session().SetLossHandler([this] { return OnLost(); });
        if (Form.Session().IsOpen()) {
            Remember();
        }
        return;
    }
    Form.Session().SetLossHandler(nullptr);
    if (IsWaiting) {
        // Giving up: what the window shows for a lost port without reconnect.
        StopWaiting();
        Form.TogglePort();
        Form.ShowStatusText(QStringLiteral(" STATUS: ") + Form.PortBox()->currentText() +
                            QStringLiteral(" Lost, Port Closed"));
    }
}

void TReconnect::Remember() {
    if (!Form.Session().IsOpen()) {
        return;
    }
    Name = Form.PortBox()->currentText();
    Recorded = portevents::PortIdentity(Form.Session().Comm().CommName());
}

bool TReconnect::OnLost() {
    if (!On) {
        return false;
    }
    if (IsWaiting) {
        return true;  // both worker threads report the same loss
    }
    Form.Session().Close();
    if (Name != Form.PortBox()->currentText() || Recorded.Empty()) {
        // Opened before the box was ticked, or its identity was unknown: the
        // name is all there is to go by.
        Name = Form.PortBox()->currentText();
        if (Recorded.Empty()) {
            Recorded = portevents::TPortIdentity::Of(portevents::TPortIdentity::TKind::Name,
                                                     "name:" + Local(Name));
        }
    }
    IsWaiting = true;
    Form.SendButton()->setEnabled(false);
    Form.ShowStatusText(QStringLiteral(" STATUS: ") + Name +
                        QStringLiteral(" Lost, waiting\u2026"));
    Watcher->Acquire();
    Retry.start();
    return true;
}

void TReconnect::StopWaiting() {
    if (!IsWaiting) {
        return;
    }
    IsWaiting = false;
    Retry.stop();
    Watcher->Release();
}

void TReconnect::TryReopen() {
    if (!IsWaiting) {
        return;
    }
    if (!Form.PortShownOpen()) {
        StopWaiting();  // the user closed it
        return;
    }
    const std::string same = Local(Name);
    const portevents::TPortIdentity now = portevents::PortIdentity(same);
    // Going by the name alone, any device under that name will do.
    const bool byName = Recorded.Kind == portevents::TPortIdentity::TKind::Name &&
                        Recorded.Value == "name:" + Local(Name);
    auto matches = [this, byName](const portevents::TPortIdentity& identity) {
        return !identity.Empty() && (identity == Recorded || byName);
    };
    QString found;
    if (matches(now)) {
        found = Name;
    } else if (Recorded.NamesDevice) {
        std::vector<std::string> names;
        if (Form.PortList() && Form.PortList()(names)) {
            for (const std::string& n : names) {
                if (n != same && portevents::PortIdentity(n) == Recorded) {
                    found = QString::fromLocal8Bit(n.c_str());
                    break;
                }
            }
        }
    }
    if (found.isEmpty()) {
        return;
    }
    TComm& comm = Form.Session().Comm();
    comm.SetCommName(Local(found));
    if (!Form.Session().Reopen()) {
        comm.SetCommName(same);
        return;  // back, but not ready yet: the next look tries again
    }
    StopWaiting();
    ++Count;
    if (found != Name) {
        QComboBox* box = Form.PortBox();
        if (box->findText(found) < 0) {
            box->addItem(found);
        }
        box->setCurrentIndex(box->findText(found));
        Name = found;
    }
    Form.SendButton()->setEnabled(true);
    MarkGap();
    Form.ShowStatusText(QStringLiteral(" STATUS: ") + Name + QStringLiteral(" Reconnected ") +
                        QString::number(comm.BaudRate()) + QLatin1Char(' ') +
                        Form.LineSettingsText());
    // Then the tools, as after any open.
    Form.Session().PublishOpened(Name);
}

void TReconnect::MarkGap() {
    if (!Form.ShowingData()) {
        return;
    }
    TReceiveArea* area = Form.ReceiveArea();
    QByteArray mark;
    char last = '\n';
    if (area->Size() > 0) {
        area->Copy(area->Size() - 1, 1, &last);
    }
    if (last != '\n') {
        mark += "\r\n";
    }
    mark += tr("[重连 %1]")
                .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")))
                .toLocal8Bit();
    mark += "\r\n";
    area->Append(mark.constData(), static_cast<size_t>(mark.size()));
    area->ScrollToEnd();
}
