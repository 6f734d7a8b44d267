// The receive tools of the extension panel.
#include <QVBoxLayout>
#include <QWidget>

#include "window/extension/extension_panel.h"

namespace ext {

QWidget* CreateReceiveTools(TFrmMain& /*form*/, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("ExtReceivePage"));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    return page;
}

}  // namespace ext
