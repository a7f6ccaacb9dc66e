// The HTTP-proxy road of a stream transport: CONNECT through the proxy to the
// relay server, then a stream-connect record asks the relay for the
// destination. Called by the thread that opens the transport.
#pragma once

#include "QXVideo/QXSocket/CTCPSocket.h"
#include "QXVideo/QXSocket/HttpProxyConnect.h"

namespace cohost {

class CTcpByHttpProxy : public CTCPSocket {
public:
    void SetProxyInfo(const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword) override;
    // 1 when the proxy answered 200 and the relay accepted the destination.
    int Connect(const char* apHost, uint16_t ausPort) override;

private:
    HttpProxySettings moProxy;
};

} // namespace cohost
