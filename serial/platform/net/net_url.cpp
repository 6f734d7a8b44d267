// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/platform/net/net_url.h"

#include <cstdlib>

namespace plat::net {

namespace {

struct Scheme {
    const char* prefix;
    NetKind kind;
};
constexpr Scheme kSchemes[] = {{"tcp-listen://", NetKind::TcpListen},
                               {"tcp://", NetKind::Tcp},
                               {"udp://", NetKind::Udp},
                               {"rfc2217://", NetKind::Rfc2217}};

bool ValidPort(const std::string& p, bool zeroOk) {
    if (p.empty() || p.size() > 5) {
        return false;
    }
    for (char c : p) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    long v = std::strtol(p.c_str(), nullptr, 10);
    return v <= 65535 && (zeroOk || v > 0);
}

// "host:port", "[v6]:port", ":port" (host empty).
bool SplitHostPort(const std::string& s, std::string& host, std::string& port) {
    size_t colon;
    if (!s.empty() && s[0] == '[') {
        size_t close = s.find(']');
        if (close == std::string::npos || close + 1 >= s.size() || s[close + 1] != ':') {
            return false;
        }
        host = s.substr(1, close - 1);
        if (host.empty()) {
            return false;
        }
        colon = close + 1;
    } else {
        colon = s.rfind(':');
        if (colon == std::string::npos) {
            return false;
        }
        host = s.substr(0, colon);
        if (host.find(':') != std::string::npos) {
            return false;  // an IPv6 address needs its brackets
        }
    }
    port = s.substr(colon + 1);
    for (char c : host) {
        if (c == '/' || c == '?' || c == '@' || c == ' ') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsNetName(const std::string& name) {
    for (const Scheme& s : kSchemes) {
        if (name.rfind(s.prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

std::optional<NetUrl> ParseNetUrl(const std::string& name) {
    for (const Scheme& s : kSchemes) {
        const std::string prefix = s.prefix;
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        NetUrl url;
        url.kind = s.kind;
        std::string rest = name.substr(prefix.size());
        std::string query;
        if (size_t q = rest.find('?'); q != std::string::npos) {
            query = rest.substr(q + 1);
            rest = rest.substr(0, q);
        }
        if (!rest.empty() && rest.back() == '/') {
            rest.pop_back();
        }
        if (!SplitHostPort(rest, url.host, url.port)) {
            return std::nullopt;
        }
        const bool listen = url.kind == NetKind::TcpListen;
        if (!ValidPort(url.port, listen) || (url.host.empty() && !listen)) {
            return std::nullopt;
        }
        if (listen && url.host.empty()) {
            url.host = std::string("127.0.0.1");
        }
        if (!query.empty()) {
            const std::string key = "bind=";
            if (url.kind != NetKind::Udp || query.rfind(key, 0) != 0 ||
                !SplitHostPort(query.substr(key.size()), url.bindHost, url.bindPort) ||
                !ValidPort(url.bindPort, true)) {
                return std::nullopt;
            }
        }
        if (url.kind == NetKind::Udp && url.bindPort.empty()) {
            // A new string moved in: GCC 12 at -O3 warns (-Wrestrict) on assigning
            // a literal here, falsely.
            url.bindPort = std::string("0");
        }
        if (url.kind == NetKind::Udp && url.bindHost.empty()) {
            url.bindHost = std::string("0.0.0.0");
        }
        return url;
    }
    return std::nullopt;
}

}  // namespace plat::net
