// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zcom-sim/script.h"

#include <algorithm>
#include <cstdio>

namespace zsim {

namespace {

// Received bytes kept for expect steps; older ones are dropped beyond this.
constexpr size_t kReceiveWindow = 1 << 20;

// Keeping `quoted` beside the text lets the parsers tell data from keywords: "hex" or "timeout" in
// quotes is bytes to send or expect, while the bare word is syntax.
struct Token {
    bool quoted = false;
    std::string text;  // quoted: the decoded bytes
};

// Accepts both letter cases and gives -1 for any other character, so callers can check the two
// digits of a pair before combining them.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Splits a line into words and quoted texts; stops at a '#' outside quotes.
bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // '\r' counts as a blank so that a script with CRLF line ends parses like one with LF
        // only.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#') {
            break;
        }
        Token tok;
        // The token is kept even when nothing stands between the quotes, so "" yields an empty
        // quoted token; ParseBytes decides whether the step as a whole has bytes.
        if (c == '"') {
            tok.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    tok.text.push_back(d);
                    continue;
                }
                // A backslash as the last character of the line leaves `closed` false, so it is
                // reported below as a missing closing quote.
                if (i >= line.size()) {
                    break;
                }
                char e = line[i++];
                switch (e) {
                    case 'r':
                        tok.text.push_back('\r');
                        break;
                    case 'n':
                        tok.text.push_back('\n');
                        break;
                    case 't':
                        tok.text.push_back('\t');
                        break;
                    // Takes just the one digit, with no octal form: \012 gives a NUL byte followed
                    // by the characters 1 and 2.
                    case '0':
                        tok.text.push_back('\0');
                        break;
                    case '\\':
                    case '"':
                        tok.text.push_back(e);
                        break;
                    case 'x': {
                        // Both lookups are bounds-checked, so an escape cut off by the end of the
                        // line is an error and not a read past it. \x41 gives 4 * 16 + 1 = 65, the
                        // letter A.
                        int hi = i < line.size() ? HexValue(line[i]) : -1;
                        int lo = i + 1 < line.size() ? HexValue(line[i + 1]) : -1;
                        if (hi < 0 || lo < 0) {
                            error = "'\\x' needs two hexadecimal digits";
                            return false;
                        }
                        tok.text.push_back(static_cast<char>(hi * 16 + lo));
                        i += 2;
                        break;
                    }
                    default:
                        error = std::string("unknown escape '\\") + e + "'";
                        return false;
                }
            }
            if (!closed) {
                error = "text has no closing '\"'";
                return false;
            }
        } else {
            // The first character is already known to be no blank, quote or '#', so the loop
            // consumes at least one and a bare word is never empty. A quote also ends the word:
            // send"AT" splits into the word send and the text AT.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '"' && line[i] != '#') {
                tok.text.push_back(line[i++]);
            }
        }
        tokens.push_back(std::move(tok));
    }
    return true;
}

// Reads digits followed directly by a unit, so "2s" gives 2000 and "500ms" gives 500; a bare
// number is refused. `ms` may have been written even when the result is false, so use it only on
// success.
bool ParseDuration(const std::string& text, uint64_t& ms) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    // Nine digits at most keeps std::stoull from throwing and the multiplication by 1000 far from
    // overflow; the real upper limit is tested at the end.
    if (digits == 0 || digits > 9) {
        return false;
    }
    uint64_t v = std::stoull(text.substr(0, digits));
    std::string unit = text.substr(digits);
    if (unit == "ms") {
        ms = v;
    } else if (unit == "s") {
        ms = v * 1000;
    } else {
        return false;
    }
    return ms <= kMaxDurationMs;
}

// Whole seconds are shown as such: 2000 gives "2s", 1500 gives "1500ms", and 0 gives "0s".
std::string FormatDuration(uint64_t ms) {
    if (ms % 1000 == 0) {
        return std::to_string(ms / 1000) + "s";
    }
    return std::to_string(ms) + "ms";
}

