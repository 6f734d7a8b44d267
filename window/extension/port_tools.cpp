// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/extension/port_tools.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QWidget>

#include "window/extension/net_port_entry.h"
#include "window/extension/port_follow.h"
#include "window/extension/reconnect.h"
#include "window/port_watcher.h"
#include "window/session/tool_host.h"

namespace ext {

// Fills the connection tab with the address row and two check boxes, each box driving an object
// constructed right after it. Both objects take their port lists from one shared watcher, which is
// why it is created before them.
void AddPortTools(IToolHost& host, QWidget* page, QBoxLayout* layout) {
    layout->addWidget(new TNetPortEntry(host, page));

    auto* watcher = new TPortWatcher(host.PortList(), {}, page);

    auto* follow = new QCheckBox(QCoreApplication::translate("TPortTools", "跟随端口变化"), page);
    follow->setObjectName(QStringLiteral("cbFollowPorts"));
    follow->setToolTip(QCoreApplication::translate(
        "TPortTools", "插拔设备、虚拟端口注册或注销时，端口列表随之更新"));
    // No pointer is kept because the follower makes the check box its QObject parent and is
    // deleted along with it.
    new TPortFollower(host, *watcher, follow);
    layout->addWidget(follow);

    auto* reconnect = new QCheckBox(QCoreApplication::translate("TPortTools", "自动重连"), page);
    reconnect->setObjectName(QStringLiteral("cbReconnect"));
    reconnect->setToolTip(QCoreApplication::translate(
        "TPortTools", "串口丢失后等待同一设备回来，并以相同设置重新打开"));
    new TReconnect(host, *watcher, reconnect);
    layout->addWidget(reconnect);
}

}  // namespace ext
