// SPDX-License-Identifier: GPL-3.0-or-later
// Linux: the cause from the errno the backend kept, the message strerror's.
#include <QCoreApplication>
#include <cstring>

#include "window/platform/open_failure.h"

TOpenCause SystemOpenCause(uint32_t code, int systemError) {
    return PosixOpenCause(systemError, code);
}

QString SystemErrorMessage(uint32_t code, int systemError) {
    if (systemError == 0) {
        return QCoreApplication::translate("TOpenFailure", "错误代码 %1").arg(code);
    }
    return QString::fromLocal8Bit(std::strerror(systemError));
}
