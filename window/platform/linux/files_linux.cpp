// SPDX-License-Identifier: GPL-3.0-or-later
// The window's files on Linux.
#include <QDir>
#include <QFile>

#include "window/platform/files.h"

namespace winos {

QString DefaultSaveFolder() {
    QString home = QDir::homePath();
    // The home path normally has no final slash, but it has one when it is the root folder, where
    // adding another would give "//COMRec/".
    if (!home.endsWith(QLatin1Char('/'))) {
        home += QLatin1Char('/');
    }
    return home + QStringLiteral("COMRec/");
}

bool OpenForSending(QFile& file, const QString& name, QString& error) {
    file.setFileName(name);
    // On success the file stays open for the caller, and `error` is untouched.
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace winos
