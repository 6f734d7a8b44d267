// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's pure parts: stream formats against reference
// implementations, the command line, script parsing and running.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <set>

#include "tests/sim/sim_support.h"
#include "tools/zcom-sim/options.h"
#include "tools/zcom-sim/script.h"
#include "tools/zcom-sim/stream.h"

namespace {

using simtest::CheckLine;
using simtest::ReferenceBinaryByte;
using simtest::ReferenceCrc32;

// Fixed values come first: the two implementations compared only with each other could share a
// mistake.
TEST(SimStream, Crc32MatchesKnownValues) {
    struct Case {
        std::string_view text;
        uint32_t crc;
    };
    const Case cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zsim::Crc32(c.text.data(), c.text.size()), c.crc) << c.text;
        EXPECT_EQ(ReferenceCrc32(c.text), c.crc) << c.text;
    }
    // Chained calls give the CRC of the whole.
    uint32_t part = zsim::Crc32("12345", 5);
    // The third argument is what an earlier call returned, passed on unchanged: the CRC of "12345"
    // goes in and the CRC of "123456789" from the table comes out.
    EXPECT_EQ(zsim::Crc32("6789", 4, part), 0xCBF43926u);
    // Every length and split (the fast path takes eight bytes at a time).
    const std::string data = simtest::RandomBytes(300, 11);
    // With the cut at a third, len 300 splits into 100 and 200 bytes and len 10 into 3 and 7, so
    // pieces start and end off the multiples of eight. Lengths 1 and 2 give cut 0: the CRC of no
    // bytes must be a valid start for the chain.
    for (size_t len = 0; len <= data.size(); ++len) {
        std::string_view piece(data.data(), len);
        ASSERT_EQ(zsim::Crc32(piece.data(), len), ReferenceCrc32(piece)) << len;
        size_t cut = len / 3;
        uint32_t head = zsim::Crc32(piece.data(), cut);
        ASSERT_EQ(zsim::Crc32(piece.data() + cut, len - cut, head), ReferenceCrc32(piece)) << len;
    }
}

TEST(SimStream, LinesFollowTheDocumentedFormat) {
    // The one line written out in full pins the layout: eight counter digits, a space, 40 letters,
    // a space, '*' with eight hexadecimal digits, CR LF; 61 bytes in all.
    EXPECT_EQ(zsim::LineText(0), "00000000 ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn *2F1F6C7F\r\n");
    // 99999999 is the last counter that fits eight digits and 100000000 the first that does not;
    // 4294967296 is 2^32 and would come back as 0 from a 32-bit counter. CheckLine must return
    // them unshortened in `got`.
    const uint64_t counters[] = {0, 1, 9, 61, 62, 63, 12345678, 99999999, 100000000, 4294967296ull};
    for (uint64_t n : counters) {
        std::string line = zsim::LineText(n);
        uint64_t got = 0;
        std::string why;
        EXPECT_TRUE(CheckLine(line, got, why)) << n << ": " << why << ": " << line;
        EXPECT_EQ(got, n);
    }
    // AppendLine appends and tells the length.
    std::string out = "x";
    size_t len = zsim::AppendLine(5, out);
    EXPECT_EQ(out, "x" + zsim::LineText(5));
    EXPECT_EQ(len, out.size() - 1);
}

TEST(SimStream, CheckLineRejectsDamagedLines) {
    const std::string good = zsim::LineText(42);
    uint64_t n = 0;
    std::string why;
    ASSERT_TRUE(CheckLine(good, n, why)) << why;
    // Any single changed byte, or a lost one, is caught.
    for (size_t i = 0; i < good.size(); ++i) {
        std::string bad = good;
        // Flipping the lowest bit gives a near miss: '0' becomes '1' and 'A' becomes '@'. The
        // counter, the CRC digits and the CR LF are hit in turn as well.
        bad[i] = static_cast<char>(bad[i] ^ 0x01);
        EXPECT_FALSE(CheckLine(bad, n, why)) << "flipped byte " << i;
        std::string shorter = good;
        shorter.erase(i, 1);
        EXPECT_FALSE(CheckLine(shorter, n, why)) << "lost byte " << i;
    }
}

