// The SOCKS5 negotiation (RFC 1928, with RFC 1929 user and password) shared
// by the UDP and the TCP SOCKS5 clients: greeting, authentication, one
// request and its reply, each length checked before a field is read. Used by
// the thread that binds or connects the transport; no lock.
#pragma once

#include "QXVideo/QXSocket/CTCPSocket.h"

#include <cstdint>
#include <string>

namespace cohost {

class CSocks5Client {
public:
    enum Command : uint8_t { CMD_CONNECT = 1, CMD_BIND = 2, CMD_UDP_ASSOCIATE = 3 };
    enum Error : int32_t {
        ERR_NONE = 0,
        ERR_FAILED = 4,          // any other failed reply, or the proxy offered no method we speak
        ERR_REPLY_CODE = 9,      // reply codes 3 to 5
        ERR_CONNECT = 10,        // the proxy address is not dotted, or the connect failed
        ERR_CREDENTIALS = 12,    // a user or password longer than 255 bytes
        ERR_REFUSED = 23,        // reply code 2: not allowed by the rule set
        ERR_VERSION = 24,        // the proxy's reply is not version 5
    };

    virtual ~CSocks5Client() = default;

    // An empty user means no authentication.
    void SetSettings(int32_t aiVersion, const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword);

    int32_t GetLastError() const { return miLastError; }
    uint16_t GetRelayPort() const { return musRelayPort; }
    uint32_t GetRelayAddress() const { return mulRelayAddress; }
    const std::string& GetLocalAddress() const { return mstrLocalAddress; }
    uint16_t GetLocalPort() const { return musLocalPort; }

protected:
    // Connects aSocket to the proxy and runs the negotiation for one command;
    // 1 with the reply's port (and address) as the relay, else 0 and the
    // error code.
    int Negotiate(CTCPSocket& aSocket, uint8_t abyCommand, const std::string& astrTarget, uint16_t ausPort);
    // The negotiation on a socket already connected to the proxy.
    int NegotiateConnected(CTCPSocket& aSocket, uint8_t abyCommand, const std::string& astrTarget, uint16_t ausPort);
    // Reads a request reply (also the second reply of BIND); 1 or 0.
    int ReadReply(CTCPSocket& aSocket);

    std::string mstrTargetHost;
    std::string mstrLocalAddress;
    uint16_t musLocalPort = 0;
    std::string mstrProxyHost;
    uint16_t musProxyPort = 0;
    std::string mstrUser;
    std::string mstrPassword;
    uint16_t musRelayPort = 0;          // host order
    uint32_t mulRelayAddress = 0;       // network order; the proxy's own when it names 0.0.0.0
    int32_t miVersion = 5;
    int32_t miLastError = ERR_NONE;
};

} // namespace cohost
