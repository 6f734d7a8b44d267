// SPDX-License-Identifier: GPL-3.0-or-later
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
//
// In /tmp anybody can make a folder first, and a folder that others can
// write to lets them plant a port. The registry is trusted only when the
// ports folder and the folder above it (zcom/ports, zcom-<uid>/ports) are
// real directories, not symlinks, that belong to the effective user and that
// neither group nor others can write to; otherwise it holds no ports (a bare
// name then means /dev/<name>). A registration is refused when its link or
// its lock file belongs to anybody else, or when its link leads to anything
// but a character device the user may open for reading and writing: it is
// not listed and its name does not open.
#pragma once

#include <string>
#include <vector>

namespace plat::posix {

// The virtual-port directory, without a trailing '/'. It is not created.
std::string VirtualPortsDir();

// True when the registry folder `dir` exists and is trusted (see above);
// else false with `why` set to a one-line reason.
bool CheckRegistryDir(const std::string& dir, std::string& why);

// <dir>/<name>.lock
std::string RegistrationLockPath(const std::string& dir, const std::string& name);

enum class RegistrationState {
    kNone,     // no symlink of that name, or a registry that is not trusted
    kLive,     // a symlink whose lock is held
    kStale,    // a symlink whose lock is missing or free
    kRefused,  // a symlink or lock of somebody else's, or a link to a non-device
};

// The state of the registration `name` in `dir`. Looking takes the lock
// shared for an instant when it is free; a registrant that is taking it at
// that moment must try again (zcom-sim retries for a while). With `why`
// given, it is set to the reason of a refusal (else emptied).
RegistrationState StateOfRegistration(const std::string& dir, const std::string& name,
                                      std::string* why = nullptr);

// The names of the live registrations in `dir` whose target exists, sorted
// by byte value. A missing directory holds none. With `note` given, it is set
// to one line that says why a folder or a registration was refused (the
// first reason, and how many more), or emptied when none was.
std::vector<std::string> ListRegisteredPorts(const std::string& dir, std::string* note = nullptr);

// The identity line of a live registration's lock file; empty when the
// registration is not live or records none.
std::string RegisteredIdentity(const std::string& dir, const std::string& name);

// The path CreateFile opens for `name`: `name` itself when it contains '/';
// for a registered name, the link when the registration is live and an
// empty path (which opens as a missing device) when it is stale or refused;
// else "/dev/<name>".
std::string ResolvePortName(const std::string& name);

}  // namespace plat::posix
