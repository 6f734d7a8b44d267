// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/platform/net/net_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace plat::net {

namespace {

using namespace telnet;

// Connects a network socket to one end of a local socket pair whose other end serves as the serial
// device; the pump thread in Run moves the bytes. Open calls Start, which sets up the sockets and
// launches the pump, and only then Negotiate, because the server's answers arrive through the
// pump. Callers never touch the sockets while it runs: they append commands to control_ under
// mutex_, set wake_, and wait on changed_ until the pump has counted the answers or set lost_.
// Close stops and joins the pump before it closes the descriptors.
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kMaxPending = 256 * 1024;  // to the network, before reading the device end
// A peer that vanishes silently is noticed after about 10 + 3 * 5 = 25 seconds of idleness: the
// first probe goes out after 10, and three probes 5 seconds apart must stay unanswered.
constexpr int kKeepIdleS = 10;
constexpr int kKeepIntervalS = 5;
constexpr int kKeepCount = 3;

// Takes the descriptor by reference and resets it to -1, so a second call does nothing. Close
// relies on this, since the destructor runs it again after an explicit Close.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Sends small writes at once instead of gathering them, and turns on keep-alive probes so that a
// dead link ends in a receive error. The results are ignored: a socket that refuses an option
// keeps its default.
void TuneTcp(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    int idle = kKeepIdleS, interval = kKeepIntervalS, count = kKeepCount;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// Frees the getaddrinfo list on whichever path the function leaves; head stays null when nothing
// was resolved.
struct AddrList {
    addrinfo* head = nullptr;
    ~AddrList() {
        if (head != nullptr) {
            ::freeaddrinfo(head);
        }
    }
};

// getaddrinfo; the error as the port reports it.
bool Resolve(const std::string& host, const std::string& port, int type, bool passive,
             AddrList& out, DWORD& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    // An empty host becomes a null pointer, which together with AI_PASSIVE means every local
    // address. A lookup failure of whatever sort is reported as ERROR_FILE_NOT_FOUND, like a
    // device name that does not exist.
    int r = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &out.head);
    if (r != 0 || out.head == nullptr) {
        error = ERROR_FILE_NOT_FOUND;
        return false;
    }
    return true;
}

// A non-blocking connect with a time-out; the connected socket or -1.
int ConnectOne(const addrinfo* ai, int timeoutMs, int& err) {
    int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
        return fd;
    }
    if (errno != EINPROGRESS) {
        err = errno;
        ::close(fd);
        return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
        err = ETIMEDOUT;
        ::close(fd);
        return -1;
    }
    // A writable socket only means that the attempt has ended. SO_ERROR tells how: a refused
    // connection also wakes the poll, but leaves ECONNREFUSED here.
    int soErr = 0;
    socklen_t len = sizeof soErr;
    if (r < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0 || soErr != 0) {
        err = r < 0 ? errno : soErr;
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

NetPort::NetPort(NetUrl url) : url_(std::move(url)) {}

// The pump thread uses a raw `this`, so it has to be joined before the members go away. This is
// also the cleanup for a failed Open, which simply drops its pointer.
NetPort::~NetPort() {
    Close();
}

std::shared_ptr<NetPort> NetPort::Open(const NetUrl& url, DWORD& error, int& osError) {
    osError = 0;
    auto port = std::make_shared<NetPort>(url);
    if (!port->wake_.Ok()) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    if (!port->Start(error, osError)) {
        return nullptr;
    }
    if (url.kind == NetKind::Rfc2217 && !port->Negotiate(error)) {
        return nullptr;
    }
    return port;
}

// Each descriptor goes into its member as soon as it exists, so an early return can leave the
// closing to the destructor. The thread starts last because Run reads the sockets and peer_
// without a lock.
bool NetPort::Start(DWORD& error, int& osError) {
    const bool udp = url_.kind == NetKind::Udp;
    int pair[2];
    // UDP uses a packet socket so that one write on the device end stays one datagram; the other
    // kinds need only a byte stream.
    if (::socketpair(AF_UNIX, (udp ? SOCK_SEQPACKET : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC,
                     0, pair) != 0) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    local_ = pair[0];
    device_ = pair[1];

    AddrList addrs;
    if (url_.kind == NetKind::Tcp || url_.kind == NetKind::Rfc2217) {
        if (!Resolve(url_.host, url_.port, SOCK_STREAM, false, addrs, error)) {
            return false;
        }
        int err = ECONNREFUSED;
        // Tries the resolved addresses in order until one connects. Each gets the full time-out,
        // so a host with two silent addresses takes 2 * kConnectTimeoutMs to fail, and osError is
        // that of the last attempt.
        for (const addrinfo* ai = addrs.head; ai != nullptr && sock_ < 0; ai = ai->ai_next) {
            sock_ = ConnectOne(ai, kConnectTimeoutMs, err);
        }
        if (sock_ < 0) {
            error = ERROR_DEVICE_NOT_CONNECTED;
            osError = err;
            return false;
        }
        TuneTcp(sock_);
    } else if (url_.kind == NetKind::TcpListen) {
        if (!Resolve(url_.host, url_.port, SOCK_STREAM, true, addrs, error)) {
            return false;
        }
        const addrinfo* ai = addrs.head;
        // Only the first resolved address is listened on. Opening does not wait for a client; the
        // pump accepts it later.
        listen_ = ::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int one = 1;
        if (listen_ < 0 || ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
            ::bind(listen_, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(listen_, 1) != 0) {
            osError = errno;
            error = osError == EADDRINUSE ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED;
            return false;
        }
    } else {
        if (!Resolve(url_.host, url_.port, SOCK_DGRAM, false, addrs, error)) {
            return false;
        }
        const addrinfo* dest = addrs.head;
        // Kept as raw bytes with their length, so IPv4 and IPv6 destinations go to sendto the same
        // way.
        peer_.assign(reinterpret_cast<const uint8_t*>(dest->ai_addr),
                     reinterpret_cast<const uint8_t*>(dest->ai_addr) + dest->ai_addrlen);
        std::string bindHost = url_.bindHost;
        // A socket can only be bound to an address of its own family, so the IPv4 wildcard is
        // replaced by the IPv6 one when the destination is IPv6.
        if (bindHost == "0.0.0.0" && dest->ai_family == AF_INET6) {
            bindHost = "::";
        }
        AddrList local;
        if (!Resolve(bindHost, url_.bindPort, SOCK_DGRAM, true, local, error)) {
            return false;
        }
        sock_ = ::socket(dest->ai_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (sock_ < 0 || local.head->ai_family != dest->ai_family ||
            ::bind(sock_, local.head->ai_addr, local.head->ai_addrlen) != 0) {
            osError = errno;
            error = osError == EADDRINUSE ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED;
            return false;
        }
    }
    // std::thread reports failure by throwing; it is turned into an error code here because
    // callers expect a false result.
    try {
        pump_ = std::thread(&NetPort::Run, this);
    } catch (const std::system_error&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    return true;
}

// Offers the COM port option, waits for the server's verdict, then asks for its notifications and
// current settings. It runs on the opening thread while the pump sends and receives.
bool NetPort::Negotiate(DWORD& error) {
    std::vector<uint8_t> offer;
    {
        std::lock_guard lock(mutex_);
        for (uint8_t opt : {kOptComPort, kOptBinary, kOptSga}) {
            AppendNegotiation(WILL, opt, offer);
            // Noted before the offer is sent, so that OnNegotiation takes the server's DO as an
            // answer to it and does not reply again.
            willSent_[opt] = true;
        }
        for (uint8_t opt : {kOptBinary, kOptSga}) {
            AppendNegotiation(DO, opt, offer);
            doSent_[opt] = true;
        }
    }
    Send(offer);
    std::unique_lock lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    // A time-out leaves comPort_ at Waiting, so a server that says nothing is treated below like
    // one that refuses.
    changed_.wait_until(lock, deadline, [&] { return comPort_ != Offer::Waiting || lost_; });
    if (lost_) {
        error = ERROR_DEVICE_NOT_CONNECTED;
        return false;
    }
    if (comPort_ != Offer::Accepted) {
        error = ERROR_NOT_SUPPORTED;
        return false;
    }
    // The notifications wanted, and the server's current settings.
    std::vector<uint8_t> ask;
    AppendComPort(cpo::kSetLinestateMask, 0x1E, ask);  // break, framing, parity, overrun
    AppendComPort(cpo::kSetModemstateMask, 0xFF, ask);
    // A value of 0 asks for the current setting and changes nothing; the same holds for the three
    // commands that follow.
    AppendComPortBaud(0, ask);
    AppendComPort(cpo::kSetDatasize, 0, ask);
    AppendComPort(cpo::kSetParity, 0, ask);
    AppendComPort(cpo::kSetStopsize, 0, ask);
    AppendComPort(cpo::kSetControl, cpo::kFlowRequest, ask);
    // The counters are copied under the same lock that queues the commands, so an answer cannot be
    // counted before the copy. If count[2] was 0, its answer shows as 1.
    Answers before = answers_;
    control_.insert(control_.end(), ask.begin(), ask.end());
    wake_.Set();
    // Ends when all five counters have moved or the link is lost. Running out of time is no
    // failure: the port opens even if some settings went unanswered. The limit is counted from the
    // first deadline, so both waits together take at most about 2 * kAnswerTimeoutMs.
    changed_.wait_until(lock, deadline + std::chrono::milliseconds(kAnswerTimeoutMs), [&] {
        for (int c = 1; c <= 5; ++c) {
            if (answers_.count[c] == before.count[c]) {
                return lost_;
            }
        }
        return true;
    });
    if (lost_) {
        error = ERROR_DEVICE_NOT_CONNECTED;
        return false;
    }
    return true;
}

// Hands the descriptor over to the caller; with device_ at -1, Close no longer touches it.
int NetPort::TakeDeviceFd() {
    int fd = device_;
    device_ = -1;
    return fd;
}

void NetPort::Attach(const std::shared_ptr<posix::Device>& device) {
    std::lock_guard lock(mutex_);
    device_ptr_ = device;
    // Set by the first modem-line notification. If one came before the device existed, its state
    // is delivered now, with no events or errors.
    if (haveConfirmed_[0]) {
        device->RemoteLines(0, 0, ModemStatusFromModemstate(modemState_));
    }
}

void NetPort::Close() {
    {
        // The lock must be released before the join, since the pump takes mutex_ to see stop_.
        // wake_ is needed because the pump's poll has no time-out.
        std::lock_guard lock(mutex_);
        stop_ = true;
        wake_.Set();
    }
    if (pump_.joinable()) {
        pump_.join();
    }
    CloseFd(sock_);
    CloseFd(listen_);
    CloseFd(local_);
    CloseFd(device_);
}

// The bytes go out as they stand, without Telnet escaping, so they must be complete, already
// encoded commands.
void NetPort::Send(const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    control_.insert(control_.end(), bytes.begin(), bytes.end());
    wake_.Set();
}

// ---------------------------------------------------------------------------
// rfc2217:// calls

bool NetPort::PushSettings(const DCB& dcb, DWORD& error) {
    // Translates the DCB into one command for each setting, queues them in one go and waits for
    // the answers.
    LineSettings s = SettingsFromDcb(dcb);
    std::vector<uint8_t> out;
    AppendComPortBaud(s.baud, out);
    AppendComPort(cpo::kSetDatasize, s.dataSize, out);
    AppendComPort(cpo::kSetParity, s.parity, out);
    AppendComPort(cpo::kSetStopsize, s.stopSize, out);
    AppendComPort(cpo::kSetControl, s.flow, out);
    const DWORD dtr = (dcb.Flags & dcbflag::fDtrControlMask) >> dcbflag::fDtrControlShift;
    const DWORD rts = (dcb.Flags & dcbflag::fRtsControlMask) >> dcbflag::fRtsControlShift;
    // A line under handshake control is driven by the flow setting, so no fixed state is sent for
    // it. RTS is left alone in toggle mode too.
    if (dtr != DTR_CONTROL_HANDSHAKE) {
        AppendComPort(cpo::kSetControl, dtr == DTR_CONTROL_DISABLE ? cpo::kDtrOff : cpo::kDtrOn,
                      out);
    }
    if (rts != RTS_CONTROL_HANDSHAKE && rts != RTS_CONTROL_TOGGLE) {
        AppendComPort(cpo::kSetControl, rts == RTS_CONTROL_DISABLE ? cpo::kRtsOff : cpo::kRtsOn,
                      out);
    }
    std::unique_lock lock(mutex_);
    if (lost_) {
        error = ERROR_DEVICE_NOT_CONNECTED;
        return false;
    }
    Answers before = answers_;
    control_.insert(control_.end(), out.begin(), out.end());
    wake_.Set();
    // Every command answered; SET-CONTROL is answered for the flow setting
    // and for each line.
    changed_.wait_for(lock, std::chrono::milliseconds(kAnswerTimeoutMs), [&] {
        for (int c = 1; c <= 4; ++c) {
            if (answers_.count[c] == before.count[c]) {
                return lost_;
            }
        }
        // count[5] moves only for the flow setting; answers about DTR and RTS go to controlCount
        // and are not waited for here.
        return lost_ || answers_.count[5] != before.count[5];
    });
    if (lost_) {
        error = ERROR_DEVICE_NOT_CONNECTED;
        return false;
    }
    // Also reached on a time-out: true means that the commands were queued and the link still
    // stands. What the server really uses is seen through Confirmed.
    return true;
}

void NetPort::Confirmed(DCB& dcb) {
    std::lock_guard lock(mutex_);
    ApplySettings(answers_.settings, dcb);
}

bool NetPort::Control(DWORD func, DWORD& error) {
    uint8_t value = 0;
    switch (func) {
        case SETDTR:
            value = cpo::kDtrOn;
            break;
        case CLRDTR:
            value = cpo::kDtrOff;
            break;
        case SETRTS:
            value = cpo::kRtsOn;
            break;
        case CLRRTS:
            value = cpo::kRtsOff;
            break;
        case SETBREAK:
            value = cpo::kBreakOn;
            break;
        case CLRBREAK:
            value = cpo::kBreakOff;
            break;
        default:
            error = ERROR_INVALID_PARAMETER;
            return false;
    }
    std::vector<uint8_t> out;
    AppendComPort(cpo::kSetControl, value, out);
    std::unique_lock lock(mutex_);
    if (lost_) {
        error = ERROR_DEVICE_NOT_CONNECTED;
        return false;
    }
    // controlCount leaves out flow answers, so a late answer to a flow setting does not end this
    // wait.
    unsigned before = answers_.controlCount;
    control_.insert(control_.end(), out.begin(), out.end());
    wake_.Set();
    changed_.wait_for(lock, std::chrono::milliseconds(kAnswerTimeoutMs),
                      [&] { return lost_ || answers_.controlCount != before; });
    if (lost_) {
        error = ERROR_DEVICE_NOT_CONNECTED;
        return false;
    }
    if (answers_.controlCount == before || answers_.control != value) {
        error = ERROR_NOT_SUPPORTED;  // not answered, or answered with another state
        return false;
    }
    return true;
}

void NetPort::PurgeData(DWORD flags) {
    const bool rx = flags & PURGE_RXCLEAR;
    const bool tx = flags & PURGE_TXCLEAR;
    std::lock_guard lock(mutex_);
    // toLocal belongs to the pump thread, so it is not cleared from here; the flag makes the pump
    // drop it at the start of its next pass.
    if (rx) {
        purgeRx_ = true;
    }
    if (url_.kind == NetKind::Rfc2217 && (rx || tx)) {
        AppendComPort(cpo::kPurgeData,
                      rx && tx ? cpo::kPurgeBoth : (rx ? cpo::kPurgeRx : cpo::kPurgeTx), control_);
    }
    wake_.Set();
}

// ---------------------------------------------------------------------------
// The pump

void NetPort::OnNegotiation(const Negotiation& n, std::vector<uint8_t>& reply) {
    const uint8_t opt = n.option;
    // `mine` lists the options this side performs, `theirs` those it lets the server perform;
    // others are declined, so DO for option 24 gets WONT. Runs with mutex_ held by the pump.
    // Requests that match the recorded state get no reply, which keeps the two sides from
    // acknowledging each other endlessly.
    const bool mine = opt == kOptComPort || opt == kOptBinary || opt == kOptSga;
    const bool theirs = opt == kOptBinary || opt == kOptSga;
    switch (n.verb) {
        case DO:
            if (opt == kOptComPort) {
                comPort_ = Offer::Accepted;
            }
            if (!willSent_[opt]) {
                AppendNegotiation(mine ? WILL : WONT, opt, reply);
                willSent_[opt] = mine;
            }
            break;
        case DONT:
            if (opt == kOptComPort) {
                comPort_ = Offer::Refused;
            }
            // Only an option that was on is acknowledged; a second DONT finds the flag false and
            // gets no reply.
            if (willSent_[opt]) {
                willSent_[opt] = false;
                AppendNegotiation(WONT, opt, reply);
            }
            break;
        case WILL:
            if (!doSent_[opt]) {
                AppendNegotiation(theirs ? DO : DONT, opt, reply);
                doSent_[opt] = theirs;
            }
            break;
        case WONT:
            if (doSent_[opt]) {
                doSent_[opt] = false;
                AppendNegotiation(DONT, opt, reply);
            }
            break;
        default:
            break;
    }
}

void NetPort::OnComPort(const std::vector<uint8_t>& p) {
    // A server's answer carries the command number plus kServerOffset, followed by at least one
    // value byte.
    if (p.size() < 2 || p[0] < cpo::kServerOffset) {
        return;  // a request from the server (signature), or malformed
    }
    const uint8_t cmd = p[0] - cpo::kServerOffset;
    const uint8_t v = p[1];
    switch (cmd) {
        case cpo::kSetBaudrate:
            // The baud rate takes four bytes, high byte first: 0, 0, 0x25, 0x80 is 0x2580 = 9600.
            // A shorter answer is neither stored nor counted.
            if (p.size() >= 5) {
                answers_.settings.baud =
                    (uint32_t{p[1]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 8) | p[4];
                ++answers_.count[cmd];
            }
            break;
        case cpo::kSetDatasize:
            answers_.settings.dataSize = v;
            ++answers_.count[cmd];
            break;
        case cpo::kSetParity:
            answers_.settings.parity = v;
            ++answers_.count[cmd];
            break;
        case cpo::kSetStopsize:
            answers_.settings.stopSize = v;
            ++answers_.count[cmd];
            break;
        case cpo::kSetControl:
            // One command covers two kinds of answer: values up to kFlowHardware give the flow
            // setting, higher ones a state such as break, DTR or RTS. Separate counters let
            // PushSettings and Control each wait for their own kind.
            if (v <= cpo::kFlowHardware) {
                answers_.settings.flow = v;
                ++answers_.count[cmd];
            } else {
                answers_.control = v;
                ++answers_.controlCount;
            }
            break;
        default:
            break;
    }
}

// Ends the waits in Negotiate, PushSettings and Control, and makes later settings and control
// calls fail at once. It takes mutex_, so the caller must not hold it.
void NetPort::Lost() {
    std::lock_guard lock(mutex_);
    lost_ = true;
    changed_.notify_all();
}

void NetPort::Run() {
    const bool udp = url_.kind == NetKind::Udp;
    const bool telnet = url_.kind == NetKind::Rfc2217;
    // In both buffers the bytes from the offset to the end are still unsent. After a partial send
    // only the offset moves: 400 of 1000 bytes accepted leaves the offset at 400 and 600 bytes to
    // go.
    std::vector<uint8_t> toLocal;  // for the device end
    size_t toLocalAt = 0;
    std::vector<uint8_t> toNet;
    size_t toNetAt = 0;
    std::vector<uint8_t> buf(kChunk);
    bool netGone = false;
    bool localOpen = true;
    Decoded decoded;

    for (;;) {
        bool purge = false;
        {
            std::lock_guard lock(mutex_);
            if (stop_) {
                return;
            }
            // wake_ is reset under the lock that its setters hold, together with taking the queued
            // commands, so a command queued after this point wakes the poll again.
            wake_.Reset();
            if (!control_.empty() && !netGone) {
                toNet.insert(toNet.end(), control_.begin(), control_.end());
            }
            control_.clear();
            purge = purgeRx_;
            purgeRx_ = false;
        }
        if (purge) {
            toLocal.clear();
            toLocalAt = 0;
        }
        if (netGone && localOpen && toLocalAt == toLocal.size()) {
            // Everything received is with the device end: now it sees the end.
            CloseFd(local_);
            localOpen = false;
        }
        const bool connected = sock_ >= 0 && !netGone;
        // poll skips entries with descriptor -1, so each source keeps its fixed index whether it
        // is in use or not.
        pollfd fds[3] = {{wake_.Fd(), POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
        if (listen_ >= 0) {
            fds[1] = {listen_, POLLIN, 0};
        } else if (connected) {
            // The network is asked for more only when the last block has reached the device end. A
            // slow reader thus slows a TCP sender down, and UDP datagrams are not run together.
            short ev = toLocalAt == toLocal.size() ? POLLIN : 0;
            if (toNetAt < toNet.size()) {
                ev |= POLLOUT;
            }
            fds[1] = {sock_, ev, 0};
        }
        if (localOpen) {
            short ev = toLocalAt < toLocal.size() ? POLLOUT : 0;
            // Below the limit one more chunk is still read: with 262143 bytes pending, up to 65536
            // more can join them, or more once escaped. While no client is connected, written data
            // waits in the local socket.
            if (connected && toNet.size() - toNetAt < kMaxPending) {
                ev |= POLLIN;
            }
            fds[2] = {local_, ev, 0};
        }
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            Lost();
            return;
        }

        if (listen_ >= 0 && (fds[1].revents & POLLIN)) {
            int c = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c >= 0) {
                TuneTcp(c);
                sock_ = c;
                CloseFd(listen_);  // one client
            }
            continue;
        }

        // From the network.
        if (connected && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = udp ? ::recvfrom(sock_, buf.data(), buf.size(), 0, nullptr, nullptr)
                            : ::recv(sock_, buf.data(), buf.size(), 0);
            if (n > 0) {
                if (toLocalAt == toLocal.size()) {
                    toLocal.clear();
                    toLocalAt = 0;
                }
                if (telnet) {
                    // Lends toLocal to the decoder as its data vector, which saves a copy; the
                    // second swap takes it back. The two lists are cleared because `decoded` is
                    // reused for every read.
                    decoded.data.swap(toLocal);
                    decoded.negotiations.clear();
                    decoded.subnegotiations.clear();
                    decoder_.Feed(buf.data(), static_cast<size_t>(n), decoded);
                    decoded.data.swap(toLocal);
                    if (!decoded.negotiations.empty() || !decoded.subnegotiations.empty()) {
                        DWORD events = 0, errors = 0, modem = 0;
                        bool lines = false;
                        std::shared_ptr<posix::Device> device;
                        {
                            std::lock_guard lock(mutex_);
                            std::vector<uint8_t> reply;
                            for (const Negotiation& neg : decoded.negotiations) {
                                OnNegotiation(neg, reply);
                            }
                            for (const Subnegotiation& sb : decoded.subnegotiations) {
                                if (sb.option != kOptComPort || sb.payload.size() < 2) {
                                    continue;
                                }
                                const uint8_t cmd = sb.payload[0];
                                const uint8_t v = sb.payload[1];
                                if (cmd == cpo::kServerOffset + cpo::kNotifyModemstate) {
                                    modemState_ = v;
                                    haveConfirmed_[0] = true;
                                    // One read can hold several notifications, so events and
                                    // errors are combined, while modemState_ keeps the latest
                                    // state.
                                    events |= EventsFromModemstate(v);
                                    lines = true;
                                } else if (cmd == cpo::kServerOffset + cpo::kNotifyLinestate) {
                                    events |= EventsFromLinestate(v);
                                    errors |= ErrorsFromLinestate(v);
                                    lines = true;
                                } else {
                                    OnComPort(sb.payload);
                                }
                            }
                            modem = ModemStatusFromModemstate(modemState_);
                            // This is the pump itself, so replies join toNet directly, without
                            // control_ and wake_.
                            toNet.insert(toNet.end(), reply.begin(), reply.end());
                            device = device_ptr_.lock();
                            // Signalled after the whole batch is applied, so a waiting caller sees
                            // all its answers together.
                            changed_.notify_all();
                        }
                        // Called after mutex_ is released; the shared_ptr keeps the device alive
                        // for the call even if its handle is being closed.
                        if (lines && device) {
                            device->RemoteLines(events, errors, modem);
                        }
                    }
                } else {
                    toLocal.insert(toLocal.end(), buf.begin(), buf.begin() + n);
                }
            } else if (n == 0 && !udp) {
                // Zero bytes mean that a TCP peer has finished sending. On UDP it is merely an
                // empty datagram, hence the test.
                netGone = true;
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                // A UDP error, such as an unreachable peer, says nothing lasting about a
                // connectionless socket, so the port stays up.
                if (!udp) {
                    netGone = true;  // reset, keep-alive time-out
                }
            }
            if (netGone) {
                // Waiting calls fail at once, but the local end stays open until toLocal has been
                // passed on, so the device can still read what came before the loss.
                Lost();
                continue;
            }
        }
        if (connected && toNetAt < toNet.size() && (fds[1].revents & (POLLOUT | POLLERR))) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the process.
            ssize_t n = ::send(sock_, toNet.data() + toNetAt, toNet.size() - toNetAt, MSG_NOSIGNAL);
            if (n > 0) {
                toNetAt += static_cast<size_t>(n);
                if (toNetAt == toNet.size()) {
                    toNet.clear();
                    toNetAt = 0;
                }
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                netGone = true;
                Lost();
                continue;
            }
        }

        if (!localOpen) {
            continue;
        }
        // To the device end.
        if (toLocalAt < toLocal.size() && (fds[2].revents & POLLOUT)) {
            ssize_t n = ::send(local_, toLocal.data() + toLocalAt, toLocal.size() - toLocalAt,
                               MSG_NOSIGNAL);
            if (n > 0) {
                toLocalAt += static_cast<size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                CloseFd(local_);
                localOpen = false;
                continue;
            }
        }
        // From the device end.
        if (connected && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = ::recv(local_, buf.data(), buf.size(), 0);
            if (n > 0) {
                // A datagram skips toNet, where it would merge with its neighbours. The result is
                // ignored: one that cannot be sent now is dropped, as UDP allows.
                if (udp) {
                    ::sendto(sock_, buf.data(), static_cast<size_t>(n), 0,
                             reinterpret_cast<const sockaddr*>(peer_.data()),
                             static_cast<socklen_t>(peer_.size()));
                } else if (telnet) {
                    // Telnet reserves 0xFF as its command byte, so a data byte of that value is
                    // doubled: 01 FF 02 goes out as 01 FF FF 02.
                    AppendEscaped(buf.data(), static_cast<size_t>(n), toNet);
                } else {
                    toNet.insert(toNet.end(), buf.begin(), buf.begin() + n);
                }
            } else if (n == 0) {
                // The device end closed: the port is being closed.
                CloseFd(local_);
                localOpen = false;
            }
        }
    }
}

}  // namespace plat::net
