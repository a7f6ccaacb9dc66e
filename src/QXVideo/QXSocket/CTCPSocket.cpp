/*
 * Owns one IPv4 stream descriptor and runs connects, listens, reads and writes on it, some of them
 * bounded by a deadline. The live descriptor sits in the atomic miSocket, and the calls load it
 * afresh, so a Close from another thread is noticed as -1. Close only shuts the connection down
 * and parks the number in miRetiredSocket; Reopen, Adopt or the destructor closes it later. After
 * Close the object needs Reopen or Adopt before it can connect again.
 */
#include "QXVideo/QXSocket/CTCPSocket.h"

#include "QXVideo/EngineLog.h"
#include "QXVideo/QXSocket/SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace cohost {

CTCPSocket::CTCPSocket()
{
    Reopen();
}

CTCPSocket::~CTCPSocket()
{
    // Close parks the live descriptor as the retired one, so CloseRetired must follow it to
    // release the number.
    Close();
    CloseRetired();
}

void CTCPSocket::CloseRetired()
{
    if (miRetiredSocket >= 0)
        ::close(miRetiredSocket);
    miRetiredSocket = -1;
}

void CTCPSocket::Reopen()
{
    // The order matters: Close retires the old descriptor and CloseRetired then really closes it.
    // No other thread may still be using that descriptor. If socket fails, miSocket holds -1 and
    // later calls fail on it.
    Close();
    CloseRetired();
    miSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

void CTCPSocket::Adopt(int aiFd)
{
    Close();
    CloseRetired();
    // From here on the object owns aiFd and will close it; the caller must not.
    miSocket = aiFd;
}

int CTCPSocket::Connect(const char* apHost, uint16_t ausPort)
{
    uint32_t ulAddress = 0;
    // This lookup has no deadline; ConnectBefore is the bounded way.
    if (!ResolveIPv4(apHost, ulAddress))
        return 0;
    return ConnectAddr(ulAddress, ausPort);
}

namespace {

// getaddrinfo has no time-out of its own: the lookup runs on a thread of its
// own, which the caller stops waiting for at the deadline (the thread ends
// with the resolver's own time-outs and its answer is dropped).
bool ResolveBefore(const char* apHost, uint32_t& aulAddress, std::chrono::steady_clock::time_point aDeadline)
{
    if (apHost == nullptr || *apHost == '\0')
        return false;
    // An address already in dotted form needs no lookup, so no thread is started for it.
    if (NumericIPv4(apHost, aulAddress))
        return true;
    // Shared with the thread, because the caller may leave at the deadline and the promise must
    // still exist when the late answer is set. The host is copied into the lambda for the same
    // reason.
    auto answer = std::make_shared<std::promise<std::optional<uint32_t>>>();
    auto result = answer->get_future();
    std::thread([answer, strHost = std::string(apHost)] {
        uint32_t ulAddress = 0;
        // An empty optional marks a failed lookup, so no address value has to be set aside as an
        // error.
        answer->set_value(ResolveIPv4(strHost.c_str(), ulAddress) ? std::optional<uint32_t>(ulAddress) : std::nullopt);
    }).detach();
    if (result.wait_until(aDeadline) != std::future_status::ready)
        return false;
    const auto found = result.get();
    if (!found)
        return false;
    aulAddress = *found;
    return true;
}

} // namespace

int CTCPSocket::ConnectBefore(const char* apHost, uint16_t ausPort, std::chrono::steady_clock::time_point aDeadline)
{
    uint32_t ulAddress = 0;
    if (!ResolveBefore(apHost, ulAddress, aDeadline)) {
        EngineLog("CTCPSocket::Connect 解析失败或超时 %s", apHost != nullptr ? apHost : "");
        return 0;
    }
    // The same deadline covers both steps: if the lookup used 3 of 5 seconds, about 2 remain for
    // the connect.
    return ConnectAddr(ulAddress, ausPort, aDeadline);
}

int CTCPSocket::ConnectAddr(uint32_t aulAddress, uint16_t ausPort, std::chrono::steady_clock::time_point aDeadline)
{
    int iFd = miSocket.load();
    if (iFd < 0)
        return 0;
    sockaddr_in oAddr{};
    oAddr.sin_family = AF_INET;
    oAddr.sin_port = htons(ausPort);
    // The address is already in network byte order, unlike the port, so it is stored without
    // htonl.
    oAddr.sin_addr.s_addr = aulAddress;
    // Connected without blocking and waited for with poll, so the deadline
    // holds against a peer whose SYNs go unanswered (the kernel's own retries
    // last over two minutes); the descriptor blocks again afterwards.
    const int iFlags = ::fcntl(iFd, F_GETFL, 0);
    const bool bSwitch = iFlags >= 0 && !(iFlags & O_NONBLOCK);
    // Flags are changed only on a descriptor that was blocking, so one that was already
    // non-blocking stays that way afterwards.
    if (bSwitch)
        ::fcntl(iFd, F_SETFL, iFlags | O_NONBLOCK);
    int iError = 0;
    if (::connect(iFd, reinterpret_cast<sockaddr*>(&oAddr), sizeof(oAddr)) != 0) {
        iError = errno;
        // An interrupted connect goes on in the background, so it is waited for like one in
        // progress and not called again.
        while (iError == EINPROGRESS || iError == EINTR) {
            int iWaitMs = -1;
            // Without a deadline poll waits with -1, until the connect is decided.
            if (aDeadline != std::chrono::steady_clock::time_point::max()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    aDeadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    iError = ETIMEDOUT;
                    break;
                }
                // The cast dropped the fraction, so 1 is added: 10.6 ms left counts as 10 and
                // waits 11, which keeps poll from waking just short of the deadline. The cap keeps
                // the value within an int; 90 seconds left takes a 60-second wait and another
                // round.
                iWaitMs = static_cast<int>(std::min<int64_t>(left.count() + 1, 60000));
            }
            pollfd oPoll{iFd, POLLOUT, 0};
            const int iReady = ::poll(&oPoll, 1, iWaitMs);
            if (iReady < 0) {
                // A signal during poll is mapped back to EINPROGRESS so the loop goes round again;
                // other errors end it.
                iError = errno == EINTR ? EINPROGRESS : errno;
                continue;
            }
            if (iReady == 0)
                continue;  // the deadline is checked above
            socklen_t iLen = sizeof(iError);
            // Writable means only that the connect has finished. SO_ERROR replaces iError with the
            // outcome: 0 for connected, otherwise the reason, such as ECONNREFUSED.
            if (::getsockopt(iFd, SOL_SOCKET, SO_ERROR, &iError, &iLen) != 0)
                iError = errno;
            break;
        }
    }
    // Runs on success and failure alike, since Recv and SendAll count on the descriptor's original
    // mode.
    if (bSwitch)
        ::fcntl(iFd, F_SETFL, iFlags);
    if (iError != 0) {
        EngineLog("CTCPSocket::Connect 连接失败 %s:%u errno=%d", DottedText(aulAddress).c_str(), ausPort, iError);
        return 0;
    }
    return 1;
}

