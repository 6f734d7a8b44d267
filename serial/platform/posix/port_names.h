// Port names and the virtual-port registry on POSIX systems.
//
// A port is named either by a path (anything containing '/') or by a bare
// name such as "ttyUSB0" or "SIM1". A bare name is looked up first among the
// registered virtual ports and otherwise taken as /dev/<name>.
//
// The registry is the virtual-port directory: $XDG_RUNTIME_DIR/zcom/ports/
// when XDG_RUNTIME_DIR is set (and not empty), else /tmp/zcom-<uid>/ports/.
// A program that offers a virtual port (zcom-sim, or any other) registers it
// with two entries there:
//   <name>       a symlink to the device (typically a pseudo-terminal slave);
//   <name>.lock  a regular file on which the registrant holds an exclusive
//                flock(2) for as long as it serves the port. Its first line
//                is the registrant's pid; a line "identity=<text>" names the
//                device it plays, the same text each time the same device
//                comes back.
// The lock is what makes a registration live: the kernel drops it when the
// registrant ends, however it ends, while a recorded pid can be reused and a
// left-over link may point at a pseudo-terminal that now belongs to an
// unrelated program. A registration without a held lock is stale: it is not
// listed and opening its name fails as for a missing device.
#pragma once

#include <string>
#include <vector>

namespace plat::posix {

// The virtual-port directory, without a trailing '/'. It is not created.
std::string VirtualPortsDir();

// <dir>/<name>.lock
std::string RegistrationLockPath(const std::string& dir, const std::string& name);

enum class RegistrationState {
    kNone,   // no symlink of that name
    kLive,   // a symlink whose lock is held
    kStale,  // a symlink whose lock is missing or free
};

// The state of the registration `name` in `dir`. Looking takes the lock
// shared for an instant when it is free; a registrant that is taking it at
// that moment must try again (zcom-sim retries for a while).
RegistrationState StateOfRegistration(const std::string& dir, const std::string& name);

// The names of the live registrations in `dir` whose target exists, sorted
// by byte value. A missing directory holds none.
std::vector<std::string> ListRegisteredPorts(const std::string& dir);

// The identity line of a live registration's lock file; empty when the
// registration is not live or records none.
std::string RegisteredIdentity(const std::string& dir, const std::string& name);

// The path CreateFile opens for `name`: `name` itself when it contains '/';
// for a registered name, the link when the registration is live and an
// empty path (which opens as a missing device) when it is stale; else
// "/dev/<name>".
std::string ResolvePortName(const std::string& name);

}  // namespace plat::posix
