// SPDX-License-Identifier: GPL-3.0-or-later
// BrowseForDirectoryWin32 with the real shell dialog, answered by a thread
// timer that finds the dialog in its modal loop, looks at it, picks a folder
// and confirms or cancels. Needs a display (the Wine lane runs under Xvfb).
#include "window/platform/folder_browser_win32.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace {

// What the timer should do once the dialog is up.
struct Answer {
    enum Kind { Cancel, ChoosePath, ChooseMyComputer } kind = Cancel;
    std::string path;  // for ChoosePath
};

// What the timer saw.
struct Seen {
    HWND dialog = nullptr;
    HWND owner = nullptr;
    std::string treeRoot;
    std::vector<std::string> texts;  // the dialog's child window texts
    bool okEnabled = false;          // after the answer's selection
};

struct Driver {
    Answer answer;
    Seen seen;
    int ticks = 0;
    // -1 until a dialog has been found and answered; from then on the number of ticks since.
    int ticksSinceAnswer = -1;
};

// A timer callback gets no pointer of the caller's, so Browse() leaves the driver here for Tick.
// It has to be set before the timer can fire, as Tick does not test it.
Driver* gDriver = nullptr;

BOOL CALLBACK FindDialog(HWND w, LPARAM out) {
    char cls[64] = {};
    GetClassNameA(w, cls, sizeof cls);
    // #32770 is the window class of Windows dialogs. A dialog not yet visible is passed over and
    // found on a later tick; FALSE ends the search at the first match.
    if (std::string(cls) == "#32770" && IsWindowVisible(w)) {
        *reinterpret_cast<HWND*>(out) = w;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CollectText(HWND w, LPARAM out) {
    char text[512] = {};
    GetWindowTextA(w, text, sizeof text);
    reinterpret_cast<std::vector<std::string>*>(out)->push_back(text);
    return TRUE;
}

// Empty when the dialog has no tree view as a direct child, or when the root item or its text
// cannot be read.
std::string TreeRootText(HWND dialog) {
    HWND tree = FindWindowExA(dialog, nullptr, WC_TREEVIEWA, nullptr);
    if (tree == nullptr) {
        return {};
    }
    auto root = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    char text[MAX_PATH] = {};
    TVITEMA item{};
    item.mask = TVIF_TEXT;
    item.hItem = root;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    if (root == nullptr || !SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) {
        return {};
    }
    return text;
}

// Runs inside the dialog's own message loop, while Browse() is blocked in the call under test.
// Until a dialog shows up it does nothing; the first tick that sees one records it and gives the
// answer; later ticks watch for its end.
void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    Driver& d = *gDriver;
    ++d.ticks;
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
    if (d.ticksSinceAnswer >= 0) {
        // Answered; a dialog that refused the answer (a disabled OK) is
        // cancelled after a while so that the call returns.
        if (dialog != nullptr && ++d.ticksSinceAnswer == 50) {
            // At one tick in 20 ms this comes after about a second, and once, since the count
            // passes 50 a single time.
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        }
        if (dialog == nullptr) {
            KillTimer(nullptr, id);
        }
        return;
    }
    if (dialog == nullptr) {
        return;
    }
    d.seen.dialog = dialog;
    d.seen.owner = GetWindow(dialog, GW_OWNER);
    d.seen.treeRoot = TreeRootText(dialog);
    EnumChildWindows(dialog, CollectText, reinterpret_cast<LPARAM>(&d.seen.texts));
    // Set before the messages below, so that a tick arriving while one of them is handled takes
    // the branch above and does not answer again.
    d.ticksSinceAnswer = 0;
    switch (d.answer.kind) {
        case Answer::Cancel:
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            break;
        case Answer::ChoosePath:
            // Sent, not posted: the dialog has handled the selection when the state of OK is read.
            // TRUE means that the last argument is a path; FALSE, in the case below, that it is an
            // item ID list. IDOK is posted, so this callback can return before the dialog acts on
            // it.
            SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE,
                         reinterpret_cast<LPARAM>(d.answer.path.c_str()));
            d.seen.okEnabled = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            break;
        case Answer::ChooseMyComputer: {
            LPITEMIDLIST drives = nullptr;
            SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &drives);
            SendMessageA(dialog, BFFM_SETSELECTIONA, FALSE, reinterpret_cast<LPARAM>(drives));
            // The shell allocated the list for the caller to free, which can happen now because
            // SendMessage has returned.
            CoTaskMemFree(drives);
            d.seen.okEnabled = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            break;
        }
    }
}

