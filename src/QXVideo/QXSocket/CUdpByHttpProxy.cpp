/*
 * Reaches the relay through an HTTP proxy: Bind opens a CONNECT tunnel on the inherited stream
 * with the settings SetProxyInfo kept, then runs the base class's Register over it, so sending and
 * receiving are inherited unchanged.
 */
#include "QXVideo/QXSocket/CUdpByHttpProxy.h"

#include "QXVideo/EngineLog.h"
#include "QXVideo/QXSocket/CQXSocketIni.h"

namespace cohost {

void CUdpByHttpProxy::SetProxyInfo(const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword)
{
    moProxy.Set(apHost, ausPort, apUser, apPassword);
}

int CUdpByHttpProxy::Bind(std::string& astrAddress, uint16_t& ausPort)
{
    const std::string strHost = CQXSocketIni::RelayHost();
    const uint16_t usPort = CQXSocketIni::RelayPort(443);
    // One deadline for the proxy's lookup and connect, its answer and the register.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int iStatus = HttpProxyConnect::Open(moStream, moProxy, strHost, usPort, deadline);
    // Status 0, for no connection or no readable answer, also ends here, before any register
    // record is sent.
    if (iStatus != 200) {
        EngineLog("CUdpByHttpProxy::Bind 代理应答 %d", iStatus);
        return 0;
    }
    return Register(astrAddress, ausPort, deadline);
}

} // namespace cohost
