// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt notification window: the component's hidden window on the GUI
// thread.
//
// Post() may be called from any thread. It queues the message and, when the
// queue was empty, posts one wake-up event to a QObject that lives on the
// thread that created the window; that object's event handler calls the
// window procedure with the queued messages, one at a time, in the order of
// the posts.
//
// What waits for the GUI thread is bounded in bytes: each message counts
// kMessageCost, a WM_COMM_DATA message its block's byte count on top. A data
// post from another thread that would take the pending bytes past the bound
// waits until the GUI thread has dispatched enough (the device's own buffer
// and flow control hold the line meanwhile); nothing is dropped. A message
// queue never waits empty, and posts of other messages, or from the GUI
// thread itself, never wait. StopPosts() (the component stopping its
// threads) refuses every post until ResumePosts(), a waiting one at once.
//
// The window is gone for posting once it is destroyed, or once its context
// object (when one was given) is destroyed: Post() then returns false and the
// caller keeps what it meant to hand over. Messages still queued when the
// window is destroyed never reach the window procedure; each is passed to the
// discard procedure instead, so that the byte blocks they carry are released
// (the component normally takes them back itself with Discard first).
#pragma once

#include <QObject>
#include <cstddef>
#include <functional>
#include <memory>

#include "serial/notify_window.h"

class TQtNotifyWindow : public INotifyWindow {
  public:
    using TDiscardProc = std::function<void(const TMessage&)>;

    // What a message counts beside its data bytes.
    static constexpr size_t kMessageCost = 64;
    // The bound on what is pending: about 64 MiB.
    static constexpr size_t kDefaultMaxPendingBytes = size_t{64} << 20;

    // Call on the thread whose event loop is to run `proc` (the GUI thread).
    explicit TQtNotifyWindow(TWndProc proc, TDiscardProc discard = {}, QObject* context = nullptr,
                             size_t maxPendingBytes = kDefaultMaxPendingBytes);
    ~TQtNotifyWindow() override;
    TQtNotifyWindow(const TQtNotifyWindow&) = delete;
    TQtNotifyWindow& operator=(const TQtNotifyWindow&) = delete;

    bool Post(uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam) override;
    // Takes back every message still queued and hands each to `release`.
    void Discard(const TWndProc& release) override;
    void StopPosts() override;
    void ResumePosts() override;

    // True while the window procedure runs (on the GUI thread) with a
    // message posted before the latest ResumePosts(): one from the worker
    // threads of an earlier port session, delivered after a reopen.
    bool DispatchingEarlierSession() const;

    // Messages posted and not yet dispatched.
    size_t Pending() const;
    // What they count against the bound, in bytes.
    size_t PendingBytes() const;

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
// `maxPendingBytes` bounds what is pending in each window.
TNotifyWindowFactory QtNotifyWindowFactory(
    plat::IPlatform& platform, QObject* context = nullptr,
    size_t maxPendingBytes = TQtNotifyWindow::kDefaultMaxPendingBytes);
