// SPDX-License-Identifier: GPL-3.0-or-later
// zcom-sim's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zsim {

// Exit codes, as --help documents them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitScriptError = 3;
inline constexpr int kExitExpectFailed = 4;

enum class Mode { kEcho, kLines, kBinary, kScript };

// The mode's name on the command line.
const char* ModeName(Mode m);

inline constexpr const char* kDefaultName = "SIM1";
// About two lines a second in lines mode; one full cycle of byte values a
// second in binary mode.
inline constexpr uint64_t kDefaultLinesRate = 122;
inline constexpr uint64_t kDefaultBinaryRate = 256;
inline constexpr uint64_t kMaxRate = 1000000000;

struct Options {
    Mode mode = Mode::kEcho;
    std::string script_path;
    std::string name = kDefaultName;
    // Bytes per second; 0 means as fast as the other side takes them.
    uint64_t rate = 0;
    std::optional<uint64_t> count;  // lines mode: whole lines to send
    std::optional<uint64_t> bytes;  // lines and binary mode: bytes to send
    std::string log_path;
    // The device's identity, recorded in its registration; empty: one made
    // up at start.
    std::string identity;
    // Vanishing: the device goes away this long after it (re)appeared (0:
    // only on SIGUSR1/SIGUSR2), stays away for `away_ms`, and comes back
    // under the same name, with another identity when `new_identity`.
    uint64_t vanish_every_ms = 0;
    uint64_t away_ms = 1000;
    bool new_identity = false;
    // lines/binary: start sending this long after the port is opened.
    uint64_t open_delay_ms = 0;
    bool print_path = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line is valid
};

// Parses the arguments after the program name.
ParsedOptions ParseOptions(const std::vector<std::string>& args);

// True for names a port can be registered under: 1 to 64 characters of
// letters, digits, '_', '-' and '.', not starting with '.' and not ending in
// ".lock" (the registry's lock files are named so).
bool IsValidPortName(const std::string& name);

std::string UsageText();

}  // namespace zsim
