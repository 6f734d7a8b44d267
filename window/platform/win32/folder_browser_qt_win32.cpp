// SPDX-License-Identifier: GPL-3.0-or-later
// The shell's folder browser for the window: the owner's native window, the
// title in the system code page, the chosen path back in Qt's strings.
#include <QWidget>
#include <string>

#include "window/platform/folder_browser.h"
#include "window/platform/folder_browser_win32.h"

namespace winos {

bool BrowseForFolder(QWidget* owner, const QString& title, const QString& root, QString& path) {
    path.clear();
    std::string chosen;
    void* hwnd = owner ? reinterpret_cast<void*>(owner->window()->winId()) : nullptr;
    if (!BrowseForDirectoryWin32(hwnd, title.toLocal8Bit().toStdString(), root.toStdWString(),
                                 chosen)) {
        return false;
    }
    path = QString::fromLocal8Bit(chosen.data(), static_cast<qsizetype>(chosen.size()));
    return !path.isEmpty();
}

}  // namespace winos
