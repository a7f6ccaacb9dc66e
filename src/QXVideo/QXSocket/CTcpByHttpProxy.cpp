/*
 * Opens a stream to a destination by way of an HTTP proxy and a relay. The proxy must answer 200
 * for the relay before a framed record names the destination. The framing serves this exchange
 * only: afterwards the inherited SendAll and Recv carry plain bytes.
 */
#include "QXVideo/QXSocket/CTcpByHttpProxy.h"

#include "QXVideo/EngineLog.h"
#include "QXVideo/QXSocket/CQXSocketIni.h"
#include "QXVideo/QXSocket/CTunnelBuffer.h"
#include "QXVideo/QXSocket/TunnelRecords.h"

#include <vector>

namespace cohost {

void CTcpByHttpProxy::SetProxyInfo(const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword)
{
    moProxy.Set(apHost, ausPort, apUser, apPassword);
}

int CTcpByHttpProxy::Connect(const char* apHost, uint16_t ausPort)
{
    if (apHost == nullptr)
        return 0;
    const std::string strRelay = CQXSocketIni::RelayHost();
    const uint16_t usRelayPort = CQXSocketIni::RelayPort(443);
    int iStatus = HttpProxyConnect::Open(*this, moProxy, strRelay, usRelayPort);
    if (iStatus != 200) {
        EngineLog("CTcpByHttpProxy::Connect 代理应答 %d", iStatus);
        return 0;
    }
    CTunnelBuffer oTunnel;
    std::vector<uint8_t> frame;
    const auto record = TunnelRecords::StreamConnect(apHost, ausPort);
    // A partly sent frame is useless to the relay, so a short count fails the connect.
    if (oTunnel.PackRecord(record.data(), static_cast<int>(record.size()), frame) != 1
        || SendAll(frame.data(), static_cast<int>(frame.size())) != static_cast<int>(frame.size()))
        return 0;
    // Keeps a silent relay from holding the caller for more than about five seconds in the read.
    SetRecvTimeout(5000);
    uint8_t chunk[1024];
    std::vector<uint8_t> reply(CTunnelBuffer::BUFFER_SIZE);
    int iResult = 0;
    int iCount = Recv(chunk, sizeof(chunk));
    if (iCount > 0 && oTunnel.Append(chunk, iCount) == 1) {
        int iLen = 0;
        uint16_t usSequence = 0;
        if (oTunnel.Unpack(reply.data(), static_cast<int>(reply.size()), iLen, usSequence) == 1)
            iResult = TunnelRecords::IsStreamConnectReply(reply.data(), iLen) ? 1 : 0;
    }
    // Back to waiting without end, or later reads on an idle stream would fail after five seconds.
    SetRecvTimeout(0);
    return iResult;
}

} // namespace cohost
