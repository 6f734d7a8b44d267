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
#include <fstream>

#include "serial/platform/posix/port_names.h"
#include "window/platform/port_registry.h"

namespace portlist {
namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;  // follows links: a dangling one does not count
}

bool IsSymlink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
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
                   const std::string& virtualDir, std::vector<std::string>& names) {
    std::vector<std::string> entries;
    if (!ListDir(sysClassTty, entries)) {
        return false;
    }
    std::sort(entries.begin(), entries.end());

    std::vector<std::string> found;
    for (const std::string& name : entries) {
        const std::string entry = sysClassTty + "/" + name;
        if (!Exists(entry + "/device/driver")) {
            continue;  // consoles, virtual terminals, pseudo-terminals
        }
        if (name.rfind("ttyS", 0) == 0) {
            const int type = UartType(entry, devDir + "/" + name);
            if (type <= PORT_UNKNOWN) {
                continue;  // a placeholder line without a UART behind it
            }
        }
        found.push_back(name);
    }

    std::vector<std::string> links;
    if (ListDir(virtualDir, links)) {
        std::sort(links.begin(), links.end());
        for (const std::string& name : links) {
            const std::string path = virtualDir + "/" + name;
            if (IsSymlink(path) && Exists(path) &&
                std::find(found.begin(), found.end(), name) == found.end()) {
                found.push_back(name);
            }
        }
    }

    names.swap(found);
    return true;
}

}  // namespace portlist

bool ReadSerialPortNames(std::vector<std::string>& names) {
    return portlist::ReadPortNames("/sys/class/tty", "/dev", plat::posix::VirtualPortsDir(), names);
}
