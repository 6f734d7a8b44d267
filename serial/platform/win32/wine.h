// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the Win32 backend runs under Wine rather than on Windows.
//
// The backend mends three places where Wine's serial driver departs from
// Windows' (see README.md in this folder); it does so only under Wine, so
// that on Windows every call is the system's own.
#pragma once

namespace plat::win32 {

// True when ntdll exports wine_get_version (Wine's mark). Asked once.
bool RunningOnWine();

}  // namespace plat::win32
