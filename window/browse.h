// SPDX-License-Identifier: GPL-3.0-or-later
// The folder browser (the system's own: window/platform/folder_browser.h).
#pragma once

#include <QString>

class QWidget;

// Shows the system's folder browser owned by `owner` with `title` above the
// folders; `root` names the folder to start from (one that names no folder,
// such as a single blank, starts at the desktop). Returns true when a
// file-system folder was chosen, with `path` its full path ending in exactly
// one separator (a root such as "/" or "D:\" keeps its own); otherwise false
// with `path` empty.
bool BrowseForDirectory(QWidget* owner, const QString& title, const QString& root, QString& path);

// `folder` with one separator at its end: added unless it already ends with
// one ("/", "D:\").
QString WithTrailingSeparator(const QString& folder);
