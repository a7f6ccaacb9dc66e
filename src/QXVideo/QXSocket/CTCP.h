// The stream transport (see ITCP). Reference-counted; proxy settings change
// only before Create. Called by its owner's threads: one receiver, one
// sender; Close wakes the receiver.
#pragma once

#include "QXVideo/QXSocket/CTCPSocket.h"
#include "QXVideo/QXSocket/CTCPSocks.h"
#include "QXVideo/QXSocket/CTransportCommon.h"
#include "QXVideo/QXSocket/ITCP.h"

#include <atomic>
#include <memory>

namespace cohost {

class CTCP : public CTransportCommon<ITCP> {
public:
    CTCP() = default;

    int Create(uint16_t ausType, const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword) override;
    int Bind(const char* apAddress, uint16_t& ausPort) override;
    int Accept() override;
    int Connect(const char* apHost, uint16_t ausPort) override;
    int Send(const void* apData, int aiLen) override;
    int Recv(void* apBuffer, int aiSize) override;
    int Close() override;
    int Destroy() override;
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
    void OnLastRelease() override;

    std::unique_ptr<CTCPSocket> mpSocket;
    std::unique_ptr<CTCPSocks> mpSocks;
    std::atomic<bool> mbBinded{false};
    std::string mstrBindAddress;
    std::string mstrLastPeerAddress;
    uint16_t musLastPeerPort = 0;
    int miAccepted = -1;                 // the descriptor Accept handed out, owned
};

} // namespace cohost
