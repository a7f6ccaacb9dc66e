#include "RoomKernel/NetSocket/CNetSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "RoomKernel/base/KernelAssert.h"
#include "RoomKernel/base/KernelLog.h"
#include "RoomKernel/base/pack/NetPack/CNetPack.h"

CNetSocket::CNetSocket() = default;

CNetSocket::~CNetSocket()
{
    Close(SHUT_RDWR);
}

bool CNetSocket::CreateSocketIpv6(const char* apHost, uint16_t aiPort)
{
    KernelLog("!!!!!!!!!!!!!!!!!!  CreateSocketIpv6");
    if (miSocket.load() >= 0) Close(SHUT_RDWR);

    ifaddrs* pAddrs = nullptr;
    if (getifaddrs(&pAddrs) != 0) pAddrs = nullptr;
    bool bTriedIpv6 = false;
    int iSocket = -1;
    for (ifaddrs* p = pAddrs; p != nullptr && iSocket < 0; p = p->ifa_next) {
        if (p->ifa_addr == nullptr) continue;
        const int iFamily = p->ifa_addr->sa_family;
        if (iFamily == AF_INET6 && !bTriedIpv6) {
            bTriedIpv6 = true;
            KernelLog("!!!!!!!!!!!!!!!!!!   ipv6 ipv6 ipv6");
            std::memset(&m_oIpv6Addr, 0, sizeof(m_oIpv6Addr));
            m_oIpv6Addr.sin6_family = AF_INET6;
            m_oIpv6Addr.sin6_port = htons(aiPort);
            if (apHost == nullptr) continue;
            addrinfo hints {};
            hints.ai_family = AF_INET6;
            hints.ai_socktype = SOCK_STREAM;
            char szPort[8];
            std::snprintf(szPort, sizeof(szPort), "%u", unsigned(aiPort));
            addrinfo* pResult = nullptr;
            if (getaddrinfo(apHost, szPort, &hints, &pResult) != 0 || pResult == nullptr) continue;
            mbIpv6 = true;
            KernelLog("!!!!!!!!!!!!!!!!!! getaddrinfo");
            const auto* pFound = reinterpret_cast<const sockaddr_in6*>(pResult->ai_addr);
            m_oIpv6Addr.sin6_addr = pFound->sin6_addr;
            char szText[INET6_ADDRSTRLEN] = {};
            inet_ntop(AF_INET6, &m_oIpv6Addr.sin6_addr, szText, sizeof(szText));
            KernelLog("!!!!!!!!!!!!!!!!!!  %s", szText);
            freeaddrinfo(pResult);
            iSocket = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
        } else if (iFamily == AF_INET) {
            mbIpv6 = false;
            KernelLog("!!!!!!!!!!!!!!!!!!   ipv4 ipv4 ipv4");
            iSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            break;
        }
    }
    if (pAddrs != nullptr) freeifaddrs(pAddrs);
    // The counts start afresh already: the close of the previous connection
    // (above, or when it ended) began a new one, and nothing is queued
    // without a socket.
    miSocket = iSocket;
    KernelLog("!!!!!!!!!!!!!!!!!!  miSocket = %d\n", iSocket);
    return iSocket >= 0;
}

int32_t CNetSocket::SetSocketOpt()
{
    const int iSocket = miSocket.load();
    if (iSocket < 0) return 0;
    int iOn = 1;
    if (ioctl(iSocket, FIONBIO, &iOn) != 0) return 0;
    const int iFlags = fcntl(iSocket, F_GETFL, 0);
    if (iFlags < 0 || fcntl(iSocket, F_SETFL, iFlags | O_NONBLOCK) != 0) return 0;
    int iSize = SOCKET_BUFFER_LEN;
    if (setsockopt(iSocket, SOL_SOCKET, SO_RCVBUF, &iSize, sizeof(iSize)) != 0) return 0;
    if (setsockopt(iSocket, SOL_SOCKET, SO_SNDBUF, &iSize, sizeof(iSize)) != 0) return 0;
    setsockopt(iSocket, SOL_SOCKET, SO_KEEPALIVE, &iOn, sizeof(iOn));
    const int iIdle = KEEPALIVE_IDLE_S;
    const int iInterval = KEEPALIVE_INTERVAL_S;
    const int iProbes = KEEPALIVE_PROBES;
    const unsigned int iDeadPeer = DEAD_PEER_TIMEOUT_MS;
    setsockopt(iSocket, IPPROTO_TCP, TCP_KEEPIDLE, &iIdle, sizeof(iIdle));
    setsockopt(iSocket, IPPROTO_TCP, TCP_KEEPINTVL, &iInterval, sizeof(iInterval));
    setsockopt(iSocket, IPPROTO_TCP, TCP_KEEPCNT, &iProbes, sizeof(iProbes));
    setsockopt(iSocket, IPPROTO_TCP, TCP_USER_TIMEOUT, &iDeadPeer, sizeof(iDeadPeer));
    return 1;
}

