// SPDX-License-Identifier: GPL-3.0-or-later
// Why a port did not open, from the platform's last error of the failed
// open: the code GetLastError gave, and the OS's own error number behind it
// where the platform keeps one (errno on Linux; 0 on Windows, where the code
// is the system's own). The codes are the platform layer's ERROR_ values
// (serial/platform/platform.h); this header leaves <windows.h> room.
#pragma once

#include <QString>
#include <cstdint>

enum class TOpenCause { InUse, NoPermission, NotPresent, Other };

// The causes as each system's errors tell them. Both are pure and built
// everywhere, so that every build checks both tables. Linux: EBUSY and a
// held lock (EWOULDBLOCK) are another program's; EACCES and EPERM a missing
// permission; ENOENT, ENODEV and ENXIO a device that is not there. Without
// an errno (0) the code tells. Windows: ERROR_ACCESS_DENIED is another
// program's, ERROR_FILE_NOT_FOUND (and ERROR_PATH_NOT_FOUND) a port that is
// not there.
TOpenCause PosixOpenCause(int err, uint32_t code);
TOpenCause Win32OpenCause(uint32_t code);

// The text of a cause in the window's language; `systemMessage` is used for
// Other only. NoPermission carries the hint to join the dialout group.
QString OpenCauseText(TOpenCause cause, const QString& systemMessage);

// The running system's: its cause, its own message (strerror,
// FormatMessage), and the text the window shows.
TOpenCause SystemOpenCause(uint32_t code, int systemError);
QString SystemErrorMessage(uint32_t code, int systemError);
QString OpenFailureText(uint32_t code, int systemError);
