#include "window/browse.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>
#include <string>

#ifdef Q_OS_WIN
#include "window/platform/folder_browser_win32.h"
#endif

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
    path.clear();
#ifdef Q_OS_WIN
    std::string chosen;
    void* hwnd = owner ? reinterpret_cast<void*>(owner->window()->winId()) : nullptr;
    if (!BrowseForDirectoryWin32(hwnd, title.toLocal8Bit().toStdString(), root.toStdWString(),
                                 chosen)) {
        return false;
    }
    path = QString::fromLocal8Bit(chosen.data(), static_cast<qsizetype>(chosen.size()));
    return !path.isEmpty();
#else
    QString start = root.trimmed();
    if (start.isEmpty() || !QFileInfo(start).isDir()) {
        start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (!QFileInfo(start).isDir()) {
            start = QDir::homePath();
        }
    }
    const QString chosen = ChooseDirectoryQt(owner, title, start);
    if (chosen.isEmpty()) {
        return false;
    }
    path = WithTrailingSeparator(QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath()));
    return true;
#endif
}
