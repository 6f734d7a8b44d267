// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/notify_queue.h"

#include <utility>

// Keeps posted messages in a deque under Mutex until the owner's thread runs them through Proc.
// Post signals Arrived, on which PumpFor and PumpUntil sleep when the queue is empty. The pumping
// methods take messages singly through TakeOne, so the lock is free again before Proc runs.
TQueueNotifyWindow::TQueueNotifyWindow(TWndProc proc, size_t capacity)
    : Proc(std::move(proc)), Capacity(capacity) {}

TNotifyWindowFactory TQueueNotifyWindow::Factory(TQueueNotifyWindow*& made, size_t capacity) {
    // Captures `made` by reference, so the caller's pointer variable must still exist when the
    // factory is called. The pointer does not own the window.
    return [&made, capacity](TWndProc proc) -> std::unique_ptr<INotifyWindow> {
        auto window = std::make_unique<TQueueNotifyWindow>(std::move(proc), capacity);
        made = window.get();
        return window;
    };
}

bool TQueueNotifyWindow::Post(uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam) {
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Closed || Queue.size() >= Capacity) {
            return false;
        }
        Queue.push_back(TMessage{msg, wParam, lParam});
    }
    Arrived.notify_all();
    return true;
}

void TQueueNotifyWindow::Discard(const TWndProc& release) {
    // Swapping the queue out lets `release` run without the lock; a message posted meanwhile lands
    // in the emptied queue and is not released here.
    std::deque<TMessage> taken;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        taken.swap(Queue);
    }
    if (release) {
        for (const TMessage& m : taken) {
            release(m);
        }
    }
}

bool TQueueNotifyWindow::TakeOne(TMessage& out) {
    std::lock_guard<std::mutex> lock(Mutex);
    if (Queue.empty()) {
        return false;
    }
    out = Queue.front();
    Queue.pop_front();
    return true;
}

size_t TQueueNotifyWindow::Pump() {
    // The count is fixed up front so that a procedure which posts cannot keep Pump running: with 3
    // queued and each posting one more, it returns 3 and leaves 3.
    size_t queued = Pending();
    size_t done = 0;
    TMessage m;
    while (done < queued && TakeOne(m)) {
        Proc(m);
        ++done;
    }
    return done;
}

size_t TQueueNotifyWindow::PumpFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    size_t done = 0;
    for (;;) {
        TMessage m;
        if (TakeOne(m)) {
            Proc(m);
            ++done;
            continue;
        }
        std::unique_lock<std::mutex> lock(Mutex);
        if (!Arrived.wait_until(lock, deadline, [this] { return !Queue.empty(); })) {
            return done;
        }
    }
}

bool TQueueNotifyWindow::PumpUntil(const std::function<bool()>& done,
                                   std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) {
            return true;
        }
        TMessage m;
        if (TakeOne(m)) {
            Proc(m);
            continue;
        }
        std::unique_lock<std::mutex> lock(Mutex);
        if (!Arrived.wait_until(lock, deadline, [this] { return !Queue.empty(); })) {
            // The lock is dropped first because `done` may call Pending or Post, which take it
            // too.
            lock.unlock();
            return done();
        }
    }
}

size_t TQueueNotifyWindow::Pending() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Queue.size();
}

void TQueueNotifyWindow::Close() {
    std::lock_guard<std::mutex> lock(Mutex);
    Closed = true;
}
