// SPDX-License-Identifier: GPL-3.0-or-later
// Word from the operating system that its serial ports may have changed:
// a device plugged in or removed, a virtual port registered or removed.
//
//   Linux:   udev's netlink events for the tty subsystem (libudev; the
//            kernel's own uevents where no udev daemon runs) and inotify on
//            the virtual-port directory and the folders above it, so a
//            registrant that ends, however it ends, is seen when its lock
//            file closes (window/platform/linux/port_events_linux.cpp).
//   Windows: WM_DEVICECHANGE seen by the application's native event filter
//            and a change notification on the SERIALCOMM registry key
//            (window/platform/win32/port_events_win32.cpp).
//
// Every source waits in the GUI thread's event loop: nothing wakes while
// nothing changes.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QObject;

namespace portevents {

// What tells one device from another, as each platform knows it. `Value` is
// compared as a whole; `NamesDevice` says whether it names the device itself
// (a USB serial number, a registration's recorded identity, a driver's
// device object), so that the same device may be found under another port
// name, or only the port's name (a path, a sysfs place, a node).
struct TPortIdentity {
    enum class TKind {
        None,
        Path,
        Registered,
        RegisteredName,
        Usb,
        Sysfs,
        DevNode,
        SerialComm,
        Name
    };
    TKind Kind = TKind::None;
    std::string Value;  // "" for None
    bool NamesDevice = false;

    bool Empty() const { return Value.empty(); }
    bool operator==(const TPortIdentity& o) const { return Value == o.Value; }
    static TPortIdentity Of(TKind kind, std::string value) {
        const bool device =
            kind == TKind::Usb || kind == TKind::Registered || kind == TKind::SerialComm;
        return {kind, std::move(value), device};
    }
};

// Starts watching; `changed` runs on the GUI thread each time something may
// have changed (often several times for one change: callers coalesce). The
// returned object stops watching when destroyed. Where the system offers no
// events at all the object still exists and never calls.
std::unique_ptr<QObject> Watch(std::function<void()> changed);

// The identity of the device now behind port `name`, to tell whether a
// port that came back is the same device: on Linux the USB serial number and
// interface, else the device's sysfs path, else a registered port's recorded
// identity, else its registered name; on Windows the device's SERIALCOMM
// value name. Empty when no such port exists now.
TPortIdentity PortIdentity(const std::string& name);

}  // namespace portevents
