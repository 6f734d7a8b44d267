// SPDX-License-Identifier: GPL-3.0-or-later
// The shell's folder browser: SHBrowseForFolderA rooted at a parsed display
// name, returning a file-system path with a trailing backslash.
#include "window/platform/folder_browser_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <vector>

namespace {

// COM for the calling thread, for as long as the dialog runs. A thread that
// already has COM in another apartment model keeps it.
class ComScope {
  public:
    ComScope() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComScope() {
        if (initialised_) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    bool initialised_;
};

// An item identifier list from the shell's allocator, freed with it.
class Pidl {
  public:
    Pidl() = default;
    explicit Pidl(LPITEMIDLIST p) : p_(p) {}
    ~Pidl() { CoTaskMemFree(p_); }
    Pidl(const Pidl&) = delete;
    Pidl& operator=(const Pidl&) = delete;
    LPITEMIDLIST get() const { return p_; }
    LPITEMIDLIST* out() { return &p_; }

  private:
    LPITEMIDLIST p_ = nullptr;
};

// The item that `root` names, or none (the desktop) when it names nothing.
void ParseRoot(const std::wstring& root, Pidl& pidl) {
    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop)) || desktop == nullptr) {
        return;
    }
    std::vector<wchar_t> name(root.begin(), root.end());
    name.push_back(L'\0');
    if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, name.data(), nullptr, pidl.out(),
                                         nullptr))) {
        CoTaskMemFree(*pidl.out());
        *pidl.out() = nullptr;
    }
    desktop->Release();
}

}  // namespace

bool BrowseForDirectoryWin32(void* ownerHwnd, const std::string& title, const std::wstring& root,
                             std::string& path) {
    path.clear();
    bool result = false;
    ComScope com;

    Pidl rootPidl;
    ParseRoot(root, rootPidl);

    char displayName[MAX_PATH] = {};
    BROWSEINFOA info{};
    info.hwndOwner = static_cast<HWND>(ownerHwnd);
    info.pidlRoot = rootPidl.get();
    info.pszDisplayName = displayName;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
    info.lpfn = nullptr;

    char chosen[MAX_PATH + 1] = {};
    try {
        Pidl item(SHBrowseForFolderA(&info));
        if (item.get() != nullptr) {
            result = SHGetPathFromIDListA(item.get(), chosen) != FALSE;
        }
    } catch (...) {
        result = false;
    }

    if (result) {
        path = chosen;
        if (path.size() != 3) {
            path += '\\';
        }
    }
    return result;
}
