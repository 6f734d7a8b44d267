// SPDX-License-Identifier: GPL-3.0-or-later
// zcom-sim: plays a serial device on a pseudo-terminal. See --help.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tools/zcom-sim/options.h"
#include "tools/zcom-sim/script.h"
#include "tools/zcom-sim/simulator.h"

namespace {

// Runs the simulator's command line from arguments to exit code. Options are parsed first, then in
// script mode the whole script is read and parsed, and only then does RunSimulator take over. A
// bad option or script therefore ends the program before any simulation starts, each with its own
// exit code.
bool ReadScriptFile(const std::string& path, std::string& text, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal can interrupt the read before any data arrives; that is no error, so the read
        // is repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // The message is taken before close, which may change errno.
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        text.append(buf, static_cast<size_t>(n));
        // Tested after the append, so exactly 16777216 bytes still pass and the text can exceed
        // the limit by at most one buffer. This also ends the reading of a source that never
        // reports its end.
        if (text.size() > (16u << 20)) {
            error = "larger than 16 MiB";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    zsim::ParsedOptions parsed = zsim::ParseOptions(args);
    // The error comes before help and version, because a failed parse may already have set either
    // flag.
    if (!parsed.error.empty()) {
        std::cerr << "zcom-sim: " << parsed.error << "\nTry 'zcom-sim --help'.\n";
        return zsim::kExitUsage;
    }
    const zsim::Options& options = parsed.options;
    if (options.help) {
        std::cout << zsim::UsageText();
        return zsim::kExitOk;
    }
    if (options.version) {
        std::cout << "zcom-sim " ZCOM_SIM_VERSION "\n";
        return zsim::kExitOk;
    }

    zsim::Script script;
    if (options.mode == zsim::Mode::kScript) {
        std::string text;
        std::string error;
        if (!ReadScriptFile(options.script_path, text, error)) {
            std::cerr << "zcom-sim: " << options.script_path
                      << ": cannot read the script: " << error << "\n";
            return zsim::kExitScriptError;
        }
        zsim::ScriptError bad;
        if (!zsim::ParseScript(text, script, bad)) {
            std::cerr << options.script_path << ":" << bad.line << ": " << bad.message << "\n";
            return zsim::kExitScriptError;
        }
    }
    // The script pointer is null in the other modes. It points at a local of main, which outlives
    // the call.
    return zsim::RunSimulator(options, options.mode == zsim::Mode::kScript ? &script : nullptr,
                              options.script_path);
}
