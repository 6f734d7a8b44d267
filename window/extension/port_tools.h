// SPDX-License-Identifier: GPL-3.0-or-later
// The port tools of the connection tab: 网络端口 (a network port's address
// typed into the port box's list), 跟随端口变化 (the port box follows the
// devices and virtual ports that come and go) and 自动重连 (a lost port is
// reopened when the same device comes back). All are off at start.
#pragma once

class QBoxLayout;
class QWidget;
class IToolHost;

namespace ext {

// Adds the address row and the two check boxes to `layout` of `page`, with the objects behind
// them (owned by `page`).
void AddPortTools(IToolHost& host, QWidget* page, QBoxLayout* layout);

}  // namespace ext
