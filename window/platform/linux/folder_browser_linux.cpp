// SPDX-License-Identifier: GPL-3.0-or-later
// The folder browser where the system has none of its own: Qt's directory
// dialog, showing folders only.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include "window/browse.h"
#include "window/platform/folder_browser.h"

namespace winos {

bool BrowseForFolder(QWidget* owner, const QString& title, const QString& root, QString& path) {
    path.clear();
    QString start = root.trimmed();
    if (start.isEmpty() || !QFileInfo(start).isDir()) {
        start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (!QFileInfo(start).isDir()) {
            start = QDir::homePath();
        }
    }
    const QString chosen =
        QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) {
        return false;
    }
    path = WithTrailingSeparator(QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath()));
    return true;
}

}  // namespace winos
