// HTTP CONNECT through a proxy for the two HTTP-proxy roads of the relay
// tunnel: the proxy settings record, the request (Basic authorization only
// when a user is set) and the reply's status. Used by the thread that binds
// or connects the road.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace cohost {

class CTCPSocket;

struct HttpProxySettings {
    std::string strHost;       // at most 63 characters kept
    uint16_t usPort = 0;
    std::string strUser;       // at most 127 characters kept
    std::string strPassword;   // at most 127 characters kept

    void Set(const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword);
};

namespace HttpProxyConnect {

// "CONNECT host:port HTTP/1.1", the authorization line when a user is set
// (Base64 of "user:password" on one line), then the fixed header lines.
std::string Request(const std::string& astrHost, uint16_t ausPort, const HttpProxySettings& aSettings);

// The status: the number after the first word of the reply; 0 when there is
// none.
int Status(const std::string& astrReply);

// Connects aSocket to the proxy, asks it to CONNECT to the host and port and
// reads the reply header, all of it by the deadline (5 s from the call by
// default). The proxy's status, or 0 when the proxy could not be reached or
// did not answer in time.
int Open(CTCPSocket& aSocket, const HttpProxySettings& aSettings, const std::string& astrHost, uint16_t ausPort,
         std::optional<std::chrono::steady_clock::time_point> aDeadline = std::nullopt);

} // namespace HttpProxyConnect
} // namespace cohost