TEST(SimStream, BinaryStreamMatchesReferenceAndCoversAllValues) {
    // Byte by byte and in runs starting anywhere, across block boundaries.
    for (uint64_t i = 0; i < 5000; ++i) {
        ASSERT_EQ(zsim::BinaryByte(i), ReferenceBinaryByte(i)) << i;
    }
    // Offset 255 starts on the last byte of a block: with size 257 the run takes that byte and the
    // whole next block. 2^32 and 2^40 + 7 need an offset kept in 64 bits.
    const uint64_t offsets[] = {0, 1, 255, 256, 1000, 65535, 1ull << 32, (1ull << 40) + 7};
    const size_t sizes[] = {0, 1, 255, 256, 257, 4096};
    for (uint64_t off : offsets) {
        for (size_t size : sizes) {
            // One byte more than asked for, set to 0xEE as a guard that the call must leave
            // unchanged. For size 0 the guard is the sole byte.
            std::vector<uint8_t> buf(size + 1, 0xEE);
            zsim::FillBinary(off, buf.data(), size);
            for (size_t k = 0; k < size; ++k) {
                ASSERT_EQ(buf[k], ReferenceBinaryByte(off + k)) << off << "+" << k;
            }
            EXPECT_EQ(buf[size], 0xEE) << "wrote past the end";
        }
    }
    // Every aligned block of 256 holds each value once.
    std::vector<uint8_t> block(256);
    for (uint64_t b = 0; b < 300; ++b) {
        zsim::FillBinary(b * 256, block.data(), 256);
        // A set drops duplicates, so 256 distinct values among 256 bytes leave none missing and
        // none doubled.
        EXPECT_EQ(std::set<uint8_t>(block.begin(), block.end()).size(), 256u) << b;
    }
    // The stream does not repeat at the sizes in which data tends to get
    // lost, so a receiver that lost such a piece sees wrong bytes.
    const size_t span = 16 * 1024;
    std::vector<uint8_t> from_start(span), shifted(span);
    zsim::FillBinary(0, from_start.data(), span);
    for (uint64_t shift :
         {1ull, 255ull, 256ull, 512ull, 4096ull, 65536ull, 1ull << 20, 1ull << 32}) {
        zsim::FillBinary(shift, shifted.data(), span);
        size_t same = 0;
        for (size_t k = 0; k < span; ++k) {
            same += from_start[k] == shifted[k];
        }
        // Unrelated bytes agree by chance at about one place in 256, which is 64 of the 16384
        // here. The limit of 16384 / 32 = 512 leaves room for that and still fails a stream that
        // repeats with this shift, where all 16384 would agree.
        EXPECT_LT(same, span / 32) << "shift " << shift;
    }
}

// --- command line ---------------------------------------------------------

