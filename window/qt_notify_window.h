// The Qt notification window: the component's hidden window on the GUI
// thread.
//
// Post() may be called from any thread. It queues the message and, when the
// queue was empty, posts one wake-up event to a QObject that lives on the
// thread that created the window; that object's event handler calls the
// window procedure with the queued messages, one at a time, in the order of
// the posts. Post() never waits for the GUI thread.
//
// The window is gone for posting once it is destroyed, or once its context
// object (when one was given) is destroyed: Post() then returns false and the
// caller keeps what it meant to hand over. Messages still queued when the
// window is destroyed never reach the window procedure; each is passed to the
// discard procedure instead, so that the byte blocks they carry are released
// (the component normally takes them back itself with Discard first).
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "serial/notify_window.h"

class TQtNotifyWindow : public INotifyWindow {
  public:
    using TDiscardProc = std::function<void(const TMessage&)>;

    // Call on the thread whose event loop is to run `proc` (the GUI thread).
    explicit TQtNotifyWindow(TWndProc proc, TDiscardProc discard = {}, QObject* context = nullptr);
    ~TQtNotifyWindow() override;
    TQtNotifyWindow(const TQtNotifyWindow&) = delete;
    TQtNotifyWindow& operator=(const TQtNotifyWindow&) = delete;

    bool Post(uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam) override;
    // Takes back every message still queued and hands each to `release`.
    void Discard(const TWndProc& release) override;

    // Messages posted and not yet dispatched.
    size_t Pending() const;

    struct Shared;
    class Receiver;

  private:
    std::shared_ptr<Shared> State;
    Receiver* Target;  // owned; lives on the creating thread
    TDiscardProc OnDiscard;
};

// Makes Qt notification windows. Queued WM_COMM_DATA blocks of a destroyed
// window are released with `platform`'s LocalFree. With a `context`, the
// windows stop taking posts when the context object is destroyed.
TNotifyWindowFactory QtNotifyWindowFactory(plat::IPlatform& platform, QObject* context = nullptr);
