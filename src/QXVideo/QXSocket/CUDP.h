// The datagram transport: a plain CUDPSocket, or by proxy type the relay
// tunnel (7), the HTTP-proxy tunnel (6) or a SOCKS5 UDP association (2).
// Reference-counted; the transfer hub holds it from Initialize to
// StopProcess. Its receive thread calls RecvFrom while other threads send;
// Close wakes the receive. Proxy settings change only before CreateUDP.
#pragma once

#include "QXVideo/QXSocket/CUDPSocket.h"
#include "QXVideo/QXSocket/CUDPSocks.h"
#include "QXVideo/QXSocket/CTransportCommon.h"
#include "QXVideo/QXSocket/IUDP.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace cohost {

class CUDP : public CTransportCommon<IUDP> {
public:
    CUDP();

    int CreateUDP() override;
    int Bind(const char* apAddress, uint16_t ausPort) override;
    int SentTo(const void* apData, int aiLen, const char* apHost, uint16_t ausPort) override;
    int SentToAddr(const void* apData, int aiLen, uint32_t aulAddress, uint16_t ausPort) override;
    int DirectSentTo(const void* apData, int aiLen, const char* apHost, uint16_t ausPort) override;
    int DirectSentToAddr(const void* apData, int aiLen, uint32_t aulAddress, uint16_t ausPort) override;
    int SentPiecesTo(const iovec* apPieces, int aiCount, const char* apHost, uint16_t ausPort) override;
    int DirectSentPiecesTo(const iovec* apPieces, int aiCount, const char* apHost, uint16_t ausPort) override;
    int RecvFrom(void* apBuffer, int& aiLen, std::string* apAddress, uint16_t* apPort, uint8_t* apIsInter) override;
    int RecvFromAddr(void* apBuffer, int& aiLen, uint32_t* apAddress, uint16_t* apPort, uint8_t* apIsInter) override;
    int SetSockOpt(int aiLevel, int aiOption, const void* apValue, socklen_t aiValueLen) override;
    int Close() override;
    int Destroy() override;
    std::string GetBindAddress() override { return mstrBindAddress; }
    std::string GetLastPeerAddress() override;
    uint16_t GetLastPeerPort() override;
    uint16_t GetProxyPort() override { return musProxyPort; }
    bool IsBinded() override { return mbBinded.load(); }
    std::string GetLocalAddress(int aiIndex) override;
    int GetLocalAddressCount() override { return mbyLocalAddressCount; }
    std::string GetHostName() override { return mstrHostName; }
    std::string GetLocalAddressText() override { return mstrLocalAddress; }
    uint16_t GetBindPort() override { return musBindPort; }
    int IsSocksAlive() override;
    int GetInnerState() override;
    int HasSocket() override;

    enum { MAX_LOCAL_ADDRESSES = 10 };

private:
    ~CUDP() override;
    // The common tail of the four sends: 1, or 0 with the transport unbound
    // when the SOCKS5 relay refused the datagram.
    int SendResult(int aiSent, bool abSocks);
    // Bound and still holding a socket; otherwise the last error says so.
    bool IsOpen();
    // The pieces of a datagram for the SOCKS5 relay, which sends one block.
    static std::vector<uint8_t> JoinPieces(const iovec* apPieces, int aiCount);

    std::unique_ptr<CUDPSocket> mpSocket;
    std::unique_ptr<CUDPSocks> mpSocks;
    std::atomic<bool> mbBinded{false};
    std::string mstrBindAddress;
    std::mutex mPeerMutex;               // the last sender, written by the receive thread
    std::string mstrLastPeerAddress;
    uint16_t musLastPeerPort = 0;
    std::string mstrLocalAddress;
    uint16_t musBindPort = 0;
    std::string mstrHostName;
    uint8_t mbyLocalAddressCount = 0;
    std::string mszLocalAddresses[MAX_LOCAL_ADDRESSES];
};

} // namespace cohost