TEST(SimOptions, AcceptedCommandLines) {
    struct Case {
        std::vector<std::string> args;
        zsim::Mode mode;
        uint64_t rate;
        // Optional, so that --bytes 0, a limit of nothing, stays distinct from no limit given; the
        // binary row with a 0 checks that.
        std::optional<uint64_t> count, bytes;
        std::string name;
    };
    // The rows also cover order and spelling: options may stand before the mode word or after it,
    // and a value may be its own argument or follow '='. No arguments at all means echo on a port
    // called SIM1, and a rate of max is stored as 0.
    const Case cases[] = {
        {{}, zsim::Mode::kEcho, 0, {}, {}, "SIM1"},
        {{"echo", "--name", "DEV_2"}, zsim::Mode::kEcho, 0, {}, {}, "DEV_2"},
        {{"lines"}, zsim::Mode::kLines, zsim::kDefaultLinesRate, {}, {}, "SIM1"},
        {{"--rate", "max", "lines", "--count", "10"}, zsim::Mode::kLines, 0, 10, {}, "SIM1"},
        {{"lines", "--rate=1000", "--bytes=1048576"},
         zsim::Mode::kLines,
         1000,
         {},
         1048576,
         "SIM1"},
        {{"binary"}, zsim::Mode::kBinary, zsim::kDefaultBinaryRate, {}, {}, "SIM1"},
        {{"binary", "--bytes", "0", "--rate", "max"}, zsim::Mode::kBinary, 0, {}, 0, "SIM1"},
        {{"script", "x.txt", "--name=S.1"}, zsim::Mode::kScript, 0, {}, {}, "S.1"},
    };
    for (const Case& c : cases) {
        zsim::ParsedOptions p = zsim::ParseOptions(c.args);
        std::string shown;
        for (const auto& a : c.args) {
            shown += a + " ";
        }
        ASSERT_EQ(p.error, "") << shown;
        EXPECT_EQ(p.options.mode, c.mode) << shown;
        EXPECT_EQ(p.options.rate, c.rate) << shown;
        EXPECT_EQ(p.options.count, c.count) << shown;
        EXPECT_EQ(p.options.bytes, c.bytes) << shown;
        EXPECT_EQ(p.options.name, c.name) << shown;
    }
    zsim::ParsedOptions p =
        zsim::ParseOptions({"script", "dir/run.txt", "--log", "in.bin", "-q", "--print-path"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.script_path, "dir/run.txt");
    EXPECT_EQ(p.options.log_path, "in.bin");
    EXPECT_TRUE(p.options.quiet);
    EXPECT_TRUE(p.options.print_path);
    EXPECT_TRUE(zsim::ParseOptions({"--help"}).options.help);
    EXPECT_TRUE(zsim::ParseOptions({"-h"}).options.help);
    // --version wins over a mode's rules, like --help.
    const zsim::ParsedOptions v = zsim::ParseOptions({"--version", "binary", "--count", "3"});
    EXPECT_EQ(v.error, "");
    EXPECT_TRUE(v.options.version);
    EXPECT_FALSE(zsim::ParseOptions({"echo"}).options.version);

    // Going away and coming back.
    p = zsim::ParseOptions({"lines", "--vanish-every", "1500", "--away=250", "--new-identity",
                            "--identity", "board 7", "--open-delay", "0"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.vanish_every_ms, 1500u);
    EXPECT_EQ(p.options.away_ms, 250u);
    EXPECT_TRUE(p.options.new_identity);
    EXPECT_EQ(p.options.identity, "board 7");
    EXPECT_EQ(p.options.open_delay_ms, 0u);
    p = zsim::ParseOptions({});
    EXPECT_EQ(p.options.vanish_every_ms, 0u);
    EXPECT_EQ(p.options.away_ms, 1000u);
    EXPECT_FALSE(p.options.new_identity);
    EXPECT_EQ(p.options.identity, "");
}

TEST(SimOptions, RejectedCommandLines) {
    struct Case {
        std::vector<std::string> args;
        std::string error_part;
    };
    // Many rows are near misses: --rate 0 is refused although 0 is how max is stored, a name of 65
    // characters is too long, and SIM1.lock would be the name of port SIM1's lock file. An option
    // that does not belong to the mode is an error, not ignored.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"chat"}, "unknown mode 'chat'"},
        {{"script"}, "needs a script file"},
        {{"echo", "extra"}, "unexpected argument 'extra'"},
        {{"script", "a", "b"}, "unexpected argument 'b'"},
        {{"--name"}, "needs a value"},
        {{"--name", ""}, "bad port name"},
        {{"--name", "a/b"}, "bad port name"},
        {{"--name", ".hidden"}, "bad port name"},
        {{"--name", std::string(65, 'x')}, "bad port name"},
        {{"lines", "--rate", "0"}, "'--rate' needs"},
        {{"lines", "--rate", "fast"}, "'--rate' needs"},
        {{"lines", "--rate", "2000000000"}, "'--rate' needs"},
        {{"lines", "--count", "-1"}, "whole number"},
        {{"lines", "--count", "1e3"}, "whole number"},
        {{"lines", "--count", "3", "--bytes", "4"}, "exclude each other"},
        {{"echo", "--rate", "10"}, "does not apply to echo"},
        {{"binary", "--count", "10"}, "does not apply to binary"},
        {{"script", "f", "--bytes", "10"}, "does not apply to script"},
        {{"--quiet=yes"}, "takes no value"},
        {{"--log="}, "needs a file name"},
        {{"--name", "SIM1.lock"}, "bad port name"},
        {{"--vanish-every", "0"}, "'--vanish-every' needs milliseconds"},
        {{"--away", "soon"}, "'--away' needs milliseconds"},
        {{"--open-delay", "-5"}, "'--open-delay' needs milliseconds"},
        {{"--identity", ""}, "one-line text"},
        {{"--new-identity=yes"}, "takes no value"},
    };
    for (const Case& c : cases) {
        zsim::ParsedOptions p = zsim::ParseOptions(c.args);
        EXPECT_NE(p.error.find(c.error_part), std::string::npos)
            << "args[0]=" << (c.args.empty() ? "" : c.args[0]) << " error: " << p.error;
    }
}

// --- scripts --------------------------------------------------------------

using Kind = zsim::Step::Kind;

// Fifteen lines of text give twelve steps: the comment, the blank line and `timeout` make none.
// The last line ends in CR LF, so a CR before the line end must be tolerated.
TEST(SimScript, ParsesSteps) {
    const char* text =
        "# a device that answers AT\n"
        "\n"
        "send \"AT\\r\\n\"   # trailing comment\n"
        "send hex 41 54 0d0A\n"
        "send \"a\\\"b\\\\c\\t\\0\\x7F\" hex FF \"#z\"\n"
        "expect \"OK\"\n"
        "timeout 250ms\n"
        "expect hex 06\n"
        "expect \"E\" timeout 2s\n"
        "wait 100ms\n"
        "repeat 3\n"
        "  repeat\n"
        "    wait 1s\n"
        "  end\n"
        "end\r\n";
    zsim::Script s;
    zsim::ScriptError e;
    ASSERT_TRUE(zsim::ParseScript(text, s, e)) << e.line << ": " << e.message;
    ASSERT_EQ(s.steps.size(), 12u);
    struct Want {
        Kind kind;
        int line;
        std::string data;
        uint64_t ms;
    };
    const Want want[] = {
        {Kind::kSend, 3, "AT\r\n", zsim::kDefaultExpectMs},
        {Kind::kSend, 4, "AT\r\n", zsim::kDefaultExpectMs},
        {Kind::kSend, 5, std::string("a\"b\\c\t\0\x7F\xFF#z", 11), zsim::kDefaultExpectMs},
        {Kind::kExpect, 6, "OK", zsim::kDefaultExpectMs},
        {Kind::kExpect, 8, "\x06", 250},
        {Kind::kExpect, 9, "E", 2000},
        {Kind::kWait, 10, "", 100},
        {Kind::kRepeat, 11, "", 0},
        {Kind::kRepeat, 12, "", 0},
        {Kind::kWait, 13, "", 1000},
        {Kind::kEnd, 14, "", 0},
        {Kind::kEnd, 15, "", 0},
    };
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(s.steps[i].kind, want[i].kind) << i;
        EXPECT_EQ(s.steps[i].line, want[i].line) << i;
        // Only the fields that matter to a kind are compared; the ms of the send, repeat and end
        // rows are fillers.
        if (want[i].kind == Kind::kSend || want[i].kind == Kind::kExpect) {
            EXPECT_EQ(s.steps[i].data, want[i].data) << i;
        }
        if (want[i].kind == Kind::kExpect || want[i].kind == Kind::kWait) {
            EXPECT_EQ(s.steps[i].ms, want[i].ms) << i;
        }
    }
    EXPECT_EQ(s.steps[7].count, 3u);
    EXPECT_FALSE(s.steps[7].forever);
    EXPECT_TRUE(s.steps[8].forever);
    EXPECT_EQ(s.steps[8].partner, 10u);
    EXPECT_EQ(s.steps[10].partner, 8u);
    EXPECT_EQ(s.steps[7].partner, 11u);  // its end is the last step
}

