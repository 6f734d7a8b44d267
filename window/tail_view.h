// SPDX-License-Identifier: GPL-3.0-or-later
// The tail of a growing view (the receive area, the frames view): appends
// are shown once per pass of the event loop, and the view follows the end
// unless scroll lock is on, the user scrolled up, or the view holds a place
// (a find hit) until the user comes back to the end.
#pragma once

#include <functional>

class QAbstractScrollArea;

class TTailView {
  public:
    // `flush` brings the view up to date with its content; it calls Sync.
    TTailView(QAbstractScrollArea& view, std::function<void()> flush);

    // Queues one flush for this pass of the event loop.
    void Schedule();
    // From the flush: the vertical scroll bar gets the range [0, max] and
    // the page step `page`, and goes to the end while the view follows it.
    void Sync(int max, int page);
    // From scrollContentsBy: a scroll by the user that ends at the end
    // follows it again (and ends a hold); one that ends anywhere else stops
    // following. Moves made by Sync and Quietly do not count.
    void Scrolled();
    // Runs `move` (which sets the scroll bar) as the view's own move.
    void Quietly(const std::function<void()>& move);

    bool Following() const { return atEnd_ && !lock_ && !held_; }
    // Back to the end: follows again and ends a hold (not the lock).
    void Follow();
    // While on, the view stays where it is.
    void SetLock(bool on) { lock_ = on; }
    bool Locked() const { return lock_; }
    // Stops following until the user scrolls back to the end or Follow().
    void Hold() { held_ = true; }
    bool Held() const { return held_; }

  private:
    QAbstractScrollArea& view_;
    std::function<void()> flush_;
    bool queued_ = false;
    bool setting_ = false;
    bool atEnd_ = true;  // the user left the view at the end
    bool lock_ = false;
    bool held_ = false;
};
