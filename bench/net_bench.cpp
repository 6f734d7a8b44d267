// SPDX-License-Identifier: GPL-3.0-or-later
// The port engine receiving from a tcp:// port on loopback, against a plain
// socket reader and against the engine on a pseudo-terminal, run by turns:
//
//   tcp://: a thread writes a byte pattern into the far end of a loopback
//   TCP connection as fast as it is taken; TComm has opened
//   tcp://127.0.0.1:PORT (socket, pump thread, local socket pair, device)
//   and its OnReceiveData, run by this thread pumping a TQueueNotifyWindow,
//   checks every byte against the pattern.
//   socket: the same connection read with plain recv() into a 2048-byte
//   buffer (what the engine's receive thread asks for per read).
//   pty: the engine on a pseudo-terminal, as in engine_bench.cpp.
//
// Environment: ZCOM_BENCH_MB (bytes per run, default 64 MB),
// ZCOM_BENCH_REPS (repetitions, default 5).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "serial/comm.h"
#include "serial/notify_queue.h"

namespace {

using bench::Now;
using bench::Pattern;

const Pattern& Stream() {
    static const Pattern p(Pattern::Binary);
    return p;
}

// A listening loopback socket on a port the kernel chose; -1 on failure.
int Listener(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::listen(fd, 1) != 0) {
        std::perror("net: listen");
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

int ConnectTo(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("net: connect");
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // as the port has it
    return fd;
}

struct Figures {
    double rate = -1;  // MB/s
    bool intact = false;
    uint64_t blocks = 0;
};

// Plain recv() of a loopback connection, 2048 bytes at a time.
double RawSocketReadRate(uint64_t total) {
    uint16_t port = 0;
    const int listener = Listener(port);
    const int reader = listener >= 0 ? ConnectTo(port) : -1;
    const int writer = reader >= 0 ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    if (writer < 0) {
        return -1;
    }
    std::vector<uint8_t> buf(2048);
    const double t0 = Now();
    bench::Feeder feeder(writer, Stream(), total);
    uint64_t got = 0;
    bool failed = false;
    while (got < total) {
        const ssize_t r = ::recv(reader, buf.data(), buf.size(), 0);
        if (r <= 0) {
            if (r < 0 && errno == EINTR) {
                continue;
            }
            failed = true;
            break;
        }
        got += static_cast<uint64_t>(r);
    }
    const double t1 = Now();
    ::shutdown(reader, SHUT_RDWR);  // a feeder left waiting fails
    feeder.Join();
    ::close(reader);
    ::close(writer);
    ::close(listener);
    return failed ? -1 : bench::MBps(total, t1 - t0);
}

// The engine on `name`, fed by `feed` (a descriptor the test writes).
Figures EngineReceive(const std::string& name, uint64_t total, int listener, int feedFd) {
    Figures r;
    TQueueNotifyWindow* window = nullptr;
    TComm comm(plat::SystemPlatform(), TQueueNotifyWindow::Factory(window));
    comm.SetCommName(name);
    comm.SetBaudRate(115200);
    comm.SetOutx_XonXoffFlow(false);
    comm.SetInx_XonXoffFlow(false);
    uint64_t got = 0;
    bool mismatch = false;
    double lastAt = 0;
    comm.OnReceiveData = [&](TComm*, const uint8_t* buf, uint16_t len) {
        if (!mismatch && Stream().Matching(got, buf, len) != len) {
            mismatch = true;
        }
        got += len;
        ++r.blocks;
        lastAt = Now();
    };
    comm.OpenPort();
    if (comm.PortHandle() == nullptr) {
        std::fprintf(stderr, "net: cannot open %s\n", name.c_str());
        return r;
    }
    int fd = feedFd;
    if (listener >= 0) {
        fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            std::perror("net: accept");
            comm.ClosePort();
            return r;
        }
    }
    const double t0 = Now();
    {
        bench::Feeder feeder(fd, Stream(), total);
        window->PumpUntil([&] { return got >= total || mismatch; }, std::chrono::seconds(120));
        if (listener >= 0) {
            ::shutdown(fd, SHUT_RDWR);  // a feeder left waiting fails
        }
    }
    comm.ClosePort();
    window->Pump();
    if (listener >= 0) {
        ::close(fd);
    }
    r.intact = !mismatch && got == total;
    r.rate = bench::MBps(got, lastAt - t0);
    return r;
}

Figures TcpReceive(uint64_t total) {
    uint16_t port = 0;
    const int listener = Listener(port);
    if (listener < 0) {
        return {};
    }
    const Figures f = EngineReceive("tcp://127.0.0.1:" + std::to_string(port), total, listener, -1);
    ::close(listener);
    return f;
}

Figures PtyReceive(uint64_t total) {
    bench::PtyPair pty;
    return EngineReceive(pty.slaveName, total, -1, pty.master);
}

}  // namespace

int main() {
    using namespace bench;
    const uint64_t total = EnvU64("ZCOM_BENCH_MB", 64) * 1000000;
    const int reps = static_cast<int>(EnvU64("ZCOM_BENCH_REPS", 5));
    std::vector<double> tcp, raw, pty, vsRaw, vsPty;
    bool intact = true;
    uint64_t blocks = 0;
    for (int i = 0; i < reps; ++i) {
        const double plain = RawSocketReadRate(total);
        const Figures t = TcpReceive(total);
        const Figures p = PtyReceive(total);
        intact = intact && t.intact && p.intact;
        blocks = t.blocks;
        tcp.push_back(t.rate);
        raw.push_back(plain);
        pty.push_back(p.rate);
        vsRaw.push_back(t.rate / plain);
        vsPty.push_back(t.rate / p.rate);
        std::fprintf(stderr,
                     "net rep %d: recv() 2048 B %.1f MB/s, engine on tcp:// %.1f MB/s (%s, "
                     "%llu blocks), engine on a pty %.1f MB/s (%s)\n",
                     i, plain, t.rate, t.intact ? "intact" : "DAMAGED",
                     static_cast<unsigned long long>(t.blocks), p.rate,
                     p.intact ? "intact" : "DAMAGED");
    }
    const std::string mb = std::to_string(total / 1000000) + " MB";
    Row("13a", "tcp:// loopback receive " + mb + ", OnReceiveData", "MB/s", "-", Fmt(Median(tcp)),
        "-");
    Row("13b", "tcp:// loopback receive, every byte checked", "bytes lost or changed", "none",
        intact ? "none" : "SOME", Met(intact));
    const double r = Median(vsRaw);
    Row("13c", "tcp:// receive vs plain recv() 2048 B, same run", "ratio", ">= 1.0", Fmt(r, 2),
        Met(r >= 1.0));
    Row("13d", "tcp:// receive vs the engine on a pty, same run", "ratio", "-",
        Fmt(Median(vsPty), 2), "-");
    Row("13e", "tcp:// receive, mean block", "bytes", "-",
        Fmt(blocks ? static_cast<double>(total) / blocks : 0, 0), "-");
    return intact ? 0 : 1;
}
