// SPDX-License-Identifier: GPL-3.0-or-later
// The handle table. Every handle the backend gives out (devices, events) is
// an entry here; a handle value is a number that is never reused, so a handle
// that has been closed stays invalid instead of naming some later object.
// Lookups hand out shared ownership: an object stays alive while a call on it
// is running, even when another thread closes its handle meanwhile.
#pragma once

#include <memory>

#include "serial/platform/platform.h"

namespace plat::posix {

enum class HandleKind { Event, Device };

class HandleObject {
  public:
    explicit HandleObject(HandleKind kind) : kind_(kind) {}
    virtual ~HandleObject() = default;
    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;

    HandleKind Kind() const { return kind_; }

  private:
    const HandleKind kind_;
};

HANDLE RegisterHandle(std::shared_ptr<HandleObject> object);
std::shared_ptr<HandleObject> LookupHandle(HANDLE h);
// Removes the entry and returns its object (null if there was none).
std::shared_ptr<HandleObject> UnregisterHandle(HANDLE h);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE h, HandleKind kind) {
    std::shared_ptr<HandleObject> object = LookupHandle(h);
    if (!object || object->Kind() != kind) {
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

}  // namespace plat::posix
