// SPDX-License-Identifier: GPL-3.0-or-later
// Registering a pseudo-terminal as a virtual port.
//
// A virtual port is a symlink <VirtualPortsDir()>/<name> pointing at the
// pseudo-terminal's slave, with <name>.lock beside it, on which the
// simulator holds an flock for as long as it runs; the file records its pid
// and the identity of the device it plays (plat::posix::port_names.h
// describes the registry). A name whose lock is held belongs to a live
// registrant and is never taken over; a link whose lock is free is stale and
// is replaced.
#pragma once

#include <optional>
#include <string>

namespace zsim {

class Registration {
  public:
    // Registers `name` for `target`; on failure returns nullopt and sets
    // `error`.
    static std::optional<Registration> Create(const std::string& name, const std::string& target,
                                              const std::string& identity, std::string& error);

    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&&) = delete;
    Registration(const Registration&) = delete;
    ~Registration();

    // Removes the link (when it still points at our target) and the lock.
    void Remove();

    // The device goes away: removes the link and keeps the lock, so the name
    // stays ours while it is away.
    void Withdraw();
    // The device is back at `target`, as `identity`. False, with `error`
    // set, when the link cannot be made.
    bool Restore(const std::string& target, const std::string& identity, std::string& error);

    const std::string& link_path() const { return link_path_; }

  private:
    Registration() = default;

    bool WriteLock(const std::string& identity, std::string& error);
    bool MakeLink(const std::string& target, std::string& error);

    std::string name_;
    std::string link_path_;
    std::string lock_path_;
    std::string temp_path_;
    std::string target_;
    int lock_fd_ = -1;
};

}  // namespace zsim
