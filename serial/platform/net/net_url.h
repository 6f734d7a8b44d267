// SPDX-License-Identifier: GPL-3.0-or-later
// Port names that are network addresses:
//   tcp://host:port                    a raw TCP client
//   tcp-listen://[addr]:port           waits for one TCP client (on
//                                      127.0.0.1 unless an address is given)
//   udp://host:port[?bind=addr:port]   datagrams to host:port, received on
//                                      the bound address (any port of
//                                      0.0.0.0 unless given)
//   rfc2217://host:port                Telnet with the COM-PORT-OPTION
// An IPv6 address is written in brackets: tcp://[::1]:7000.
#pragma once

#include <optional>
#include <string>

namespace plat::net {

enum class NetKind { Tcp, TcpListen, Udp, Rfc2217 };

struct NetUrl {
    NetKind kind = NetKind::Tcp;
    std::string host;  // empty only for tcp-listen without an address
    std::string port;  // decimal, 1..65535 (tcp-listen and bind: 0..65535)
    std::string bindHost;
    std::string bindPort;
    bool operator==(const NetUrl&) const = default;
};

// True if `name` starts with one of the schemes above (whether or not the
// rest is well formed): such a name is never a device path.
bool IsNetName(const std::string& name);
// The parts of a well-formed name; nullopt otherwise.
std::optional<NetUrl> ParseNetUrl(const std::string& name);

}  // namespace plat::net
