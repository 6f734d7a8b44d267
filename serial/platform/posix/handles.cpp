// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/platform/posix/handles.h"

#include <mutex>
#include <unordered_map>

namespace plat::posix {

namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<HandleObject>> entries;
    // Handle values step by 4 from 0x100, like Win32's, and are never reused.
    uintptr_t next = 0x100;
};

// Never destroyed: handles may be closed from static destructors and from
// thread exits after main() has returned.
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

}  // namespace

HANDLE RegisterHandle(std::shared_ptr<HandleObject> object) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    uintptr_t value = t.next;
    t.next += 4;
    t.entries.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<HandleObject> LookupHandle(HANDLE h) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(reinterpret_cast<uintptr_t>(h));
    return it == t.entries.end() ? nullptr : it->second;
}

std::shared_ptr<HandleObject> UnregisterHandle(HANDLE h) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.entries.end()) {
        return nullptr;
    }
    std::shared_ptr<HandleObject> object = std::move(it->second);
    t.entries.erase(it);
    return object;
}

}  // namespace plat::posix
