// SPDX-License-Identifier: GPL-3.0-or-later
// A network port: the socket to the far end, one end of a local socket pair
// that a posix::Device serves (so reads, writes, time-outs and waits are the
// device's own), and a pump thread between the two.
//
// The pump moves bytes both ways with poll(): from the network to the
// device end (decoded from Telnet for rfc2217://), from the device end to
// the network (IAC doubled for rfc2217://). It stops reading one side while
// the other does not take what it has (back-pressure, nothing dropped; a
// UDP datagram is held until the device end takes it). When the far end
// closes, resets or times out (keep-alive), the bytes already received are
// handed to the device end, and then the pump closes its end: the device's
// pending read fails with ERROR_DEVICE_NOT_CONNECTED, and so do its writes.
//
// rfc2217://: at open the client offers WILL COM-PORT-OPTION (and BINARY and
// SGA both ways), asks for the line-state and modem-state notifications and
// for the server's current line settings. PushSettings sends baud rate,
// data size, parity, stop size and flow control and waits for the server's
// answers; the settings as the server answered them are what Confirmed()
// holds, so a setting the server refused shows up there. NOTIFY-MODEMSTATE
// and NOTIFY-LINESTATE go to the device (Device::RemoteLines).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "serial/platform/net/net_url.h"
#include "serial/platform/net/telnet.h"
#include "serial/platform/platform.h"
#include "serial/platform/posix/device.h"
#include "serial/platform/posix/events.h"

namespace plat::net {

inline constexpr int kConnectTimeoutMs = 5000;
inline constexpr int kAnswerTimeoutMs = 2000;

class NetPort {
  public:
    // Connects (or, for tcp-listen://, starts listening; the pump accepts
    // the one client), starts the pump, and for rfc2217:// negotiates the
    // option. Null with `error` set on failure: ERROR_FILE_NOT_FOUND for a
    // host that does not resolve, ERROR_DEVICE_NOT_CONNECTED for a refused
    // or timed-out connection, ERROR_SHARING_VIOLATION for an address in use,
    // ERROR_NOT_SUPPORTED for an rfc2217:// server that declines the option;
    // `osError` is the errno behind it where there is one (ECONNREFUSED,
    // ETIMEDOUT, EADDRINUSE, ...), else 0.
    static std::shared_ptr<NetPort> Open(const NetUrl& url, DWORD& error, int& osError);
    ~NetPort();
    NetPort(const NetPort&) = delete;
    NetPort& operator=(const NetPort&) = delete;

    NetKind Kind() const { return url_.kind; }
    // The device end of the pair, once (the device takes it over).
    int TakeDeviceFd();
    void Attach(const std::shared_ptr<posix::Device>& device);
    // Stops the pump and closes the sockets.
    void Close();

    // rfc2217:// only. False with `error` set when the connection is lost.
    bool PushSettings(const DCB& dcb, DWORD& error);
    void Confirmed(DCB& dcb);
    // SETDTR ... CLRBREAK as SET-CONTROL; waits for the server's answer.
    bool Control(DWORD func, DWORD& error);
    void PurgeData(DWORD flags);

    explicit NetPort(NetUrl url);

  private:
    struct Answers {
        telnet::LineSettings settings;
        unsigned count[6] = {};  // per command 1..5: answers so far
        unsigned controlCount = 0;
        uint8_t control = 0;
    };
    enum class Offer { Waiting, Accepted, Refused };

    bool Start(DWORD& error, int& osError);
    bool Negotiate(DWORD& error);
    void Send(const std::vector<uint8_t>& bytes);
    void Run();
    void OnNegotiation(const telnet::Negotiation& n, std::vector<uint8_t>& reply);
    void OnComPort(const std::vector<uint8_t>& payload);
    void Lost();

    const NetUrl url_;
    int sock_ = -1;
    int listen_ = -1;
    int local_ = -1;             // the pump's end
    int device_ = -1;            // the device's end, until taken
    std::vector<uint8_t> peer_;  // udp://: the destination (a sockaddr)
    posix::SignalFd wake_;
    std::thread pump_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    bool lost_ = false;
    bool purgeRx_ = false;
    std::vector<uint8_t> control_;  // to send before more data
    std::weak_ptr<posix::Device> device_ptr_;
    Offer comPort_ = Offer::Waiting;
    Answers answers_;
    uint8_t modemState_ = 0;
    bool haveConfirmed_[6] = {};

    // The pump's own (no lock).
    telnet::Decoder decoder_;
    bool willSent_[256] = {};
    bool doSent_[256] = {};
};

}  // namespace plat::net