int CTCPSocket::Bind(const std::string& astrAddress, uint16_t& ausPort)
{
    int iFd = miSocket.load();
    if (iFd < 0)
        return 0;
    sockaddr_in oAddr{};
    oAddr.sin_family = AF_INET;
    oAddr.sin_port = htons(ausPort);
    oAddr.sin_addr.s_addr = htonl(INADDR_ANY);
    // An empty address leaves INADDR_ANY in place, so connections are taken on every local
    // interface.
    if (!astrAddress.empty()) {
        uint32_t ulAddress = 0;
        if (!ResolveIPv4(astrAddress.c_str(), ulAddress))
            return 0;
        oAddr.sin_addr.s_addr = ulAddress;
    }
    int iOn = 1;
    ::setsockopt(iFd, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof(iOn));
    if (::bind(iFd, reinterpret_cast<sockaddr*>(&oAddr), sizeof(oAddr)) != 0)
        return 0;
    sockaddr_in oBound{};
    socklen_t iLen = sizeof(oBound);
    // Port 0 lets the system choose, so the real port is read back; a fixed port comes back
    // unchanged.
    if (::getsockname(iFd, reinterpret_cast<sockaddr*>(&oBound), &iLen) != 0)
        return 0;
    ausPort = ntohs(oBound.sin_port);
    return 1;
}

