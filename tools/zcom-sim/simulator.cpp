// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zcom-sim/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "tools/zcom-sim/registration.h"
#include "tools/zcom-sim/stream.h"

namespace zsim {

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t g_signal = 0;
// 1: go away and come back the same; 2: come back as another device.
volatile sig_atomic_t g_vanish = 0;

extern "C" void OnSignal(int sig) {
    g_signal = sig;
}

extern "C" void OnVanishSignal(int sig) {
    g_vanish = sig == SIGUSR2 ? 2 : 1;
}

// Before going away the device stops sending and gives the other side this
// long after its last write to read what it sent.
constexpr auto kDrainTime = std::chrono::milliseconds(500);

// While nobody has the slave open the master reports POLLHUP at once on
// every poll; look again after this long.
constexpr auto kHangupRetry = std::chrono::milliseconds(20);
// Generated output is topped up to kOutHigh whenever less than kOutLow
// waits; large writes are what makes a pseudo-terminal fast.
constexpr size_t kOutLow = 64 * 1024;
constexpr size_t kOutHigh = 256 * 1024;
// Echo buffers at most this much that the other side has not read back yet;
// beyond it we stop reading, so its writes wait instead of being lost.
constexpr size_t kEchoLimit = 1024 * 1024;
constexpr size_t kReadChunk = 64 * 1024;

size_t LineLength(uint64_t n) {
    size_t digits = 1;
    for (uint64_t v = n; v >= 10; v /= 10) {
        ++digits;
    }
    return std::max<size_t>(digits, 8) + 1 + kLinePayloadSize + 1 + 1 + 8 + 2;
}

class Simulator {
  public:
    Simulator(const Options& options, const Script* script, const std::string& script_name)
        : o_(options), script_name_(script_name) {
        if (script != nullptr) {
            runner_.emplace(*script);
        }
        read_buf_.resize(kReadChunk);
    }

    ~Simulator() {
        CloseMaster();
        if (log_fd_ >= 0) {
            ::close(log_fd_);
        }
    }

    int Run();

  private:
    bool Generating() const { return o_.mode == Mode::kLines || o_.mode == Mode::kBinary; }
    size_t Pending() const { return out_.size() - out_pos_; }

    void Status(const std::string& text) const {
        if (!o_.quiet) {
            std::fprintf(stderr, "zcom-sim: %s\n", text.c_str());
        }
    }
    void Fail(const std::string& text) {
        std::fprintf(stderr, "zcom-sim: %s\n", text.c_str());
        if (exit_code_ < 0) {
            exit_code_ = kExitFailure;
        }
    }

    bool OpenPty(std::string& error);
    void CloseMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }
    std::string NewIdentity();
    // Going away and coming back.
    void StepVanish(Clock::time_point now, std::optional<Clock::time_point>& wake);
    void GoAway(Clock::time_point now);
    void ComeBack(Clock::time_point now);
    void ReadInput(bool peer_listening);
    void WriteOutput();
    void Produce(Clock::time_point now, std::optional<Clock::time_point>& wake);
    void StepScript(Clock::time_point now, std::optional<Clock::time_point>& wake);
    void PeerOpened(Clock::time_point now);
    void PeerClosed();
    void FinishSending();

    const Options& o_;
    std::string script_name_;
    int master_ = -1;
    std::string slave_path_;
    int log_fd_ = -1;
    int exit_code_ = -1;  // set: leave the loop with it

    std::vector<uint8_t> read_buf_;
    std::string out_;
    size_t out_pos_ = 0;
    bool peer_open_ = false;

    // Generators.
    uint64_t next_line_ = 0;
    uint64_t produced_ = 0;  // bytes, over the whole run
    bool sending_done_ = false;
    Clock::time_point epoch_{};  // when the other side last opened the port
    uint64_t produced_in_epoch_ = 0;

    // Scripts.
    std::optional<ScriptRunner> runner_;
    bool script_started_ = false;
    bool script_done_ = false;

