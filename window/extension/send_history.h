// SPDX-License-Identifier: GPL-3.0-or-later
// The texts sent from the send area, newest first, for recalling them.
#pragma once

#include <QString>
#include <deque>
#include <optional>

struct THistoryEntry {
    QString Text;  // line breaks as '\n'
    bool Hex = false;
    bool operator==(const THistoryEntry&) const = default;
};

class TSendHistory {
  public:
    static constexpr size_t kCapacity = 200;
    // Longer texts are sent but not recorded.
    static constexpr qsizetype kMaxText = 64 * 1024;

    // Records a send as the newest entry. An equal entry (same text, same
    // mode) already present moves to the front instead of repeating; past
    // kCapacity the oldest goes. Empty texts and texts over kMaxText are not
    // recorded. Ends any recall in progress. True when the list changed.
    bool Add(const QString& text, bool hex);

    size_t Size() const { return Entries.size(); }
    const THistoryEntry& At(size_t i) const { return Entries[i]; }  // 0: the newest

    // Recall, as a shell's command line does: Older() steps from the text
    // being edited to the newest entry and on to older ones, Newer() back;
    // past the newest, Newer() gives back `editing` as it was when the
    // recall began. Nothing (nullopt) when there is no step to take.
    std::optional<THistoryEntry> Older(const QString& editing, bool hex);
    std::optional<THistoryEntry> Newer();
    void ResetRecall() { Cursor = -1; }
    int RecallPosition() const { return Cursor; }  // -1: not recalling

  private:
    std::deque<THistoryEntry> Entries;
    int Cursor = -1;
    THistoryEntry Editing;
};