// The bytes of a send or expect step: quoted texts and 'hex' runs, and for
// expect an optional trailing "timeout D".
bool ParseBytes(const std::vector<Token>& tokens, bool allow_timeout, std::string& data,
                std::optional<uint64_t>& timeout, std::string& error) {
    // `hex` means bare words are currently read as digits; `hex_bytes` means the current run has
    // produced at least one byte. Each way out of a run checks the pair, so a 'hex' with nothing
    // after it is an error wherever it stands. For example, send "AT" hex 0D 0A yields four bytes.
    bool hex = false;
    bool hex_bytes = false;
    // Token 0 is the step's name, which the caller has already matched.
    for (size_t i = 1; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.quoted) {
            if (hex && !hex_bytes) {
                error = "'hex' needs bytes";
                return false;
            }
            data += t.text;
            hex = false;
            continue;
        }
        if (t.text == "hex") {
            if (hex && !hex_bytes) {
                error = "'hex' needs bytes";
                return false;
            }
            hex = true;
            hex_bytes = false;
            continue;
        }
        // Tested before the hex digits, so the word can end a hex run. For send it is not a
        // keyword and falls through to the errors below.
        if (allow_timeout && t.text == "timeout") {
            if (hex && !hex_bytes) {
                error = "'hex' needs bytes";
                return false;
            }
            if (i + 1 >= tokens.size()) {
                error = "'timeout' needs a duration such as 500ms or 2s";
                return false;
            }
            uint64_t ms = 0;
            if (tokens[i + 1].quoted || !ParseDuration(tokens[i + 1].text, ms)) {
                error = "bad duration '" + tokens[i + 1].text + "' (use e.g. 500ms or 2s)";
                return false;
            }
            if (i + 2 < tokens.size()) {
                error = "unexpected '" + tokens[i + 2].text + "' after the time-out";
                return false;
            }
            timeout = ms;
            hex = false;
            break;
        }
        if (!hex) {
            error = "expected a quoted text or 'hex', not '" + t.text + "'";
            return false;
        }
        if (t.text.size() % 2 != 0) {
            error = "hexadecimal bytes need two digits each: '" + t.text + "'";
            return false;
        }
        // Digits pair up within one word, so 0D0A and 0D 0A mean the same, but a pair cannot be
        // split across two words.
        for (size_t k = 0; k < t.text.size(); k += 2) {
            int hi = HexValue(t.text[k]);
            int lo = HexValue(t.text[k + 1]);
            if (hi < 0 || lo < 0) {
                error = "not a hexadecimal byte: '" + t.text + "'";
                return false;
            }
            data.push_back(static_cast<char>(hi * 16 + lo));
        }
        hex_bytes = true;
    }
    if (hex && !hex_bytes) {
        error = "'hex' needs bytes";
        return false;
    }
    // Run relies on this: an expect with no bytes would match at once whatever was received.
    if (data.empty()) {
        error = "nothing to " + tokens[0].text + ": give a quoted text or 'hex' bytes";
        return false;
    }
    return true;
}

}  // namespace