int32_t CNetSocket::ConntctServer(const char* apHost, uint16_t aiPort)
{
    KernelLog("!!!!!!!!!!!!!!!!!! ConntctServer isIpv6=%d\n", int(mbIpv6));
    const int iSocket = miSocket.load();
    int iResult = -1;
    if (iSocket < 0) {
        errno = EBADF;
    } else if (mbIpv6) {
        iResult = connect(iSocket, reinterpret_cast<const sockaddr*>(&m_oIpv6Addr), sizeof(m_oIpv6Addr));
    } else {
        sockaddr_in oAddr {};
        oAddr.sin_family = AF_INET;
        oAddr.sin_port = htons(aiPort);
        // A host that is not a dotted address fails here rather than
        // connecting to whatever a lenient parser makes of it.
        if (apHost != nullptr && inet_pton(AF_INET, apHost, &oAddr.sin_addr) != 1) errno = EINVAL;
        else iResult = connect(iSocket, reinterpret_cast<const sockaddr*>(&oAddr), sizeof(oAddr));
    }
    if (iResult == 0) {
        SetState(SOCKET_STATE_CONNECTED);
        KernelLog("!!!!!!!!!!!!!!!!!! connect success.");
        return 1;
    }
    const int iErr = errno;
    if (iSocket >= 0 && iErr == EINPROGRESS) {
        SetState(SOCKET_STATE_CONNECTING);
        KernelLog("!!!!!!!!!!!!!!!!!! connect success err=%d.\n", iErr);
        return 1;
    }
    KernelLog("!!!!!!!!!!!!!!!!!! connect failed err=%d, ip=%s, port=%d.\n", iErr, apHost ? apHost : "(null)",
              int(aiPort));
    return 0;
}

int32_t CNetSocket::SendData(const uint8_t* apData, int32_t aiLen, STRU_SEND_MARK* apMark)
{
    KERNEL_ASSERT(m_pNetPack != nullptr, "m_pNetPack", "NetSocket");
    uint8_t szFrame[FRAME_BUFFER_LEN];
    int32_t iFrameLen = FRAME_BUFFER_LEN;
    const int32_t iPacked = m_pNetPack->Pack(apData, aiLen, szFrame, iFrameLen);
    if (iPacked <= 0) return iPacked < 0 ? iPacked : -1;

    CAutoLock lock(m_oSendMutex);
    if (mbSendOverflowed) return -1;
    // Without a socket nothing can go out: a frame kept now would be sent
    // ahead of the login of the next connection.
    if (miSocket.load() < 0) return -1;
    if (miSendCacheLength + iFrameLen > SEND_CACHE_LEN || !m_dequeSendOverflow.empty()) {
        if (miSendOverflowLength + iFrameLen > MAX_SEND_OVERFLOW_LEN) {
            // The peer has stopped reading; the select loop reports the close.
            KernelLog("CNetSocket::SendData overflow of %d bytes, closing", miSendOverflowLength);
            mbSendOverflowed = true;
            return -1;
        }
        FrameBuffer oFrame { std::make_unique<uint8_t[]>(size_t(iFrameLen)), iFrameLen };
        std::memcpy(oFrame.pData.get(), szFrame, size_t(iFrameLen));
        m_dequeSendOverflow.push_back(std::move(oFrame));
        miSendOverflowLength += iFrameLen;
    } else {
        std::memcpy(m_szSendCache + miSendCacheLength, szFrame, size_t(iFrameLen));
        miSendCacheLength += iFrameLen;
    }
    mi64Queued += uint64_t(iFrameLen);
    if (apMark != nullptr) *apMark = STRU_SEND_MARK { miConnection, mi64Queued };
    return 1;
}

