// SPDX-License-Identifier: GPL-3.0-or-later
// Device scripts: parsing and running them.
//
// A script is a text file of one step a line:
//
//   send "AT\r\n"               send text (escapes \r \n \t \0 \\ \" \xHH)
//   send hex 41 54 0D 0A        send bytes given in hexadecimal
//   send "AT" hex 0D 0A         both kinds mix
//   expect "OK"                 wait until the bytes received contain "OK"
//   expect hex 06 timeout 2s    ... with its own time-out
//   timeout 10s                 time-out of the expect steps below (5s at first)
//   wait 100ms                  pause (units ms or s)
//   repeat 3 ... end            run the steps between 3 times (nesting allowed)
//   repeat ... end              ... for ever
//   # comment                   also after a step
//
// An expect step looks at the bytes received since the previous expect step
// matched, and consumes them up to the end of its match.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zsim {

struct Step {
    enum class Kind { kSend, kExpect, kWait, kRepeat, kEnd };
    Kind kind = Kind::kSend;
    int line = 0;
    std::string data;      // send, expect: the bytes
    uint64_t ms = 0;       // expect: time-out; wait: pause
    uint64_t count = 0;    // repeat: times
    bool forever = false;  // repeat without a count
    size_t partner = 0;    // repeat: index of its end; end: index of its repeat
};

struct Script {
    std::vector<Step> steps;
};

struct ScriptError {
    int line = 0;
    std::string message;
};

inline constexpr uint64_t kDefaultExpectMs = 5000;
inline constexpr uint64_t kMaxDurationMs = 24ull * 3600 * 1000;

// Parses a script; on failure fills `error` (line numbers from 1) and returns
// false.
bool ParseScript(std::string_view text, Script& script, ScriptError& error);

// Shows bytes for a message: printable ASCII as it is, others escaped.
std::string Printable(std::string_view bytes);

// Runs a parsed script. The owner feeds it the bytes received and calls Run
// whenever something happened or the time it asked for has come.
class ScriptRunner {
  public:
    using Clock = std::chrono::steady_clock;

    enum class State { kRunning, kDone, kFailed };

    struct Result {
        State state = State::kRunning;
        // When Run wants to be called again at the latest (nullopt: only when
        // bytes arrive or the output has been sent).
        std::optional<Clock::time_point> wake;
        // kFailed: the step's line and what went wrong.
        int line = 0;
        std::string failure;
    };

    explicit ScriptRunner(const Script& script) : script_(script) {}

    void OnReceived(const uint8_t* data, size_t size);

    // Advances the script. Bytes to send are appended to `out`; a send step
    // completes once the owner reports `output_empty` (sent, or dropped
    // because nobody listens).
    Result Run(Clock::time_point now, bool output_empty, std::string& out);

  private:
    enum class Wait { kNone, kOutput, kTimer, kExpect };

    const Script& script_;
    size_t pc_ = 0;
    Wait wait_ = Wait::kNone;
    Clock::time_point deadline_{};
    std::vector<uint64_t> loops_;  // remaining rounds of the open repeats
    std::string received_;         // not yet consumed by an expect step
    size_t searched_ = 0;          // received_ before this cannot start a match
};

}  // namespace zsim
