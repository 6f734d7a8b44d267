// SPDX-License-Identifier: GPL-3.0-or-later
// The system's folder browser, as the window's BrowseForDirectory shows it.
//
//   Windows: the shell's folder browser (folder_browser_win32.h), rooted at
//            the folder `root` names.
//   Linux:   Qt's directory dialog, starting at `root` when it names a folder,
//            else at the desktop (or the home folder).
#pragma once

#include <QString>

class QWidget;

namespace winos {

// Shows the browser owned by `owner` with `title`. Returns true when a
// file-system folder was chosen, with `path` its full path in native
// separators ending in exactly one separator (a root such as "/" or "D:\"
// keeps its own); otherwise false with `path` empty.
bool BrowseForFolder(QWidget* owner, const QString& title, const QString& root, QString& path);

}  // namespace winos
