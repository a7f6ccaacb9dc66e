// The HTTP-proxy road of a datagram transport: the relay tunnel of
// CUdpSocketByTcp, reached through an HTTP proxy with CONNECT (and Basic
// authorization when a user is set). Threads as CUdpSocketByTcp.
#pragma once

#include "QXVideo/QXSocket/CUdpSocketByTcp.h"
#include "QXVideo/QXSocket/HttpProxyConnect.h"

namespace cohost {

class CUdpByHttpProxy : public CUdpSocketByTcp {
public:
    void SetProxyInfo(const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword) override;
    // CONNECTs through the proxy to the relay ("Port" default 443) and
    // registers; 0 when the proxy answers anything but 200 (407 for a wrong
    // password) or the relay does not answer.
    int Bind(std::string& astrAddress, uint16_t& ausPort) override;

private:
    HttpProxySettings moProxy;
};

} // namespace cohost
