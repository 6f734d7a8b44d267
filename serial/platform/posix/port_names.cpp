// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/platform/posix/port_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace plat::posix {

namespace {

std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Base(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Uid(uid_t uid) {
    return std::to_string(static_cast<unsigned long>(uid));
}

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_;
};

// Why the entry `name` of the open folder `at` (reached as `path`) is not one
// of our own directories that nobody else can write to; empty when it is.
// Opens it (never through a symlink) into `out`.
std::string OpenOwnDir(int at, const std::string& name, const std::string& path, int flags, Fd& out,
                       bool& missing) {
    missing = false;
    out.Reset(::openat(at, name.c_str(), flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const std::string refused = path + " is not a directory of yours that only you can write to";
    struct stat st {};
    if (out.Get() < 0) {
        const int err = errno;
        if (err == ENOENT) {
            missing = true;
            return {};
        }
        if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode)) {
                return refused + ": it is a symbolic link";
            }
            if (!S_ISDIR(st.st_mode)) {
                return refused + ": it is not a directory";
            }
        }
        return "cannot use " + path + ": " + std::strerror(err);
    }
    if (::fstat(out.Get(), &st) != 0) {
        return "cannot use " + path + ": " + std::strerror(errno);
    }
    if (st.st_uid != ::geteuid()) {
        return refused + ": it belongs to uid " + Uid(st.st_uid);
    }
    if ((st.st_mode & 022) != 0) {
        return refused + ": group or others can write to it";
    }
    return {};
}

// The registry folder `dir` opened for reading, or -1. `dir` and the folder
// above it (zcom/ports, zcom-<uid>/ports) are ours: each must be a real
// directory, not a symlink, that belongs to the effective user and that
// neither group nor others can write to; the folder above them (the runtime
// directory, /tmp) is taken as it is. Each step is opened relative to the
// previous one, so what is checked is what is then read. `why` says why a
// folder that exists is refused, and is empty when `dir` is merely missing.
int OpenDir(const std::string& dir, std::string& why) {
    why.clear();
    const std::string parent = Parent(dir);
    Fd top(::open(Parent(parent).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (top.Get() < 0) {
        return -1;
    }
    Fd middle;
    Fd ports;
    bool missing = false;
    why = OpenOwnDir(top.Get(), Base(parent), parent, O_PATH, middle, missing);
    if (!why.empty() || missing) {
        return -1;
    }
    why = OpenOwnDir(middle.Get(), Base(dir), dir, O_RDONLY, ports, missing);
    if (!why.empty() || missing) {
        return -1;
    }
    return ports.Release();
}

// The lock file opened for reading, or -1. Never created, never followed
// through a symlink, never waited on.
int OpenLock(int dir, const std::string& name) {
    return ::openat(dir, (name + ".lock").c_str(),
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

// The state of `name` in the open registry folder `dir` (reached as
// `path`); `why` says why a refused one is refused. With `lock` given, a
// live registration's lock stays open there.
RegistrationState Inspect(int dir, const std::string& path, const std::string& name,
                          std::string& why, Fd* lock = nullptr) {
    why.clear();
    struct stat st {};
    if (name.empty() || name.find('/') != std::string::npos ||
        ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
        return RegistrationState::kNone;
    }
    const std::string link = path + "/" + name;
    if (st.st_uid != ::geteuid()) {
        why = "virtual port " + name + " refused: its link " + link + " belongs to uid " +
              Uid(st.st_uid);
        return RegistrationState::kRefused;
    }
    Fd fd(OpenLock(dir, name));
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return RegistrationState::kStale;
    }
    if (st.st_uid != ::geteuid()) {
        why = "virtual port " + name + " refused: its lock file " + link + ".lock belongs to uid " +
              Uid(st.st_uid);
        return RegistrationState::kRefused;
    }
    if (!LockHeld(fd.Get())) {
        return RegistrationState::kStale;
    }
    // The device: a registration whose device is away is still live (its
    // name opens as a missing device); one that leads anywhere but to a
    // terminal we may open is refused.
    if (::fstatat(dir, name.c_str(), &st, 0) == 0) {
        if (!S_ISCHR(st.st_mode)) {
            why = "virtual port " + name + " refused: its link " + link +
                  " does not lead to a character device";
            return RegistrationState::kRefused;
        }
        if (::faccessat(dir, name.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
            why = "virtual port " + name + " refused: you may not open the device that " + link +
                  " leads to";
            return RegistrationState::kRefused;
        }
    }
    if (lock != nullptr) {
        lock->Reset(fd.Release());
    }
    return RegistrationState::kLive;
}

}  // namespace

bool CheckRegistryDir(const std::string& dir, std::string& why) {
    const int fd = OpenDir(dir, why);
    if (fd < 0) {
        if (why.empty()) {
            why = "cannot use " + dir + ": " + std::strerror(ENOENT);
        }
        return false;
    }
    ::close(fd);
    return true;
}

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

RegistrationState StateOfRegistration(const std::string& dir, const std::string& name,
                                      std::string* why) {
    std::string reason;
    Fd d(OpenDir(dir, reason));
    RegistrationState state = RegistrationState::kNone;
    if (d.Get() >= 0) {
        state = Inspect(d.Get(), dir, name, reason);
    }
    if (why != nullptr) {
        *why = reason;
    }
    return state;
}

std::vector<std::string> ListRegisteredPorts(const std::string& dir, std::string* note) {
    std::vector<std::string> names;
    std::vector<std::string> refused;
    std::string why;
    Fd d(OpenDir(dir, why));
    if (d.Get() < 0) {
        if (!why.empty()) {
            refused.push_back("virtual ports not listed: " + why);
        }
    } else if (DIR* listing = ::fdopendir(::dup(d.Get()))) {
        while (const dirent* e = ::readdir(listing)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            struct stat target {};
            switch (Inspect(d.Get(), dir, name, why)) {
                case RegistrationState::kLive:
                    if (::fstatat(d.Get(), name.c_str(), &target, 0) == 0) {
                        names.push_back(name);
                    }
                    break;
                case RegistrationState::kRefused:
                    refused.push_back(why);
                    break;
                case RegistrationState::kStale:
                case RegistrationState::kNone:
                    break;
            }
        }
        ::closedir(listing);
    }
    std::sort(names.begin(), names.end());
    if (note != nullptr) {
        note->clear();
        if (!refused.empty()) {
            std::sort(refused.begin(), refused.end());
            *note = refused.front();
            if (refused.size() > 1) {
                *note += " (and " + std::to_string(refused.size() - 1) + " more refused)";
            }
        }
    }
    return names;
}

std::string RegisteredIdentity(const std::string& dir, const std::string& name) {
    std::string why;
    Fd d(OpenDir(dir, why));
    Fd lock;
    if (d.Get() < 0 || Inspect(d.Get(), dir, name, why, &lock) != RegistrationState::kLive) {
        return {};
    }
    const int fd = lock.Get();
    char buf[1024];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    const std::string text(buf, n > 0 ? static_cast<size_t>(n) : 0);
    const std::string key = "identity=";
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (text.compare(at, key.size(), key) == 0) {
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
        case RegistrationState::kRefused:
            // Its link may point at a device that now belongs to someone else;
            // it must not fall through to /dev either.
            return {};
        case RegistrationState::kNone:
            break;
    }
    return "/dev/" + name;
}

}  // namespace plat::posix
