// The port tools of the connection tab: 跟随端口变化 (the port box follows
// the devices and virtual ports that come and go) and 自动重连 (a lost port
// is reopened when the same device comes back). Both are off at start.
#pragma once

class QBoxLayout;
class QWidget;
class IToolHost;

namespace ext {

// Adds the two check boxes to `layout` of `page`, with the objects behind
// them (owned by `page`).
void AddPortTools(IToolHost& host, QWidget* page, QBoxLayout* layout);

}  // namespace ext
