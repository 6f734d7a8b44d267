/*
 * Maps port names to device paths through a directory of symlinks, each paired with a lock file.
 * StateOfRegistration is the core: it looks for the link, then probes the lock, and the listing,
 * the identity lookup and the name resolution all act on its answer. Nothing is cached, so a state
 * may change between two calls.
 */
#include "serial/platform/posix/port_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace plat::posix {

namespace {

bool IsSymlink(const std::string& path) {
    // lstat examines the link itself, so a link whose target is gone still counts as one.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The lock file opened for reading, or -1. Never created, never followed
// through a symlink, never waited on.
int OpenLock(const std::string& dir, const std::string& name) {
    // O_NONBLOCK keeps the open from hanging on a FIFO of that name; StateOfRegistration then
    // rejects it as not a regular file.
    return ::open(RegistrationLockPath(dir, name).c_str(),
                  O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

// True when somebody holds an exclusive lock on `fd`'s file.
bool LockHeld(int fd) {
    int r;
    do {
        // A shared request conflicts only with an exclusive lock, so two processes probing at once
        // do not take each other for the registrant.
        r = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    // Other errors prove no lock, so the registration then counts as stale.
    return errno == EWOULDBLOCK;
}

}  // namespace

std::string VirtualPortsDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') {
        std::string dir = runtime;
        // "/run/user/1000//" becomes "/run/user/1000"; the size test keeps a lone "/" from being
        // emptied.
        while (dir.size() > 1 && dir.back() == '/') {
            dir.pop_back();
        }
        return dir + "/zcom/ports";
    }
    return "/tmp/zcom-" + std::to_string(static_cast<unsigned long>(::getuid())) + "/ports";
}

std::string RegistrationLockPath(const std::string& dir, const std::string& name) {
    return dir + "/" + name + ".lock";
}

RegistrationState StateOfRegistration(const std::string& dir, const std::string& name) {
    if (name.empty() || !IsSymlink(dir + "/" + name)) {
        return RegistrationState::kNone;
    }
    const int fd = OpenLock(dir, name);
    if (fd < 0) {
        return RegistrationState::kStale;
    }
    struct stat st {};
    const bool live = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && LockHeld(fd);
    ::close(fd);
    return live ? RegistrationState::kLive : RegistrationState::kStale;
}

std::vector<std::string> ListRegisteredPorts(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return names;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat target {};
        // The .lock files drop out here because they are not symlinks. stat follows the link, so a
        // live registration without a target is left out too.
        if (StateOfRegistration(dir, name) == RegistrationState::kLive &&
            ::stat((dir + "/" + name).c_str(), &target) == 0) {
            names.push_back(name);
        }
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string RegisteredIdentity(const std::string& dir, const std::string& name) {
    if (StateOfRegistration(dir, name) != RegistrationState::kLive) {
        return {};
    }
    const int fd = OpenLock(dir, name);
    if (fd < 0) {
        return {};
    }
    char buf[1024];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    ::close(fd);
    // A failed or empty read gives an empty text, and so an empty identity.
    const std::string text(buf, n > 0 ? static_cast<size_t>(n) : 0);
    const std::string key = "identity=";
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (text.compare(at, key.size(), key) == 0) {
            // In "42\nidentity=A7\n" the second line starts at 3 and ends at 14; the key takes 9
            // characters, so 14 - 3 - 9 = 2 are returned: "A7".
            return text.substr(at + key.size(), end - at - key.size());
        }
        at = end + 1;
    }
    return {};
}

std::string ResolvePortName(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const std::string dir = VirtualPortsDir();
    switch (StateOfRegistration(dir, name)) {
        case RegistrationState::kLive:
            return dir + "/" + name;
        case RegistrationState::kStale:
            // Its link may point at a device that now belongs to someone else;
            // it must not fall through to /dev either.
            return {};
        case RegistrationState::kNone:
            break;
    }
    return "/dev/" + name;
}

}  // namespace plat::posix