TEST(SimScript, ReportsTheLineAndTheFault) {
    struct Case {
        const char* text;
        int line;
        const char* message_part;
    };
    const Case cases[] = {
        {"send \"a\"\nsned \"b\"\n", 2, "unknown step 'sned'"},
        {"send\n", 1, "nothing to send"},
        {"send \"\"\n", 1, "nothing to send"},
        {"send \"abc\n", 1, "no closing"},
        {"send \"\\q\"\n", 1, "unknown escape"},
        {"send \"\\x4\"\n", 1, "two hexadecimal digits"},
        {"send abc\n", 1, "expected a quoted text or 'hex'"},
        {"send hex\n", 1, "'hex' needs bytes"},
        {"send hex \"a\"\n", 1, "'hex' needs bytes"},
        {"send hex 4\n", 1, "two digits each"},
        {"send hex 4G\n", 1, "not a hexadecimal byte"},
        {"\n\nexpect \"a\" timeout\n", 3, "needs a duration"},
        {"expect \"a\" timeout 5x\n", 1, "bad duration '5x'"},
        {"expect \"a\" timeout 1s extra\n", 1, "unexpected 'extra'"},
        {"send \"a\" timeout 1s\n", 1, "expected a quoted text"},
        {"wait\n", 1, "needs a duration"},
        {"wait 10\n", 1, "bad duration '10'"},
        {"wait -5ms\n", 1, "bad duration"},
        {"wait 25h\n", 1, "bad duration"},
        {"wait 1s 2s\n", 1, "unexpected '2s'"},
        {"timeout soon\n", 1, "bad duration 'soon'"},
        {"repeat x\nsend \"a\"\nend\n", 1, "whole number"},
        {"repeat 2 3\nsend \"a\"\nend\n", 1, "unexpected '3'"},
        {"send \"a\"\nend\n", 2, "'end' without 'repeat'"},
        {"repeat 2\nsend \"a\"\n", 1, "no matching 'end'"},
        {"repeat\nrepeat 2\nsend \"a\"\nend\n", 1, "no matching 'end'"},
        {"repeat 2\ntimeout 1s\nend\n", 3, "no send, expect or wait to repeat"},
        {"end extra\n", 1, "unexpected 'extra'"},
        {"\"send\"\n", 1, "starts with a step name"},
    };
    for (const Case& c : cases) {
        zsim::Script s;
        zsim::ScriptError e;
        EXPECT_FALSE(zsim::ParseScript(c.text, s, e)) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text;
        EXPECT_NE(e.message.find(c.message_part), std::string::npos)
            << c.text << " -> " << e.message;
    }
}

