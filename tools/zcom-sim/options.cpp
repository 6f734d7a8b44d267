#include "tools/zcom-sim/options.h"

#include <cctype>

namespace zsim {

namespace {

bool ParseNumber(const std::string& text, uint64_t max, uint64_t& out) {
    if (text.empty() || text.size() > 19) {
        return false;
    }
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max) {
        return false;
    }
    out = v;
    return true;
}

}  // namespace

const char* ModeName(Mode m) {
    switch (m) {
        case Mode::kEcho:
            return "echo";
        case Mode::kLines:
            return "lines";
        case Mode::kBinary:
            return "binary";
        case Mode::kScript:
            return "script";
    }
    return "?";
}

bool IsValidPortName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.') {
        return false;
    }
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".lock") == 0) {
        return false;
    }
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '_' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
    ParsedOptions result;
    Options& o = result.options;
    auto fail = [&result](std::string message) {
        result.error = std::move(message);
        return result;
    };

    std::vector<std::string> positional;
    std::optional<std::string> rate_text;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1,
                              args.end());
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        std::optional<std::string> inline_value;
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inline_value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        auto flag = [&](bool& target) -> bool {
            if (inline_value) {
                result.error = "option '" + arg + "' takes no value";
                return false;
            }
            target = true;
            return true;
        };
        auto value = [&](std::string& target) -> bool {
            if (inline_value) {
                target = *inline_value;
                return true;
            }
            if (i + 1 >= args.size()) {
                result.error = "option '" + arg + "' needs a value";
                return false;
            }
            target = args[++i];
            return true;
        };
        if (arg == "-h" || arg == "--help") {
            if (!flag(o.help)) {
                return result;
            }
        } else if (arg == "--version") {
            if (!flag(o.version)) {
                return result;
            }
        } else if (arg == "-q" || arg == "--quiet") {
            if (!flag(o.quiet)) {
                return result;
            }
        } else if (arg == "--print-path") {
            if (!flag(o.print_path)) {
                return result;
            }
        } else if (arg == "--name") {
            if (!value(o.name)) {
                return result;
            }
            if (!IsValidPortName(o.name)) {
                return fail("bad port name '" + o.name +
                            "': use 1 to 64 letters, digits, '_', '-' or '.', not starting "
                            "with '.' nor ending in '.lock'");
            }
        } else if (arg == "--log") {
            if (!value(o.log_path)) {
                return result;
            }
            if (o.log_path.empty()) {
                return fail("option '--log' needs a file name");
            }
        } else if (arg == "--identity") {
            if (!value(o.identity)) {
                return result;
            }
            if (o.identity.empty() || o.identity.find('\n') != std::string::npos) {
                return fail("option '--identity' needs a one-line text");
            }
        } else if (arg == "--new-identity") {
            if (!flag(o.new_identity)) {
                return result;
            }
        } else if (arg == "--vanish-every" || arg == "--away" || arg == "--open-delay") {
            std::string text;
            if (!value(text)) {
                return result;
            }
            uint64_t ms = 0;
            if (!ParseNumber(text, 86400000, ms) || (arg != "--open-delay" && ms == 0)) {
                return fail("option '" + arg + "' needs milliseconds, not '" + text + "'");
            }
            (arg == "--vanish-every" ? o.vanish_every_ms
             : arg == "--away"       ? o.away_ms
                                     : o.open_delay_ms) = ms;
        } else if (arg == "--rate") {
            std::string text;
            if (!value(text)) {
                return result;
            }
            rate_text = text;
        } else if (arg == "--count" || arg == "--bytes") {
            std::string text;
            if (!value(text)) {
                return result;
            }
            uint64_t n = 0;
            if (!ParseNumber(text, UINT64_MAX / 2, n)) {
                return fail("option '" + arg + "' needs a whole number, not '" + text + "'");
            }
            (arg == "--count" ? o.count : o.bytes) = n;
        } else {
            return fail("unknown option '" + arg + "'");
        }
    }
    if (o.help || o.version) {
        return result;
    }

    if (!positional.empty()) {
        const std::string& m = positional[0];
        if (m == "echo") {
            o.mode = Mode::kEcho;
        } else if (m == "lines") {
            o.mode = Mode::kLines;
        } else if (m == "binary") {
            o.mode = Mode::kBinary;
        } else if (m == "script") {
            o.mode = Mode::kScript;
        } else {
            return fail("unknown mode '" + m + "' (echo, lines, binary or script)");
        }
        size_t wanted = o.mode == Mode::kScript ? 2 : 1;
        if (o.mode == Mode::kScript && positional.size() < 2) {
            return fail("mode 'script' needs a script file");
        }
        if (positional.size() > wanted) {
            return fail("unexpected argument '" + positional[wanted] + "'");
        }
        if (o.mode == Mode::kScript) {
            o.script_path = positional[1];
        }
    }

    bool generator = o.mode == Mode::kLines || o.mode == Mode::kBinary;
    if (rate_text && !generator) {
        return fail(std::string("option '--rate' does not apply to ") + ModeName(o.mode) + " mode");
    }
    if (o.bytes && !generator) {
        return fail(std::string("option '--bytes' does not apply to ") + ModeName(o.mode) +
                    " mode");
    }
    if (o.count && o.mode != Mode::kLines) {
        return fail(std::string("option '--count' does not apply to ") + ModeName(o.mode) +
                    " mode");
    }
    if (o.count && o.bytes) {
        return fail("options '--count' and '--bytes' exclude each other");
    }
    if (generator) {
        o.rate = o.mode == Mode::kLines ? kDefaultLinesRate : kDefaultBinaryRate;
        if (rate_text) {
            if (*rate_text == "max") {
                o.rate = 0;
            } else if (!ParseNumber(*rate_text, kMaxRate, o.rate) || o.rate == 0) {
                return fail("option '--rate' needs 'max' or bytes per second from 1 to " +
                            std::to_string(kMaxRate) + ", not '" + *rate_text + "'");
            }
        }
    }
    return result;
}

