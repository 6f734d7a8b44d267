// Registering a pseudo-terminal as a virtual port.
//
// A virtual port is a symlink <VirtualPortsDir()>/<name> pointing at the
// pseudo-terminal's slave. Beside the ports directory, in ../sim/, each
// running simulator holds an flock on <name>.lock (which also records its
// pid): a name whose lock is held belongs to a live simulator and is never
// taken over; a link left by a simulator that died is replaced.
#pragma once

#include <optional>
#include <string>

namespace zsim {

class Registration {
  public:
    // Registers `name` for `target`; on failure returns nullopt and sets
    // `error`.
    static std::optional<Registration> Create(const std::string& name, const std::string& target,
                                              std::string& error);

    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&&) = delete;
    Registration(const Registration&) = delete;
    ~Registration();

    // Removes the link (when it still points at our target) and the lock.
    void Remove();

    const std::string& link_path() const { return link_path_; }

  private:
    Registration() = default;

    std::string link_path_;
    std::string lock_path_;
    std::string target_;
    int lock_fd_ = -1;
};

}  // namespace zsim
