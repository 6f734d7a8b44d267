// SPDX-License-Identifier: GPL-3.0-or-later
// The device loop: one pseudo-terminal master, polled, playing the chosen
// mode while the other side has the slave open.
#pragma once

#include <string>

#include "tools/zcom-sim/options.h"
#include "tools/zcom-sim/script.h"

namespace zsim {

// Runs the simulator as the options say and returns the exit code.
// `script` is the parsed script in script mode.
int RunSimulator(const Options& options, const Script* script, const std::string& script_name);

}  // namespace zsim
