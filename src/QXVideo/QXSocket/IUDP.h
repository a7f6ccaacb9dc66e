// The engine's datagram transport as the transfer hub sees it: create, bind,
// send to a host text or an address number (through the proxy road when one
// is set, or straight past a SOCKS5 relay), receive with the sender, close.
// Operations answer 1 or 0 and leave an error code. One thread receives while
// others send; Close from a third thread wakes the receiver.
#pragma once

#include "QXVideo/QXSocket/ITransport.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <string>

namespace cohost {

class IUDP : public ITransport {
public:
    virtual int SetProxyType(uint16_t ausType) = 0;
    virtual int SetProxyInfo(const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword) = 0;
    virtual int CreateUDP() = 0;
    virtual int Bind(const char* apAddress, uint16_t ausPort) = 0;
    virtual int SentTo(const void* apData, int aiLen, const char* apHost, uint16_t ausPort) = 0;
    virtual int SentToAddr(const void* apData, int aiLen, uint32_t aulAddress, uint16_t ausPort) = 0;
    virtual int DirectSentTo(const void* apData, int aiLen, const char* apHost, uint16_t ausPort) = 0;
    virtual int DirectSentToAddr(const void* apData, int aiLen, uint32_t aulAddress, uint16_t ausPort) = 0;
    // One datagram given as pieces (a header and its payload), sent as the
    // pieces joined in order, without the sender joining them first.
    virtual int SentPiecesTo(const iovec* apPieces, int aiCount, const char* apHost, uint16_t ausPort) = 0;
    virtual int DirectSentPiecesTo(const iovec* apPieces, int aiCount, const char* apHost, uint16_t ausPort) = 0;
    // aiLen: the buffer's size in, the datagram's length out.
    virtual int RecvFrom(void* apBuffer, int& aiLen, std::string* apAddress, uint16_t* apPort, uint8_t* apIsInter) = 0;
    virtual int RecvFromAddr(void* apBuffer, int& aiLen, uint32_t* apAddress, uint16_t* apPort, uint8_t* apIsInter) = 0;
    virtual int SetSockOpt(int aiLevel, int aiOption, const void* apValue, socklen_t aiValueLen) = 0;
    virtual int Close() = 0;
    virtual int Destroy() = 0;
    virtual void SetTimeOut(int aiTimeOut) = 0;
    virtual int GetTimeOut() = 0;
    virtual uint16_t GetLastError() = 0;
    virtual std::string GetBindAddress() = 0;
    virtual std::string GetLastPeerAddress() = 0;
    virtual uint16_t GetLastPeerPort() = 0;
    virtual uint16_t GetProxyPort() = 0;
    virtual bool IsBinded() = 0;
    virtual std::string GetLocalAddress(int aiIndex) = 0;
    virtual int GetLocalAddressCount() = 0;
    virtual std::string GetHostName() = 0;
    virtual std::string GetLocalAddressText() = 0;
    virtual uint16_t GetBindPort() = 0;
    virtual int IsSocksAlive() = 0;
    virtual int GetInnerState() = 0;
    virtual int HasSocket() = 0;

    IUDP* AsUDP() override { return this; }
};

} // namespace cohost