int CTCPSocket::Listen()
{
    int iFd = miSocket.load();
    if (iFd < 0)
        return 0;
    if (::listen(iFd, 128) != 0) {
        Close();
        return 0;
    }
    return 1;
}

int CTCPSocket::Accept()
{
    int iFd = miSocket.load();
    if (iFd < 0)
        return 0;
    int iClient = ::accept4(iFd, nullptr, nullptr, SOCK_CLOEXEC);
    // Failure is folded into 0, so callers test for a value above 0. The new descriptor belongs to
    // the caller.
    return iClient < 0 ? 0 : iClient;
}

int CTCPSocket::Recv(void* apBuffer, int aiLen)
{
    int iFd = miSocket.load();
    if (iFd < 0)
        return -1;
    // A time-out set with SetRecvTimeout also ends here as -1, with errno EAGAIN.
    ssize_t iCount = ::recv(iFd, apBuffer, static_cast<size_t>(aiLen), 0);
    if (iCount < 0)
        EngineLog("CTCPSocket::Recv 接收失败 errno=%d", errno);
    return static_cast<int>(iCount);
}

int CTCPSocket::RecvBefore(void* apBuffer, int aiLen, std::chrono::steady_clock::time_point aDeadline)
{
    for (;;) {
        // Loaded again in each round, so a Close between two waits ends the loop.
        int iFd = miSocket.load();
        if (iFd < 0)
            return -1;
        // Rounded up, so 0.3 ms left waits 1 ms and does not count as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(aDeadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return -1;
        pollfd oPoll{iFd, POLLIN, 0};
        int iReady = ::poll(&oPoll, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
        if (iReady < 0 && errno != EINTR)
            return -1;
        // Readable, closed or shut down by Close: recv says which.
        if (iReady > 0)
            return Recv(apBuffer, aiLen);
    }
}

int CTCPSocket::SendAll(const void* apData, int aiLen)
{
    if (aiLen <= 0)
        return 0;
    const auto* pBytes = static_cast<const uint8_t*>(apData);
    int iSent = 0;
    while (iSent < aiLen) {
        int iFd = miSocket.load();
        if (iFd < 0)
            return 0;
        // send may take only part of the data, hence the loop from iSent. MSG_NOSIGNAL turns a
        // write to a closed peer into an EPIPE error, where SIGPIPE could end the process.
        ssize_t iCount = ::send(iFd, pBytes + iSent, static_cast<size_t>(aiLen - iSent), MSG_NOSIGNAL);
        if (iCount < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // The answer may be below aiLen; the caller has to go on from that offset.
                return iSent;
            }
            EngineLog("CTCPSocket::SendAll 发送失败 errno=%d", errno);
            Close();
            return 0;
        }
        iSent += static_cast<int>(iCount);
    }
    return iSent;
}

void CTCPSocket::Close()
{
    // The exchange lets just one of several concurrent callers get the descriptor, so it is shut
    // down and retired once.
    int iFd = miSocket.exchange(-1);
    if (iFd >= 0) {
        // Shut down now (a blocked recv returns); closed when retired.
        ::shutdown(iFd, SHUT_RDWR);
        CloseRetired();
        miRetiredSocket = iFd;
    }
}

bool CTCPSocket::SetRecvTimeout(int aiMilliseconds)
{
    int iFd = miSocket.load();
    if (iFd < 0)
        return false;
    timeval tv{};
    // Split into seconds and microseconds: 2500 ms gives 2 and 500000.
    tv.tv_sec = aiMilliseconds / 1000;
    tv.tv_usec = (aiMilliseconds % 1000) * 1000;
    return ::setsockopt(iFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) == 0;
}

} // namespace cohost
