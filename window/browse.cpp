// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/browse.h"

#include <QDir>

#include "window/platform/folder_browser.h"

// Forwards folder browsing to the platform code and completes folder names, leaving an empty one
// empty because a lone separator would name the root.
QString WithTrailingSeparator(const QString& folder) {
    if (folder.isEmpty()) {
        return folder;
    }
    const QChar sep = QDir::separator();
    if (folder.endsWith(sep) || folder.endsWith(QLatin1Char('/'))) {
        return folder;
    }
    return folder + sep;
}

bool BrowseForDirectory(QWidget* owner, const QString& title, const QString& root, QString& path) {
    return winos::BrowseForFolder(owner, title, root, path);
}
