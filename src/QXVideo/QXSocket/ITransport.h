// What the engine's socket factory hands out: a reference-counted transport,
// either the datagram transport (IUDP) or the stream transport (ITCP). The
// codes and proxy types below are shared by both. No lock: AddRef and
// Release are atomic, everything else belongs to the transport's owner.
#pragma once

#include <cstdint>

namespace cohost {

class IUDP;
class ITCP;

// Error codes left in a transport (GetLastError).
enum TransportError : uint16_t {
    TRANSPORT_OK = 0,
    TRANSPORT_SOCKOPT_FAILED = 4,
    TRANSPORT_ALREADY_CREATED = 5,   // proxy settings changed, or created, after creation
    TRANSPORT_NOT_CREATED = 6,
    TRANSPORT_ALREADY_BOUND = 7,
    TRANSPORT_NOT_BOUND = 8,
    TRANSPORT_SOCKS_SEND_FAILED = 19,
};

// Proxy types; any other value means none.
enum ProxyType : uint16_t {
    PROXY_NONE = 0,
    PROXY_SOCKS5 = 2,
    PROXY_HTTP = 6,
    PROXY_TCP_RELAY = 7, // datagram transport only
};

class ITransport {
public:
    virtual int64_t AddRef() = 0;
    // At 0 the transport closes its sockets and deletes itself.
    virtual int64_t Release() = 0;
    virtual IUDP* AsUDP() { return nullptr; }
    virtual ITCP* AsTCP() { return nullptr; }

protected:
    virtual ~ITransport() = default;
};

// "UDP" gives a new CUDP, "TCP" a new CTCP, any other text nothing (with 1);
// a missing text answers 0. The caller owns one reference.
int CreateTransport(const char* apType, ITransport** appTransport);

} // namespace cohost
