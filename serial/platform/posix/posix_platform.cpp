// SPDX-License-Identifier: GPL-3.0-or-later
// plat::posix::OsPlatform(): every call of the platform interface mapped
// onto the pieces of this directory. (plat::SystemPlatform() is the network
// ports' platform wrapped around it, serial/platform/net/.)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "serial/platform/platform.h"
#include "serial/platform/posix/device.h"
#include "serial/platform/posix/errors.h"
#include "serial/platform/posix/events.h"
#include "serial/platform/posix/handles.h"
#include "serial/platform/posix/msg_queue.h"
#include "serial/platform/posix/os_platform.h"
#include "serial/platform/posix/port_names.h"

namespace plat {

namespace {

using posix::Device;
using posix::Event;
using posix::Fail;
using posix::HandleKind;

// WaitForMultipleObjects takes 1 to 64 handles. MsgWaitForMultipleObjects takes at most 63,
// because the thread's message queue may need a place in the same wait.
constexpr DWORD kMaxWaitObjects = 64;

// Looks the handle up anew on each call. The returned reference keeps the device object alive
// until the calling method returns, even if another thread closes the handle meanwhile. On null
// the last error is already set, so callers just return their failure value.
std::shared_ptr<Device> DeviceOf(HANDLE h) {
    auto dev = posix::LookupHandleAs<Device>(h, HandleKind::Device);
    if (!dev) {
        posix::SetLastError(ERROR_INVALID_HANDLE);
    }
    return dev;
}

// The events behind `handles`, kept alive for the wait; false (last error
// set) if one of them is not an event.
bool CollectEvents(DWORD count, const HANDLE* handles, std::vector<std::shared_ptr<Event>>& keep,
                   std::vector<posix::Waitable*>& objects) {
    // The order of `objects` follows `handles`, since the index a wait returns is handed back to
    // the caller as a handle index. On failure both vectors may be partly filled, and the callers
    // drop them.
    for (DWORD i = 0; i < count; ++i) {
        auto event = posix::LookupHandleAs<Event>(handles[i], HandleKind::Event);
        if (!event) {
            return Fail(ERROR_INVALID_HANDLE);
        }
        // The raw pointer has to be taken before the move on the next line, which leaves `event`
        // null.
        objects.push_back(event.get());
        keep.push_back(std::move(event));
    }
    return true;
}

// Holds no fields of its own: state lives in the handle table, the devices and events behind it,
// and the per-thread queues. Each method turns its handle or thread id into an object and forwards
// the call.
class PosixPlatform final : public IPlatform {
  public:
    HANDLE CreateFile(const std::string& name, DWORD access, DWORD shareMode,
                      DWORD creationDisposition, DWORD) override {
        const std::string path = posix::ResolvePortName(name);
        // The path is also empty for a refused registration, so both cases fail as a missing
        // device before Device::Open is reached.
        if (path.empty()) {
            // A stale registration: a device that is gone.
            posix::SetLastOpenError(ENOENT);
            return kInvalidHandle;
        }
        auto dev = Device::Open(path, access, shareMode, creationDisposition);
        // Failure is kInvalidHandle here, whereas CreateEvent reports it with a null handle.
        return dev ? posix::RegisterHandle(std::move(dev)) : kInvalidHandle;
    }

    bool CloseHandle(HANDLE h) override {
        // The handle leaves the table first, so later lookups of it fail, while `object` keeps
        // what was behind it alive for the rest of this method. Closing the same handle twice ends
        // in ERROR_INVALID_HANDLE.
        std::shared_ptr<posix::HandleObject> object = posix::UnregisterHandle(h);
        if (!object) {
            return Fail(ERROR_INVALID_HANDLE);
        }
        // A device is closed explicitly, because a call running in another thread may still hold a
        // reference and dropping ours would not end it. The kind check is what makes the downcast
        // valid.
        if (object->Kind() == HandleKind::Device) {
            static_cast<Device&>(*object).Close();
        }
        // An event goes when the last wait on it has ended.
        return true;
    }

    DWORD GetFileType(HANDLE h) override {
        auto dev = DeviceOf(h);
        // FILE_TYPE_UNKNOWN for a bad handle comes with ERROR_INVALID_HANDLE already set by
        // DeviceOf.
        return dev ? dev->FileType() : FILE_TYPE_UNKNOWN;
    }

