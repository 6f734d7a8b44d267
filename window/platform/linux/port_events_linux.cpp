// SPDX-License-Identifier: GPL-3.0-or-later
// Port change events on Linux: udev's netlink monitor for the tty subsystem
// and inotify on the virtual-port directory, both waited for by the GUI
// thread's event loop through socket notifiers.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/platform/posix/port_names.h"
#include "window/platform/linux/port_registry_linux.h"
#include "window/platform/port_events.h"
#include "window/platform/port_registry.h"

#ifdef ZCOM_HAVE_UDEV
#include <libudev.h>
#endif

namespace portevents {
namespace {

bool IsDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

class LinuxPortEvents final : public QObject {
  public:
    explicit LinuxPortEvents(std::function<void()> changed) : changed_(std::move(changed)) {
        StartUdev();
        StartInotify();
    }

    ~LinuxPortEvents() override {
        delete udevNotifier_;
        delete inotifyNotifier_;
#ifdef ZCOM_HAVE_UDEV
        if (monitor_ != nullptr) {
            udev_monitor_unref(monitor_);
        }
        if (udev_ != nullptr) {
            udev_unref(udev_);
        }
#endif
        if (inotify_ >= 0) {
            ::close(inotify_);
        }
    }

  private:
    void StartUdev() {
#ifdef ZCOM_HAVE_UDEV
        udev_ = udev_new();
        if (udev_ == nullptr) {
            return;
        }
        // udev's own events come after its rules have run (the device node
        // is ready); without a udev daemon the kernel's uevents are all
        // there is.
        const bool daemon = ::access("/run/udev/control", F_OK) == 0;
        monitor_ = udev_monitor_new_from_netlink(udev_, daemon ? "udev" : "kernel");
        if (monitor_ == nullptr ||
            udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor_) < 0) {
            if (monitor_ != nullptr) {
                udev_monitor_unref(monitor_);
                monitor_ = nullptr;
            }
            return;
        }
        const int fd = udev_monitor_get_fd(monitor_);
        udevNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(udevNotifier_, &QSocketNotifier::activated, this, [this] {
            bool any = false;
            while (udev_device* device = udev_monitor_receive_device(monitor_)) {
                udev_device_unref(device);
                any = true;
            }
            if (any) {
                changed_();
            }
        });
#endif
    }

    void StartInotify() {
        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ < 0) {
            return;
        }
        ports_ = plat::posix::VirtualPortsDir();
        Rearm();
        inotifyNotifier_ = new QSocketNotifier(inotify_, QSocketNotifier::Read);
        QObject::connect(inotifyNotifier_, &QSocketNotifier::activated, this,
                         [this] { ReadInotify(); });
    }

    // Watches the ports directory when it exists, else the nearest folder
    // above it that does, to see it appear.
    void Rearm() {
        if (watch_ >= 0) {
            ::inotify_rm_watch(inotify_, watch_);
            watch_ = -1;
        }
        // Entries made, removed or renamed, and lock files closed after
        // writing (a registrant that ends closes its lock, even when killed).
        // Readers' own opens of the lock files close without writing.
        constexpr uint32_t kPorts = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
        constexpr uint32_t kAbove = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
        std::string dir = ports_;
        uint32_t mask = kPorts;
        watchingPorts_ = true;
        for (int up = 0; up < 3 && !IsDir(dir); ++up) {
            dir = Parent(dir);
            mask = kAbove;
            watchingPorts_ = false;
        }
        if (IsDir(dir)) {
            watch_ = ::inotify_add_watch(inotify_, dir.c_str(), mask | IN_ONLYDIR);
        }
    }

    void ReadInotify() {
        alignas(inotify_event) std::array<char, 8192> buf{};
        bool any = false;
        bool rearm = false;
        for (;;) {
            const ssize_t n = ::read(inotify_, buf.data(), buf.size());
            if (n <= 0) {
                break;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf.data() + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->wd != watch_) {
                    continue;  // a watch given up before
                }
                if (!watchingPorts_) {
                    rearm = true;  // something appeared above: maybe the ports directory
                    continue;
                }
                any = true;
                if ((e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
                    rearm = true;
                }
            }
        }
        if (rearm) {
            const bool before = watchingPorts_;
            Rearm();
            any = any || before != watchingPorts_;
        }
        if (any) {
            changed_();
        }
    }

    std::function<void()> changed_;
    std::string ports_;
    int inotify_ = -1;
    int watch_ = -1;
    bool watchingPorts_ = false;
    QSocketNotifier* inotifyNotifier_ = nullptr;
    QSocketNotifier* udevNotifier_ = nullptr;
#ifdef ZCOM_HAVE_UDEV
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
#endif
};

}  // namespace

std::unique_ptr<QObject> Watch(std::function<void()> changed) {
    return std::make_unique<LinuxPortEvents>(std::move(changed));
}

TPortIdentity PortIdentity(const std::string& name) {
    return portlist::PortIdentity("/sys/class/tty", "/dev", plat::posix::VirtualPortsDir(), name);
}

}  // namespace portevents
