// SPDX-License-Identifier: GPL-3.0-or-later
// Events and waits on several objects.
//
// An event is an eventfd plus a flag, kept in step under the event's mutex:
// the eventfd's counter is 1 exactly when the event is signalled, so poll()
// sees it readable exactly then. Setting an event that is already set, or
// resetting one that is not, costs no system call. A manual-reset event
// stays signalled until it is reset; an auto-reset event is consumed by the
// one wait it wakes.
//
// A wait is a poll() on the objects' descriptors. After every wake-up the
// objects are tested in index order under their own mutexes, so when several
// are signalled the lowest index wins, and an auto-reset event that another
// waiter took first is simply waited for again. As on Win32, the index
// returned is the lowest one signalled when the wait returns: once an object
// is found, those below it are tested again, so an object set before the
// one found (a stop signal set before the purge that completed a read) is
// never passed over.
//
// An event can be bound to the overlapped operation that will signal it
// (IoProgress). A wait on such an event also polls the operation's device
// and, when the device is ready, moves the operation along itself: the
// thread that waits for a read is woken by the data and completes the read,
// instead of waiting for the device's service thread to do so and wake it.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "serial/platform/posix/handles.h"

namespace plat::posix {

class Event;

// An overlapped operation that the thread waiting for its event can move
// along (a device's pending read or write). A waiter calls Watch before each
// poll(), Advance after it, and Unwatch when its wait ends; an operation that
// a waiter watches is run by that waiter alone, I/O and time-outs, until the
// last waiter leaves it still pending and hands it to the device's service
// thread.
struct Watching {
    pollfd pfd{};
    bool hasDeadline = false;
    std::chrono::steady_clock::time_point deadline;
    uint64_t token = 0;  // which operation is watched (0: none yet)
};

class IoProgress {
  public:
    virtual ~IoProgress() = default;
    // Fills `w` for the operation that signals `event`; false when there is
    // none (any more).
    virtual bool Watch(const Event* event, Watching& w) = 0;
    // poll() returned: `revents` for w.pfd (0 when it timed out).
    virtual void Advance(const Event* event, const Watching& w, short revents) = 0;
    virtual void Unwatch(const Event* event, const Watching& w) = 0;
    // Gives the operation to the service thread (a wait that does not
    // watch it, a caller that asks for its result).
    virtual void HandOff(const Event* event) = 0;
};

// Anything a wait can wait for: an event, a thread's message queue.
class Waitable {
  public:
    virtual ~Waitable() = default;
    // A descriptor that poll() reports readable while the object may be
    // signalled.
    virtual int PollFd() const = 0;
    // True if the object is signalled; an auto-reset object is consumed.
    virtual bool TryAcquire() = 0;
    // True if the object is signalled, without consuming it.
    virtual bool IsSignalled() = 0;
    // Gives back what TryAcquire took (a wait for all that could not have
    // all of its objects at once).
    virtual void Unacquire() = 0;
    // The operation that will signal the object, if one is bound to it.
    virtual std::shared_ptr<IoProgress> Progress() { return nullptr; }
};

// A descriptor that is readable while a flag is set: the building block of
// events and of the message queues' "has input" signal. Not locked: the
// owner holds its own mutex around every call.
class SignalFd {
  public:
    SignalFd();
    ~SignalFd();
    SignalFd(const SignalFd&) = delete;
    SignalFd& operator=(const SignalFd&) = delete;

    bool Ok() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    bool IsSet() const { return set_; }
    void Set();
    void Reset();

  private:
    int fd_ = -1;
    bool set_ = false;
};

class Event final : public HandleObject, public Waitable {
  public:
    Event(bool manualReset, bool initialState);

    bool Ok() const { return signal_.Ok(); }
    void Set();
    void Reset();
    // Binds (or, with null, unbinds) the operation that will signal the event.
    void Bind(std::shared_ptr<IoProgress> progress);

    int PollFd() const override { return signal_.Fd(); }
    bool TryAcquire() override;
    bool IsSignalled() override;
    // Only an auto-reset event was consumed by TryAcquire.
    void Unacquire() override;
    std::shared_ptr<IoProgress> Progress() override;

  private:
    const bool manualReset_;
    std::mutex mutex_;
    SignalFd signal_;
    std::shared_ptr<IoProgress> progress_;
};

// Waits for the objects (any one of them, or all together). Returns the
// index of the object that ended an any-wait, 0 for a wait for all, or
// WAIT_TIMEOUT / WAIT_FAILED (last error set).
DWORD WaitForWaitables(const std::vector<Waitable*>& objects, bool waitAll, DWORD timeoutMs);

}  // namespace plat::posix
