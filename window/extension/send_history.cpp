// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/extension/send_history.h"

#include <algorithm>

// Keeps sent texts newest first and steps a cursor through them. Add resets the cursor even when
// it records nothing, which ends a recall. Older saves the edited text on its first step, and
// Newer returns that copy when it steps back past entry 0.
bool TSendHistory::Add(const QString& text, bool hex) {
    Cursor = -1;
    if (text.isEmpty() || text.size() > kMaxText) {
        return false;
    }
    const THistoryEntry e{text, hex};
    if (!Entries.empty() && Entries.front() == e) {
        return false;
    }
    const auto it = std::find(Entries.begin(), Entries.end(), e);
    if (it != Entries.end()) {
        Entries.erase(it);
    }
    Entries.push_front(e);
    while (Entries.size() > kCapacity) {
        Entries.pop_back();
    }
    return true;
}

std::optional<THistoryEntry> TSendHistory::Older(const QString& editing, bool hex) {
    // With two entries Cursor stops at 1; an empty history starts no recall.
    if (Cursor + 1 >= static_cast<int>(Entries.size())) {
        return std::nullopt;
    }
    if (Cursor < 0) {
        Editing = THistoryEntry{editing, hex};
    }
    ++Cursor;
    return Entries[static_cast<size_t>(Cursor)];
}

std::optional<THistoryEntry> TSendHistory::Newer() {
    if (Cursor < 0) {
        return std::nullopt;
    }
    --Cursor;
    if (Cursor < 0) {
        return Editing;
    }
    return Entries[static_cast<size_t>(Cursor)];
}
