// SPDX-License-Identifier: GPL-3.0-or-later
// The calling thread's last error, and the translation of errno values into
// the platform layer's error codes.
#pragma once

#include "serial/platform/platform.h"

namespace plat::posix {

// Codes the POSIX backend reports that the interface does not name.
inline constexpr DWORD kErrorTooManyOpenFiles = 4;
inline constexpr DWORD kErrorInvalidThreadId = 1444;

// Setting a code alone clears the kept errno.
void SetLastError(DWORD code);
DWORD LastError();
// A failed open: the code from `err` (ErrorFromOpenErrno), and `err` kept
// beside it for LastErrno().
void SetLastOpenError(int err);
// A failed open whose code is the caller's (a network port's), with the
// errno behind it (ECONNREFUSED, say; 0 for none) kept for LastErrno().
void SetLastOpenError(DWORD code, int osError);
// The errno kept with the last error; 0 when it was set from a code alone.
int LastErrno();

// For opening a device: ENOENT -> ERROR_FILE_NOT_FOUND, EACCES ->
// ERROR_ACCESS_DENIED, EBUSY / EWOULDBLOCK (a held lock) ->
// ERROR_SHARING_VIOLATION, and so on.
DWORD ErrorFromOpenErrno(int err);

// For I/O and control calls on an open device. A device that has gone away
// (EIO, ENODEV, ENXIO, EPIPE) gives ERROR_DEVICE_NOT_CONNECTED, never
// ERROR_INVALID_HANDLE: the handle is still valid, the device behind it is not.
DWORD ErrorFromIoErrno(int err);

// For the modem-line calls: a driver that has no such call (ENOTTY, EINVAL,
// ENOSYS, EOPNOTSUPP: a pseudo-terminal, many USB CDC devices) gives
// ERROR_NOT_SUPPORTED, "no modem lines"; everything else as ErrorFromIoErrno.
DWORD ErrorFromModemErrno(int err);

// Sets the last error from `err` (ErrorFromIoErrno) and returns false.
bool FailIo(int err);
// Sets the last error to `code` and returns false.
bool Fail(DWORD code);

}  // namespace plat::posix
