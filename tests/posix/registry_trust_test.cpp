// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual-port registry against another local user: what somebody else
// planted on the way to the ports folder, or in it, is neither listed nor
// opened by name. Runs as root, which acts as the two users: setpriv plants
// as the other user, and a child with the victim's ids looks at the registry.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "serial/platform/posix/port_names.h"
#include "tests/support/registration_lock.h"

namespace posix = plat::posix;

namespace {

constexpr unsigned kVictim = 4243;
constexpr unsigned kOther = 4242;

// Runs `script` with sh as `uid`, in the folder `dir`.
int As(unsigned uid, const std::string& dir, const std::string& script) {
    const std::string id = std::to_string(uid);
    const std::string command = "cd '" + dir + "' && setpriv --reuid=" + id + " --regid=" + id +
                                " --clear-groups sh -ec '" + script + "'";
    return std::system(command.c_str());
}

// What the victim sees: its listing, the note and where SIM1 resolves to,
// taken in a child with the victim's ids.
struct Seen {
    std::string names;  // the listed names, each followed by ','
    std::string note;
    std::string resolved;
};

Seen LookAsVictim() {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return {"pipe failed", "", ""};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string text;
        if (::setgroups(0, nullptr) == 0 && ::setresgid(kVictim, kVictim, kVictim) == 0 &&
            ::setresuid(kVictim, kVictim, kVictim) == 0) {
            std::string note;
            for (const std::string& name :
                 posix::ListRegisteredPorts(posix::VirtualPortsDir(), &note)) {
                text += name + ",";
            }
            text += "\n" + note + "\n" + posix::ResolvePortName("SIM1");
        } else {
            text = "cannot become the victim\n\n";
        }
        const ssize_t n = ::write(pipeFds[1], text.data(), text.size());
        ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    Seen seen;
    const size_t a = text.find('\n');
    const size_t b = text.find('\n', a + 1);
    if (a == std::string::npos || b == std::string::npos) {
        return {"child said: " + text, "", ""};
    }
    return {text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1)};
}

class RegistryTrust : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "acting as two users needs root (setpriv --reuid); not run as uid "
                         << ::geteuid();
        }
        char templ[] = "/tmp/zcom-trust-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        root_ = templ;
        // Like /tmp: anybody may make folders here, nobody may take another's.
        ASSERT_EQ(::chmod(root_.c_str(), 01777), 0);
        const char* saved = std::getenv("XDG_RUNTIME_DIR");
        hadRuntime_ = saved != nullptr;
        savedRuntime_ = saved != nullptr ? saved : "";
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        if (root_.empty()) {
            return;
        }
        if (hadRuntime_) {
            ::setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        EXPECT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0);
    }

    std::string root_;
    bool hadRuntime_ = false;
    std::string savedRuntime_;
};

// The victim's own good registration SIM1 in zcom/ports, made by the victim.
const char* const kGood =
    "mkdir -m 700 -p zcom/ports; ln -s /dev/null zcom/ports/SIM1; "
    ": > zcom/ports/SIM1.lock";