std::string UsageText() {
    return R"(Usage: zcom-sim [OPTIONS] [MODE]

Plays a serial device on a pseudo-terminal and registers it as a virtual
port, so that zcom lists it (default name SIM1) and can open it.

Modes:
  echo            send back every byte received, unchanged (the default)
  lines           send numbered text lines, each ending in a CRC-32 check:
                    "00000000 ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn *XXXXXXXX\r\n"
  binary          send a deterministic stream of bytes covering all 256 values
  script FILE     run the steps of FILE: send, expect, wait, timeout, repeat/end

Options:
  --name NAME     register the port under NAME (default SIM1)
  --rate N|max    lines/binary: bytes per second, or 'max' for as fast as the
                  other side reads (default 122 for lines, about two lines a
                  second; 256 for binary)
  --count N       lines: stop sending after N lines (keep running)
  --bytes N       lines/binary: stop sending after N bytes (keep running)
  --log FILE      write every byte received to FILE, exactly as received
  --identity TEXT the device's identity, recorded in its registration (default:
                  one made up at start); zcom's reconnect takes a port back
                  only when it returns with the same identity
  --vanish-every MS
                  go away MS milliseconds after appearing, as an unplugged
                  device does, and come back; again and again
  --away MS       stay away this long each time (default 1000)
  --new-identity  come back as another device (another identity)
  --open-delay MS lines/binary: start sending MS milliseconds after the port
                  is opened (default 0)
  --print-path    print the pseudo-terminal's path alone on the first line of
                  standard output, once the port is registered
  -q, --quiet     no status messages on standard error (errors still appear)
  -h, --help      show this help
  --version       show the version

Data is generated only while the other side has the port open. Scripts start
when the port is first opened; after the last step the simulator stays until
the port is closed. SIGINT, SIGTERM and SIGHUP end it; the registration is
removed on every exit. SIGUSR1 makes the device go away now and come back
after --away with the same identity, SIGUSR2 with another one. Before it
goes, it stops sending and lets the other side read what was sent.

Exit codes:
  0  done (or stopped by a signal)
  1  other failure (pseudo-terminal, registration, log file)
  2  bad command line
  3  script error: the file cannot be read or a line is wrong (FILE:LINE: ...)
  4  script failure: an expect step timed out

See docs/zcom-sim.md for the line, binary and script formats.
)";
}

}  // namespace zsim
