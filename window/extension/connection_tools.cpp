// SPDX-License-Identifier: GPL-3.0-or-later
// The connection tools of the extension panel.
#include <QVBoxLayout>
#include <QWidget>

#include "window/extension/extension_panel.h"
#include "window/extension/line_tools.h"
#include "window/extension/port_tools.h"

namespace ext {

// Hands one scrolled layout to the port tools, then appends a TLineTools widget and, last, a
// stretch, so that spare height collects at the bottom instead of between the controls.
QWidget* CreateConnectionTools(IToolHost& host, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("ExtConnectionPage"));
    auto* layout = ScrolledLayout(page);
    AddPortTools(host, page, layout);
    layout->addWidget(new TLineTools(host, page));
    layout->addStretch(1);
    return page;
}

}  // namespace ext