// Runs a script against a fake clock; output is taken at once.
class Runner {
  public:
    // The runner is built even when the text did not parse, so parsed() is there to be asked
    // first. It sits in an optional because script_ has to be filled before.
    explicit Runner(const char* text) {
        zsim::ScriptError e;
        parsed_ = zsim::ParseScript(text, script_, e);
        runner_.emplace(script_);
    }
    bool parsed() const { return parsed_; }
    // Drives the script as far as it gets at the present fake time: a call that added output and
    // left the script running is followed by another, until a call adds nothing or the script is
    // done or failed. A `repeat` without a count therefore needs a wait or an expect inside, or
    // this would not return.
    zsim::ScriptRunner::Result Run() {
        zsim::ScriptRunner::Result r;
        do {
            // The second argument says whether the earlier output has been taken. As taken_
            // catches up after each call, it is true each time the runner is called here.
            r = runner_->Run(now_, out_.size() == taken_, out_);
            bool more = out_.size() > taken_;
            taken_ = out_.size();
            if (!more) {
                break;
            }
        } while (r.state == zsim::ScriptRunner::State::kRunning);
        return r;
    }
    void Advance(std::chrono::milliseconds d) { now_ += d; }
    void Receive(std::string_view s) {
        runner_->OnReceived(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    const std::string& out() const { return out_; }
    std::chrono::steady_clock::time_point now() const { return now_; }

  private:
    zsim::Script script_;
    bool parsed_ = false;
    std::optional<zsim::ScriptRunner> runner_;
    std::string out_;
    size_t taken_ = 0;
    std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

TEST(SimScript, RunsSendExpectWaitAndRepeat) {
    using std::chrono::milliseconds;
    using State = zsim::ScriptRunner::State;
    Runner r(
        "send \"hello\"\n"
        "expect \"ping\" timeout 1s\n"
        "repeat 2\n"
        "  send \"<\"\n"
        "  repeat 3\n"
        "    send \"x\"\n"
        "  end\n"
        "  wait 100ms\n"
        "end\n"
        "repeat 0\n"
        "  send \"never\"\n"
        "end\n"
        "expect hex 00 FF\n"
        "send \"done\"\n");
    ASSERT_TRUE(r.parsed());
    auto res = r.Run();
    EXPECT_EQ(res.state, State::kRunning);
    EXPECT_EQ(r.out(), "hello");
    ASSERT_TRUE(res.wake.has_value());
    EXPECT_EQ(*res.wake, r.now() + milliseconds(1000));

    // The match may arrive in pieces, after other bytes.
    r.Receive("xxpi");
    r.Advance(milliseconds(500));
    EXPECT_EQ(r.Run().state, State::kRunning);
    EXPECT_EQ(r.out(), "hello");
    r.Receive("ng");
    res = r.Run();
    // One Run() goes from the matched expect through "<" and three rounds of the inner loop to the
    // wait, whose 100 ms count from this moment and not from the start of the script.
    EXPECT_EQ(r.out(), "hello<xxx");
    ASSERT_TRUE(res.wake.has_value());
    EXPECT_EQ(*res.wake, r.now() + milliseconds(100));
    r.Advance(milliseconds(99));
    r.Run();
    EXPECT_EQ(r.out(), "hello<xxx");
    r.Advance(milliseconds(1));
    res = r.Run();
    // The 100 ms are now complete. The second round sends three x again, so the inner loop's count
    // starts afresh when it is entered again.
    EXPECT_EQ(r.out(), "hello<xxx<xxx");
    r.Advance(milliseconds(100));
    // The last wait ends and the outer loop is through; `repeat 0` is passed over without sending
    // "never", which the final comparison of the output confirms.
    res = r.Run();
    EXPECT_EQ(res.state, State::kRunning);  // expecting 00 FF
    r.Receive(std::string("\x00\xFF", 2));
    res = r.Run();
    EXPECT_EQ(res.state, State::kDone);
    EXPECT_EQ(r.out(), "hello<xxx<xxxdone");
}

TEST(SimScript, ExpectConsumesWhatItMatched) {
    Runner r("expect \"OK\"\nexpect \"OK\" timeout 1s\nsend \"y\"\n");
    // Received before the first Run(), so before the expect was reached: such bytes are kept and
    // can still match.
    r.Receive("OK");
    auto res = r.Run();
    // The first OK satisfied the first expect only.
    EXPECT_EQ(res.state, zsim::ScriptRunner::State::kRunning);
    EXPECT_EQ(r.out(), "");
    r.Receive("..OK");
    EXPECT_EQ(r.Run().state, zsim::ScriptRunner::State::kDone);
    EXPECT_EQ(r.out(), "y");
}

TEST(SimScript, ExpectTimesOutWithTheLineAndWhatCame) {
    Runner r("send \"a\"\n\nexpect \"OK\\r\" timeout 300ms\n");
    // The expect is reached here, and its 300 ms run from this call: still waiting at 299, failed
    // at exactly 300.
    r.Run();
    r.Receive("ERR\r\n");
    r.Advance(std::chrono::milliseconds(299));
    EXPECT_EQ(r.Run().state, zsim::ScriptRunner::State::kRunning);
    r.Advance(std::chrono::milliseconds(1));
    auto res = r.Run();
    ASSERT_EQ(res.state, zsim::ScriptRunner::State::kFailed);
    EXPECT_EQ(res.line, 3);
    EXPECT_NE(res.failure.find("expect \"OK\\r\" timed out after 300ms"), std::string::npos)
        << res.failure;
    EXPECT_NE(res.failure.find("ERR\\r\\n"), std::string::npos) << res.failure;
}

TEST(SimScript, ForeverLoopsKeepTurning) {
    Runner r("repeat\n  send \"t\"\n  wait 10ms\nend\n");
    // Each turn sends one "t" and stops at the wait; the 10 ms added afterwards are just enough
    // for the next. Fifty turns thus give fifty letters, none lost and none doubled.
    for (int i = 0; i < 50; ++i) {
        auto res = r.Run();
        ASSERT_EQ(res.state, zsim::ScriptRunner::State::kRunning);
        r.Advance(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(r.out(), std::string(50, 't'));
}

}  // namespace
