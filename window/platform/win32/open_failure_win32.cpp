// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: the cause from GetLastError's code, the message FormatMessage's.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <QCoreApplication>

#include "window/platform/open_failure.h"

// Turns a Windows error code into a cause, through Win32OpenCause, and into text for display; both
// functions ignore their second argument.
TOpenCause SystemOpenCause(uint32_t code, int /*systemError*/) {
    return Win32OpenCause(code);
}

QString SystemErrorMessage(uint32_t code, int /*systemError*/) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message;
    if (n > 0 && text != nullptr) {
        message = QString::fromWCharArray(text, static_cast<qsizetype>(n)).trimmed();
    }
    // FORMAT_MESSAGE_ALLOCATE_BUFFER made the system allocate this buffer, so LocalFree must
    // release it, once the text is copied.
    if (text != nullptr) {
        ::LocalFree(text);
    }
    // Covers a failed lookup and a text that trimming leaves empty.
    if (message.isEmpty()) {
        message = QCoreApplication::translate("TOpenFailure", "错误代码 %1").arg(code);
    }
    return message;
}
