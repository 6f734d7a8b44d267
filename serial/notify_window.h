// SPDX-License-Identifier: GPL-3.0-or-later
// The notification window: where the worker threads post what they produce,
// and from where the owner's thread dispatches it to the component.
//
// A notification window is created on the owner's (GUI) thread with the
// component's window procedure. Post() may be called from any thread and
// keeps the order of posts; it does not wait for the owner's thread, except
// in a window that bounds what is pending (see StopPosts). The window calls
// the procedure on the owner's thread, one message at a time, in that order.
#pragma once

#include <functional>
#include <memory>

#include "serial/messages.h"
#include "serial/platform/platform.h"

struct TMessage {
    uint32_t Msg = 0;
    plat::WPARAM WParam = 0;
    plat::LPARAM LParam = 0;
};

using TWndProc = std::function<void(const TMessage&)>;

class INotifyWindow {
  public:
    virtual ~INotifyWindow() = default;
    // False when the message could not be queued (the window is gone, say).
    virtual bool Post(uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam) = 0;
    // Removes every message still queued and hands each to `release` instead
    // of the window procedure. The component calls it as it is destroyed, so
    // that the byte blocks of undelivered notifications are released; a window
    // that cannot take its queued messages back keeps the default.
    virtual void Discard(const TWndProc& release) { (void)release; }
    // The component is stopping its worker threads and waits for them. A
    // window whose Post() may wait for the owner's thread (to bound what is
    // pending) must refuse, from now until ResumePosts(), every post, the
    // waiting ones at once: the owner's thread is the one waiting for the
    // workers. A refused data post is released by its poster, as any other.
    virtual void StopPosts() {}
    // The component is about to start its worker threads again.
    virtual void ResumePosts() {}
};

// Releases what a notification that never reaches the window procedure owns:
// the byte block of a WM_COMM_DATA message. The one rule for undelivered
// notifications, wherever they are taken back (the component's Discard, a
// window destroyed with messages still queued).
inline void ReleaseNotification(plat::IPlatform& platform, const TMessage& msg) {
    if (msg.Msg == WM_COMM_DATA && msg.LParam != 0) {
        platform.LocalFree(reinterpret_cast<void*>(msg.LParam));
    }
}

// Makes the hidden window for a component; called once, by its constructor.
using TNotifyWindowFactory = std::function<std::unique_ptr<INotifyWindow>(TWndProc)>;
