// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/platform/posix/msg_queue.h"

#include <atomic>
#include <unordered_map>

#include "serial/platform/posix/errors.h"

namespace plat::posix {

bool MsgQueue::Post(const MSG& msg) {
    std::lock_guard lock(mutex_);
    if (messages_.size() >= kMaxPostedMessages) {
        return Fail(ERROR_NOT_ENOUGH_QUOTA);
    }
    messages_.push_back(msg);
    // Set under the same lock as the push, so a concurrent Peek cannot clear the signal after this
    // message went in.
    signal_.Set();
    return true;
}

bool MsgQueue::Peek(MSG& msg, bool remove) {
    std::lock_guard lock(mutex_);
    if (messages_.empty()) {
        return false;
    }
    msg = messages_.front();
    if (remove) {
        messages_.pop_front();
        // Only the removal that empties the queue clears the signal; with two messages waiting,
        // the first one taken leaves it set.
        if (messages_.empty()) {
            signal_.Reset();
        }
    }
    return true;
}

bool MsgQueue::IsSignalled() {
    std::lock_guard lock(mutex_);
    return !messages_.empty();
}

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<ThreadId, std::shared_ptr<MsgQueue>> queues;
};

// Never destroyed: threads may exit (and drop their queues) after static
// destruction has begun.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

std::atomic<ThreadId> g_nextThreadId{1};
// 0 means that no id has been given out yet; real ids start at 1.
thread_local ThreadId t_threadId = 0;

// Owns the thread's queue; its destructor runs at thread exit and takes the
// queue out of the registry, so posts to the thread fail from then on.
struct QueueOwner {
    std::shared_ptr<MsgQueue> queue;
    ~QueueOwner() {
        if (queue) {
            Registry& r = TheRegistry();
            std::lock_guard lock(r.mutex);
            r.queues.erase(t_threadId);
        }
    }
};
thread_local QueueOwner t_queueOwner;

}  // namespace

ThreadId CurrentThreadId() {
    if (t_threadId == 0) {
        t_threadId = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
    }
    return t_threadId;
}

MsgQueue* CurrentThreadQueue() {
    if (!t_queueOwner.queue) {
        auto queue = std::make_shared<MsgQueue>();
        if (!queue->Ok()) {
            SetLastError(kErrorTooManyOpenFiles);
            return nullptr;
        }
        // The id is assigned before the queue gets its owner, so ~QueueOwner finds the same id to
        // erase.
        ThreadId id = CurrentThreadId();
        Registry& r = TheRegistry();
        {
            std::lock_guard lock(r.mutex);
            r.queues[id] = queue;
        }
        t_queueOwner.queue = std::move(queue);
    }
    return t_queueOwner.queue.get();
}

std::shared_ptr<MsgQueue> FindThreadQueue(ThreadId thread) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.queues.find(thread);
    return it == r.queues.end() ? nullptr : it->second;
}

}  // namespace plat::posix