class FolderBrowser : public testing::Test {
  protected:
    void SetUp() override {
        owner_ = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(owner_, nullptr);
    }
    void TearDown() override { DestroyWindow(owner_); }

    bool Browse(const Answer& answer, const std::wstring& root, std::string& path) {
        driver_ = Driver{};
        driver_.answer = answer;
        gDriver = &driver_;
        // With no window the given id is ignored and the system picks one, which Tick receives.
        // The timer messages are delivered once the call below runs its message loop.
        SetTimer(nullptr, 0, 20, Tick);
        const bool result = BrowseForDirectoryWin32(owner_, kTitle, root, path);
        gDriver = nullptr;
        return result;
    }

    static constexpr const char* kTitle = "Choose the folder for received data";
    HWND owner_ = nullptr;
    Driver driver_;
};

TEST_F(FolderBrowser, ChosenFolderGetsOneTrailingBackslash) {
    struct Case {
        Answer answer;
        std::wstring root;
        bool result;
        std::string path;
        std::string treeRoot;  // empty: not checked
    };
    // A root of one space names no folder. In the last row IDOK meets a disabled button, so the
    // call returns when Tick cancels the dialog at 50 ticks, with false and an empty path.
    const Case cases[] = {
        {{Answer::ChoosePath, "C:\\windows"}, L" ", true, "C:\\windows\\", ""},
        {{Answer::ChoosePath, "C:\\windows\\system32"},
         L"C:\\windows",
         true,
         "C:\\windows\\system32\\",
         "windows"},
        // A drive root already ends with its backslash.
        {{Answer::ChoosePath, "C:\\"}, L" ", true, "C:\\", ""},
        {{Answer::Cancel, ""}, L" ", false, "", ""},
        // Not a file-system folder: the dialog refuses it, and there is no path.
        {{Answer::ChooseMyComputer, ""}, L" ", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.empty() ? std::string("no folder") : c.path);
        // Filled beforehand, so the rows that expect an empty path show that the call clears it.
        std::string path = "previous text";
        const bool result = Browse(c.answer, c.root, path);
        ASSERT_NE(driver_.seen.dialog, nullptr) << "the dialog never appeared";
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(driver_.seen.owner, owner_);
        if (!c.treeRoot.empty()) {
            EXPECT_EQ(driver_.seen.treeRoot, c.treeRoot);
        }
        if (c.answer.kind != Answer::Cancel) {
            // BIF_RETURNONLYFSDIRS: OK only for file-system folders.
            EXPECT_EQ(driver_.seen.okEnabled, c.result);
        }
    }
}

TEST_F(FolderBrowser, ShowsTheTitle) {
    std::string path;
    Browse({Answer::Cancel, ""}, L" ", path);
    ASSERT_NE(driver_.seen.dialog, nullptr) << "the dialog never appeared";
    bool titleShown = false;
    for (const std::string& t : driver_.seen.texts) {
        // The dialog shows the title in one of its child windows, so a single match among their
        // texts is enough.
        titleShown = titleShown || t == kTitle;
    }
    EXPECT_TRUE(titleShown);
}

TEST_F(FolderBrowser, RootThatNamesNoFolderStartsAtTheDesktop) {
    std::string desktopName;
    {
        LPITEMIDLIST desktop = nullptr;
        // Asked from the shell, because the desktop's display name depends on the system's
        // language.
        ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop), S_OK);
        SHFILEINFOA info{};
        SHGetFileInfoA(reinterpret_cast<LPCSTR>(desktop), 0, &info, sizeof info,
                       SHGFI_PIDL | SHGFI_DISPLAYNAME);
        desktopName = info.szDisplayName;
        CoTaskMemFree(desktop);
    }
    std::string path;
    Browse({Answer::Cancel, ""}, L" ", path);
    ASSERT_NE(driver_.seen.dialog, nullptr) << "the dialog never appeared";
    EXPECT_EQ(driver_.seen.treeRoot, desktopName);
}

}  // namespace
