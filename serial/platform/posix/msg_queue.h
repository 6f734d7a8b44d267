// SPDX-License-Identifier: GPL-3.0-or-later
// Thread message queues.
//
// Each thread has a small id of its own (1, 2, 3, ... in the order threads
// first ask for one; ids are not reused). A thread's queue comes into being
// the first time the thread looks at it (PeekMessage, or a wait that
// includes queue input) and is destroyed when the thread exits; posting to a
// thread without a queue fails. A queue holds at most kMaxPostedMessages
// messages; a post beyond that fails with ERROR_NOT_ENOUGH_QUOTA.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "serial/platform/posix/events.h"

namespace plat::posix {

inline constexpr size_t kMaxPostedMessages = 10000;

class MsgQueue final : public Waitable {
  public:
    bool Ok() const { return signal_.Ok(); }
    // False with the last error set when the queue is full.
    bool Post(const MSG& msg);
    // False when the queue is empty. `remove`: take the message out.
    bool Peek(MSG& msg, bool remove);

    // Waitable: signalled while the queue holds a message; a wait never
    // consumes it (the thread takes its messages with Peek).
    int PollFd() const override { return signal_.Fd(); }
    bool TryAcquire() override { return IsSignalled(); }
    bool IsSignalled() override;
    void Unacquire() override {}

  private:
    std::mutex mutex_;
    std::deque<MSG> messages_;
    SignalFd signal_;
};

ThreadId CurrentThreadId();
// The calling thread's queue, created if need be. Null only when the system
// is out of descriptors (last error set).
MsgQueue* CurrentThreadQueue();
// The queue of `thread`, or null when that thread has none (not yet, or no
// longer).
std::shared_ptr<MsgQueue> FindThreadQueue(ThreadId thread);

}  // namespace plat::posix
