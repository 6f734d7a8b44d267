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
// waiter took first is simply waited for again.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "serial/platform/posix/handles.h"

namespace plat::posix {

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

    int PollFd() const override { return signal_.Fd(); }
    bool TryAcquire() override;
    bool IsSignalled() override;
    void Unacquire() override { Set(); }

  private:
    const bool manualReset_;
    std::mutex mutex_;
    SignalFd signal_;
};

// Waits for the objects (any one of them, or all together). Returns the
// index of the object that ended an any-wait, 0 for a wait for all, or
// WAIT_TIMEOUT / WAIT_FAILED (last error set).
DWORD WaitForWaitables(const std::vector<Waitable*>& objects, bool waitAll, DWORD timeoutMs);

}  // namespace plat::posix
