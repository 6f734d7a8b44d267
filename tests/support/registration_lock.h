// SPDX-License-Identifier: GPL-3.0-or-later
// A test's own registrant: holds a virtual port's lock, as a program that
// serves the port does, until it is released or destroyed. Header-only so
// that every test folder can use it.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "serial/platform/posix/port_names.h"

namespace testsupport {

class RegistrationLock {
  public:
    // Locks <dir>/<name>.lock and writes the pid and, when given, the identity.
    RegistrationLock(const std::string& dir, const std::string& name,
                     const std::string& identity = {}) {
        const std::string path = plat::posix::RegistrationLockPath(dir, name);
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            return;
        }
        // A reader looking at the lock holds it shared for an instant.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                const std::string text = std::to_string(::getpid()) + "\n" +
                                         (identity.empty() ? "" : "identity=" + identity + "\n");
                held_ = ::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, text.data(), text.size(), 0) ==
                                                        static_cast<ssize_t>(text.size());
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return;
            }
            ::usleep(1000);
        }
    }
    RegistrationLock(const RegistrationLock&) = delete;
    RegistrationLock& operator=(const RegistrationLock&) = delete;
    ~RegistrationLock() { Release(); }

    bool Held() const { return held_; }
    // Gives the lock up and leaves the file, as a registrant that was killed.
    void Release() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        held_ = false;
    }

  private:
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace testsupport
