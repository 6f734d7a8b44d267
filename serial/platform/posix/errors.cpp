// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/platform/posix/errors.h"

#include <cerrno>

namespace plat::posix {

namespace {
// Keeps an error code and the errno behind it per thread, and maps errno values to codes
// separately for opens, I/O and modem calls. The setters write both variables together, so
// LastErrno() always belongs to the same failure as LastError(). FailIo and Fail record a code and
// return false, so a caller can fail in one return statement.
thread_local DWORD t_lastError = ERROR_SUCCESS;
thread_local int t_lastErrno = 0;
}  // namespace

void SetLastError(DWORD code) {
    t_lastError = code;
    // Otherwise the errno of an earlier failed open would be reported beside this unrelated code.
    t_lastErrno = 0;
}
DWORD LastError() {
    return t_lastError;
}
void SetLastOpenError(int err) {
    t_lastError = ErrorFromOpenErrno(err);
    t_lastErrno = err;
}
void SetLastOpenError(DWORD code, int osError) {
    t_lastError = code;
    t_lastErrno = osError;
}
int LastErrno() {
    return t_lastErrno;
}

DWORD ErrorFromOpenErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
        case ENXIO:  // a device node without a device behind it
        case ENODEV:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY:
            return ERROR_ACCESS_DENIED;
        case EBUSY:
        case EWOULDBLOCK:
            return ERROR_SHARING_VIOLATION;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyOpenFiles;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        // EIO lands here for an open, whereas ErrorFromIoErrno reads it as a disconnected device.
        default:
            return ERROR_GEN_FAILURE;
    }
}

DWORD ErrorFromIoErrno(int err) {
    switch (err) {
        case EIO:
        case ENODEV:
        case ENXIO:
        case EPIPE:
        case ESHUTDOWN:
            return ERROR_DEVICE_NOT_CONNECTED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EINVAL:
        case ERANGE:
            return ERROR_INVALID_PARAMETER;
        case ENOTTY:
        case ENOSYS:
        case EOPNOTSUPP:
            return ERROR_BAD_COMMAND;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        default:
            return ERROR_GEN_FAILURE;
    }
}

DWORD ErrorFromModemErrno(int err) {
    switch (err) {
        // These must be caught before the fallback, which would turn ENOTTY into ERROR_BAD_COMMAND
        // and EINVAL into ERROR_INVALID_PARAMETER.
        case ENOTTY:
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP:
            return ERROR_NOT_SUPPORTED;
        default:
            return ErrorFromIoErrno(err);
    }
}

bool FailIo(int err) {
    // Going through SetLastError drops the errno: after EIO, LastErrno() returns 0.
    SetLastError(ErrorFromIoErrno(err));
    return false;
}

bool Fail(DWORD code) {
    SetLastError(code);
    return false;
}

}  // namespace plat::posix
