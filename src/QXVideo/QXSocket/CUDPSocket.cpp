#include "QXVideo/QXSocket/CUDPSocket.h"

#include "QXVideo/EngineLog.h"
#include "QXVideo/QXSocket/SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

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
    // Datagrams of the old descriptor are not handed out on the new one. The
    // receive thread may still be in a call on the old one: it owns the
    // batch, and sees the new generation at its next call.
    muGeneration.fetch_add(1, std::memory_order_acq_rel);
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

int CUDPSocket::SendPiecesTo(const iovec* apPieces, int aiCount, const char* apHost, uint16_t ausPort)
{
    uint32_t ulAddress = 0;
    if (!ResolveIPv4(apHost, ulAddress))
        return -1;
    int iFd = miSocket.load();
    if (iFd < 0 || aiCount < 0)
        return -1;
    sockaddr_in oAddr{};
    oAddr.sin_family = AF_INET;
    oAddr.sin_port = htons(ausPort);
    oAddr.sin_addr.s_addr = ulAddress;
    msghdr oMessage{};
    oMessage.msg_name = &oAddr;
    oMessage.msg_namelen = sizeof(oAddr);
    oMessage.msg_iov = const_cast<iovec*>(apPieces);
    oMessage.msg_iovlen = static_cast<size_t>(aiCount);
    size_t uTotal = 0;
    for (int i = 0; i < aiCount; ++i)
        uTotal += apPieces[i].iov_len;
    ssize_t iSent = 0;
    if (uTotal <= JOIN_LIMIT) {
        // The kernel's sendmsg copies the message and piece headers in and
        // takes the longer road: measured on loopback, that costs more than
        // joining a small datagram on the stack for a plain sendto.
        uint8_t byJoined[JOIN_LIMIT];
        size_t uAt = 0;
        for (int i = 0; i < aiCount; ++i) {
            if (apPieces[i].iov_len > 0)
                std::memcpy(byJoined + uAt, apPieces[i].iov_base, apPieces[i].iov_len);
            uAt += apPieces[i].iov_len;
        }
        iSent = ::sendto(iFd, byJoined, uTotal, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&oAddr), sizeof(oAddr));
    } else {
        iSent = ::sendmsg(iFd, &oMessage, MSG_NOSIGNAL);
    }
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
    const uint32_t uGeneration = muGeneration.load(std::memory_order_acquire);
    if (uGeneration != muBatchGeneration) {
        ForgetBatch();
        muBatchGeneration = uGeneration;
    }
    if (miBatchNext >= miBatchCount && miSingleReceives > 0) {
        --miSingleReceives;
        return ReceiveOne(iFd, apBuffer, aiLen, aulAddress, ausPort);
    }
    if (miBatchNext >= miBatchCount && !ReceiveBatch(iFd, aiLen))
        return 0;
    const int iSlot = miBatchNext++;
    const mmsghdr& oHeader = mBatchHeaders[static_cast<size_t>(iSlot)];
    // The length is the datagram's real one (MSG_TRUNC), so a datagram cut
    // to its slot is seen and dropped instead of parsed as a shorter one.
    const int iCount = static_cast<int>(oHeader.msg_len);
    if (iCount <= 0)
        return 0;
    if (iCount > aiLen || iCount > miBatchSlot) {
        EngineLog("CUDPSocket::RecvFrom 数据报过长 %d > %d, 丢弃", iCount, aiLen < miBatchSlot ? aiLen : miBatchSlot);
        return 0;
    }
    std::memcpy(apBuffer, mBatchData.data() + static_cast<size_t>(iSlot) * static_cast<size_t>(miBatchSlot),
                static_cast<size_t>(iCount));
    const sockaddr_in& oFrom = mBatchSenders[static_cast<size_t>(iSlot)];
    aulAddress = oFrom.sin_addr.s_addr;
    ausPort = ntohs(oFrom.sin_port);
    return iCount;
}

bool CUDPSocket::ReceiveBatch(int aiFd, int aiLen)
{
    ForgetBatch();
    if (miBatchSlot != aiLen || mBatchHeaders.empty()) {
        miBatchSlot = aiLen;
        mBatchData.assign(static_cast<size_t>(BATCH_SIZE) * static_cast<size_t>(aiLen), 0);
        mBatchHeaders.assign(BATCH_SIZE, mmsghdr{});
        mBatchVectors.resize(BATCH_SIZE);
        mBatchSenders.resize(BATCH_SIZE);
        for (size_t i = 0; i < BATCH_SIZE; ++i) {
            mBatchVectors[i].iov_base = mBatchData.data() + i * static_cast<size_t>(aiLen);
            mBatchVectors[i].iov_len = static_cast<size_t>(aiLen);
            msghdr& oMessage = mBatchHeaders[i].msg_hdr;
            oMessage.msg_name = &mBatchSenders[i];
            oMessage.msg_iov = &mBatchVectors[i];
            oMessage.msg_iovlen = 1;
        }
    }
    // The kernel writes back each sender's length.
    for (mmsghdr& oHeader : mBatchHeaders)
        oHeader.msg_hdr.msg_namelen = sizeof(sockaddr_in);
    // One wake-up and one system call for every datagram already waiting,
    // rather than one each: MSG_WAITFORONE blocks for the first only.
    const int iCount = ::recvmmsg(aiFd, mBatchHeaders.data(), BATCH_SIZE, MSG_WAITFORONE | MSG_TRUNC, nullptr);
    if (iCount <= 0)
        return false;
    // A batch of one: the next few go one at a time, then a batch looks
    // again whether they now queue up.
    if (iCount == 1)
        miSingleReceives = SINGLE_RUN;
    // Taken from a descriptor re-created meanwhile: not the new socket's.
    if (muGeneration.load(std::memory_order_acquire) != muBatchGeneration)
        return false;
    miBatchCount = iCount;
    return true;
}

int CUDPSocket::ReceiveOne(int aiFd, void* apBuffer, int aiLen, uint32_t& aulAddress, uint16_t& ausPort)
{
    // Datagrams have been arriving one at a time: a plain receive of one,
    // straight into the caller's buffer, costs less than a batch that finds
    // nothing after the first.
    sockaddr_in oFrom{};
    socklen_t iNameLen = sizeof(oFrom);
    const ssize_t iLen = ::recvfrom(aiFd, apBuffer, static_cast<size_t>(aiLen), MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&oFrom), &iNameLen);
    if (iLen <= 0)
        return 0;
    // Taken from a descriptor re-created meanwhile: not the new socket's.
    if (muGeneration.load(std::memory_order_acquire) != muBatchGeneration)
        return 0;
    // The length is the datagram's real one (MSG_TRUNC): one cut to the
    // buffer is dropped, as from a batch.
    if (iLen > aiLen) {
        EngineLog("CUDPSocket::RecvFrom 数据报过长 %d > %d, 丢弃", static_cast<int>(iLen), aiLen);
        return 0;
    }
    aulAddress = oFrom.sin_addr.s_addr;
    ausPort = ntohs(oFrom.sin_port);
    return static_cast<int>(iLen);
}

void CUDPSocket::ForgetBatch()
{
    miBatchCount = 0;
    miBatchNext = 0;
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
