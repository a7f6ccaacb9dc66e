// The TCP SOCKS5 client of a stream transport (proxy type 2): CONNECT, and
// BIND with the proxy's second reply for the incoming connection. Called by
// the thread that owns the transport; one receiver and one sender may run.
#pragma once

#include "QXVideo/QXSocket/CSocks5Client.h"
#include "QXVideo/QXSocket/CTCPSocket.h"

namespace cohost {

class CTCPSocks : public CSocks5Client {
public:
    void Close() { moStream.Close(); }
    int Connect(const char* apHost, uint16_t ausPort);
    // Asks the proxy to listen for the host; the proxy's bound port, or 0.
    int Bind(const char* apHost);
    // Waits for the proxy's second BIND reply; the data connection's
    // descriptor, or 0.
    int Accept();
    // As CTCPSocket::SendAll, but -1 when the socket would block.
    int SendAll(const void* apData, int aiLen);
    int Recv(void* apBuffer, int aiLen) { return moStream.Recv(apBuffer, aiLen); }
    int GetSocket() const { return moStream.GetSocket(); }

private:
    CTCPSocket moStream;
};

} // namespace cohost
