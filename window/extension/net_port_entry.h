// SPDX-License-Identifier: GPL-3.0-or-later
// TNetPortEntry: the 网络端口 row of the connection tab. The port box is a
// list, so a port on another machine is typed here:
//   tcp://host:port                    a raw TCP client
//   tcp-listen://[addr]:port           waits for one client
//   udp://host:port[?bind=addr:port]   datagrams
//   rfc2217://host:port                Telnet with the COM-PORT-OPTION
// 使用 (or Return in the line) adds the address to the port box's list,
// where it stays for the rest of the run, and chooses it as choosing it from
// the list does (CommName follows); 打开串口 then opens it. An address that
// is not one of these forms is refused with a box saying which forms are.
// The row is usable while the port box is (not while the port is open).
#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;
class IToolHost;

class TNetPortEntry : public QWidget {
    Q_OBJECT
  public:
    TNetPortEntry(IToolHost& host, QWidget* parent);

    // Adds and chooses the typed address; false, after the box, when it is
    // not a network port's address.
    bool Use();

    QLineEdit* edNetPort = nullptr;
    QPushButton* btnNetPort = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FollowPortBox();

    IToolHost& Form;
};