bool ParseScript(std::string_view text, Script& script, ScriptError& error) {
    script.steps.clear();
    uint64_t expect_ms = kDefaultExpectMs;
    std::vector<size_t> open_repeats;
    int line_no = 0;
    size_t pos = 0;
    // Captures `line_no` by reference, so the error carries the line being parsed at the time of
    // the call. It returns false so that callers can return its result directly.
    auto fail = [&error, &line_no](std::string message) {
        error.line = line_no;
        error.message = std::move(message);
        return false;
    };
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // A last line without a newline is still parsed, and `pos` then lands on the end of the
        // text and stops the loop.
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        ++line_no;

        std::vector<Token> tokens;
        std::string message;
        if (!Tokenize(line, tokens, message)) {
            return fail(message);
        }
        if (tokens.empty()) {
            continue;
        }
        if (tokens[0].quoted) {
            return fail("a line starts with a step name, not a quoted text");
        }
        const std::string& cmd = tokens[0].text;
        Step step;
        step.line = line_no;
        if (cmd == "send" || cmd == "expect") {
            std::optional<uint64_t> timeout;
            if (!ParseBytes(tokens, cmd == "expect", step.data, timeout, message)) {
                return fail(message);
            }
            step.kind = cmd == "send" ? Step::Kind::kSend : Step::Kind::kExpect;
            // The step's own time-out wins over the current default. The value is fixed here, so a
            // later 'timeout' line does not change expects that came before it.
            step.ms = timeout.value_or(expect_ms);
        } else if (cmd == "wait" || cmd == "timeout") {
            if (tokens.size() < 2) {
                return fail("'" + cmd + "' needs a duration such as 500ms or 2s");
            }
            uint64_t ms = 0;
            if (tokens[1].quoted || !ParseDuration(tokens[1].text, ms)) {
                return fail("bad duration '" + tokens[1].text + "' (use e.g. 500ms or 2s)");
            }
            if (tokens.size() > 2) {
                return fail("unexpected '" + tokens[2].text + "' after the duration");
            }
            // A 'timeout' line adds no step: it changes the default for the expect lines below it
            // in the text. Inside a repeat it therefore takes effect once, while parsing, and not
            // on each pass.
            if (cmd == "timeout") {
                expect_ms = ms;
                continue;
            }
            step.kind = Step::Kind::kWait;
            step.ms = ms;
        } else if (cmd == "repeat") {
            step.kind = Step::Kind::kRepeat;
            if (tokens.size() == 1) {
                step.forever = true;
            } else {
                const std::string& n = tokens[1].text;
                // The nine-digit limit keeps std::stoull from throwing and the count well below
                // UINT64_MAX, which Run reserves for endless loops.
                if (tokens[1].quoted || n.empty() || n.size() > 9 ||
                    n.find_first_not_of("0123456789") != std::string::npos) {
                    return fail("'repeat' needs a whole number of times, not '" + n + "'");
                }
                step.count = std::stoull(n);
                if (tokens.size() > 2) {
                    return fail("unexpected '" + tokens[2].text + "' after the count");
                }
            }
            // The index this step gets when it is pushed at the bottom of the loop.
            open_repeats.push_back(script.steps.size());
        } else if (cmd == "end") {
            if (tokens.size() > 1) {
                return fail("unexpected '" + tokens[1].text + "' after 'end'");
            }
            if (open_repeats.empty()) {
                return fail("'end' without 'repeat'");
            }
            size_t begin = open_repeats.back();
            open_repeats.pop_back();
            // Nested repeats need no case of their own: the scan covers their steps too, and an
            // inner repeat has already passed this same check at its own 'end'.
            bool does_something = false;
            for (size_t k = begin + 1; k < script.steps.size(); ++k) {
                Step::Kind kk = script.steps[k].kind;
                does_something = does_something || kk == Step::Kind::kSend ||
                                 kk == Step::Kind::kExpect || kk == Step::Kind::kWait;
            }
            if (!does_something) {
                return fail("'repeat' at line " + std::to_string(script.steps[begin].line) +
                            " has no send, expect or wait to repeat");
            }
            step.kind = Step::Kind::kEnd;
            // Link the two ends by index. With repeat, send and end as steps 0, 1 and 2, the end
            // gets partner 0 and the repeat gets partner 2, the index the end is about to take.
            // Run jumps to one past the partner in either direction.
            step.partner = begin;
            script.steps[begin].partner = script.steps.size();
        } else {
            return fail("unknown step '" + cmd + "' (send, expect, wait, timeout, repeat or end)");
        }
        script.steps.push_back(std::move(step));
    }
    if (!open_repeats.empty()) {
        // The input is used up, so point the error back at the innermost repeat still open before
        // calling fail, which reads `line_no`.
        line_no = script.steps[open_repeats.back()].line;
        return fail("'repeat' has no matching 'end'");
    }
    return true;
}

// Uses escapes that Tokenize understands, so text from a failure message can be pasted back
// between quotes in a script. NUL comes out as \x00.
std::string Printable(std::string_view bytes) {
    std::string s;
    for (char c : bytes) {
        // The unsigned copy keeps a byte such as 0xE9 from being sign-extended in the call to
        // snprintf, so it prints as \xE9.
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
            case '\r':
                s += "\\r";
                break;
            case '\n':
                s += "\\n";
                break;
            case '\t':
                s += "\\t";
                break;
            case '\\':
                s += "\\\\";
                break;
            case '"':
                s += "\\\"";
                break;
            default:
                if (u >= 0x20 && u < 0x7F) {
                    s.push_back(c);
                } else {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", u);
                    s += hex;
                }
        }
    }
    return s;
}

// Bytes are stored whether or not an expect is waiting, so one that starts later can still match
// what arrived during a send or wait.
void ScriptRunner::OnReceived(const uint8_t* data, size_t size) {
    received_.append(reinterpret_cast<const char*>(data), size);
    if (received_.size() > kReceiveWindow) {
        // Cuts down to half the window, so that a steady stream does not shift the buffer on every
        // call: at 1048577 bytes, 524289 go and 524288 stay. `searched_` is an offset into the
        // same buffer and has to move by the same amount.
        size_t drop = received_.size() - kReceiveWindow / 2;
        received_.erase(0, drop);
        searched_ = searched_ > drop ? searched_ - drop : 0;
    }
}

