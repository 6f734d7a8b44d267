// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/platform/open_failure.h"

#include <QCoreApplication>
#include <cerrno>

#include "serial/platform/platform.h"

namespace {

// Windows' codes for a name that names nothing.
constexpr uint32_t kErrorPathNotFound = 3;

}  // namespace

// A non-zero errno decides alone, and `code` is looked at only when `err` is 0. EBUSY with
// ERROR_ACCESS_DENIED is InUse, while 0 with that same code is NoPermission. An errno outside the
// table gives Other whatever the code says.
TOpenCause PosixOpenCause(int err, uint32_t code) {
    switch (err) {
        case EBUSY:
        case EWOULDBLOCK:
            return TOpenCause::InUse;
        case EACCES:
        case EPERM:
            return TOpenCause::NoPermission;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return TOpenCause::NotPresent;
        case 0:
            break;
        default:
            return TOpenCause::Other;
    }
    // No errno: the code as the POSIX backend gives it.
    switch (code) {
        case plat::ERROR_SHARING_VIOLATION:
            return TOpenCause::InUse;
        case plat::ERROR_ACCESS_DENIED:
            return TOpenCause::NoPermission;
        case plat::ERROR_FILE_NOT_FOUND:
            return TOpenCause::NotPresent;
        default:
            return TOpenCause::Other;
    }
}

TOpenCause Win32OpenCause(uint32_t code) {
    switch (code) {
        // Windows opens a serial port exclusively and answers a second open with access denied.
        // PosixOpenCause reads the same code as NoPermission, so the two tables cannot be merged.
        case plat::ERROR_ACCESS_DENIED:
            return TOpenCause::InUse;
        case plat::ERROR_FILE_NOT_FOUND:
        case kErrorPathNotFound:
            return TOpenCause::NotPresent;
        default:
            return TOpenCause::Other;
    }
}

QString OpenCauseText(TOpenCause cause, const QString& systemMessage) {
    switch (cause) {
        case TOpenCause::InUse:
            return QCoreApplication::translate("TOpenFailure", "端口被其他程序占用");
        case TOpenCause::NoPermission:
            return QCoreApplication::translate(
                "TOpenFailure",
                "没有打开端口的权限：把用户加入 dialout 组（sudo usermod -aG dialout "
                "$USER），然后重新登录");
        case TOpenCause::NotPresent:
            return QCoreApplication::translate("TOpenFailure", "端口不存在");
        // Leaves the switch for the system's own message, the one case where that parameter is
        // used.
        case TOpenCause::Other:
            break;
    }
    return systemMessage;
}

QString OpenFailureText(uint32_t code, int systemError) {
    // Both numbers go to both calls, and the system message is fetched even when the cause has a
    // fixed text.
    return OpenCauseText(SystemOpenCause(code, systemError), SystemErrorMessage(code, systemError));
}
