// SPDX-License-Identifier: GPL-3.0-or-later
// The window's files on Windows.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <QDir>
#include <QFile>
#include <string>

#include "window/platform/files.h"

namespace winos {

// Names the default save folder and opens files for sending through a native handle that is handed
// on to QFile.
QString DefaultSaveFolder() {
    return QStringLiteral("C:\\COMRec\\");
}

bool OpenForSending(QFile& file, const QString& name, QString& error) {
    const std::wstring native = QDir::toNativeSeparators(name).toStdWString();
    // Others may read the file meanwhile, but cannot open it for writing or delete it.
    HANDLE h = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = qt_error_string(static_cast<int>(GetLastError()));
        return false;
    }
    // On success the descriptor owns the handle, so from here _close releases both; only the
    // failure branch closes the handle itself.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        error = qt_error_string(static_cast<int>(ERROR_TOO_MANY_OPEN_FILES));
        return false;
    }
    // AutoCloseHandle passes the descriptor to `file`, which closes it later.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace winos
