/*
 * Runs the client side of a SOCKS5 negotiation over a blocking exchange of small messages.
 * SetSettings comes first; Negotiate then connects to the proxy and hands over to
 * NegotiateConnected, which greets, logs in if asked to, sends the request and leaves the answer
 * to ReadReply. Each step returns 0 at the first failure with the reason in miLastError. The
 * relay's address and port are stored only once a reply has been read in full, so after a failure
 * they still hold their earlier values.
 */
#include "QXVideo/QXSocket/CSocks5Client.h"

#include "QXVideo/EngineLog.h"
#include "QXVideo/QXSocket/SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace cohost {
namespace {

// The proxy has 7 s to answer each step of the negotiation.
constexpr int kReplyWaitMs = 7000;

// Reads exactly aiLen bytes; false on time-out, close or failure.
bool RecvExact(int aiFd, uint8_t* apBuffer, size_t aiLen)
{
    // One deadline covers the whole read, so a proxy that sends a byte at a time cannot stretch
    // it. The steady clock keeps it unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
    size_t iGot = 0;
    while (iGot < aiLen) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd oPoll{aiFd, POLLIN, 0};
        int iReady = ::poll(&oPoll, 1, static_cast<int>(left));
        // A signal cut the wait short; the loop works out the time left and polls again.
        if (iReady < 0 && errno == EINTR)
            continue;
        if (iReady <= 0)
            return false;
        // May deliver fewer bytes than asked for, so the loop goes on from iGot. A count of 0
        // means the proxy closed the connection.
        ssize_t iCount = ::recv(aiFd, apBuffer + iGot, aiLen - iGot, 0);
        if (iCount <= 0)
            return false;
        iGot += static_cast<size_t>(iCount);
    }
    return true;
}

} // namespace

void CSocks5Client::SetSettings(int32_t aiVersion, const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword)
{
    miVersion = aiVersion;
    // A std::string must not be built from a null pointer, so null becomes empty here and below.
    mstrProxyHost = apHost ? apHost : "";
    musProxyPort = ausPort;
    mstrUser = apUser ? apUser : "";
    mstrPassword = apPassword ? apPassword : "";
}

int CSocks5Client::Negotiate(CTCPSocket& aSocket, uint8_t abyCommand, const std::string& astrTarget, uint16_t ausPort)
{
    mstrTargetHost = astrTarget;
    // Tested before connecting, so no connection is opened for a login that cannot be sent.
    if (mstrUser.size() > 255 || mstrPassword.size() > 255) {
        miLastError = ERR_CREDENTIALS;
        return 0;
    }
    // A host name is turned down before Connect is tried.
    if (!IsDottedAddress(mstrProxyHost.c_str()) || aSocket.Connect(mstrProxyHost.c_str(), musProxyPort) != 1) {
        miLastError = ERR_CONNECT;
        return 0;
    }
    return NegotiateConnected(aSocket, abyCommand, astrTarget, ausPort);
}

