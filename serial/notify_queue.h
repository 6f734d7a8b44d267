// SPDX-License-Identifier: GPL-3.0-or-later
// TQueueNotifyWindow: a notification window for owners without a GUI
// toolkit (programs, tools, tests). Posts go into a thread-safe FIFO; the
// owner's thread runs the window procedure by pumping it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "serial/notify_window.h"

class TQueueNotifyWindow : public INotifyWindow {
  public:
    // Win32 lets a queue hold 10 000 posted messages; this is the default.
    static constexpr size_t kDefaultCapacity = 10000;

    explicit TQueueNotifyWindow(TWndProc proc, size_t capacity = kDefaultCapacity);
    ~TQueueNotifyWindow() override = default;
    TQueueNotifyWindow(const TQueueNotifyWindow&) = delete;
    TQueueNotifyWindow& operator=(const TQueueNotifyWindow&) = delete;

    // A factory for TComm; `made` receives the window it creates.
    static TNotifyWindowFactory Factory(TQueueNotifyWindow*& made,
                                        size_t capacity = kDefaultCapacity);

    // Any thread. Never blocks; false when the queue is full or closed.
    bool Post(uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam) override;
    void Discard(const TWndProc& release) override;

    // The owner's thread. The procedure runs without the queue's lock, so it
    // may post, pump or close the window itself.
    // Dispatches the messages queued at the time of the call; returns how many.
    size_t Pump();
    // Dispatches messages as they arrive until `duration` has passed.
    size_t PumpFor(std::chrono::milliseconds duration);
    // Dispatches messages as they arrive until `done()` holds (tested before
    // each wait and after each message) or `timeout` has passed; the result is
    // `done()` at the end.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    size_t Pending() const;
    // From now on every Post fails; queued messages stay and can be pumped.
    void Close();

  private:
    bool TakeOne(TMessage& out);

    TWndProc Proc;
    const size_t Capacity;
    mutable std::mutex Mutex;
    std::condition_variable Arrived;
    std::deque<TMessage> Queue;
    bool Closed = false;
};
