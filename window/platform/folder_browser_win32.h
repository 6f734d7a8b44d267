// SPDX-License-Identifier: GPL-3.0-or-later
// The shell's folder browser (Windows only).
#pragma once

#include <string>

// Shows the shell's modal folder browser owned by `ownerHwnd` (an HWND, may be
// null), with `title` (8-bit text in the system code page) above the tree and
// the folder named by `root` at the top of the tree; a `root` that names no
// folder (a single space, say) starts the tree at the desktop. Only
// file-system folders can be confirmed, and the dialog has an edit box for
// the folder name.
//
// Returns true when a file-system folder was chosen: `path` is then its full
// path ending with a backslash ("C:\Data\", or a drive root as it is: "D:\").
// Returns false with `path` empty when the dialog was cancelled or the choice
// has no file-system path.
bool BrowseForDirectoryWin32(void* ownerHwnd, const std::string& title, const std::wstring& root,
                             std::string& path);
