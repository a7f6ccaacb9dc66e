/*
 * Carries datagrams over one of two members: mpSocket for the plain, relay and HTTP-proxy roads,
 * mpSocks for a SOCKS5 association; a created transport holds exactly one of them. Calls go
 * CreateUDP, Bind, sends and receives, Close, Destroy. Sends and receives first pass IsOpen, which
 * reads mbBinded, and the sends turn their byte count into 1 or 0 through SendResult. The last
 * sender is shared between threads under mPeerMutex.
 */
#include "QXVideo/QXSocket/CUDP.h"

#include "QXVideo/EngineLog.h"
#include "QXVideo/QXSocket/CUdpByHttpProxy.h"
#include "QXVideo/QXSocket/CUdpSocketByTcp.h"
#include "QXVideo/QXSocket/SocketAddress.h"

namespace cohost {

CUDP::CUDP()
{
    EngineLog("CUDP::CUDP() 开始");
}

CUDP::~CUDP()
{
    if (mpSocket)
        mpSocket->Close();
    if (mpSocks)
        mpSocks->Close();
}

int CUDP::CreateUDP()
{
    if (mbCreated) {
        musLastError = TRANSPORT_ALREADY_CREATED;
        return 0;
    }
    switch (musProxyType) {
    case PROXY_TCP_RELAY:
        mpSocket = std::make_unique<CUdpSocketByTcp>();
        break;
    case PROXY_HTTP:
        mpSocket = std::make_unique<CUdpByHttpProxy>();
        mpSocket->SetProxyInfo(mstrProxyHost.c_str(), musProxyPort, mstrProxyUser.c_str(), mstrProxyPassword.c_str());
        break;
    // This road leaves mpSocket null, so the Create check below passes it by. The CUDPSocks
    // constructor opens its sockets, and UdpAssociate tries again at bind time for one that is
    // missing.
    case PROXY_SOCKS5:
        mpSocks = std::make_unique<CUDPSocks>();
        mpSocks->SetSettings(5, mstrProxyHost.c_str(), musProxyPort, mstrProxyUser.c_str(), mstrProxyPassword.c_str());
        break;
    default:
        mpSocket = std::make_unique<CUDPSocket>();
        break;
    }
    // On failure mbCreated stays false, so CreateUDP may be called again.
    if (mpSocket && mpSocket->Create() != 1) {
        mpSocket.reset();
        return 0;
    }

    mstrHostName = LocalHostName();
    std::string addresses[MAX_LOCAL_ADDRESSES];
    int iCount = LocalAddresses(mstrHostName, addresses, MAX_LOCAL_ADDRESSES);
    mbyLocalAddressCount = static_cast<uint8_t>(iCount);
    for (int i = 0; i < iCount; ++i)
        mszLocalAddresses[i] = addresses[i];
    if (iCount > 0)
        mstrLocalAddress = mszLocalAddresses[iCount - 1];
    mbCreated = true;
    return 1;
}

int CUDP::Bind(const char* apAddress, uint16_t ausPort)
{
    if (mbBinded) {
        musLastError = TRANSPORT_ALREADY_BOUND;
        return 0;
    }
    if (!mpSocket && !mpSocks) {
        musLastError = TRANSPORT_NOT_CREATED;
        return 0;
    }
    musBindPort = ausPort;
    if (mpSocks) {
        uint16_t usPort = ausPort;
        if (mpSocks->UdpAssociate(usPort) != 1)
            return 0;
        musBindPort = usPort;
        mstrBindAddress = mpSocks->GetLocalAddress();
        // From here musProxyPort holds the relay's UDP port, no longer the configured one that
        // CreateUDP gave to SetSettings.
        musProxyPort = mpSocks->GetRelayPort();
        musLastError = TRANSPORT_OK;
        EngineLog("绑定成功，地址为：%s，端口为：%d", mstrBindAddress.c_str(), musProxyPort);
        mbBinded = true;
        return 1;
    }
    std::string strAddress = apAddress ? apAddress : "";
    // Both arguments go in and out: a plain socket asked for port 0 might bring back 50123 in
    // usPort, and a relay road returns the address and port it was assigned. The results are
    // therefore stored after the call.
    uint16_t usPort = ausPort;
    if (mpSocket->Bind(strAddress, usPort) != 1)
        return 0;
    mstrBindAddress = strAddress;
    musProxyPort = usPort;
    musBindPort = usPort;
    musLastError = TRANSPORT_OK;
    mbBinded = true;
    return 1;
}

// Zero counts as sent, since an empty datagram is legal; a negative count is the failure. A SOCKS5
// failure clears mbBinded, so later sends and receives stop at IsOpen until a new Bind, while a
// plain socket stays bound and the last error keeps its value.
int CUDP::SendResult(int aiSent, bool abSocks)
{
    if (aiSent >= 0)
        return 1;
    if (abSocks) {
        musLastError = TRANSPORT_SOCKS_SEND_FAILED;
        mbBinded = false;
    }
    return 0;
}

// More than a query: a failed test overwrites the last error, a passed one leaves it.
bool CUDP::IsOpen()
{
    if (mbBinded && (mpSocket || mpSocks))
        return true;
    musLastError = TRANSPORT_NOT_BOUND;
    return false;
}

int CUDP::SentTo(const void* apData, int aiLen, const char* apHost, uint16_t ausPort)
{
    if (!IsOpen()) {
        EngineLog("CUDP::SentTo 失败 连接没有打开");
        return 0;
    }
    if (mpSocks) {
        int iSent = mpSocks->SendTo(apHost, ausPort, apData, aiLen);
        EngineLogDetail("CUDPSocks::SentTo lilensend=%d", iSent);
        return SendResult(iSent, true);
    }
    return SendResult(mpSocket->SendTo(apData, aiLen, apHost, ausPort), false);
}

int CUDP::SentToAddr(const void* apData, int aiLen, uint32_t aulAddress, uint16_t ausPort)
{
    if (!IsOpen())
        return 0;
    if (mpSocks)
        return SendResult(mpSocks->SendToAddr(aulAddress, ausPort, apData, aiLen), true);
    return SendResult(mpSocket->SendToAddr(apData, aiLen, aulAddress, ausPort), false);
}

int CUDP::DirectSentTo(const void* apData, int aiLen, const char* apHost, uint16_t ausPort)
{
    if (!IsOpen())
        return 0;
    // Only SOCKS5 has a separate road past the proxy; the others make the same call as SentTo.
    if (mpSocks)
        return SendResult(mpSocks->DirectSendTo(apHost, ausPort, apData, aiLen), true);
    return SendResult(mpSocket->SendTo(apData, aiLen, apHost, ausPort), false);
}

int CUDP::DirectSentToAddr(const void* apData, int aiLen, uint32_t aulAddress, uint16_t ausPort)
{
    if (!IsOpen())
        return 0;
    if (mpSocks)
        return SendResult(mpSocks->DirectSendToAddr(aulAddress, ausPort, apData, aiLen), true);
    return SendResult(mpSocket->SendToAddr(apData, aiLen, aulAddress, ausPort), false);
}

std::vector<uint8_t> CUDP::JoinPieces(const iovec* apPieces, int aiCount)
{
    std::vector<uint8_t> oJoined;
    for (int i = 0; i < aiCount; ++i) {
        const auto* p = static_cast<const uint8_t*>(apPieces[i].iov_base);
        oJoined.insert(oJoined.end(), p, p + apPieces[i].iov_len);
    }
    return oJoined;
}

int CUDP::SentPiecesTo(const iovec* apPieces, int aiCount, const char* apHost, uint16_t ausPort)
{
    // The SOCKS5 header must precede the data in one block, so the pieces are copied together and
    // go through SentTo. The other roads take the pieces as they are.
    if (mpSocks && IsOpen()) {
        const std::vector<uint8_t> oJoined = JoinPieces(apPieces, aiCount);
        return SentTo(oJoined.data(), static_cast<int>(oJoined.size()), apHost, ausPort);
    }
    if (!IsOpen()) {
        EngineLog("CUDP::SentTo 失败 连接没有打开");
        return 0;
    }
    return SendResult(mpSocket->SendPiecesTo(apPieces, aiCount, apHost, ausPort), false);
}

int CUDP::DirectSentPiecesTo(const iovec* apPieces, int aiCount, const char* apHost, uint16_t ausPort)
{
    if (mpSocks && IsOpen()) {
        const std::vector<uint8_t> oJoined = JoinPieces(apPieces, aiCount);
        return DirectSentTo(oJoined.data(), static_cast<int>(oJoined.size()), apHost, ausPort);
    }
    if (!IsOpen())
        return 0;
    return SendResult(mpSocket->SendPiecesTo(apPieces, aiCount, apHost, ausPort), false);
}

// aiLen is the buffer's capacity going in and the datagram's length coming out, so set it anew
// before each call: left at 200 after a short datagram, it would make a following one of 300 bytes
// be dropped. A return of 0 can mean such a drop and not a dead socket.
int CUDP::RecvFrom(void* apBuffer, int& aiLen, std::string* apAddress, uint16_t* apPort, uint8_t* apIsInter)
{
    if (!IsOpen()) {
        aiLen = 0;
        return 0;
    }
    std::string strAddress;
    uint16_t usPort = 0;
    uint8_t byIsInter = 0;
    int iCount = mpSocks ? mpSocks->RecvFrom(apBuffer, aiLen, strAddress, usPort, byIsInter)
                         : mpSocket->RecvFrom(apBuffer, aiLen, strAddress, usPort);
    if (iCount <= 0)
        return 0;
    aiLen = iCount;
    if (apIsInter)
        *apIsInter = byIsInter;
    if (apAddress) {
        // Only the receive thread writes the last sender, so it may compare
        // without the lock, which is then taken only when the sender changes
        // rather than for every datagram.
        if (usPort != musLastPeerPort || strAddress != mstrLastPeerAddress) {
            std::scoped_lock oLock(mPeerMutex);
            mstrLastPeerAddress = strAddress;
            musLastPeerPort = usPort;
        }
        *apAddress = std::move(strAddress);
    }
    if (apPort)
        *apPort = usPort;
    return 1;
}

int CUDP::RecvFromAddr(void* apBuffer, int& aiLen, uint32_t* apAddress, uint16_t* apPort, uint8_t* apIsInter)
{
    if (!IsOpen()) {
        aiLen = 0;
        return 0;
    }
    uint32_t ulAddress = 0;
    uint16_t usPort = 0;
    uint8_t byIsInter = 0;
    int iCount = mpSocks ? mpSocks->RecvFromAddr(apBuffer, aiLen, ulAddress, usPort, byIsInter)
                         : mpSocket->RecvFromAddr(apBuffer, aiLen, ulAddress, usPort);
    if (iCount <= 0)
        return 0;
    aiLen = iCount;
    if (apIsInter)
        *apIsInter = byIsInter;
    if (apAddress) {
        *apAddress = ulAddress;
        std::scoped_lock oLock(mPeerMutex);
        mstrLastPeerAddress = DottedText(ulAddress);
        musLastPeerPort = usPort;
    }
    if (apPort)
        *apPort = usPort;
    return 1;
}

int CUDP::SetSockOpt(int aiLevel, int aiOption, const void* apValue, socklen_t aiValueLen)
{
    if (!mbCreated) {
        musLastError = TRANSPORT_NOT_CREATED;
        return 0;
    }
    // mbCreated guarantees that one of the two exists. For SOCKS5 the option goes to the UDP
    // socket, not to the control connection. After Close a plain socket's descriptor is -1 and the
    // call fails.
    int iFd = mpSocks ? mpSocks->GetUdpSocket().GetSocket() : mpSocket->GetSocket();
    if (iFd < 0 || ::setsockopt(iFd, aiLevel, aiOption, apValue, aiValueLen) != 0) {
        musLastError = TRANSPORT_SOCKOPT_FAILED;
        return 0;
    }
    return 1;
}

int CUDP::Close()
{
    if (!mbBinded) {
        musLastError = TRANSPORT_NOT_BOUND;
        return 1;
    }
    // Cleared before the shutdown, so that a send or receive starting now is refused by IsOpen.
    // The objects and mbCreated stay: a plain socket, having lost its descriptor, needs Destroy
    // and CreateUDP before the next Bind, while UdpAssociate reopens what a SOCKS5 one lacks.
    mbBinded = false;
    if (mpSocks)
        mpSocks->Close();
    else if (mpSocket)
        mpSocket->Close();
    musLastError = TRANSPORT_OK;
    return 1;
}

// Frees the socket objects, so no other thread may still be inside a send or receive. Call Close
// first, which wakes a blocked receive, and let that thread finish.
int CUDP::Destroy()
{
    if (!mbCreated) {
        musLastError = TRANSPORT_NOT_CREATED;
        return 1;
    }
    // A destroyed transport has no socket left to send on: it is unbound too.
    mbBinded = false;
    mpSocket.reset();
    mpSocks.reset();
    mbCreated = false;
    return 1;
}

std::string CUDP::GetLastPeerAddress()
{
    std::scoped_lock oLock(mPeerMutex);
    return mstrLastPeerAddress;
}

uint16_t CUDP::GetLastPeerPort()
{
    std::scoped_lock oLock(mPeerMutex);
    return musLastPeerPort;
}

std::string CUDP::GetLocalAddress(int aiIndex)
{
    if (!mbCreated) {
        musLastError = TRANSPORT_ALREADY_CREATED;
        return {};
    }
    // The count also hides entries left from an earlier, longer list, since CreateUDP rewrites
    // just the first ones.
    if (aiIndex < 0 || aiIndex >= mbyLocalAddressCount)
        return {};
    return mszLocalAddresses[aiIndex];
}

int CUDP::IsSocksAlive()
{
    return mpSocks ? mpSocks->ControlCheck() : 0;
}

int CUDP::GetInnerState()
{
    return mpSocket ? mpSocket->GetInnerState() : 0;
}

// Tests the objects, not their descriptors: the answer is still 1 after Close and turns 0 with
// Destroy.
int CUDP::HasSocket()
{
    if (!mpSocket && !mpSocks) {
        musLastError = TRANSPORT_NOT_BOUND;
        return 0;
    }
    musLastError = TRANSPORT_OK;
    return 1;
}

} // namespace cohost