    bool SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue) override {
        auto dev = DeviceOf(h);
        // This pattern repeats in the device calls below: a null device short-circuits to false
        // with DeviceOf's error, otherwise the device's own result is returned.
        return dev && dev->SetupComm(inQueue, outQueue);
    }
    bool PurgeComm(HANDLE h, DWORD flags) override {
        auto dev = DeviceOf(h);
        return dev && dev->Purge(flags);
    }
    bool GetCommState(HANDLE h, DCB& dcb) override {
        auto dev = DeviceOf(h);
        return dev && dev->GetState(dcb);
    }
    bool SetCommState(HANDLE h, const DCB& dcb) override {
        auto dev = DeviceOf(h);
        return dev && dev->SetState(dcb);
    }
    bool SetCommTimeouts(HANDLE h, const COMMTIMEOUTS& t) override {
        auto dev = DeviceOf(h);
        return dev && dev->SetTimeouts(t);
    }
    bool SetCommMask(HANDLE h, DWORD mask) override {
        auto dev = DeviceOf(h);
        return dev && dev->SetMask(mask);
    }
    bool WaitCommEvent(HANDLE h, DWORD& mask, OVERLAPPED& ov) override {
        auto dev = DeviceOf(h);
        return dev && dev->WaitEvent(mask, ov);
    }
    bool ReadFile(HANDLE h, void* buffer, DWORD toRead, DWORD& read, OVERLAPPED& ov) override {
        auto dev = DeviceOf(h);
        return dev && dev->Read(buffer, toRead, read, ov);
    }
    bool WriteFile(HANDLE h, const void* buffer, DWORD toWrite, DWORD& written,
                   OVERLAPPED& ov) override {
        auto dev = DeviceOf(h);
        return dev && dev->Write(buffer, toWrite, written, ov);
    }
    bool GetOverlappedResult(HANDLE h, OVERLAPPED& ov, DWORD& transferred, bool wait) override {
        auto dev = DeviceOf(h);
        return dev && dev->Result(ov, transferred, wait);
    }
    bool ClearCommError(HANDLE h, DWORD& errors) override {
        auto dev = DeviceOf(h);
        return dev && dev->ClearError(errors);
    }
    bool EscapeCommFunction(HANDLE h, DWORD func) override {
        auto dev = DeviceOf(h);
        return dev && dev->Escape(func);
    }
    bool GetCommModemStatus(HANDLE h, DWORD& status) override {
        auto dev = DeviceOf(h);
        return dev && dev->ModemStatus(status);
    }

    HANDLE CreateEvent(bool manualReset, bool initialState) override {
        auto event = std::make_shared<Event>(manualReset, initialState);
        // The event needs a descriptor to be waited on, so running out of them is reported before
        // any handle is registered.
        if (!event->Ok()) {
            posix::SetLastError(posix::kErrorTooManyOpenFiles);
            return nullptr;
        }
        return posix::RegisterHandle(std::move(event));
    }

    bool SetEvent(HANDLE e) override {
        auto event = posix::LookupHandleAs<Event>(e, HandleKind::Event);
        if (!event) {
            return Fail(ERROR_INVALID_HANDLE);
        }
        event->Set();
        return true;
    }

    DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs) override {
        // With a single handle, waiting for all and for any are the same, so `waitAll` makes no
        // difference, and success is WAIT_OBJECT_0.
        return WaitForMultipleObjects(1, &h, false, timeoutMs);
    }

    DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll,
                                 DWORD timeoutMs) override {
        if (count == 0 || count > kMaxWaitObjects || handles == nullptr) {
            posix::SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        std::vector<std::shared_ptr<Event>> keep;
        std::vector<posix::Waitable*> objects;
        // Only events can be waited on: a device handle in the array fails the whole call with
        // ERROR_INVALID_HANDLE before any waiting starts.
        if (!CollectEvents(count, handles, keep, objects)) {
            return WAIT_FAILED;
        }
        DWORD r = posix::WaitForWaitables(objects, waitAll, timeoutMs);
        // Timeout and failure codes pass through unchanged. Any other value is an index into
        // `objects`, so 2 stands for the third handle and becomes WAIT_OBJECT_0 + 2.
        return r == WAIT_TIMEOUT || r == WAIT_FAILED ? r : WAIT_OBJECT_0 + r;
    }

    ThreadId GetCurrentThreadId() override { return posix::CurrentThreadId(); }

    bool PostThreadMessage(ThreadId thread, uint32_t msg, WPARAM wParam, LPARAM lParam) override {
        // The shared reference keeps the queue alive if the target thread exits between the lookup
        // and Post. Such a post still returns true, though nobody will read the message.
        std::shared_ptr<posix::MsgQueue> queue = posix::FindThreadQueue(thread);
        if (!queue) {
            return Fail(posix::kErrorInvalidThreadId);
        }
        MSG m;
        m.message = msg;
        m.wParam = wParam;
        m.lParam = lParam;
        return queue->Post(m);
    }

    bool PeekMessage(MSG& msg, DWORD removeMsg) override {
        // The first call creates the queue, and until then posts to this thread fail. A thread
        // that expects messages therefore has to peek once before others post to it.
        posix::MsgQueue* queue = posix::CurrentThreadQueue();
        return queue != nullptr && queue->Peek(msg, (removeMsg & PM_REMOVE) != 0);
    }

    DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll,
                                    DWORD timeoutMs, DWORD wakeMask) override {
        // Unlike WaitForMultipleObjects, a count of 0 is accepted, which allows a wait on the
        // queue alone. The limit is `>=` so that 63 handles plus the queue still fit in 64.
        if (count >= kMaxWaitObjects || (count > 0 && handles == nullptr)) {
            posix::SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        std::vector<std::shared_ptr<Event>> keep;
        std::vector<posix::Waitable*> objects;
        if (!CollectEvents(count, handles, keep, objects)) {
            return WAIT_FAILED;
        }
        if (wakeMask != 0) {
            // Only posted messages exist here, so every input kind of the
            // mask means the same: the queue holds a message.
            posix::MsgQueue* queue = posix::CurrentThreadQueue();
            if (queue == nullptr) {
                return WAIT_FAILED;
            }
            // The queue goes last, so its index equals `count`: with 2 handles, a waiting message
            // gives WAIT_OBJECT_0 + 2. It needs no entry in `keep`, as the calling thread owns it
            // until it exits. The message stays queued for PeekMessage to take.
            objects.push_back(queue);
        }
        DWORD r = posix::WaitForWaitables(objects, waitAll, timeoutMs);
        return r == WAIT_TIMEOUT || r == WAIT_FAILED ? r : WAIT_OBJECT_0 + r;
    }

    // There are no windows: thread messages only.
    void TranslateMessage(const MSG&) override {}
    void DispatchMessage(const MSG&) override {}

    void* LocalAlloc(DWORD flags, size_t bytes) override {
        // A request for 0 bytes becomes 1, because malloc(0) may return null and null here means
        // out of memory.
        size_t n = std::max<size_t>(bytes, 1);
        void* block = (flags & LMEM_ZEROINIT) ? std::calloc(1, n) : std::malloc(n);
        if (block == nullptr) {
            posix::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        }
        return block;
    }
    void LocalFree(void* block) override { std::free(block); }

    // Two nice steps per priority level, relative to the process; raising
    // needs privileges, and without them the thread stays where it is.
    void SetCurrentThreadPriority(int priority) override {
        // getpriority can return -1 as a real nice value, so only errno, cleared beforehand, tells
        // that from an error.
        errno = 0;
        int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
        if (base == -1 && errno != 0) {
            base = 0;
        }
        // A higher priority means a lower nice value: from base 0, priority 2 gives -4, and
        // priority 15 gives -30, clamped to -20.
        int nice = std::clamp(base - 2 * priority, -20, 19);
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
    }

    DWORD GetLastError() override { return posix::LastError(); }
    int GetLastSystemError() override { return posix::LastErrno(); }
};

}  // namespace

namespace posix {

IPlatform& OsPlatform() {
    // Created on first use and never deleted, so threads that still run during static destruction
    // can go on calling it.
    static PosixPlatform* platform = new PosixPlatform;
    return *platform;
}

}  // namespace posix

}  // namespace plat
