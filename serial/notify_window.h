// The notification window: where the worker threads post what they produce,
// and from where the owner's thread dispatches it to the component.
//
// A notification window is created on the owner's (GUI) thread with the
// component's window procedure. Post() may be called from any thread, never
// blocks, and keeps the order of posts; the window calls the procedure on the
// owner's thread, one message at a time, in that order.
#pragma once

#include <functional>
#include <memory>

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
};

// Makes the hidden window for a component; called once, by its constructor.
using TNotifyWindowFactory = std::function<std::unique_ptr<INotifyWindow>(TWndProc)>;
