// SPDX-License-Identifier: GPL-3.0-or-later
// plat::SystemPlatform() on POSIX: the POSIX backend, with port names that
// are network addresses (net_url.h) opened as network ports (net_port.h).
// A network port is a posix::Device on a local socket, so every call on it
// but the line settings, the lines and the purge is the backend's own;
// those are mapped onto RFC 2217 for rfc2217:// and kept locally for the
// others (which have no lines: EscapeCommFunction and GetCommModemStatus
// fail with ERROR_NOT_SUPPORTED there, as on a pseudo-terminal).
#include <map>
#include <memory>
#include <mutex>

#include "serial/platform/net/net_port.h"
#include "serial/platform/net/net_url.h"
#include "serial/platform/platform.h"
#include "serial/platform/posix/device.h"
#include "serial/platform/posix/errors.h"
#include "serial/platform/posix/handles.h"
#include "serial/platform/posix/os_platform.h"

namespace plat {

namespace {

using net::NetKind;
using net::NetPort;

// Forwards platform calls to the POSIX backend os_ and adds the network part for handles found in
// ports_. CreateFile opens a NetPort, wraps its device descriptor in a posix::Device, joins the
// two and registers the handle; CloseHandle takes the pair apart. PurgeComm, GetCommState and
// SetCommState go on to the port only after the backend has succeeded, while EscapeCommFunction on
// an RFC 2217 port bypasses the backend. mutex_ guards just the map, not the work done on a port.
class NetPlatform final : public IPlatform {
  public:
    explicit NetPlatform(IPlatform& os) : os_(os) {}

    HANDLE CreateFile(const std::string& name, DWORD access, DWORD shareMode,
                      DWORD creationDisposition, DWORD flags) override {
        if (!net::IsNetName(name)) {
            return os_.CreateFile(name, access, shareMode, creationDisposition, flags);
        }
        std::optional<net::NetUrl> url = net::ParseNetUrl(name);
        if (!url) {
            posix::SetLastError(ERROR_FILE_NOT_FOUND);
            return kInvalidHandle;
        }
        // A network port can only be opened, not created, so another disposition is refused before
        // any connection is tried.
        if (creationDisposition != OPEN_EXISTING) {
            posix::SetLastError(ERROR_INVALID_PARAMETER);
            return kInvalidHandle;
        }
        DWORD error = ERROR_SUCCESS;
        int osError = 0;
        // Blocks while the name is resolved, the connection is made and, for RFC 2217, the server
        // has answered the negotiation. On failure osError holds the system's errno where a socket
        // call supplied one, otherwise 0.
        std::shared_ptr<NetPort> port = NetPort::Open(*url, error, osError);
        if (!port) {
            posix::SetLastOpenError(error, osError);
            return kInvalidHandle;
        }
        // The descriptor changes owner here: TakeDeviceFd makes the port forget it, so the port's
        // own Close will not close it a second time. UDP is flagged because its local socket
        // carries whole datagrams instead of a byte stream.
        std::shared_ptr<posix::Device> dev =
            posix::Device::OpenSocket(port->TakeDeviceFd(), url->kind == NetKind::Udp);
        if (!dev) {
            return kInvalidHandle;  // last error set; the port closes
        }
        // The port's pump thread is already running, so a modem-line notification may have arrived
        // before there was a device to tell. Attach passes that state on before the caller gets
        // the handle.
        port->Attach(dev);
        HANDLE h = posix::RegisterHandle(dev);
        std::lock_guard lock(mutex_);
        ports_[h] = std::move(port);
        return h;
    }

    // Closes the backend's handle, then the port if the handle has one. The result is the
    // backend's alone.
    bool CloseHandle(HANDLE h) override {
        bool ok = os_.CloseHandle(h);
        std::shared_ptr<NetPort> port;
        {
            std::lock_guard lock(mutex_);
            auto it = ports_.find(h);
            if (it != ports_.end()) {
                // The port is moved out under the lock but closed after it, because NetPort::Close
                // joins the pump thread and calls on other handles would have to wait for mutex_
                // meanwhile.
                port = std::move(it->second);
                ports_.erase(it);
            }
        }
        if (port) {
            port->Close();
        }
        return ok;
    }