int64_t CNetSocket::GetAckedBytes(uint32_t aiConnection, bool* apEnded)
{
    CAutoLock lock(m_oSendMutex);
    const int iSocket = miSocket.load();
    const bool bLive = aiConnection == miConnection && iSocket >= 0;
    if (apEnded != nullptr) *apEnded = !bLive;
    if (!bLive) return mbEndedKnown && aiConnection == miEndedConnection ? mi64EndedAcked : -1;
    return AckedNow(iSocket);
}

int64_t CNetSocket::AckedNow(int aiSocket) const
{
    int iUnacknowledged = 0;
    if (ioctl(aiSocket, SIOCOUTQ, &iUnacknowledged) != 0 || iUnacknowledged < 0) return -1;
    if (uint64_t(iUnacknowledged) > mi64Sent) return 0;
    return int64_t(mi64Sent - uint64_t(iUnacknowledged));
}

int32_t CNetSocket::SendData()
{
    CAutoLock lock(m_oSendMutex);
    if (!mbCanWrite) return FLUSH_NOT_WRITABLE;
    if (miSendCacheLength == 0 && m_dequeSendOverflow.empty()) return FLUSH_EMPTY;
    int32_t iResult = SendCacheData();
    while (iResult == FLUSH_DONE && !m_dequeSendOverflow.empty()) {
        while (!m_dequeSendOverflow.empty()
               && miSendCacheLength + m_dequeSendOverflow.front().iLen <= SEND_CACHE_LEN) {
            FrameBuffer& oFrame = m_dequeSendOverflow.front();
            std::memcpy(m_szSendCache + miSendCacheLength, oFrame.pData.get(), size_t(oFrame.iLen));
            miSendCacheLength += oFrame.iLen;
            miSendOverflowLength -= oFrame.iLen;
            m_dequeSendOverflow.pop_front();
        }
        iResult = SendCacheData();
    }
    return iResult;
}

int32_t CNetSocket::SendCacheData()
{
    if (miSendCacheLength == 0) return FLUSH_DONE;
    const ssize_t iSent = send(miSocket.load(), m_szSendCache, size_t(miSendCacheLength), MSG_NOSIGNAL);
    if (iSent > 0) mi64Sent += uint64_t(iSent);
    if (iSent == miSendCacheLength) {
        std::memset(m_szSendCache, 0, size_t(miSendCacheLength));
        miSendCacheLength = 0;
        return FLUSH_DONE;
    }
    if (iSent > 0) {
        std::memmove(m_szSendCache, m_szSendCache + iSent, size_t(miSendCacheLength - iSent));
        miSendCacheLength -= int32_t(iSent);
        mbCanWrite = false;
        return FLUSH_PARTIAL;
    }
    if (iSent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        mbCanWrite = false;
        return FLUSH_PARTIAL;
    }
    return FLUSH_ERROR;
}

int32_t CNetSocket::RecvData()
{
    KERNEL_ASSERT(m_pNetPack != nullptr, "m_pNetPack", "NetSocket");
    CAutoLock lock(m_oRecvMutex);
    uint8_t szChunk[RECV_CHUNK_LEN];
    for (;;) {
        if (!IsState(SOCKET_STATE_CONNECTED)) return 1;
        const ssize_t iRead = recv(miSocket.load(), szChunk, sizeof(szChunk), 0);
        if (iRead == 0) return 0;
        if (iRead < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 1;
            // A reset or any other error ends the connection.
            return 0;
        }
        if (miRecvCacheLength + iRead > RECV_CATCH_LEN - 1) return 0;
        std::memcpy(m_szRecvCache + miRecvCacheLength, szChunk, size_t(iRead));
        miRecvCacheLength += int32_t(iRead);

        // Cut while any byte waits: the packer says when a frame is not yet
        // whole (a push frame may be shorter than a room frame's header). The
        // rest moves to the front once per read, not once per frame: a read
        // holds a hundred chat frames.
        int32_t iCut = 0;
        while (iCut < miRecvCacheLength) {
            uint8_t szBody[FRAME_BUFFER_LEN];
            int32_t iBodyLen = FRAME_BUFFER_LEN;
            int32_t iFrameLen = 0;
            const int32_t iLeft = miRecvCacheLength - iCut;
            const int32_t iResult = m_pNetPack->Unpack(m_szRecvCache + iCut, iLeft, szBody, iBodyLen, iFrameLen);
            if (iResult == 0) break;
            if (iResult < 0 || iFrameLen <= 0 || iFrameLen > iLeft) return 0;
            FrameBuffer oFrame { std::make_unique<uint8_t[]>(size_t(iBodyLen) + 1), iBodyLen };
            std::memcpy(oFrame.pData.get(), szBody, size_t(iBodyLen));
            oFrame.pData[size_t(iBodyLen)] = 0;
            m_dequeFrames.push_back(std::move(oFrame));
            iCut += iFrameLen;
        }
        if (iCut > 0) {
            miRecvCacheLength -= iCut;
            std::memmove(m_szRecvCache, m_szRecvCache + iCut, size_t(miRecvCacheLength));
            if (miRecvCacheLength == 0) std::memset(m_szRecvCache, 0, sizeof(m_szRecvCache));
        }
        if (iRead < RECV_CHUNK_LEN) return 1;
    }
}

