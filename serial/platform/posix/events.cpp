// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/platform/posix/events.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>

#include "serial/platform/posix/errors.h"

namespace plat::posix {

SignalFd::SignalFd() {
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

SignalFd::~SignalFd() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void SignalFd::Set() {
    if (set_ || fd_ < 0) {
        return;
    }
    uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    set_ = true;
}

void SignalFd::Reset() {
    if (!set_ || fd_ < 0) {
        return;
    }
    uint64_t value = 0;
    while (::read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
    }
    set_ = false;
}

Event::Event(bool manualReset, bool initialState)
    : HandleObject(HandleKind::Event), manualReset_(manualReset) {
    if (initialState) {
        signal_.Set();
    }
}

void Event::Set() {
    std::lock_guard lock(mutex_);
    signal_.Set();
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    signal_.Reset();
}

void Event::Bind(std::shared_ptr<IoProgress> progress) {
    std::lock_guard lock(mutex_);
    progress_ = std::move(progress);
}

std::shared_ptr<IoProgress> Event::Progress() {
    std::lock_guard lock(mutex_);
    return progress_;
}

bool Event::TryAcquire() {
    std::lock_guard lock(mutex_);
    if (!signal_.IsSet()) {
        return false;
    }
    if (!manualReset_) {
        signal_.Reset();
    }
    return true;
}

void Event::Unacquire() {
    if (!manualReset_) {
        Set();
    }
}

bool Event::IsSignalled() {
    std::lock_guard lock(mutex_);
    return signal_.IsSet();
}

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline` for poll(): -1 for no deadline,
// rounded up so that a wait never ends early.
int PollTimeout(bool infinite, Clock::time_point deadline) {
    if (infinite) {
        return -1;
    }
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

// The operations bound to the objects of an any-wait, watched by it.
struct Helper {
    std::shared_ptr<IoProgress> progress;
    const Event* event = nullptr;
    Watching w;
};

// The lowest index signalled at the moment the wait returns, or none. The
// objects are looked at one after another, so one below the object found may
// have become signalled after its own look: typically the stop event, set
// just before the purge that completed the operation found. Once an object
// is taken, those below it are looked at again, and a lower one that is
// signalled by now wins (what was taken is given back): whatever was
// signalled before the object found was signalled is seen.
std::optional<size_t> TakeLowestSignalled(const std::vector<Waitable*>& objects) {
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i]->TryAcquire()) {
            continue;
        }
        size_t taken = i;
        for (size_t j = 0; j < taken;) {
            if (objects[j]->TryAcquire()) {
                objects[taken]->Unacquire();
                taken = j;
                j = 0;
            } else {
                ++j;
            }
        }
        return taken;
    }
    return std::nullopt;
}

DWORD WaitAnyWatching(const std::vector<Waitable*>& objects, bool infinite,
                      Clock::time_point deadline, std::vector<pollfd>& fds,
                      std::vector<Helper>& helpers) {
    std::vector<size_t> polled;  // helpers[polled[k]] owns fds[objects.size() + k]
    for (;;) {
        if (std::optional<size_t> taken = TakeLowestSignalled(objects)) {
            return static_cast<DWORD>(*taken);
        }
        int timeout = PollTimeout(infinite, deadline);
        if (timeout == 0) {
            return WAIT_TIMEOUT;
        }
        fds.resize(objects.size());
        polled.clear();
        Clock::time_point now = Clock::now();
        for (size_t i = 0; i < objects.size(); ++i) {
            fds[i] = pollfd{objects[i]->PollFd(), POLLIN, 0};
            Helper& h = helpers[i];
            std::shared_ptr<IoProgress> progress = objects[i]->Progress();
            if (progress != h.progress) {
                if (h.progress) {
                    h.progress->Unwatch(h.event, h.w);
                }
                h = Helper{std::move(progress), static_cast<const Event*>(objects[i]), {}};
            }
            if (h.progress && h.progress->Watch(h.event, h.w)) {
                fds.push_back(h.w.pfd);
                polled.push_back(i);
                if (h.w.hasDeadline) {
                    auto left = h.w.deadline - now;
                    int ms = left <= Clock::duration::zero()
                                 ? 0
                                 : static_cast<int>(std::min<int64_t>(
                                       std::chrono::ceil<std::chrono::milliseconds>(left).count(),
                                       INT32_MAX));
                    timeout = timeout < 0 ? ms : std::min(timeout, ms);
                }
            }
        }
        int r = ::poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno != EINTR) {
            SetLastError(ErrorFromIoErrno(errno));
            return WAIT_FAILED;
        }
        for (size_t k = 0; k < polled.size(); ++k) {
            Helper& h = helpers[polled[k]];
            h.progress->Advance(h.event, h.w, r > 0 ? fds[objects.size() + k].revents : 0);
        }
    }
}

DWORD WaitAny(const std::vector<Waitable*>& objects, bool infinite, Clock::time_point deadline,
              std::vector<pollfd>& fds) {
    std::vector<Helper> helpers(objects.size());
    DWORD r = WaitAnyWatching(objects, infinite, deadline, fds, helpers);
    for (Helper& h : helpers) {
        if (h.progress) {
            h.progress->Unwatch(h.event, h.w);
        }
    }
    return r;
}

DWORD WaitAll(const std::vector<Waitable*>& objects, bool infinite, Clock::time_point deadline,
              std::vector<pollfd>& fds) {
    for (;;) {
        // This wait does not run operations itself: their service threads do.
        for (Waitable* w : objects) {
            if (std::shared_ptr<IoProgress> progress = w->Progress()) {
                progress->HandOff(static_cast<const Event*>(w));
            }
        }
        fds.clear();
        for (Waitable* w : objects) {
            if (!w->IsSignalled()) {
                fds.push_back(pollfd{w->PollFd(), POLLIN, 0});
            }
        }
        if (fds.empty()) {
            // All signalled: take them all, or give back what was taken
            // when another waiter got in between.
            size_t taken = 0;
            while (taken < objects.size() && objects[taken]->TryAcquire()) {
                ++taken;
            }
            if (taken == objects.size()) {
                return WAIT_OBJECT_0;
            }
            for (size_t i = 0; i < taken; ++i) {
                objects[i]->Unacquire();
            }
            continue;
        }
        int timeout = PollTimeout(infinite, deadline);
        if (timeout == 0) {
            return WAIT_TIMEOUT;
        }
        // Wait for the first unsignalled object only: when it comes, the
        // whole set is looked at again.
        int r = ::poll(fds.data(), 1, timeout);
        if (r < 0 && errno != EINTR) {
            SetLastError(ErrorFromIoErrno(errno));
            return WAIT_FAILED;
        }
    }
}

}  // namespace

DWORD WaitForWaitables(const std::vector<Waitable*>& objects, bool waitAll, DWORD timeoutMs) {
    bool infinite = timeoutMs == INFINITE;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<pollfd> fds(objects.size());
    if (objects.empty()) {
        // Nothing to wait for: only the time-out can end the wait.
        if (infinite) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        while (PollTimeout(false, deadline) > 0) {
            ::poll(nullptr, 0, PollTimeout(false, deadline));
        }
        return WAIT_TIMEOUT;
    }
    return waitAll ? WaitAll(objects, infinite, deadline, fds)
                   : WaitAny(objects, infinite, deadline, fds);
}

}  // namespace plat::posix
