// The engine's stream transport: a plain CTCPSocket, or by proxy type a
// SOCKS5 CONNECT/BIND (2) or the HTTP-proxy relay tunnel (6). Operations
// answer 1 (or a count) and leave an error code; the failure result of the
// stream operations is CheckSocket's 0. Nothing in the engine creates one at
// run time; one thread receives while another may send.
#pragma once

#include "QXVideo/QXSocket/ITransport.h"

#include <string>

namespace cohost {

class ITCP : public ITransport {
public:
    virtual int SetProxyType(uint16_t ausType) = 0;
    virtual int SetProxyInfo(const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword) = 0;
    virtual int Create(uint16_t ausType, const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword) = 0;
    virtual int Bind(const char* apAddress, uint16_t& ausPort) = 0;
    virtual int Accept() = 0;
    virtual int Connect(const char* apHost, uint16_t ausPort) = 0;
    virtual int Send(const void* apData, int aiLen) = 0;
    virtual int Recv(void* apBuffer, int aiSize) = 0;
    virtual int Close() = 0;
    virtual int Destroy() = 0;
    virtual void SetTimeOut(int aiTimeOut) = 0;
    virtual int GetTimeOut() = 0;
    virtual uint16_t GetLastError() = 0;
    virtual std::string GetBindAddress() = 0;
    virtual std::string GetLastPeerAddress() = 0;
    virtual uint16_t GetLastPeerPort() = 0;
    virtual bool IsBinded() = 0;
    // Sets the option to 1 on the inner descriptor.
    virtual int SetSockOpt(int aiLevel, int aiOption) = 0;
    virtual int GetSocket() = 0;
    virtual void Reset() = 0;
    virtual int CheckSocket() = 0;

    ITCP* AsTCP() override { return this; }
};

} // namespace cohost