TEST_F(RegistryTrust, SomebodyElsesFoldersLinksAndLocksAreRefused) {
    const std::string ports = root_ + "/zcom/ports";
    struct Case {
        const char* what;
        const char* victim;  // run first, as the victim
        const char* other;   // then as the other user
        const char* root;    // then as root (moves the other user's entries into place)
        bool listed;
        std::string note;      // a part of the note; empty: no note
        std::string resolved;  // where SIM1 resolves to
    } const cases[] = {
        {"the victim's own registration", kGood, "", "", true, "", ports + "/SIM1"},
        {"folder made first by somebody else", "",
         "mkdir -m 755 -p zcom/ports; ln -s /dev/null zcom/ports/SIM1; : > zcom/ports/SIM1.lock",
         "", false,
         "/zcom is not a directory of yours that only you can write to: it belongs to uid 4242",
         "/dev/SIM1"},
        {"ports folder made by somebody else in the victim's folder", "mkdir -m 777 zcom",
         "mkdir -m 755 zcom/ports; ln -s /dev/null zcom/ports/SIM1; : > zcom/ports/SIM1.lock",
         "chmod 700 zcom", false,
         "/zcom/ports is not a directory of yours that only you can write to: it belongs to uid "
         "4242",
         "/dev/SIM1"},
        {"folder others can write to",
         "mkdir -m 700 -p zcom/ports; chmod 777 zcom; ln -s /dev/null zcom/ports/SIM1; "
         ": > zcom/ports/SIM1.lock",
         "", "", false,
         "/zcom is not a directory of yours that only you can write to: group or others can write",
         "/dev/SIM1"},
        {"ports folder its group can write to",
         "mkdir -m 700 -p zcom/ports; chmod 770 zcom/ports; ln -s /dev/null zcom/ports/SIM1; "
         ": > zcom/ports/SIM1.lock",
         "", "", false,
         "/zcom/ports is not a directory of yours that only you can write to: group or others",
         "/dev/SIM1"},
        {"folder that is a symbolic link",
         "mkdir -m 700 -p real/ports; ln -s /dev/null real/ports/SIM1; : > real/ports/SIM1.lock",
         "ln -s real zcom", "", false,
         "/zcom is not a directory of yours that only you can write to: it is a symbolic link",
         "/dev/SIM1"},
        {"ports folder that is a symbolic link",
         "mkdir -m 700 -p zcom/real; ln -s real zcom/ports; ln -s /dev/null zcom/real/SIM1; "
         ": > zcom/real/SIM1.lock",
         "", "", false,
         "/zcom/ports is not a directory of yours that only you can write to: it is a symbolic "
         "link",
         "/dev/SIM1"},
        {"link of somebody else's", "mkdir -m 700 -p zcom/ports; : > zcom/ports/SIM1.lock",
         "mkdir -m 700 planted; ln -s /dev/null planted/SIM1", "mv planted/SIM1 zcom/ports/SIM1",
         false, "virtual port SIM1 refused: its link " + ports + "/SIM1 belongs to uid 4242", ""},
        {"lock file of somebody else's",
         "mkdir -m 700 -p zcom/ports; ln -s /dev/null zcom/ports/SIM1",
         "mkdir -m 700 planted; : > planted/SIM1.lock", "mv planted/SIM1.lock zcom/ports/SIM1.lock",
         false,
         "virtual port SIM1 refused: its lock file " + ports + "/SIM1.lock belongs to uid 4242",
         ""},
        {"link to a file, not a device",
         "mkdir -m 700 -p zcom/ports; : > zcom/file; ln -s ../file zcom/ports/SIM1; "
         ": > zcom/ports/SIM1.lock",
         "", "", false,
         "virtual port SIM1 refused: its link " + ports +
             "/SIM1 does not lead to a character device",
         ""},
        {"link to a folder, not a device",
         "mkdir -m 700 -p zcom/ports; ln -s .. zcom/ports/SIM1; : > zcom/ports/SIM1.lock", "", "",
         false, "does not lead to a character device", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::system(("rm -rf '" + root_ + "'/* ").c_str()), 0);
        if (c.victim[0] != '\0') {
            ASSERT_EQ(As(kVictim, root_, c.victim), 0);
        }
        if (c.other[0] != '\0') {
            ASSERT_EQ(As(kOther, root_, c.other), 0);
        }
        if (c.root[0] != '\0') {
            ASSERT_EQ(std::system(("cd '" + root_ + "' && " + c.root).c_str()), 0);
        }
        // The registrant's lock, held as a live registrant holds it, where
        // the link is.
        std::string dir = ports;
        for (const char* real : {"/zcom/real", "/real/ports"}) {
            if (::access((root_ + real).c_str(), F_OK) == 0) {
                dir = root_ + real;
            }
        }
        testsupport::RegistrationLock lock(dir, "SIM1");
        ASSERT_TRUE(lock.Held());

        const Seen seen = LookAsVictim();
        EXPECT_EQ(seen.names, c.listed ? "SIM1," : "");
        if (c.note.empty()) {
            EXPECT_EQ(seen.note, "");
        } else {
            EXPECT_NE(seen.note.find(c.note), std::string::npos) << seen.note;
        }
        EXPECT_EQ(seen.note.find('\n'), std::string::npos);
        EXPECT_EQ(seen.resolved, c.resolved);
    }
}

}  // namespace
