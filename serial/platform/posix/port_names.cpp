#include "serial/platform/posix/port_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace plat::posix {

std::string VirtualPortsDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') {
        std::string dir = runtime;
        while (dir.size() > 1 && dir.back() == '/') {
            dir.pop_back();
        }
        return dir + "/zcom/ports";
    }
    return "/tmp/zcom-" + std::to_string(static_cast<unsigned long>(::getuid())) + "/ports";
}

std::string ResolvePortName(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    if (!name.empty()) {
        // lstat: a registered port is the symlink itself, even when its
        // target has gone away (opening it then fails as a missing device
        // instead of silently falling through to /dev).
        std::string virt = VirtualPortsDir() + "/" + name;
        struct stat st {};
        if (::lstat(virt.c_str(), &st) == 0) {
            return virt;
        }
    }
    return "/dev/" + name;
}

}  // namespace plat::posix
