#include "tools/zcom-sim/registration.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial/platform/posix/port_names.h"

namespace zsim {

namespace {

std::string Errno() {
    return std::strerror(errno);
}

std::string Parent(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p with mode 0700 for the directories it creates.
bool MakeDirs(const std::string& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            error = path + " is not a directory";
            return false;
        }
        return true;
    }
    std::string parent = Parent(path);
    if (parent != path && !MakeDirs(parent, error)) {
        return false;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + path + ": " + Errno();
        return false;
    }
    return true;
}

// Our own directories must be real directories that belong to us: in /tmp
// anybody could have made them first.
bool CheckOwnDir(const std::string& path, std::string& error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        error = "cannot use " + path + ": " + Errno();
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        error = path + " is not a directory of yours that only you can write to";
        return false;
    }
    return true;
}

std::string ReadLink(const std::string& path) {
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

}  // namespace

std::optional<Registration> Registration::Create(const std::string& name, const std::string& target,
                                                 std::string& error) {
    std::string ports = plat::posix::VirtualPortsDir();
    std::string base = Parent(ports);
    std::string locks = base + "/sim";
    if (!MakeDirs(ports, error) || !MakeDirs(locks, error) || !CheckOwnDir(base, error) ||
        !CheckOwnDir(ports, error) || !CheckOwnDir(locks, error)) {
        return std::nullopt;
    }

    Registration reg;
    reg.link_path_ = ports + "/" + name;
    reg.lock_path_ = locks + "/" + name + ".lock";
    reg.target_ = target;

    // Take the name's lock. The file may be unlinked by its previous owner
    // between our open and our flock: then we hold a lock nobody else sees,
    // so check we locked the file that is at the path, else try again.
    std::string previous_owner;
    for (int attempt = 0;; ++attempt) {
        int fd = ::open(reg.lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error = "cannot open " + reg.lock_path_ + ": " + Errno();
            return std::nullopt;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            char pid[32] = {};
            ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
            ::close(fd);
            if (err == EWOULDBLOCK) {
                std::string who(pid, n > 0 ? static_cast<size_t>(n) : 0);
                while (!who.empty() && (who.back() == '\n' || who.back() == ' ')) {
                    who.pop_back();
                }
                error = "port " + name + " is already played by a running zcom-sim" +
                        (who.empty() ? std::string() : " (pid " + who + ")") +
                        "; choose another --name";
            } else {
                error = "cannot lock " + reg.lock_path_ + ": " + std::strerror(err);
            }
            return std::nullopt;
        }
        struct stat held {
        }, at_path{};
        if (::fstat(fd, &held) == 0 && ::stat(reg.lock_path_.c_str(), &at_path) == 0 &&
            held.st_dev == at_path.st_dev && held.st_ino == at_path.st_ino) {
            char buf[32] = {};
            ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
            previous_owner.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
            reg.lock_fd_ = fd;
            break;
        }
        ::close(fd);
        if (attempt >= 100) {
            error = "cannot lock " + reg.lock_path_ + ": it keeps being replaced";
            return std::nullopt;
        }
    }

    // From here on the destructor releases the lock on failure; it removes
    // the link only if it points at our target, which it does not yet.
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(reg.lock_fd_, 0) != 0 ||
        ::pwrite(reg.lock_fd_, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        error = "cannot write " + reg.lock_path_ + ": " + Errno();
        return std::nullopt;
    }

    struct stat st {};
    if (::lstat(reg.link_path_.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = reg.link_path_ + " exists and is not a port registration; not touching it";
            return std::nullopt;
        }
        // A link whose simulator died (its lock file is left with a pid) or
        // whose device is gone is stale; a live link with no simulator
        // behind it belongs to some other program.
        struct stat dev {};
        bool target_alive = ::stat(reg.link_path_.c_str(), &dev) == 0;
        if (previous_owner.empty() && target_alive) {
            error = "port " + name + " is registered by another program (" + reg.link_path_ +
                    " -> " + ReadLink(reg.link_path_) + "); choose another --name";
            return std::nullopt;
        }
    }

    // Make the link beside the lock and move it into place, so the ports
    // directory never shows a half-made entry and a stale link is replaced
    // in one step.
    std::string temp = locks + "/" + name + ".link";
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
        error = "cannot create " + temp + ": " + Errno();
        return std::nullopt;
    }
    if (::rename(temp.c_str(), reg.link_path_.c_str()) != 0) {
        error = "cannot create " + reg.link_path_ + ": " + Errno();
        ::unlink(temp.c_str());
        return std::nullopt;
    }
    return reg;
}

Registration::Registration(Registration&& other) noexcept
    : link_path_(std::move(other.link_path_)),
      lock_path_(std::move(other.lock_path_)),
      target_(std::move(other.target_)),
      lock_fd_(other.lock_fd_) {
    other.lock_fd_ = -1;
}

Registration::~Registration() {
    Remove();
}

void Registration::Remove() {
    if (lock_fd_ < 0) {
        return;
    }
    if (!target_.empty() && ReadLink(link_path_) == target_) {
        ::unlink(link_path_.c_str());
    }
    // Unlink the lock file while still holding it; one that another
    // simulator has already replaced is left alone.
    struct stat held {
    }, at_path{};
    if (::fstat(lock_fd_, &held) == 0 && ::stat(lock_path_.c_str(), &at_path) == 0 &&
        held.st_dev == at_path.st_dev && held.st_ino == at_path.st_ino) {
        ::unlink(lock_path_.c_str());
    }
    ::close(lock_fd_);
    lock_fd_ = -1;
}

}  // namespace zsim
