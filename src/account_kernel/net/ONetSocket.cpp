/*
 * Sends and receives datagrams on one non-blocking UDP descriptor through two queues, each with
 * its own mutex. Send only queues; Flush takes the items out, and SendTo finds the address and
 * transmits. Receive reads one datagram into the receive queue, from which RecvData hands them out
 * one by one. The descriptor is held in an atomic, with -1 meaning none.
 */
#include "account_kernel/net/ONetSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "account_kernel/net/IONetSocketOwner.h"

namespace {

// Looks at the characters only: "1.2.3" passes here and is then refused by inet_pton in SendTo,
// without a name lookup.
bool IsDotted(const char* apHost)
{
    return apHost[std::strspn(apHost, "0123456789.")] == '\0';
}

} // namespace

ONetSocket::~ONetSocket()
{
    Close(SHUT_RDWR);
}

bool ONetSocket::Create()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    m_iSocket.store(fd, std::memory_order_release);
    if (fd < 0) {
        m_iSocket.store(-1, std::memory_order_release);
        return false;
    }
    const int size = SOCKET_BUFFER_SIZE;
    return setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) == 0;
}

int32_t ONetSocket::Send(const char* apHost, uint16_t awPort, const uint8_t* apData, size_t aiLen)
{
    if (GetDescriptor() == -1 && m_pOwner != nullptr) m_pOwner->ReopenSocket();
    STRU_ODATAGRAM_ITEM item;
    item.vecData.assign(apData, apData + aiLen);
    item.strHost = apHost != nullptr ? apHost : "";
    item.wPort = awPort;
    CAutoLock lock(m_oSendMutex);
    m_oSendList.Append(std::move(item));
    return 1;
}

// Gives 2 for an empty queue, otherwise the result of the last datagram tried. One that failed
// (-1) or would block (0) is not put back and the loop goes on; only -2, no descriptor, ends it
// early.
int32_t ONetSocket::Flush()
{
    CAutoLock lock(m_oSendMutex);
    if (m_oSendList.IsEmpty()) return 2;
    int32_t iResult = 0;
    STRU_ODATAGRAM_ITEM item;
    while (m_oSendList.TakeFirst(item)) {
        iResult = SendTo(item.strHost.c_str(), item.wPort, item.vecData.data(), item.vecData.size());
        if (iResult < -1) break;
    }
    return iResult;
}

int32_t ONetSocket::SendTo(const char* apHost, uint16_t awPort, const uint8_t* apData, size_t aiLen)
{
    const int fd = GetDescriptor();
    if (fd == -1) return -2;

    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(awPort);
    if (!IsDotted(apHost)) {
        addrinfo hints {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* pResult = nullptr;
        if (getaddrinfo(apHost, nullptr, &hints, &pResult) != 0 || pResult == nullptr) return -1;
        // The first address found is used, copied out before the list is freed.
        addr.sin_addr = reinterpret_cast<sockaddr_in*>(pResult->ai_addr)->sin_addr;
        freeaddrinfo(pResult);
        char szDotted[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &addr.sin_addr, szDotted, sizeof(szDotted));
        if (m_pOwner != nullptr) {
            m_pOwner->Log(std::string("the ip addr is = ") + szDotted);
            m_pOwner->SetHostOverride(szDotted);
        }
    } else {
        if (inet_pton(AF_INET, apHost, &addr.sin_addr) != 1) return -1;
        if (m_pOwner != nullptr) m_pOwner->Log(std::string("the ip addr is = ") + apHost);
    }

    const ssize_t n = sendto(fd, apData, aiLen, 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    if (n > 0) {
        // The owner hears of a destination only after bytes went out.
        if (m_pOwner != nullptr) m_pOwner->OnSentTo(addr.sin_addr.s_addr, awPort);
        return static_cast<int32_t>(n);
    }
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
    // Nothing sent at all: the socket counts as gone; close it before forgetting it.
    int expected = fd;
    // The exchange succeeds only while the member still holds fd, so a descriptor that another
    // thread has already taken out or replaced is not closed here.
    if (m_iSocket.compare_exchange_strong(expected, -1)) close(fd);
    return -1;
}

bool ONetSocket::Receive()
{
    const int fd = GetDescriptor();
    if (fd == -1) return false;
    CAutoLock lock(m_oRecvMutex);
    std::vector<uint8_t> buffer(READ_SIZE);
    sockaddr_in from {};
    socklen_t fromLen = sizeof(from);
    const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n == 0) return false;
    // A failed read, such as EAGAIN when nothing is waiting, still gives true with nothing queued,
    // so a reader must accept an empty queue.
    if (n < 0) return true;
    STRU_ODATAGRAM_ITEM item;
    item.vecData.assign(buffer.begin(), buffer.begin() + n);
    item.dwAddress = from.sin_addr.s_addr;
    item.wPort = ntohs(from.sin_port);
    m_oRecvList.Append(std::move(item));
    return n < READ_SIZE;
}

bool ONetSocket::RecvData(uint8_t* apBuffer, size_t aiCapacity, size_t& aiLen, uint32_t& adwAddress, uint16_t& awPort)
{
    CAutoLock lock(m_oRecvMutex);
    STRU_ODATAGRAM_ITEM item;
    while (m_oRecvList.TakeFirst(item)) {
        // An item larger than the caller's buffer is dropped whole and the next one tried, rather
        // than handed over cut short.
        if (item.vecData.size() > aiCapacity) continue;
        std::memcpy(apBuffer, item.vecData.data(), item.vecData.size());
        aiLen = item.vecData.size();
        adwAddress = item.dwAddress;
        awPort = item.wPort;
        return true;
    }
    return false;
}

// SHUT_RDWR also empties both queues; with SHUT_WR, which ONetSelect::Dispatch passes on an
// exception, queued items stay for a later descriptor.
void ONetSocket::Close(int aiHow)
{
    if (aiHow == SHUT_RDWR) {
        CAutoLock sendLock(m_oSendMutex);
        CAutoLock recvLock(m_oRecvMutex);
        m_oSendList.Clear();
        m_oRecvList.Clear();
    }
    // Swapping in -1 first means just one of several callers gets the descriptor, so it is closed
    // once.
    const int fd = m_iSocket.exchange(-1);
    if (fd != -1) {
        shutdown(fd, aiHow);
        close(fd);
    }
}

size_t ONetSocket::GetQueuedCount()
{
    CAutoLock lock(m_oSendMutex);
    return m_oSendList.Size();
}

size_t ONetSocket::GetReceivedCount()
{
    CAutoLock lock(m_oRecvMutex);
    return m_oRecvList.Size();
}
