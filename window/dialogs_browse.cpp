// SPDX-License-Identifier: GPL-3.0-or-later
// The folder browser of the dialogs a person answers.
#include "window/browse.h"
#include "window/system_dialogs.h"

bool TSystemDialogs::BrowseForDirectory(QWidget* parent, const QString& title, QString& path) {
    // A root of a single blank names no folder: the browser starts at the desktop.
    return ::BrowseForDirectory(parent, title, QStringLiteral(" "), path);
}
