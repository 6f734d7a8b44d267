// The command tools of the extension panel.
#include <QVBoxLayout>
#include <QWidget>

#include "window/extension/extension_panel.h"

namespace ext {

QWidget* CreateCommandTools(TFrmMain& /*form*/, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("ExtCommandPage"));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    return page;
}

}  // namespace ext