    DWORD GetFileType(HANDLE h) override { return os_.GetFileType(h); }
    bool SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue) override {
        return os_.SetupComm(h, inQueue, outQueue);
    }
    bool PurgeComm(HANDLE h, DWORD flags) override {
        if (!os_.PurgeComm(h, flags)) {
            return false;
        }
        // The backend's purge does not reach bytes the pump has read from the network and not yet
        // passed on; PurgeData drops those and tells an RFC 2217 server to purge as well.
        if (auto port = PortOf(h)) {
            port->PurgeData(flags);
        }
        return true;
    }
    bool GetCommState(HANDLE h, DCB& dcb) override {
        if (!os_.GetCommState(h, dcb)) {
            return false;
        }
        // The backend fills the whole DCB first; Confirmed then overwrites the line settings with
        // those the server last reported, which may differ from the ones requested.
        if (auto port = PortOf(h); port && port->Kind() == NetKind::Rfc2217) {
            port->Confirmed(dcb);
        }
        return true;
    }
    bool SetCommState(HANDLE h, const DCB& dcb) override {
        if (!os_.SetCommState(h, dcb)) {
            return false;
        }
        // For raw TCP and UDP the settings stop at the backend, since there is no remote serial
        // line to apply them to.
        if (auto port = PortOf(h); port && port->Kind() == NetKind::Rfc2217) {
            DWORD error = ERROR_SUCCESS;
            if (!port->PushSettings(dcb, error)) {
                return posix::Fail(error);
            }
        }
        return true;
    }
    bool SetCommTimeouts(HANDLE h, const COMMTIMEOUTS& t) override {
        return os_.SetCommTimeouts(h, t);
    }
    bool SetCommMask(HANDLE h, DWORD mask) override { return os_.SetCommMask(h, mask); }
    bool WaitCommEvent(HANDLE h, DWORD& mask, OVERLAPPED& ov) override {
        return os_.WaitCommEvent(h, mask, ov);
    }
    bool ReadFile(HANDLE h, void* buffer, DWORD toRead, DWORD& read, OVERLAPPED& ov) override {
        return os_.ReadFile(h, buffer, toRead, read, ov);
    }
    bool WriteFile(HANDLE h, const void* buffer, DWORD toWrite, DWORD& written,
                   OVERLAPPED& ov) override {
        return os_.WriteFile(h, buffer, toWrite, written, ov);
    }
    bool GetOverlappedResult(HANDLE h, OVERLAPPED& ov, DWORD& transferred, bool wait) override {
        return os_.GetOverlappedResult(h, ov, transferred, wait);
    }
    bool ClearCommError(HANDLE h, DWORD& errors) override { return os_.ClearCommError(h, errors); }
    bool EscapeCommFunction(HANDLE h, DWORD func) override {
        // Succeeds only when the server answers with the requested state, so this call can block
        // for up to the port's answer time-out.
        if (auto port = PortOf(h); port && port->Kind() == NetKind::Rfc2217) {
            DWORD error = ERROR_SUCCESS;
            return port->Control(func, error) ? true : posix::Fail(error);
        }
        return os_.EscapeCommFunction(h, func);
    }
    bool GetCommModemStatus(HANDLE h, DWORD& status) override {
        return os_.GetCommModemStatus(h, status);
    }

    HANDLE CreateEvent(bool manualReset, bool initialState) override {
        return os_.CreateEvent(manualReset, initialState);
    }
    bool SetEvent(HANDLE e) override { return os_.SetEvent(e); }
    DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs) override {
        return os_.WaitForSingleObject(h, timeoutMs);
    }
    DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll,
                                 DWORD timeoutMs) override {
        return os_.WaitForMultipleObjects(count, handles, waitAll, timeoutMs);
    }
    ThreadId GetCurrentThreadId() override { return os_.GetCurrentThreadId(); }
    bool PostThreadMessage(ThreadId thread, uint32_t msg, WPARAM wParam, LPARAM lParam) override {
        return os_.PostThreadMessage(thread, msg, wParam, lParam);
    }
    bool PeekMessage(MSG& msg, DWORD removeMsg) override { return os_.PeekMessage(msg, removeMsg); }
    DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll,
                                    DWORD timeoutMs, DWORD wakeMask) override {
        return os_.MsgWaitForMultipleObjects(count, handles, waitAll, timeoutMs, wakeMask);
    }
    void TranslateMessage(const MSG& msg) override { os_.TranslateMessage(msg); }
    void DispatchMessage(const MSG& msg) override { os_.DispatchMessage(msg); }
    void* LocalAlloc(DWORD flags, size_t bytes) override { return os_.LocalAlloc(flags, bytes); }
    void LocalFree(void* block) override { os_.LocalFree(block); }
    void SetCurrentThreadPriority(int priority) override { os_.SetCurrentThreadPriority(priority); }
    DWORD GetLastError() override { return os_.GetLastError(); }
    int GetLastSystemError() override { return os_.GetLastSystemError(); }

  private:
    // Returns a shared_ptr copy, so the port outlives the call even if another thread closes the
    // handle meanwhile. Null means the handle is not a network port: a local device, an event or
    // an unknown handle.
    std::shared_ptr<NetPort> PortOf(HANDLE h) {
        std::lock_guard lock(mutex_);
        auto it = ports_.find(h);
        return it == ports_.end() ? nullptr : it->second;
    }

    IPlatform& os_;
    std::mutex mutex_;
    // Holds an entry from the end of a successful CreateFile until CloseHandle.
    std::map<HANDLE, std::shared_ptr<NetPort>> ports_;
};

}  // namespace

IPlatform& SystemPlatform() {
    // Created on first use, which the language makes thread-safe, and never deleted, so it can
    // still be called while other static objects are destroyed at exit.
    static NetPlatform* platform = new NetPlatform(posix::OsPlatform());
    return *platform;
}

}  // namespace plat
