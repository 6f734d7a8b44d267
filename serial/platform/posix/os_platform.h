// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX backend itself: device paths and virtual port names only.
// plat::SystemPlatform() wraps it (serial/platform/net/) so that port names
// that are network addresses open network ports.
#pragma once

#include "serial/platform/platform.h"

namespace plat::posix {

IPlatform& OsPlatform();

}  // namespace plat::posix