    uint64_t rx_total_ = 0;
    uint64_t tx_total_ = 0;

    // Vanishing.
    std::optional<Registration> reg_;
    std::string identity_;
    unsigned identities_made_ = 0;
    Clock::time_point present_since_{};
    Clock::time_point last_write_{};
    bool draining_ = false;
    bool next_is_other_ = false;  // come back with another identity
    bool away_ = false;
    Clock::time_point away_until_{};
};

std::string Simulator::NewIdentity() {
    // Unique per run and per return: the pid, the start time and a count.
    auto t = std::chrono::duration_cast<std::chrono::microseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
    return "zcom-sim:" + o_.name + ":" + std::to_string(::getpid()) + "-" + std::to_string(t) +
           "-" + std::to_string(identities_made_++);
}

void Simulator::StepVanish(Clock::time_point now, std::optional<Clock::time_point>& wake) {
    auto earliest = [&wake](Clock::time_point when) {
        if (!wake || when < *wake) {
            wake = when;
        }
    };
    if (away_) {
        if (now >= away_until_) {
            ComeBack(now);
        } else {
            earliest(away_until_);
        }
        return;
    }
    if (!draining_) {
        const int asked = g_vanish;
        g_vanish = 0;
        const auto every = std::chrono::milliseconds(o_.vanish_every_ms);
        const bool due = o_.vanish_every_ms != 0 && now >= present_since_ + every;
        if (asked == 0 && !due) {
            if (o_.vanish_every_ms != 0) {
                earliest(present_since_ + every);
            }
            return;
        }
        draining_ = true;
        next_is_other_ = o_.new_identity || asked == 2;
        last_write_ = now;
    }
    if (Pending() > 0 && peer_open_) {
        return;  // still writing; the poll wakes us
    }
    if (now >= last_write_ + kDrainTime) {
        GoAway(now);
    } else {
        earliest(last_write_ + kDrainTime);
    }
}

void Simulator::GoAway(Clock::time_point now) {
    draining_ = false;
    ReadInput(false);  // for the log
    reg_->Withdraw();
    CloseMaster();
    if (peer_open_) {
        peer_open_ = false;
    }
    out_.clear();
    out_pos_ = 0;
    away_ = true;
    away_until_ = now + std::chrono::milliseconds(o_.away_ms);
    Status(o_.name + " went away after " + std::to_string(tx_total_) + " bytes sent");
}

void Simulator::ComeBack(Clock::time_point now) {
    std::string error;
    if (next_is_other_) {
        identity_ = NewIdentity();
    }
    if (!OpenPty(error) || !reg_->Restore(slave_path_, identity_, error)) {
        Fail(error);
        return;
    }
    away_ = false;
    present_since_ = now;
    Status(o_.name + " is back as " + slave_path_ + " (identity " + identity_ + ")");
}

bool Simulator::OpenPty(std::string& error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    char name[256];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        error = std::string("cannot set up the pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    slave_path_ = name;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

    // Raw in both directions: termios calls on the master set the slave's
    // line discipline, so bytes pass unchanged and nothing is echoed there.
    termios tio{};
    if (::tcgetattr(master_, &tio) != 0) {
        error = std::string("cannot read the terminal settings: ") + std::strerror(errno);
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(master_, TCSANOW, &tio) != 0) {
        error = std::string("cannot make the terminal raw: ") + std::strerror(errno);
        return false;
    }

    // Until its slave has been opened once, a master does not report the
    // hang-up state and takes writes for nobody. Open and close the slave
    // once, so "nobody has it open" looks the same before the first user as
    // after a user has left.
    int slave = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        error = "cannot open " + slave_path_ + ": " + std::strerror(errno);
        return false;
    }
    ::close(slave);
    return true;
}

