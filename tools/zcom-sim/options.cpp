// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zcom-sim/options.h"

#include <getopt.h>

#include <cctype>

namespace zsim {

namespace {

// Turns the command line into an Options value or one error text, leaving all printing and exiting
// to the caller. ParseOptions works in two stages: a getopt_long loop checks and stores what can
// be judged alone and puts operands and the rate text aside, then the mode is settled and the
// options are checked against it. The second stage must come last because the mode may be written
// after the options it restricts. getopt_long keeps its state in globals, so two threads must not
// parse at the same time.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t& out) {
    // Nineteen digits cannot overflow: the largest, 9999999999999999999, is below the 64-bit limit
    // of 18446744073709551615. Leading zeros count towards the length.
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
    // out is written only on success, so a refused text leaves the caller's value as it was.
    if (v > max) {
        return false;
    }
    out = v;
    return true;
}

}  // namespace

const char* ModeName(Mode m) {
    // There is no default case, so a compiler can warn when a new mode lacks a name; the "?" is
    // for values outside the enumeration.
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
    // The leading dot also rules out "." and "..", and the character check below rules out
    // slashes, so a name is a single plain path component.
    if (name.empty() || name.size() > 64 || name[0] == '.') {
        return false;
    }
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".lock") == 0) {
        return false;
    }
    for (char c : name) {
        // isalnum is undefined for negative values, which a plain char above 127 may have.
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
    // Returns a copy of the result with the error set. Options stored before the failure are still
    // in it, so callers must test error first.
    auto fail = [&result](std::string message) {
        result.error = std::move(message);
        return result;
    };

    // getopt_long() wants a writable argv with the program name first.
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.emplace_back("zcom-sim");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    // The pointers refer to the strings' own buffers, so storage must not grow or move its strings
    // from here on.
    for (std::string& a : storage) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    enum : int {
        // Values from 256 up cannot clash with a short option's letter or with the codes 1, '?'
        // and ':' that getopt_long returns.
        kPrintPath = 256,
        kVersion,
        kName,
        kLog,
        kRate,
        kCount,
        kBytes,
        kIdentity,
        kNewIdentity,
        kVanishEvery,
        kAway,
        kOpenDelay
    };
    static const ::option kLong[] = {
        {"help", no_argument, nullptr, 'h'},
        {"quiet", no_argument, nullptr, 'q'},
        {"print-path", no_argument, nullptr, kPrintPath},
        {"version", no_argument, nullptr, kVersion},
        {"name", required_argument, nullptr, kName},
        {"log", required_argument, nullptr, kLog},
        {"rate", required_argument, nullptr, kRate},
        {"count", required_argument, nullptr, kCount},
        {"bytes", required_argument, nullptr, kBytes},
        {"identity", required_argument, nullptr, kIdentity},
        {"new-identity", no_argument, nullptr, kNewIdentity},
        {"vanish-every", required_argument, nullptr, kVanishEvery},
        {"away", required_argument, nullptr, kAway},
        {"open-delay", required_argument, nullptr, kOpenDelay},
        {nullptr, 0, nullptr, 0},
    };
    // '-': operands come back in place (code 1), whatever POSIXLY_CORRECT
    // says, so that options and the mode mix in any order; ':': a missing
    // value is reported as ':' and nothing is printed.
    static const char kShort[] = "-:hq";

    // The option as written, without "=value": argv[optind - 1], or the one
    // before it when the value was the next argument.
    auto written = [&argv](const char* value) {
        const char* text = argv[optind - 1];
        // This compares addresses, not text. For "--name SIM2" the value is the whole last
        // argument, so the option is one further back; for "--name=SIM2" it points inside the
        // argument and the test fails.
        if (value != nullptr && value == text && optind >= 2) {
            text = argv[optind - 2];
        }
        std::string s = text;
        // Only long options are cut at the equals sign: "--rate=50" becomes "--rate".
        if (size_t eq = s.find('='); s.rfind("--", 0) == 0 && eq != std::string::npos) {
            s.resize(eq);
        }
        return s;
    };

    std::vector<std::string> positional;
    // Kept as text until the mode is known, since both its validity and its default depend on the
    // mode.
    std::optional<std::string> rate_text;
    opterr = 0;
    optind = 0;  // glibc: start afresh (this may be called more than once)
    for (;;) {
        const int c = ::getopt_long(argc, argv.data(), kShort, kLong, nullptr);
        if (c == -1) {
            break;
        }
        if (c == 1) {
            positional.emplace_back(optarg);
            continue;
        }
        if (c == '?') {
            // An option that takes no value was given one, or an unknown one.
            const std::string arg = written(nullptr);
            // For a long option, optopt is 0 when the name is unknown and the option's code when a
            // value was not allowed. So "--quiet=1" is told that it takes no value, and "--foo"
            // that it is unknown. Short options fail the "--" test and are reported as unknown.
            if (optopt != 0 && arg.rfind("--", 0) == 0) {
                return fail("option '" + arg + "' takes no value");
            }
            return fail("unknown option '" + arg + "'");
        }
        if (c == ':') {
            // No value was consumed here, so the last argument scanned is the option itself.
            return fail("option '" + written(nullptr) + "' needs a value");
        }
        // getopt_long() also takes unambiguous abbreviations (--na): only the
        // whole names are zcom-sim's.
        const std::string arg = written(optarg);
        if (arg.rfind("--", 0) == 0) {
            bool whole = false;
            for (const ::option* l = kLong; l->name != nullptr; ++l) {
                // The comparison starts after the two dashes and covers the rest: "--na" leaves
                // "na", which differs from "name" and is refused although getopt_long matched it.
                whole = whole || arg.compare(2, std::string::npos, l->name) == 0;
            }
            if (!whole) {
                return fail("unknown option '" + arg + "'");
            }
        }
        switch (c) {
            case 'h':
                o.help = true;
                break;
            case 'q':
                o.quiet = true;
                break;
            case kPrintPath:
                o.print_path = true;
                break;
            case kVersion:
                o.version = true;
                break;
            case kName:
                o.name = optarg;
                if (!IsValidPortName(o.name)) {
                    return fail("bad port name '" + o.name +
                                "': use 1 to 64 letters, digits, '_', '-' or '.', not starting "
                                "with '.' nor ending in '.lock'");
                }
                break;
            case kLog:
                o.log_path = optarg;
                if (o.log_path.empty()) {
                    return fail("option '--log' needs a file name");
                }
                break;
            case kIdentity:
                o.identity = optarg;
                // An empty value can arrive through "--identity=", and a line break would make the
                // identity more than one line.
                if (o.identity.empty() || o.identity.find('\n') != std::string::npos) {
                    return fail("option '--identity' needs a one-line text");
                }
                break;
            case kNewIdentity:
                o.new_identity = true;
                break;
            case kVanishEvery:
            case kAway:
            case kOpenDelay: {
                const std::string text = optarg;
                uint64_t ms = 0;
                // The upper limit is 24 hours in milliseconds. Zero is accepted only for the open
                // delay, where it means starting at once; the vanishing period and the time away
                // must be at least 1.
                if (!ParseNumber(text, 86400000, ms) || (c != kOpenDelay && ms == 0)) {
                    return fail("option '" + arg + "' needs milliseconds, not '" + text + "'");
                }
                (c == kVanishEvery ? o.vanish_every_ms
                 : c == kAway      ? o.away_ms
                                   : o.open_delay_ms) = ms;
                break;
            }
            case kRate:
                rate_text = optarg;
                break;
            case kCount:
            case kBytes: {
                const std::string text = optarg;
                uint64_t n = 0;
                // The limit is 9223372036854775807, the largest signed 64-bit value. It has 19
                // digits, so ParseNumber's length check does not cut it short.
                if (!ParseNumber(text, UINT64_MAX / 2, n)) {
                    return fail("option '" + arg + "' needs a whole number, not '" + text + "'");
                }
                (c == kCount ? o.count : o.bytes) = n;
                break;
            }
            default:
                return fail("unknown option '" + arg + "'");
        }
    }
    // Everything after "--" is an operand.
    for (int i = optind; i < argc; ++i) {
        // Without "--" the loop has already consumed every argument and this adds nothing.
        positional.emplace_back(argv[i]);
    }
    // Help and version skip the checks of mode and combinations, so "--help nosuch" still
    // succeeds. Errors found in the loop above have already returned, so "--help --nosuch" fails.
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
        // Script mode takes its own name and a file, the others just their name. For "echo x" the
        // count is 2 against 1, and positional[1], the "x", is reported.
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

    // Only these two modes produce data by themselves, so only they accept a rate or a byte limit.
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
    // Only lines mode can get here with a count, since the check above has refused it for the
    // others.
    if (o.count && o.bytes) {
        return fail("options '--count' and '--bytes' exclude each other");
    }
    if (generator) {
        // The default goes in first and is replaced only when a rate was given. In echo and script
        // mode the rate is not touched.
        o.rate = o.mode == Mode::kLines ? kDefaultLinesRate : kDefaultBinaryRate;
        if (rate_text) {
            if (*rate_text == "max") {
                // Zero is the stored form of "max", which is why a typed 0 is refused below
                // instead of silently meaning full speed.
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
    // The text is fixed: new options, limits or default rates have to be entered here by hand. The
    // sample line shows where "about two lines a second" comes from: 8 + 1 + 40 + 1 + 9 + 2 = 61
    // bytes, and 122 / 61 = 2. A closing parenthesis directly followed by a double quote would end
    // the raw string early.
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