bool CNetSocket::RecvData(uint8_t* apBuffer, int32_t aiCapacity, int32_t& aiLen)
{
    CAutoLock lock(m_oRecvMutex);
    while (!m_dequeFrames.empty()) {
        FrameBuffer oFrame = std::move(m_dequeFrames.front());
        m_dequeFrames.pop_front();
        // A body never exceeds 2560 bytes; one that would not fit is dropped.
        if (oFrame.iLen > aiCapacity || apBuffer == nullptr) continue;
        std::memcpy(apBuffer, oFrame.pData.get(), size_t(oFrame.iLen));
        aiLen = oFrame.iLen;
        return true;
    }
    return false;
}

int32_t CNetSocket::Close(int32_t aiHow)
{
    KernelLog("###CNetSocket::Close enter");
    // Both locks are held while the descriptor closes, so a send or a read on
    // the network thread never uses a descriptor that is being closed.
    CAutoLock sendLock(m_oSendMutex);
    CAutoLock recvLock(m_oRecvMutex);
    // What the peer acknowledged up to here stays its answer for this
    // connection: a server that takes a line and then closes (a kick) has
    // the line, though no later look at the queue can tell. What was not
    // acknowledged by now never will be. A connection that queued nothing
    // has nothing to answer for and leaves the slot to the one before it: a
    // reconnect that fails at once would otherwise tell that one's lines lost.
    if (const int iOpen = miSocket.load(); iOpen >= 0 && mi64Queued > 0) {
        mbEndedKnown = true;
        miEndedConnection = miConnection;
        mi64EndedAcked = AckedNow(iOpen);
    }
    ++miConnection;
    mi64Queued = 0;
    mi64Sent = 0;
    std::memset(m_szSendCache, 0, sizeof(m_szSendCache));
    miSendCacheLength = 0;
    m_dequeSendOverflow.clear();
    miSendOverflowLength = 0;
    mbSendOverflowed = false;
    mbCanWrite = true;
    std::memset(m_szRecvCache, 0, sizeof(m_szRecvCache));
    miRecvCacheLength = 0;
    m_dequeFrames.clear();
    const int iSocket = miSocket.exchange(-1);
    if (iSocket >= 0) {
        shutdown(iSocket, aiHow);
        close(iSocket);
        SetState(SOCKET_STATE_CLOSED);
    }
    return 1;
}

int32_t CNetSocket::GetState()
{
    CAutoLock lock(m_oStateMutex);
    return miState;
}

void CNetSocket::SetState(int32_t aiState)
{
    CAutoLock lock(m_oStateMutex);
    miState = aiState;
}

bool CNetSocket::IsState(int32_t aiState)
{
    CAutoLock lock(m_oStateMutex);
    return miState == aiState;
}

bool CNetSocket::HasDataToSend()
{
    CAutoLock lock(m_oSendMutex);
    return miSendCacheLength > 0 || !m_dequeSendOverflow.empty();
}

void CNetSocket::SetCanWrite(bool abCanWrite)
{
    CAutoLock lock(m_oSendMutex);
    mbCanWrite = abCanWrite;
}

int32_t CNetSocket::GetPendingError() const
{
    const int iSocket = miSocket.load();
    if (iSocket < 0) return EBADF;
    int iError = 0;
    socklen_t iLen = sizeof(iError);
    if (getsockopt(iSocket, SOL_SOCKET, SO_ERROR, &iError, &iLen) != 0) return errno;
    return iError;
}
