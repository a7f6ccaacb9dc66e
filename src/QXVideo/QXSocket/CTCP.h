// The stream transport (see ITCP). Reference-counted; proxy settings change
// only before Create. Called by its owner's threads: one receiver, one
// sender; Close wakes the receiver.
#pragma once

#include "QXVideo/QXSocket/CTCPSocket.h"
#include "QXVideo/QXSocket/CTCPSocks.h"
#include "QXVideo/QXSocket/ITCP.h"

#include <atomic>
#include <memory>

namespace cohost {

class CTCP : public ITCP {
public:
    CTCP() = default;

    int64_t AddRef() override { return ++miRefCount; }
    int64_t Release() override;
    int SetProxyType(uint16_t ausType) override;
    int SetProxyInfo(const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword) override;
    int Create(uint16_t ausType, const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword) override;
    int Bind(const char* apAddress, uint16_t& ausPort) override;
    int Accept() override;
    int Connect(const char* apHost, uint16_t ausPort) override;
    int Send(const void* apData, int aiLen) override;
    int Recv(void* apBuffer, int aiSize) override;
    int Close() override;
    int Destroy() override;
    void SetTimeOut(int aiTimeOut) override { miTimeOut = aiTimeOut; }
    int GetTimeOut() override { return miTimeOut; }
    uint16_t GetLastError() override { return musLastError.load(); }
    std::string GetBindAddress() override { return mstrBindAddress; }
    std::string GetLastPeerAddress() override { return mstrLastPeerAddress; }
    uint16_t GetLastPeerPort() override { return musLastPeerPort; }
    bool IsBinded() override { return mbBinded.load(); }
    int SetSockOpt(int aiLevel, int aiOption) override;
    int GetSocket() override;
    void Reset() override;
    int CheckSocket() override;

private:
    ~CTCP() override = default;

    std::atomic<int64_t> miRefCount{1};
    int miTimeOut = 2000;
    std::unique_ptr<CTCPSocket> mpSocket;
    std::unique_ptr<CTCPSocks> mpSocks;
    bool mbCreated = false;
    std::atomic<bool> mbBinded{false};
    std::atomic<uint16_t> musLastError{TRANSPORT_OK};
    uint16_t musProxyType = PROXY_NONE;
    std::string mstrProxyHost;
    uint16_t musProxyPort = 1080;
    std::string mstrProxyUser;
    std::string mstrProxyPassword;
    std::string mstrBindAddress;
    std::string mstrLastPeerAddress;
    uint16_t musLastPeerPort = 0;
    int miAccepted = -1;                 // the descriptor Accept handed out, owned
};

} // namespace cohost
