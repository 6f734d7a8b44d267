// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zcom-sim/registration.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

std::string ReadLink(const std::string& path) {
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

}  // namespace

std::optional<Registration> Registration::Create(const std::string& name, const std::string& target,
                                                 const std::string& identity, std::string& error) {
    std::string ports = plat::posix::VirtualPortsDir();
    // In /tmp anybody could have made them first: they must be ours, as the
    // programs that list the registry require.
    if (!MakeDirs(ports, error) || !plat::posix::CheckRegistryDir(ports, error)) {
        return std::nullopt;
    }

    Registration reg;
    reg.name_ = name;
    reg.link_path_ = ports + "/" + name;
    reg.lock_path_ = plat::posix::RegistrationLockPath(ports, name);
    reg.temp_path_ = ports + "/." + name + ".link";  // never a port name: those start otherwise

    // Take the name's lock. The file may be unlinked by its previous owner
    // between our open and our flock: then we hold a lock nobody else sees,
    // so check we locked the file that is at the path, else try again. A
    // program looking at the registry holds a free lock shared for an
    // instant, so a busy lock is tried again for a while before it counts
    // as held.
    const auto busy_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    for (int attempt = 0;; ++attempt) {
        int fd = ::open(reg.lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error = "cannot open " + reg.lock_path_ + ": " + Errno();
            return std::nullopt;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            char text[256] = {};
            ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
            ::close(fd);
            if ((err == EWOULDBLOCK || err == EINTR) &&
                std::chrono::steady_clock::now() < busy_until) {
                ::usleep(2000);
                continue;
            }
            if (err == EWOULDBLOCK) {
                std::string held(text, n > 0 ? static_cast<size_t>(n) : 0);
                std::string who = held.substr(0, held.find('\n'));
                std::string pid = who.empty() ? std::string() : " (pid " + who + ")";
                if (held.find("\nby=zcom-sim\n") != std::string::npos) {
                    error = "port " + name + " is already played by a running zcom-sim" + pid +
                            "; choose another --name";
                } else {
                    error = "port " + name + " is registered by another running program" + pid +
                            "; choose another --name";
                }
            } else {
                error = "cannot lock " + reg.lock_path_ + ": " + std::strerror(err);
            }
            return std::nullopt;
        }
        struct stat held {
        }, at_path{};
        if (::fstat(fd, &held) == 0 && ::stat(reg.lock_path_.c_str(), &at_path) == 0 &&
            held.st_dev == at_path.st_dev && held.st_ino == at_path.st_ino) {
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
    if (!reg.WriteLock(identity, error)) {
        return std::nullopt;
    }

    // With the lock ours, a link of this name is stale by the registry's own
    // test: its registrant is gone, whatever it points at now.
    struct stat st {};
    if (::lstat(reg.link_path_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = reg.link_path_ + " exists and is not a port registration; not touching it";
        return std::nullopt;
    }
    if (!reg.MakeLink(target, error)) {
        return std::nullopt;
    }
    return reg;
}

bool Registration::WriteLock(const std::string& identity, std::string& error) {
    std::string text = std::to_string(::getpid()) + "\nidentity=" + identity + "\nby=zcom-sim\n";
    if (::ftruncate(lock_fd_, 0) != 0 ||
        ::pwrite(lock_fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        error = "cannot write " + lock_path_ + ": " + Errno();
        return false;
    }
    return true;
}

bool Registration::MakeLink(const std::string& target, std::string& error) {
    // Make the link aside and move it into place, so the ports directory
    // never shows a half-made entry and a stale link is replaced in one step.
    ::unlink(temp_path_.c_str());
    if (::symlink(target.c_str(), temp_path_.c_str()) != 0) {
        error = "cannot create " + temp_path_ + ": " + Errno();
        return false;
    }
    if (::rename(temp_path_.c_str(), link_path_.c_str()) != 0) {
        error = "cannot create " + link_path_ + ": " + Errno();
        ::unlink(temp_path_.c_str());
        return false;
    }
    target_ = target;
    return true;
}

void Registration::Withdraw() {
    if (lock_fd_ >= 0 && !target_.empty() && ReadLink(link_path_) == target_) {
        ::unlink(link_path_.c_str());
    }
    target_.clear();
}

bool Registration::Restore(const std::string& target, const std::string& identity,
                           std::string& error) {
    return lock_fd_ >= 0 && WriteLock(identity, error) && MakeLink(target, error);
}

Registration::Registration(Registration&& other) noexcept
    : name_(std::move(other.name_)),
      link_path_(std::move(other.link_path_)),
      lock_path_(std::move(other.lock_path_)),
      temp_path_(std::move(other.temp_path_)),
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
