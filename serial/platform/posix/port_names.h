// Port names on POSIX systems.
//
// A port is named either by a path (anything containing '/') or by a bare
// name such as "ttyUSB0" or "SIM1". A bare name is looked up first among the
// registered virtual ports -- symlinks named <name> in the virtual-port
// directory, pointing at a device (typically a pseudo-terminal slave) -- and
// otherwise taken as /dev/<name>.
//
// The virtual-port directory is $XDG_RUNTIME_DIR/zcom/ports/ when
// XDG_RUNTIME_DIR is set (and not empty), else /tmp/zcom-<uid>/ports/.
// Tools that create virtual ports register them by making the symlink there;
// the window lists the directory to offer them next to the real devices.
#pragma once

#include <string>

namespace plat::posix {

// The virtual-port directory, without a trailing '/'. It is not created.
std::string VirtualPortsDir();

// The path CreateFile opens for `name`: `name` itself when it contains '/',
// the virtual port's symlink when one of that name exists, else "/dev/<name>".
std::string ResolvePortName(const std::string& name);

}  // namespace plat::posix