void Simulator::ReadInput(bool peer_listening) {
    // A bounded number of reads per turn, so that writing keeps its share.
    for (int round = 0; round < 16; ++round) {
        size_t room = kReadChunk;
        if (o_.mode == Mode::kEcho && peer_listening) {
            size_t pending = Pending();
            room = pending >= kEchoLimit ? 0 : std::min(room, kEchoLimit - pending);
            if (room == 0) {
                return;
            }
        }
        ssize_t n = ::read(master_, read_buf_.data(), room);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return;
        }
        if (n <= 0) {
            // EIO: the slave is closed and everything it wrote has been read.
            if (n < 0 && errno != EIO) {
                Fail(std::string("cannot read the pseudo-terminal: ") + std::strerror(errno));
            }
            return;
        }
        size_t got = static_cast<size_t>(n);
        rx_total_ += got;
        if (log_fd_ >= 0) {
            size_t done = 0;
            while (done < got) {
                ssize_t w = ::write(log_fd_, read_buf_.data() + done, got - done);
                if (w < 0 && errno == EINTR) {
                    continue;
                }
                if (w <= 0) {
                    Fail("cannot write the log " + o_.log_path + ": " + std::strerror(errno));
                    return;
                }
                done += static_cast<size_t>(w);
            }
        }
        if (o_.mode == Mode::kEcho && peer_listening) {
            out_.append(reinterpret_cast<const char*>(read_buf_.data()), got);
        } else if (runner_) {
            runner_->OnReceived(read_buf_.data(), got);
        }
        if (got < room) {
            return;
        }
    }
}

void Simulator::WriteOutput() {
    while (Pending() > 0) {
        ssize_t n = ::write(master_, out_.data() + out_pos_, Pending());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EIO)) {
            // EIO: the other side went away; the hang-up shows in the poll.
            break;
        }
        if (n < 0) {
            Fail(std::string("cannot write the pseudo-terminal: ") + std::strerror(errno));
            return;
        }
        out_pos_ += static_cast<size_t>(n);
        tx_total_ += static_cast<uint64_t>(n);
        last_write_ = Clock::now();
    }
    if (out_pos_ == out_.size()) {
        out_.clear();
        out_pos_ = 0;
    } else if (out_pos_ >= kOutHigh) {
        out_.erase(0, out_pos_);
        out_pos_ = 0;
    }
}

void Simulator::FinishSending() {
    sending_done_ = true;
    if (o_.mode == Mode::kLines) {
        Status("finished sending: " + std::to_string(next_line_) + " lines, " +
               std::to_string(produced_) + " bytes");
    } else {
        Status("finished sending: " + std::to_string(produced_) + " bytes");
    }
}

