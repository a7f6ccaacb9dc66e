#include "QXVideo/QXSocket/CUDPSocket.h"

#include "QXVideo/EngineLog.h"
#include "QXVideo/QXSocket/SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cohost {

CUDPSocket::~CUDPSocket()
{
    CUDPSocket::Close();
    CloseRetired();
}

void CUDPSocket::CloseRetired()
{
    if (miRetiredSocket >= 0)
        ::close(miRetiredSocket);
    miRetiredSocket = -1;
}

int CUDPSocket::Create()
{
    CUDPSocket::Close();
    CloseRetired();
    int iFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (iFd < 0)
        return 0;
    miSocket = iFd;
    mbCreated = true;
    return 1;
}

int CUDPSocket::Bind(std::string& astrAddress, uint16_t& ausPort)
{
    int iFd = miSocket.load();
    if (iFd < 0)
        return 0;
    sockaddr_in oAddr{};
    oAddr.sin_family = AF_INET;
    oAddr.sin_port = htons(ausPort);
    oAddr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!astrAddress.empty()) {
        uint32_t ulAddress = 0;
        if (!ResolveIPv4(astrAddress.c_str(), ulAddress))
            return 0;
        oAddr.sin_addr.s_addr = ulAddress;
    }
    if (::bind(iFd, reinterpret_cast<sockaddr*>(&oAddr), sizeof(oAddr)) != 0)
        return 0;
    sockaddr_in oBound{};
    socklen_t iLen = sizeof(oBound);
    if (::getsockname(iFd, reinterpret_cast<sockaddr*>(&oBound), &iLen) != 0)
        return 0;
    ausPort = ntohs(oBound.sin_port);
    return 1;
}

int CUDPSocket::SendTo(const void* apData, int aiLen, const char* apHost, uint16_t ausPort)
{
    uint32_t ulAddress = 0;
    if (!ResolveIPv4(apHost, ulAddress))
        return -1;
    return SendToAddr(apData, aiLen, ulAddress, ausPort);
}

int CUDPSocket::SendToAddr(const void* apData, int aiLen, uint32_t aulAddress, uint16_t ausPort)
{
    int iFd = miSocket.load();
    if (iFd < 0 || aiLen < 0)
        return -1;
    sockaddr_in oAddr{};
    oAddr.sin_family = AF_INET;
    oAddr.sin_port = htons(ausPort);
    oAddr.sin_addr.s_addr = aulAddress;
    ssize_t iSent = ::sendto(iFd, apData, static_cast<size_t>(aiLen), MSG_NOSIGNAL,
                             reinterpret_cast<sockaddr*>(&oAddr), sizeof(oAddr));
    return iSent < 0 ? -1 : static_cast<int>(iSent);
}

int CUDPSocket::RecvFrom(void* apBuffer, int aiLen, std::string& astrAddress, uint16_t& ausPort)
{
    uint32_t ulAddress = 0;
    int iCount = RecvFromAddr(apBuffer, aiLen, ulAddress, ausPort);
    if (iCount > 0)
        astrAddress = DottedText(ulAddress);
    return iCount;
}

int CUDPSocket::RecvFromAddr(void* apBuffer, int aiLen, uint32_t& aulAddress, uint16_t& ausPort)
{
    int iFd = miSocket.load();
    if (iFd < 0 || aiLen <= 0)
        return 0;
    sockaddr_in oFrom{};
    socklen_t iFromLen = sizeof(oFrom);
    // MSG_TRUNC makes the call report the datagram's real length, so a cut
    // datagram is seen and dropped instead of parsed as a shorter one.
    ssize_t iCount = ::recvfrom(iFd, apBuffer, static_cast<size_t>(aiLen), MSG_TRUNC,
                                reinterpret_cast<sockaddr*>(&oFrom), &iFromLen);
    if (iCount <= 0)
        return 0;
    if (iCount > aiLen) {
        EngineLog("CUDPSocket::RecvFrom 数据报过长 %zd > %d, 丢弃", iCount, aiLen);
        return 0;
    }
    aulAddress = oFrom.sin_addr.s_addr;
    ausPort = ntohs(oFrom.sin_port);
    return static_cast<int>(iCount);
}

void CUDPSocket::Close()
{
    int iFd = miSocket.exchange(-1);
    if (iFd >= 0) {
        // On Linux close alone leaves a thread blocked in recvfrom; shutdown
        // wakes it even on an unconnected datagram socket.
        ::shutdown(iFd, SHUT_RDWR);
        CloseRetired();
        miRetiredSocket = iFd;
    }
    mbCreated = false;
}

} // namespace cohost
