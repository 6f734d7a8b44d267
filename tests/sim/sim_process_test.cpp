// SPDX-License-Identifier: GPL-3.0-or-later
// zcom-sim as a separate process: each test runs it with a private
// XDG_RUNTIME_DIR and talks to it through the slave of its pseudo-terminal,
// opened through the registered link as the terminal opens a port.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "serial/platform/posix/port_names.h"
#include "tests/sim/sim_support.h"
#include "tests/support/registration_lock.h"
#include "tools/zcom-sim/stream.h"

namespace {

using simtest::CheckLine;
using simtest::Exists;
using simtest::ReadFile;
using simtest::ReadLinkOrEmpty;
using simtest::SimProcess;
using simtest::Terminal;

// Runs the simulator as a child process and checks what can be seen from outside: the bytes on its
// pseudo-terminal, the link and lock file in the ports directory, its stderr and its exit code.
// The fixture's own directory keeps the default name SIM1 from clashing between tests. Start
// returns once the slave's path has been read, so a test can open Link() straight away, exchange
// bytes, then end the child and check Wait. Tests that expect a refusal construct SimProcess
// themselves, since Start treats a missing path as a failure.
class SimProcessTest : public ::testing::Test {
  protected:
    std::string Link(const std::string& name = "SIM1") const {
        return dir_.PortsDir() + "/" + name;
    }
    std::string Lock(const std::string& name = "SIM1") const {
        return plat::posix::RegistrationLockPath(dir_.PortsDir(), name);
    }
    // Uses one file name, so a second call in a test overwrites the first script. The temporary
    // stream is destroyed at the end of its statement, which flushes and closes the file before
    // the path goes to a simulator.
    std::string WriteScript(const std::string& text) {
        std::string path = dir_.path() + "/device.script";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Starts the simulator with --print-path and reads the slave's path.
    std::unique_ptr<SimProcess> Start(std::vector<std::string> args, std::string* slave = nullptr) {
        args.push_back("--print-path");
        auto sim = std::make_unique<SimProcess>(args, dir_.path());
        std::string path = sim->ReadLine();
        // An expectation rather than an assertion, since ASSERT_ macros need a function returning
        // void. The caller gets the process even after a failure and has to test `slave` itself if
        // it goes on to use the path.
        EXPECT_FALSE(path.empty()) << "no path printed; stderr: " << sim->Stderr();
        if (slave != nullptr) {
            *slave = path;
        }
        return sim;
    }
    // Splits complete CR LF lines off `data`.
    static std::vector<std::string> Lines(const std::string& data) {
        std::vector<std::string> lines;
        size_t pos = 0;
        for (size_t nl; (nl = data.find("\r\n", pos)) != std::string::npos; pos = nl + 2) {
            lines.push_back(data.substr(pos, nl + 2 - pos));
        }
        return lines;
    }

    simtest::TempDir dir_;
};

// Goes through the same life four times: registered while running, then gone from both the link
// and the lock path after an exit with 0, whether a signal or the end of a script stopped it.
TEST_F(SimProcessTest, RegistrationLivesAsLongAsTheSimulator) {
    struct Ending {
        const char* what;
        int signal;  // 0: the script ends and the port is closed
    };
    const Ending endings[] = {
        {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"end of script", 0}};
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        std::string slave;
        auto sim = e.signal ? Start({"echo"}, &slave)
                            : Start({"script", WriteScript("send \"bye\\r\\n\"\n")}, &slave);
        ASSERT_FALSE(slave.empty());
        struct stat st {};
        ASSERT_EQ(::stat(slave.c_str(), &st), 0) << slave;
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(ReadLinkOrEmpty(Link()), slave);
        // rfind with position 0 matches at the start alone: for pid 4242 the file has to begin
        // with "4242", a line end and "identity=zcom-sim:SIM1:". What follows the last colon is
        // left open.
        EXPECT_EQ(
            ReadFile(Lock()).rfind(std::to_string(sim->pid()) + "\nidentity=zcom-sim:SIM1:", 0), 0u)
            << ReadFile(Lock());
        EXPECT_EQ(plat::posix::StateOfRegistration(dir_.PortsDir(), "SIM1"),
                  plat::posix::RegistrationState::kLive);
        ASSERT_EQ(::stat(dir_.PortsDir().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        if (e.signal) {
            sim->Signal(e.signal);
        } else {
            // Local to this branch: leaving it closes the port, and the script waits for that
            // before it exits. Kept open, it would leave the Wait below without an exit to see.
            Terminal t(Link());
            ASSERT_TRUE(t.ok()) << t.error();
            EXPECT_EQ(t.ReadUntil("bye\r\n"), "bye\r\n");
        }
        EXPECT_EQ(sim->Wait(), 0) << sim->Stderr();
        EXPECT_FALSE(Exists(Link()));
        EXPECT_FALSE(Exists(Lock()));
    }
}

TEST_F(SimProcessTest, PrintPathIsTheWholeFirstLine) {
    auto sim = std::make_unique<SimProcess>(
        std::vector<std::string>{"--print-path", "lines", "--quiet"}, dir_.path());
    std::string first = sim->ReadLine();
    EXPECT_EQ(first.rfind("/dev/pts/", 0), 0u) << first;
    EXPECT_EQ(first.find_first_of(" \t\r"), std::string::npos) << first;
    EXPECT_EQ(ReadLinkOrEmpty(Link()), first);
    Terminal t(first);
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_TRUE(::isatty(t.fd()));
    sim->Signal(SIGTERM);
    EXPECT_EQ(sim->Wait(), 0);
    EXPECT_EQ(sim->Stderr(), "") << "--quiet";
}

TEST_F(SimProcessTest, SlaveIsRawWithoutTheTerminalSettingIt) {
    auto sim = Start({"echo"});
    // With make_raw left on, the helper would set the modes itself and hide what the simulator had
    // set.
    Terminal t(Link(), /*make_raw=*/false);
    ASSERT_TRUE(t.ok()) << t.error();
    termios tio{};
    ASSERT_EQ(::tcgetattr(t.fd(), &tio), 0);
    EXPECT_EQ(tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // Line ends, control characters and flow-control bytes pass unchanged.
    const std::string tricky("\r\n\n\r\x03\x04\x11\x13\x1A\x7F\x00\xFF", 12);
    // The length of 12 given above keeps the zero byte and the 0xFF after it; built from the
    // literal alone, the string would end at the zero and 10 bytes would be tested.
    EXPECT_EQ(t.Exchange(tricky, tricky.size()), tricky);
}

TEST_F(SimProcessTest, EchoesByteExactUnderFullDuplexLoad) {
    auto sim = Start({"echo"});
    // A single byte, then sizes far beyond what a pty buffers, so sending and receiving have to
    // overlap; the odd 17 bytes keep the last size off a round block boundary.
    const size_t sizes[] = {1, 200 * 1024, 3 * 1024 * 1024 + 17};
    Terminal t(Link());
    ASSERT_TRUE(t.ok()) << t.error();
    uint32_t seed = 7;
    for (size_t size : sizes) {
        std::string data = simtest::RandomBytes(size, seed++);
        std::string back = t.Exchange(data, data.size());
        ASSERT_EQ(back.size(), data.size());
        // Gives the index of the first differing byte, or the full size when there is none. The
        // size check has to come first: this form of std::mismatch walks `data` for as long as
        // `back` lasts.
        size_t diff = std::mismatch(back.begin(), back.end(), data.begin()).first - back.begin();
        EXPECT_EQ(diff, data.size()) << "first difference at byte " << diff << " of " << size;
    }
}

TEST_F(SimProcessTest, LinesCarryConsecutiveCountersAndValidChecks) {
    struct Case {
        std::vector<std::string> args;
        size_t lines;
    };
    // A line is 61 bytes, so 300 lines make the 18300 bytes checked below, and a rate of 6100
    // bytes a second comes to 100 lines a second.
    const Case cases[] = {
        {{"lines", "--rate", "max", "--count", "300"}, 300},
        {{"lines", "--rate", "6100"}, 20},  // paced: whole lines, a hundred a second
        {{"lines"}, 2},                     // the gentle default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : "default rate");
        auto sim = Start(c.args);
        Terminal t(Link());
        ASSERT_TRUE(t.ok()) << t.error();
        std::vector<std::string> lines;
        for (size_t i = 0; i < c.lines; ++i) {
            lines.push_back(t.ReadUntil("\r\n"));
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            uint64_t n = 0;
            std::string why;
            ASSERT_TRUE(CheckLine(lines[i], n, why))
                << "line " << i << ": " << why << ": " << lines[i];
            // Numbers start at 0 and have no gap, so nothing sent before the terminal opened was
            // lost.
            EXPECT_EQ(n, i);
        }
        // Five arguments are given in the --count case alone; the others stream until the signal
        // and report no end.
        if (c.args.size() > 4) {
            // --count: the simulator says it stopped after exactly these lines.
            ASSERT_TRUE(sim->WaitForStderr("finished sending: 300 lines, 18300 bytes"))
                << sim->Stderr();
        }
        t.Close();
        sim->Signal(SIGTERM);
        EXPECT_EQ(sim->Wait(), 0);
        if (c.args.size() > 4) {
            EXPECT_NE(sim->Stderr().find(" 18300 bytes sent"), std::string::npos) << sim->Stderr();
        }
    }
}

TEST_F(SimProcessTest, BytesLimitEndsTheStreamExactly) {
    // In lines mode the last line is cut where the count ends.
    auto sim = Start({"lines", "--rate", "max", "--bytes", "1000"});
    Terminal t(Link());
    ASSERT_TRUE(t.ok()) << t.error();
    std::string got = t.Read(1000);
    // 16 lines of 61 bytes make 976, so the limit of 1000 cuts the 17th after 24 bytes; the
    // message counts that partial line too.
    ASSERT_TRUE(sim->WaitForStderr("finished sending: 17 lines, 1000 bytes")) << sim->Stderr();
    std::string expected;
    for (uint64_t n = 0; expected.size() < 1000; ++n) {
        expected += zsim::LineText(n);
    }
    EXPECT_EQ(got, expected.substr(0, 1000));
    sim->Signal(SIGTERM);
    EXPECT_EQ(sim->Wait(), 0);
    EXPECT_NE(sim->Stderr().find(" 1000 bytes sent"), std::string::npos) << sim->Stderr();
}

TEST_F(SimProcessTest, BinaryFollowsTheDocumentedGenerator) {
    struct Case {
        std::vector<std::string> args;
        size_t size;
    };
    const Case cases[] = {
        {{"binary", "--rate", "max", "--bytes", "70000"}, 70000},
        {{"binary", "--rate", "25600"}, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        auto sim = Start(c.args);
        Terminal t(Link());
        ASSERT_TRUE(t.ok()) << t.error();
        std::string got = t.Read(c.size);
        ASSERT_EQ(got.size(), c.size);
        std::set<uint8_t> values;
        for (size_t i = 0; i < got.size(); ++i) {
            // Compared as unsigned: char may be signed, and a byte such as 0xFF would then be
            // negative.
            ASSERT_EQ(static_cast<uint8_t>(got[i]), simtest::ReferenceBinaryByte(i))
                << "byte " << i;
            values.insert(static_cast<uint8_t>(got[i]));
        }
        // Both samples are long enough to hold each byte value, so control characters,
        // flow-control bytes and zero are known to have passed unchanged.
        EXPECT_EQ(values.size(), 256u);
        if (c.args.size() > 4) {
            EXPECT_TRUE(sim->WaitForStderr("finished sending: 70000 bytes")) << sim->Stderr();
        }
        t.Close();
        sim->Signal(SIGTERM);
        EXPECT_EQ(sim->Wait(), 0);
    }
}

TEST_F(SimProcessTest, ScriptSendsExpectsAndWaits) {
    std::string script = WriteScript(
        "# greet, wait for a ping, answer\n"
        "send \"hello\\r\\n\"\n"
        "expect \"ping\" timeout 60s\n"
        "wait 20ms\n"
        "send hex 00 FF 0D 0A\n"
        "repeat 3\n"
        "  send \"r\"\n"
        "end\n");
    auto sim = Start({"script", script});
    Terminal t(Link());
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(t.ReadUntil("hello\r\n"), "hello\r\n");
    // The awaited "ping" comes in two writes with other bytes around it, "xxpi" and "ngyy", so the
    // step has to skip what comes before and match across the gap. Asking for 0 bytes sends
    // without waiting for an answer.
    EXPECT_EQ(t.Exchange("xxpi", 0), "");
    EXPECT_EQ(t.Exchange("ngyy", 7), std::string("\x00\xFF\r\nrrr", 7));
    ASSERT_TRUE(sim->WaitForStderr("script finished")) << sim->Stderr();
    // After the last step it waits for the port to be closed.
    EXPECT_TRUE(sim->Running());
    t.Close();
    EXPECT_EQ(sim->Wait(), 0) << sim->Stderr();
    EXPECT_FALSE(Exists(Link()));
}

TEST_F(SimProcessTest, ShippedAtModemExampleAnswersEveryAt) {
    // The example the README and the package point to.
    auto sim = Start({"script", ZCOM_SOURCE_DIR "/tools/zcom-sim/examples/at-modem.txt"});
    Terminal t(Link());
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(t.ReadUntil("READY\r\n"), "READY\r\n");
    for (int i = 0; i < 3; ++i) {
        // Reads exactly the six bytes of CR LF, OK, CR LF. A surplus byte in one answer would
        // shift the next, so repeating the command also checks that answers have no extra output.
        EXPECT_EQ(t.Exchange("AT\r\n", 6), "\r\nOK\r\n") << "answer " << i;
    }
    EXPECT_TRUE(sim->Running()) << sim->Stderr();
}

TEST_F(SimProcessTest, ExpectTimeOutExitsWithFour) {
    std::string script = WriteScript("send \"?\"\nexpect \"never\" timeout 200ms\n");
    auto sim = Start({"script", script});
    Terminal t(Link());
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(t.ReadUntil("?"), "?");
    t.Exchange("nope", 0);
    // The exit code tells callers the kind of failure: 4 for an expect step that timed out, 3 for
    // a script that can't be used, 2 for a bad command line and 1 for a registration that was
    // refused.
    EXPECT_EQ(sim->Wait(), 4) << sim->Stderr();
    EXPECT_NE(sim->Stderr().find(script + ":2: expect \"never\" timed out after 200ms"),
              std::string::npos)
        << sim->Stderr();
    EXPECT_FALSE(Exists(Link()));
}

TEST_F(SimProcessTest, BadScriptsExitWithThreeAndTheirLine) {
    struct Case {
        std::string text;  // empty: no such file
        std::string message;
    };
    const Case cases[] = {
        {"send \"a\"\n\nbogus 1\n", ":3: unknown step 'bogus'"},
        {"repeat 2\n  send \"a\"\n", ":1: 'repeat' has no matching 'end'"},
        {"", ": cannot read the script"},
    };
    for (const Case& c : cases) {
        std::string path = dir_.path() + "/missing.script";
        if (!c.text.empty()) {
            path = WriteScript(c.text);
        }
        SimProcess sim({"script", path, "--print-path"}, dir_.path());
        EXPECT_EQ(sim.Wait(), 3) << c.message;
        EXPECT_NE(sim.Stderr().find(path + c.message), std::string::npos) << sim.Stderr();
        EXPECT_EQ(sim.ReadLine(), "") << "nothing registered, no path printed";
        EXPECT_FALSE(Exists(Link()));
    }
}

TEST_F(SimProcessTest, CommandLineErrorsExitWithTwo) {
    const std::vector<std::string> cases[] = {
        {"--bogus"}, {"lines", "--rate", "fast"}, {"echo", "--count", "3"}, {"nomode"}};
    for (const auto& args : cases) {
        SimProcess sim(args, dir_.path());
        EXPECT_EQ(sim.Wait(), 2) << args[0];
        EXPECT_NE(sim.Stderr().find("Try 'zcom-sim --help'."), std::string::npos) << sim.Stderr();
        // Even the directory is absent: a bad command line is refused before anything is set up.
        // The cases share one directory, so one that created it would fail this check for those
        // after it too.
        EXPECT_FALSE(Exists(dir_.PortsDir()));
    }
    SimProcess help({"--help"}, dir_.path());
    std::string text = help.ReadRest();
    EXPECT_EQ(help.Wait(), 0);
    EXPECT_NE(text.find("Exit codes"), std::string::npos) << text;
}

TEST_F(SimProcessTest, SurvivesThePortBeingClosedAndReopened) {
    {
        auto sim = Start({"echo"});
        for (int cycle = 0; cycle < 5; ++cycle) {
            Terminal t(Link());
            ASSERT_TRUE(t.ok()) << "cycle " << cycle << ": " << t.error();
            // The cycle number and a seed of its own make each session's data different, so an
            // echo left from the session before would be noticed.
            std::string data =
                "cycle " + std::to_string(cycle) + simtest::RandomBytes(5000, 99 + cycle);
            EXPECT_EQ(t.Exchange(data, data.size()), data) << "cycle " << cycle;
        }
        EXPECT_TRUE(sim->Running());
        sim->Signal(SIGTERM);
        EXPECT_EQ(sim->Wait(), 0);
    }
    {
        // At full speed the other side leaves in the middle of the stream; on
        // return it discards what waited (as a terminal purges on opening) and
        // finds whole, valid lines with counters that went on.
        auto sim = Start({"lines", "--rate", "max"});
        uint64_t last = 0;
        for (int cycle = 0; cycle < 4; ++cycle) {
            Terminal t(Link());
            ASSERT_TRUE(t.ok()) << "cycle " << cycle << ": " << t.error();
            ::tcflush(t.fd(), TCIFLUSH);
            t.ReadUntil("\r\n");  // maybe the rest of a line
            for (int i = 0; i < 5; ++i) {
                std::string line = t.ReadUntil("\r\n");
                uint64_t n = 0;
                std::string why;
                ASSERT_TRUE(CheckLine(line, n, why)) << "cycle " << cycle << ": " << why;
                // The first line has no predecessor: `last` still holds its starting 0. After that
                // the counters need to grow, not be consecutive, since lines discarded between
                // sessions leave gaps; a simulator that started over would fail.
                if (cycle > 0 || i > 0) {
                    EXPECT_GT(n, last) << "cycle " << cycle;
                }
                last = n;
            }
        }
        EXPECT_TRUE(sim->Running());
        sim->Signal(SIGTERM);
        EXPECT_EQ(sim->Wait(), 0);
    }
}

TEST_F(SimProcessTest, LogHoldsExactlyWhatWasReceived) {
    struct Case {
        std::vector<std::string> args;
        size_t read_back;  // bytes the test reads per session
    };
    const Case cases[] = {
        {{"echo"}, 0},                        // read back: the echo itself
        {{"lines", "--rate", "max"}, 50000},  // while lines pour out
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::string log = dir_.path() + "/received-" + std::to_string(run++) + ".bin";
        std::vector<std::string> args = c.args;
        args.push_back("--log");
        args.push_back(log);
        auto sim = Start(args);
        std::string sent;
        // Two sessions go into one log, so closing and reopening the port must neither truncate it
        // nor drop bytes.
        for (int session = 0; session < 2; ++session) {
            Terminal t(Link());
            ASSERT_TRUE(t.ok()) << t.error();
            std::string data = simtest::RandomBytes(100000 + 1000 * session, 5 + session);
            // 0 selects the full echo: 100000 bytes in the first session and 101000 in the second,
            // 201000 in the log. With lines the answer is the simulator's own stream, so the check
            // below compares lengths alone.
            size_t want = c.read_back ? c.read_back : data.size();
            EXPECT_EQ(t.Exchange(data, want).size(), want);
            sent += data;
        }
        // The log is written as bytes arrive: wait for all of them.
        simtest::WaitForFileSize(log, sent.size());
        // A plain comparison, so that a failure prints the two sizes and not hundreds of thousands
        // of random bytes.
        EXPECT_TRUE(ReadFile(log) == sent)
            << "log has " << ReadFile(log).size() << " bytes of " << sent.size();
        sim->Signal(SIGTERM);
        EXPECT_EQ(sim->Wait(), 0);
        EXPECT_EQ(ReadFile(log).size(), sent.size());
    }
}

TEST_F(SimProcessTest, NameClaimsAreResolvedSafely) {
    // A pseudo-terminal of the test's own, alive while the table runs, stands
    // for a device some other program registered.
    int other = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::grantpt(other), 0);
    ASSERT_EQ(::unlockpt(other), 0);
    std::string other_path = ::ptsname(other);

    enum Setup {
        kDeadSimulatorLink,
        kKilledProgramsLink,
        kDanglingLink,
        kLiveRegistration,
        kPlainFile,
        kOpenDir
    };
    struct Case {
        const char* what;
        Setup setup;
        bool starts;
        const char* message;
    };
    // Stale (its lock free: replaced) and live (its lock held: refused) by
    // the registry's one test, whatever the link points at.
    const Case cases[] = {
        {"link left by a simulator that died", kDeadSimulatorLink, true, ""},
        {"link of a program killed without a lock file", kKilledProgramsLink, true, ""},
        {"link to a device that is gone", kDanglingLink, true, ""},
        {"live registration of another program", kLiveRegistration, false,
         "registered by another running program (pid "},
        {"a file that is not a link", kPlainFile, false, "not a port registration"},
        {"ports directory others can write", kOpenDir, false, "only you can write to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        simtest::TempDir dir;
        std::string ports = dir.PortsDir();
        std::string link = ports + "/SIM1";
        ASSERT_EQ(::mkdir((dir.path() + "/zcom").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(ports.c_str(), 0700), 0);
        std::string before_target;
        // Stays empty except in the live row. Declared here, outside the switch, it keeps the lock
        // until the row ends, past the simulator's attempt; declared inside the case it would be
        // released too early.
        std::optional<testsupport::RegistrationLock> holder;
        switch (c.setup) {
            case kDeadSimulatorLink:
                // Writing the file takes no lock, so the registration counts as stale although a
                // pid is written in it.
                std::ofstream(ports + "/SIM1.lock") << "999999\nidentity=x\nby=zcom-sim\n";
                before_target = other_path;  // its number since reused by someone else
                break;
            case kKilledProgramsLink:
                before_target = other_path;
                break;
            case kDanglingLink:
                before_target = "/dev/pts/999999";
                break;
            case kLiveRegistration:
                holder.emplace(ports, "SIM1");
                ASSERT_TRUE(holder->Held());
                before_target = other_path;
                break;
            // `before_target` stays empty here, so no link is made below, and reading the plain
            // file as a link is expected to give an empty string as well.
            case kPlainFile:
                std::ofstream(link) << "x";
                break;
            // Set with chmod, as the mode passed to mkdir is narrowed by the umask.
            case kOpenDir:
                ::chmod(ports.c_str(), 0777);
                break;
        }
        if (!before_target.empty()) {
            ASSERT_EQ(::symlink(before_target.c_str(), link.c_str()), 0);
        }
        SimProcess sim({"echo", "--print-path"}, dir.path());
        std::string slave = sim.ReadLine();
        if (c.starts) {
            ASSERT_FALSE(slave.empty()) << sim.Stderr();
            EXPECT_EQ(ReadLinkOrEmpty(link), slave);
            sim.Signal(SIGTERM);
            EXPECT_EQ(sim.Wait(), 0);
            EXPECT_FALSE(Exists(link));
        } else {
            EXPECT_EQ(slave, "");
            EXPECT_EQ(sim.Wait(), 1);
            EXPECT_NE(sim.Stderr().find(c.message), std::string::npos) << sim.Stderr();
            EXPECT_TRUE(Exists(link) || c.setup == kOpenDir) << "left as it was";
            EXPECT_EQ(ReadLinkOrEmpty(link), before_target);
        }
    }
    ::close(other);
}

TEST_F(SimProcessTest, GoesAwayAndComesBackAsTheSameOrAnotherDevice) {
    // Cuts the value out of the lock file, 9 being the length of "identity=". In "999", line end,
    // "identity=board-7", line end, the key is at 4 and the second line end at 20, so 20 - 4 - 9 =
    // 7 characters are taken from 13. No key gives an empty string.
    auto identity = [this] {
        const std::string lock = ReadFile(Lock());
        const size_t at = lock.find("identity=");
        return at == std::string::npos ? std::string()
                                       : lock.substr(at + 9, lock.find('\n', at) - at - 9);
    };
    // Polls every 5 ms and returns as soon as the condition holds; 60 seconds is the limit for a
    // failure, not a delay.
    auto wait_for = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            ::usleep(5000);
        }
        return true;
    };
    std::string slave;
    auto sim = Start({"echo", "--away", "300", "--identity", "board-7"}, &slave);
    ASSERT_FALSE(slave.empty());
    EXPECT_EQ(identity(), "board-7");
    struct Step {
        const char* what;
        int signal;
        bool same;
    };
    const Step steps[] = {{"SIGUSR1: the same device", SIGUSR1, true},
                          {"SIGUSR2: another device", SIGUSR2, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const std::string before = identity();
        {
            Terminal t(Link());
            ASSERT_TRUE(t.ok()) << t.error();
            EXPECT_EQ(t.Exchange("ping", 4), "ping");
            sim->Signal(s.signal);
            // Gone: the link goes, the name stays held, the terminal hangs up.
            ASSERT_TRUE(wait_for([&] { return !Exists(Link()); }));
            EXPECT_EQ(plat::posix::StateOfRegistration(dir_.PortsDir(), "SIM1"),
                      plat::posix::RegistrationState::kNone);
            // Refused although no link is there to see: the lock stays held while the device is
            // away. The result is the same if the link returns before this process has looked.
            SimProcess other({"echo"}, dir_.path());
            EXPECT_EQ(other.Wait(), 1);
        }
        ASSERT_TRUE(wait_for([&] { return Exists(Link()); }));
        EXPECT_EQ(plat::posix::StateOfRegistration(dir_.PortsDir(), "SIM1"),
                  plat::posix::RegistrationState::kLive);
        EXPECT_EQ(identity() == before, s.same) << identity();
        Terminal t(Link());
        ASSERT_TRUE(t.ok()) << t.error();
        EXPECT_EQ(t.Exchange("back", 4), "back");
    }
    sim->Signal(SIGTERM);
    EXPECT_EQ(sim->Wait(), 0);
    EXPECT_FALSE(Exists(Link()));
    EXPECT_FALSE(Exists(Lock()));
}

TEST_F(SimProcessTest, ARunningSimulatorKeepsItsName) {
    std::string first_path;
    auto first = Start({"echo"}, &first_path);
    SimProcess second({"lines", "--print-path"}, dir_.path());
    EXPECT_EQ(second.Wait(), 1);
    // The pid is that of the first simulator, and the wording differs from the one for a foreign
    // program, so a user can tell which process to end.
    EXPECT_NE(second.Stderr().find("already played by a running zcom-sim (pid " +
                                   std::to_string(first->pid()) + ")"),
              std::string::npos)
        << second.Stderr();
    EXPECT_EQ(ReadLinkOrEmpty(Link()), first_path);
    EXPECT_TRUE(first->Running());

    // Another name is fine, and both work.
    std::string other_path;
    auto other = Start({"echo", "--name", "SIM2"}, &other_path);
    EXPECT_EQ(ReadLinkOrEmpty(Link("SIM2")), other_path);
    // Both ports are open together, so traffic that crossed between the two simulators would show
    // in the answers.
    Terminal a(Link()), b(Link("SIM2"));
    ASSERT_TRUE(a.ok() && b.ok()) << a.error() << b.error();
    EXPECT_EQ(a.Exchange("one", 3), "one");
    EXPECT_EQ(b.Exchange("two", 3), "two");
    first->Signal(SIGTERM);
    other->Signal(SIGTERM);
    EXPECT_EQ(first->Wait(), 0);
    EXPECT_EQ(other->Wait(), 0);
    EXPECT_FALSE(Exists(Link()));
    EXPECT_FALSE(Exists(Link("SIM2")));
}

}  // namespace