void Simulator::Produce(Clock::time_point now, std::optional<Clock::time_point>& wake) {
    if (!Generating() || sending_done_ || !peer_open_ || draining_ || away_ ||
        Pending() >= kOutLow) {
        return;
    }
    if (now < epoch_) {
        // The open delay.
        if (!wake || epoch_ < *wake) {
            wake = epoch_;
        }
        return;
    }
    const bool lines = o_.mode == Mode::kLines;
    const bool paced = o_.rate != 0;
    // The smallest piece worth a write at a paced rate: a whole line, or
    // 20 ms of binary data. Paced output may run one piece ahead of the
    // clock, so the first one goes out as soon as the port opens.
    const uint64_t binary_unit = std::max<uint64_t>(1, o_.rate / 50);
    const uint64_t head_start = lines ? LineLength(0) : binary_unit;
    uint64_t allowed = UINT64_MAX;
    if (paced) {
        double elapsed = std::chrono::duration<double>(now - epoch_).count();
        allowed = head_start + static_cast<uint64_t>(static_cast<double>(o_.rate) * elapsed);
    }
    auto remaining = [this] { return o_.bytes ? *o_.bytes - produced_ : UINT64_MAX; };
    auto limit_reached = [&] { return (o_.count && next_line_ >= *o_.count) || remaining() == 0; };
    // The size of the next piece.
    auto next_unit = [&] {
        return std::min<uint64_t>(lines ? LineLength(next_line_) : binary_unit, remaining());
    };

    while (!limit_reached() && Pending() < kOutHigh) {
        uint64_t want = lines ? next_unit() : std::min<uint64_t>(kOutHigh - Pending(), remaining());
        if (paced) {
            uint64_t budget = allowed > produced_in_epoch_ ? allowed - produced_in_epoch_ : 0;
            if (budget < next_unit()) {
                break;
            }
            want = std::min(want, budget);
        }
        size_t before = out_.size();
        if (lines) {
            AppendLine(next_line_, out_);
            out_.resize(before + want);  // --bytes may end inside this line
            ++next_line_;
        } else {
            out_.resize(before + want);
            FillBinary(produced_, reinterpret_cast<uint8_t*>(out_.data() + before), want);
        }
        produced_ += want;
        produced_in_epoch_ += want;
    }
    if (limit_reached()) {
        FinishSending();
        return;
    }
    if (paced) {
        // When head_start + rate * t covers what was sent plus the next piece.
        double at = (static_cast<double>(produced_in_epoch_ + next_unit()) -
                     static_cast<double>(head_start)) /
                    static_cast<double>(o_.rate);
        auto when =
            epoch_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at));
        if (!wake || when < *wake) {
            wake = when;
        }
    }
}

void Simulator::StepScript(Clock::time_point now, std::optional<Clock::time_point>& wake) {
    if (!runner_ || !script_started_ || script_done_) {
        return;
    }
    for (int again = 0; again < 1000; ++again) {
        ScriptRunner::Result r = runner_->Run(now, Pending() == 0, out_);
        if (r.state == ScriptRunner::State::kFailed) {
            std::fprintf(stderr, "%s:%d: %s\n", script_name_.c_str(), r.line, r.failure.c_str());
            exit_code_ = kExitExpectFailed;
            return;
        }
        if (r.state == ScriptRunner::State::kDone) {
            script_done_ = true;
            Status("script finished");
            if (!peer_open_) {
                exit_code_ = kExitOk;
            }
            return;
        }
        if (r.wake && (!wake || *r.wake < *wake)) {
            wake = r.wake;
        }
        if (peer_open_ || Pending() == 0) {
            return;
        }
        // Nobody listens: what the script sends now is dropped.
        out_.clear();
        out_pos_ = 0;
    }
    wake = now;
}

void Simulator::PeerOpened(Clock::time_point now) {
    peer_open_ = true;
    epoch_ = now + std::chrono::milliseconds(o_.open_delay_ms);
    produced_in_epoch_ = 0;
    Status(o_.name + " opened");
    if (runner_ && !script_started_) {
        script_started_ = true;
    }
}

void Simulator::PeerClosed() {
    peer_open_ = false;
    Status(o_.name + " closed");
    if (o_.mode == Mode::kEcho) {
        // Echoes of the last user's bytes are no business of the next one.
        out_.clear();
        out_pos_ = 0;
    }
    if (script_done_) {
        exit_code_ = kExitOk;
    }
}