// Each turn of the loop first tries to finish the wait of the step at `pc_`, then starts the next
// step. `pc_` moves on only once a wait is over, so a call that returns early resumes at the same
// step. Bytes to send are appended to `out`, and the caller reports through `output_empty` when
// they have gone.
ScriptRunner::Result ScriptRunner::Run(Clock::time_point now, bool output_empty, std::string& out) {
    Result result;
    // Bound the steps taken in one call so that the owner's loop keeps
    // turning (signals, I/O) whatever the script does.
    for (int budget = 0; budget < 10000; ++budget) {
        switch (wait_) {
            case Wait::kNone:
                break;
            case Wait::kOutput:
                // No wake time is set here: progress depends on the output draining, not on the
                // clock.
                if (!output_empty) {
                    return result;
                }
                wait_ = Wait::kNone;
                ++pc_;
                break;
            case Wait::kTimer:
                if (now < deadline_) {
                    result.wake = deadline_;
                    return result;
                }
                wait_ = Wait::kNone;
                ++pc_;
                break;
            case Wait::kExpect: {
                const Step& s = script_.steps[pc_];
                size_t from = std::min(searched_, received_.size());
                size_t at = received_.find(s.data, from);
                if (at != std::string::npos) {
                    // Drops everything up to the end of the match, including unmatched bytes
                    // before it; what follows stays for the next expect. Matching OK in "xxOK\r\n"
                    // leaves "\r\n".
                    received_.erase(0, at + s.data.size());
                    searched_ = 0;
                    wait_ = Wait::kNone;
                    ++pc_;
                    break;
                }
                // Remember where a match could still begin, so the next call does not rescan the
                // whole buffer. The last size - 1 bytes are searched again because a match may
                // straddle two arrivals: with 10 bytes received and 4 expected, the search resumes
                // at offset 7.
                searched_ =
                    received_.size() >= s.data.size() ? received_.size() - s.data.size() + 1 : 0;
                // Checked only after the search, so bytes that are already here still match even
                // when the deadline has passed.
                if (now >= deadline_) {
                    result.state = State::kFailed;
                    result.line = s.line;
                    result.failure = "expect \"" + Printable(s.data) + "\" timed out after " +
                                     FormatDuration(s.ms) + "; ";
                    if (received_.empty()) {
                        result.failure += "nothing unmatched received";
                    } else {
                        size_t tail = std::min<size_t>(received_.size(), 64);
                        result.failure +=
                            "last bytes received: \"" +
                            Printable(std::string_view(received_).substr(received_.size() - tail)) +
                            "\"";
                    }
                    return result;
                }
                result.wake = deadline_;
                return result;
            }
        }

        // Since a send holds `pc_` until the output is empty, a script ending in a send is done
        // only once its bytes have gone.
        if (pc_ >= script_.steps.size()) {
            result.state = State::kDone;
            return result;
        }
        const Step& s = script_.steps[pc_];
        switch (s.kind) {
            case Step::Kind::kSend:
                out += s.data;
                // The caller's flag predates the bytes just appended. Left true, it would let the
                // next turn of the loop treat this send as finished.
                output_empty = false;
                wait_ = Wait::kOutput;
                break;
            case Step::Kind::kExpect:
                // The time-out runs from the start of this step. The next turn searches what is
                // already buffered, so even a 0ms expect gets one look before it fails.
                deadline_ = now + std::chrono::milliseconds(s.ms);
                wait_ = Wait::kExpect;
                break;
            case Step::Kind::kWait:
                deadline_ = now + std::chrono::milliseconds(s.ms);
                wait_ = Wait::kTimer;
                break;
            case Step::Kind::kRepeat:
                // A count of 0 skips the body and its end, so no loop entry is pushed that the end
                // would have to pop.
                if (!s.forever && s.count == 0) {
                    pc_ = s.partner + 1;
                } else {
                    // One entry per active loop, innermost last, holding the passes left including
                    // the current one.
                    loops_.push_back(s.forever ? UINT64_MAX : s.count);
                    ++pc_;
                }
                break;
            case Step::Kind::kEnd: {
                // Counts down after each pass: with a count of 3 the entry goes to 2 and 1,
                // jumping back each time, then to 0 and is popped, so the body runs three times.
                // UINT64_MAX is never decremented.
                uint64_t& left = loops_.back();
                if (left != UINT64_MAX) {
                    --left;
                }
                if (left > 0) {
                    // Lands after the repeat step, not on it; running the repeat again would push
                    // a second entry for the same loop.
                    pc_ = s.partner + 1;
                } else {
                    loops_.pop_back();
                    ++pc_;
                }
                break;
            }
        }
    }
    // The budget ran out with the script still able to go on, as with an endless repeat around
    // wait 0ms. Waking at `now` asks to be called again without delay.
    result.wake = now;
    return result;
}

}  // namespace zsim
