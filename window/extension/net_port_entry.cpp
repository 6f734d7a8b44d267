// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/extension/net_port_entry.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "serial/platform/net/net_url.h"
#include "window/session/tool_host.h"

// Offers a line edit and a button through which a typed network address enters the host's port
// box. The button and the Return key both lead to Use(), which parses the text, puts it in the
// list and tells the host that a port was chosen. Whether the row can be used is not tracked here:
// an event filter on the port box copies that box's enabled state to both controls.
TNetPortEntry::TNetPortEntry(IToolHost& host, QWidget* parent) : QWidget(parent), Form(host) {
    setObjectName(QStringLiteral("NetPortEntry"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(tr("网络端口"), this);
    edNetPort = new QLineEdit(this);
    edNetPort->setObjectName(QStringLiteral("edNetPort"));
    edNetPort->setPlaceholderText(QStringLiteral("rfc2217://host:port"));
    const QString tip =
        tr("另一台机器上的串口或网络设备：\n"
           "tcp://主机:端口  TCP 客户端（原始字节）\n"
           "tcp-listen://[地址]:端口  等待一个客户端（默认 127.0.0.1）\n"
           "udp://主机:端口[?bind=地址:端口]  UDP 数据报\n"
           "rfc2217://主机:端口  RFC 2217（可设置波特率等，如 ser2net）");
    edNetPort->setToolTip(tip);
    label->setToolTip(tip);
    label->setBuddy(edNetPort);
    btnNetPort = new QPushButton(tr("使用"), this);
    btnNetPort->setObjectName(QStringLiteral("btnNetPort"));
    btnNetPort->setToolTip(tr("加入端口列表并选中，再按“打开串口”打开"));
    row->addWidget(label);
    row->addWidget(edNetPort, 1);
    row->addWidget(btnNetPort);

    connect(btnNetPort, &QPushButton::clicked, this, [this] { Use(); });
    connect(edNetPort, &QLineEdit::returnPressed, this, [this] {
        // Return obeys the button's state, so both ways into Use() open and close together.
        if (btnNetPort->isEnabled()) {
            Use();
        }
    });
    Form.PortBox()->installEventFilter(this);
    // The filter reports later changes only, so the state at construction has to be copied once
    // here.
    FollowPortBox();
}

bool TNetPortEntry::Use() {
    const QString name = edNetPort->text().trimmed();
    if (!plat::net::ParseNetUrl(name.toStdString())) {
        Form.UserDialogs().MessageBox(Form.HostWidget(),
                                      tr("“%1”不是网络端口的地址。可用的形式：\n"
                                         "tcp://主机:端口\n"
                                         "tcp-listen://[地址]:端口\n"
                                         "udp://主机:端口[?bind=地址:端口]\n"
                                         "rfc2217://主机:端口")
                                          .arg(name),
                                      tr("网络端口"), IDialogs::Icon::Exclamation);
        return false;
    }
    edNetPort->setText(name);
    QComboBox* box = Form.PortBox();
    // An address already in the list is selected again instead of added, so entering the same one
    // twice leaves a single item.
    int at = box->findText(name, Qt::MatchExactly);
    if (at < 0) {
        box->addItem(name);
        at = box->count() - 1;
    }
    box->setCurrentIndex(at);
    Form.PortBoxChosen();
    return true;
}

bool TNetPortEntry::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        FollowPortBox();
    }
    // The event is only observed: the base class filter returns false, and the port box still
    // handles its own change.
    return QWidget::eventFilter(watched, event);
}

void TNetPortEntry::FollowPortBox() {
    const bool usable = Form.PortBox()->isEnabled();
    edNetPort->setEnabled(usable);
    btnNetPort->setEnabled(usable);
}
