// SPDX-License-Identifier: GPL-3.0-or-later
// The serial ports of a Linux system, from sysfs and the virtual-port
// directory. udev is not needed: the kernel's own tree is read directly.
#include "window/platform/linux/port_registry_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>

#include "serial/platform/posix/port_names.h"
#include "window/platform/port_registry.h"

namespace portlist {
namespace {

// Builds the list of port names from two sources, sysfs entries with a driver and registrations in
// the virtual-port directory, and derives for a single name a string that tells its device from
// others. ReadPortNames and PortIdentity take their root directories as arguments and keep nothing
// between calls. ReadSerialPortNames runs the listing on the real roots and stores its note under
// a mutex, where SerialPortListNote picks it up, so the note is empty until a listing has
// succeeded.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;  // follows links: a dangling one does not count
}

// The directory's entry names, without "." and ".."; false when unreadable.
bool ListDir(const std::string& dir, std::vector<std::string>& out) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return false;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            out.push_back(name);
        }
    }
    ::closedir(d);
    return true;
}

// The UART type of a ttyS* entry: its sysfs `type` attribute, else the
// driver's answer to TIOCGSERIAL. -1 when neither is available.
int UartType(const std::string& entry, const std::string& device) {
    std::ifstream typeFile(entry + "/type");
    int type = -1;
    if (typeFile >> type) {
        return type;
    }
    // O_NONBLOCK keeps the open from waiting for a carrier signal on a line with nothing attached.
    const int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) == 0) {
        type = info.type;
    }
    ::close(fd);
    return type;
}

}  // namespace

bool ReadPortNames(const std::string& sysClassTty, const std::string& devDir,
                   const std::string& virtualDir, std::vector<std::string>& names,
                   std::string* note) {
    std::vector<std::string> entries;
    if (!ListDir(sysClassTty, entries)) {
        return false;
    }
    // readdir gives no defined order; sorting makes the list repeatable. The order is bytewise, so
    // ttyS10 comes before ttyS2.
    std::sort(entries.begin(), entries.end());

    std::vector<std::string> found;
    for (const std::string& name : entries) {
        const std::string entry = sysClassTty + "/" + name;
        if (!Exists(entry + "/device/driver")) {
            continue;  // consoles, virtual terminals, pseudo-terminals
        }
        if (name.rfind("ttyS", 0) == 0) {
            const int type = UartType(entry, devDir + "/" + name);
            // Covers both 0 and the -1 of UartType, so a ttyS* port that could not be opened to
            // ask is left out as well.
            if (type <= PORT_UNKNOWN) {
                continue;  // a placeholder line without a UART behind it
            }
        }
        found.push_back(name);
    }

    for (const std::string& name : plat::posix::ListRegisteredPorts(virtualDir, note)) {
        if (std::find(found.begin(), found.end(), name) == found.end()) {
            found.push_back(name);
        }
    }

    // Swapped in only at the end, so the early false return leaves the caller's list as it was.
    names.swap(found);
    return true;
}

namespace {

// Gives the first line without trailing blanks. A file that cannot be read gives an empty string,
// the same as an empty attribute.
std::string ReadAttribute(const std::string& path) {
    std::ifstream in(path);
    std::string value;
    std::getline(in, value);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) {
        value.pop_back();
    }
    return value;
}

std::string RealPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return {};
    }
    std::string out = resolved;
    std::free(resolved);
    return out;
}

}  // namespace

portevents::TPortIdentity PortIdentity(const std::string& sysClassTty, const std::string& devDir,
                                       const std::string& virtualDir, const std::string& name) {
    using portevents::TPortIdentity;
    using K = TPortIdentity::TKind;
    if (name.empty()) {
        return {};
    }
    // Settled before the name is joined to any directory; the path is not checked for existence.
    if (name.find('/') != std::string::npos) {
        return TPortIdentity::Of(K::Path, "path:" + name);
    }
    // Registrations come before sysfs, so a live one wins over a device of the same name. A stale
    // or refused one ends the search, even if a node of that name exists.
    switch (plat::posix::StateOfRegistration(virtualDir, name)) {
        case plat::posix::RegistrationState::kLive: {
            const std::string id = plat::posix::RegisteredIdentity(virtualDir, name);
            return id.empty() ? TPortIdentity::Of(K::RegisteredName, "reg-name:" + name)
                              : TPortIdentity::Of(K::Registered, "reg:" + id);
        }
        case plat::posix::RegistrationState::kStale:
        case plat::posix::RegistrationState::kRefused:
            return {};
        case plat::posix::RegistrationState::kNone:
            break;
    }
    const std::string device = RealPath(sysClassTty + "/" + name + "/device");
    if (!device.empty()) {
        // Up from the device: the USB interface, then the USB device. A
        // multi-port adapter numbers its ports within the interface.
        const std::string port = ReadAttribute(device + "/port_number");
        std::string iface;
        // For example, from .../1-2/1-2:1.0/ttyUSB0 the first step finds nothing, 1-2:1.0 supplies
        // the interface number, and 1-2 then supplies vendor, product and serial. idVendor counts
        // only once an interface was found below it.
        for (std::string dir = device; dir.size() > 1; dir = dir.substr(0, dir.find_last_of('/'))) {
            if (iface.empty() && Exists(dir + "/bInterfaceNumber")) {
                iface = ReadAttribute(dir + "/bInterfaceNumber");
                continue;
            }
            if (!iface.empty() && Exists(dir + "/idVendor")) {
                const std::string serial = ReadAttribute(dir + "/serial");
                if (!serial.empty()) {
                    return TPortIdentity::Of(K::Usb, "usb:" + ReadAttribute(dir + "/idVendor") +
                                                         ":" + ReadAttribute(dir + "/idProduct") +
                                                         ":" + serial + ":" + iface + ":" + port);
                }
                // Stops at the first USB device even without a serial number: hubs further up have
                // an idVendor too, and a hub's serial would be shared by everything plugged into
                // it.
                break;
            }
        }
        return TPortIdentity::Of(K::Sysfs, "sysfs:" + device);
    }
    return Exists(devDir + "/" + name) ? TPortIdentity::Of(K::DevNode, "dev:" + name)
                                       : TPortIdentity{};
}

}  // namespace portlist

namespace {

// Guards both variables below, which outlive the single calls.
std::mutex noteMutex;
std::string lastNote;
std::set<std::string> notesPrinted;

}  // namespace

bool ReadSerialPortNames(std::vector<std::string>& names) {
    std::string note;
    if (!portlist::ReadPortNames("/sys/class/tty", "/dev", plat::posix::VirtualPortsDir(), names,
                                 &note)) {
        return false;
    }
    const std::lock_guard<std::mutex> hold(noteMutex);
    // The insertion succeeds only for a line not seen before, so a refusal repeated at each
    // listing prints once per process.
    if (!note.empty() && notesPrinted.insert(note).second) {
        std::fprintf(stderr, "zcom: %s\n", note.c_str());
    }
    // Stored even when empty, so an old refusal does not linger. A failed listing returned earlier
    // and keeps the previous note.
    lastNote = note;
    return true;
}

std::string SerialPortListNote() {
    const std::lock_guard<std::mutex> hold(noteMutex);
    return lastNote;
}