int Simulator::Run() {
    // Signals only interrupt the poll: they stay blocked elsewhere, so none
    // is lost between checking the flag and waiting.
    sigset_t blocked, waiting;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGUSR2);
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGHUP);
    sigdelset(&waiting, SIGUSR1);
    sigdelset(&waiting, SIGUSR2);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_handler = OnVanishSignal;
    sigaction(SIGUSR1, &sa, nullptr);
    sigaction(SIGUSR2, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (!o_.log_path.empty()) {
        log_fd_ = ::open(o_.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log_fd_ < 0) {
            std::fprintf(stderr, "zcom-sim: cannot open the log %s: %s\n", o_.log_path.c_str(),
                         std::strerror(errno));
            return kExitFailure;
        }
    }
    std::string error;
    if (!OpenPty(error)) {
        std::fprintf(stderr, "zcom-sim: %s\n", error.c_str());
        return kExitFailure;
    }
    identity_ = o_.identity.empty() ? NewIdentity() : o_.identity;
    std::optional<Registration> created =
        Registration::Create(o_.name, slave_path_, identity_, error);
    if (created) {
        reg_.emplace(std::move(*created));
    }
    if (!reg_) {
        std::fprintf(stderr, "zcom-sim: %s\n", error.c_str());
        return kExitFailure;
    }
    present_since_ = Clock::now();
    if (o_.print_path) {
        std::fprintf(stdout, "%s\n", slave_path_.c_str());
        std::fflush(stdout);
    }
    std::string what = ModeName(o_.mode);
    if (o_.mode == Mode::kScript) {
        what += " " + script_name_;
    } else if (Generating()) {
        what += o_.rate == 0 ? ", as fast as it is read" : ", " + std::to_string(o_.rate) + " B/s";
    }
    Status(o_.name + " is " + slave_path_ + " (" + what + "); stop with Ctrl+C");

    while (exit_code_ < 0 && g_signal == 0) {
        Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> wake;
        StepVanish(now, wake);
        if (exit_code_ >= 0) {
            break;
        }
        if (away_) {
            timespec ts{};
            auto left = std::max(*wake - now, Clock::duration::zero());
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            ts.tv_sec = static_cast<time_t>(ns / 1000000000);
            ts.tv_nsec = static_cast<long>(ns % 1000000000);
            ::ppoll(nullptr, 0, &ts, &waiting);
            continue;
        }
        if (!peer_open_) {
            pollfd p{master_, POLLIN, 0};
            ::poll(&p, 1, 0);
            if (!(p.revents & POLLHUP)) {
                // Opened again; what it already wrote is handled by the poll below.
                PeerOpened(now);
            } else if (p.revents & POLLIN) {
                ReadInput(false);  // the last of what the previous user wrote
            }
        }
        StepScript(now, wake);
        Produce(now, wake);
        if (exit_code_ >= 0) {
            break;
        }

        if (!peer_open_) {
            wake = wake ? std::min(*wake, now + kHangupRetry) : now + kHangupRetry;
        }
        timespec ts{};
        timespec* timeout = nullptr;
        if (wake) {
            auto left = std::max(*wake - now, Clock::duration::zero());
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            ts.tv_sec = static_cast<time_t>(ns / 1000000000);
            ts.tv_nsec = static_cast<long>(ns % 1000000000);
            timeout = &ts;
        }

        if (!peer_open_) {
            ::ppoll(nullptr, 0, timeout, &waiting);
            continue;
        }
        pollfd p{master_, 0, 0};
        bool echo_full = o_.mode == Mode::kEcho && Pending() >= kEchoLimit;
        if (!echo_full) {
            p.events |= POLLIN;
        }
        if (Pending() > 0) {
            p.events |= POLLOUT;
        }
        int r = ::ppoll(&p, 1, timeout, &waiting);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        if (r == 0) {
            continue;
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            ReadInput(!(p.revents & POLLHUP));
        }
        if ((p.revents & POLLOUT) && !(p.revents & POLLHUP)) {
            WriteOutput();
        }
        if (p.revents & POLLHUP) {
            PeerClosed();
        }
    }

    // Keep what is still on its way in for the log.
    if (exit_code_ != kExitFailure && master_ >= 0) {
        ReadInput(false);
    }
    reg_->Remove();
    if (exit_code_ < 0) {
        exit_code_ = kExitOk;
    }
    Status("stopped: " + std::to_string(rx_total_) + " bytes received, " +
           std::to_string(tx_total_) + " bytes sent");
    return exit_code_;
}

}  // namespace

int RunSimulator(const Options& options, const Script* script, const std::string& script_name) {
    Simulator sim(options, script, script_name);
    return sim.Run();
}

}  // namespace zsim