int CSocks5Client::NegotiateConnected(CTCPSocket& aSocket, uint8_t abyCommand, const std::string& astrTarget, uint16_t ausPort)
{
    mstrTargetHost = astrTarget;
    // Repeated for callers that bring their own connected socket. Each length travels in one byte,
    // where 256 would be sent as 0.
    if (mstrUser.size() > 255 || mstrPassword.size() > 255) {
        miLastError = ERR_CREDENTIALS;
        return 0;
    }
    const int iFd = aSocket.GetSocket();
    sockaddr_in oLocal{};
    socklen_t iLen = sizeof(oLocal);
    // Records which local address and port the connection uses. A failure here keeps the old
    // values and does not stop the negotiation.
    if (::getsockname(iFd, reinterpret_cast<sockaddr*>(&oLocal), &iLen) == 0) {
        mstrLocalAddress = DottedText(oLocal.sin_addr.s_addr);
        musLocalPort = ntohs(oLocal.sin_port);
    }

    const bool bAuth = !mstrUser.empty();
    // The second byte counts the methods that follow: 05 01 00 without a user, 05 02 00 02 with
    // one.
    std::vector<uint8_t> greeting{0x05, static_cast<uint8_t>(bAuth ? 2 : 1), 0x00};
    if (bAuth)
        greeting.push_back(0x02);
    uint8_t reply[2];
    if (aSocket.SendAll(greeting.data(), static_cast<int>(greeting.size())) != static_cast<int>(greeting.size())
        || !RecvExact(iFd, reply, 2)) {
        miLastError = ERR_FAILED;
        return 0;
    }
    if (reply[0] != 0x05) {
        aSocket.Close();
        miLastError = ERR_VERSION;
        return 0;
    }
    // 0xFF (no acceptable method), or a method we did not offer.
    if (reply[1] != 0x00 && !(reply[1] == 0x02 && bAuth)) {
        EngineLog("CSocks5Client::Negotiate 代理没有可用的认证方法 0x%02x", reply[1]);
        miLastError = ERR_FAILED;
        return 0;
    }
    if (reply[1] == 0x02) {
        // User "bob" with password "pw" goes out as 01 03 62 6F 62 02 70 77. The leading 01 is the
        // version of the login exchange, not of SOCKS, which is why its reply is checked against
        // 0x01 as well.
        std::vector<uint8_t> auth{0x01, static_cast<uint8_t>(mstrUser.size())};
        auth.insert(auth.end(), mstrUser.begin(), mstrUser.end());
        auth.push_back(static_cast<uint8_t>(mstrPassword.size()));
        auth.insert(auth.end(), mstrPassword.begin(), mstrPassword.end());
        if (aSocket.SendAll(auth.data(), static_cast<int>(auth.size())) != static_cast<int>(auth.size())
            || !RecvExact(iFd, reply, 2) || reply[0] != 0x01 || reply[1] != 0x00) {
            EngineLog("CSocks5Client::Negotiate 认证失败 auth=yes");
            miLastError = ERR_FAILED;
            return 0;
        }
    }

    std::vector<uint8_t> request;
    request.reserve(7 + astrTarget.size());
    request.assign({0x05, abyCommand, 0x00});
    if (IsDottedAddress(astrTarget.c_str())) {
        uint32_t ulAddress = 0;
        ResolveIPv4(astrTarget.c_str(), ulAddress);
        request.push_back(0x01);
        // The address is already in network order, so its bytes are copied as they lie in memory.
        const auto* p = reinterpret_cast<const uint8_t*>(&ulAddress);
        request.insert(request.end(), p, p + 4);
    } else {
        // The name is sent as it is, for the proxy to resolve, behind a one-byte length that
        // limits it to 255.
        if (astrTarget.empty() || astrTarget.size() > 255) {
            miLastError = ERR_FAILED;
            return 0;
        }
        request.push_back(0x03);
        request.push_back(static_cast<uint8_t>(astrTarget.size()));
        request.insert(request.end(), astrTarget.begin(), astrTarget.end());
    }
    // High byte first: port 8080 is sent as 1F 90.
    request.push_back(static_cast<uint8_t>(ausPort >> 8));
    request.push_back(static_cast<uint8_t>(ausPort));
    if (aSocket.SendAll(request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size())) {
        miLastError = ERR_FAILED;
        return 0;
    }
    return ReadReply(aSocket);
}

int CSocks5Client::ReadReply(CTCPSocket& aSocket)
{
    const int iFd = aSocket.GetSocket();
    uint8_t head[4];
    if (!RecvExact(iFd, head, 4)) {
        miLastError = ERR_FAILED;
        return 0;
    }
    if (head[0] != 0x05) {
        miLastError = ERR_VERSION;
        return 0;
    }
    if (head[1] != 0x00) {
        // Code 2 gives ERR_REFUSED, codes 3 to 5 ERR_REPLY_CODE, and others such as 1 or 6
        // ERR_FAILED. The rest of the reply stays unread in the socket.
        miLastError = head[1] == 2 ? ERR_REFUSED : (head[1] >= 3 && head[1] <= 5) ? ERR_REPLY_CODE : ERR_FAILED;
        return 0;
    }
    // Room for the longest case, a 255-byte name and the 2-byte port, 257 in all.
    uint8_t tail[258];
    uint32_t ulAddress = 0;
    size_t iAddressLen;
    switch (head[3]) {
    case 0x01: iAddressLen = 4; break;
    case 0x04: iAddressLen = 16; break;
    case 0x03:
        if (!RecvExact(iFd, tail, 1)) {
            miLastError = ERR_FAILED;
            return 0;
        }
        // Taken out of tail now, because the next read overwrites it from the start.
        iAddressLen = tail[0];
        break;
    default:
        miLastError = ERR_FAILED;
        return 0;
    }
    if (!RecvExact(iFd, tail, iAddressLen + 2)) {
        miLastError = ERR_FAILED;
        return 0;
    }
    // Only an IPv4 reply fills ulAddress. After an IPv6 address or a name it is still 0, so those
    // replies also end up with the proxy's own address.
    if (head[3] == 0x01)
        std::memcpy(&ulAddress, tail, 4);
    // A proxy that names no address of its own relays on the address we
    // reached it at.
    if (ulAddress == 0)
        ResolveIPv4(mstrProxyHost.c_str(), ulAddress);
    mulRelayAddress = ulAddress;
    // The port follows the address, high byte first: 1F 90 gives 0x1F << 8 | 0x90 = 8080.
    musRelayPort = static_cast<uint16_t>(tail[iAddressLen] << 8 | tail[iAddressLen + 1]);
    miLastError = ERR_NONE;
    return 1;
}

} // namespace cohost
