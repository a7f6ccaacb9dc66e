/*
 * Sends and receives datagrams through a SOCKS5 UDP association. UdpAssociate binds moUdp and
 * negotiates over moControl, which must stay open as long as the relay is used. Relayed sends
 * build a SOCKS5 header and go out through SendHeader; the Direct sends skip both. Receives take a
 * raw datagram into mReceive, compare its source with the relay's address and port, and either
 * hand it on as it is or unwrap it.
 */
#include "QXVideo/QXSocket/CUDPSocks.h"

#include "QXVideo/EngineLog.h"
#include "QXVideo/QXSocket/SocketAddress.h"

#include <poll.h>
#include <sys/socket.h>

#include <cstring>

namespace cohost {
namespace {

// RSV RSV FRAG ATYP, then the address and the port.
constexpr size_t kIPv4Header = 10;

} // namespace

CUDPSocks::CUDPSocks()
{
    mbOpen = moUdp.Create() == 1 && moControl.GetSocket() >= 0;
}

void CUDPSocks::Close()
{
    moControl.Close();
    moUdp.Close();
    mbOpen = false;
}

int CUDPSocks::UdpAssociate(uint16_t& ausPort)
{
    if (moUdp.GetSocket() < 0 && moUdp.Create() != 1)
        return 0;
    if (moControl.GetSocket() < 0)
        moControl.Reopen();
    std::string strAny;
    if (moUdp.Bind(strAny, ausPort) != 1) {
        moUdp.Close();
        return 0;
    }
    // The client's address as the proxy will see it is not known before the
    // association, so the request names 0.0.0.0:0 (RFC 1928, section 7).
    if (Negotiate(moControl, CMD_UDP_ASSOCIATE, "0.0.0.0", 0) != 1) {
        // Drops the bound UDP socket too, so the next attempt starts from a fresh descriptor
        // instead of binding this one twice.
        Close();
        return 0;
    }
    mbOpen = true;
    return 1;
}

// The payload is appended to the header because the relay takes both as one datagram. Once the
// control connection is closed the association is over (RFC 1928), so nothing is sent.
int CUDPSocks::SendHeader(std::vector<uint8_t>& aDatagram, const void* apData, int aiLen)
{
    if (moControl.GetSocket() < 0 || aiLen < 0)
        return -1;
    const auto* p = static_cast<const uint8_t*>(apData);
    aDatagram.insert(aDatagram.end(), p, p + aiLen);
    return moUdp.SendToAddr(aDatagram.data(), static_cast<int>(aDatagram.size()), mulRelayAddress, musRelayPort);
}

int CUDPSocks::SendTo(const char* apHost, uint16_t ausPort, const void* apData, int aiLen)
{
    // A dotted address travels as four bytes; other text goes out as a name for the proxy to
    // resolve, with no local lookup.
    if (apHost != nullptr && IsDottedAddress(apHost)) {
        uint32_t ulAddress = 0;
        ResolveIPv4(apHost, ulAddress);
        return SendToAddr(ulAddress, ausPort, apData, aiLen);
    }
    const size_t iNameLen = apHost ? std::strlen(apHost) : 0;
    if (iNameLen == 0 || iNameLen > 255)
        return -1;
    std::vector<uint8_t> datagram;
    datagram.reserve(7 + iNameLen);
    datagram.assign({0x00, 0x00, 0x00, 0x03, static_cast<uint8_t>(iNameLen)});
    datagram.insert(datagram.end(), apHost, apHost + iNameLen);
    // High byte first: port 8000 (0x1F40) becomes 0x1F, 0x40.
    datagram.push_back(static_cast<uint8_t>(ausPort >> 8));
    datagram.push_back(static_cast<uint8_t>(ausPort));
    return SendHeader(datagram, apData, aiLen);
}

int CUDPSocks::SendToAddr(uint32_t aulAddress, uint16_t ausPort, const void* apData, int aiLen)
{
    std::vector<uint8_t> datagram;
    datagram.reserve(10);
    datagram.assign({0x00, 0x00, 0x00, 0x01});
    // aulAddress is already in network byte order, so its bytes are copied as they lie in memory.
    const auto* p = reinterpret_cast<const uint8_t*>(&aulAddress);
    datagram.insert(datagram.end(), p, p + 4);
    datagram.push_back(static_cast<uint8_t>(ausPort >> 8));
    datagram.push_back(static_cast<uint8_t>(ausPort));
    return SendHeader(datagram, apData, aiLen);
}

// Leaves from the same local port as relayed data but without a header, and does not look at the
// control connection.
int CUDPSocks::DirectSendTo(const char* apHost, uint16_t ausPort, const void* apData, int aiLen)
{
    return moUdp.SendTo(apData, aiLen, apHost, ausPort);
}

int CUDPSocks::DirectSendToAddr(uint32_t aulAddress, uint16_t ausPort, const void* apData, int aiLen)
{
    return moUdp.SendToAddr(apData, aiLen, aulAddress, ausPort);
}

// The 262 is 4 fixed bytes, 1 length byte, a name of up to 255 and 2 for the port, so a 1500-byte
// buffer asks for 1762. The callers pass mReceive, which a single receive thread must own.
int CUDPSocks::ReceiveRaw(std::vector<uint8_t>& aDatagram, int aiLen, uint32_t& aulFrom, uint16_t& ausFrom)
{
    // Room for the largest SOCKS5 header in front of the caller's data.
    aDatagram.resize(static_cast<size_t>(aiLen) + 262);
    return moUdp.RecvFromAddr(aDatagram.data(), static_cast<int>(aDatagram.size()), aulFrom, ausFrom);
}

int CUDPSocks::RecvFrom(void* apBuffer, int aiLen, std::string& astrAddress, uint16_t& ausPort, uint8_t& abyIsInter)
{
    if (aiLen <= 0)
        return 0;
    uint32_t ulFrom = 0;
    uint16_t usFrom = 0;
    int iCount = ReceiveRaw(mReceive, aiLen, ulFrom, usFrom);
    if (iCount <= 0)
        return 0;
    const uint8_t* p = mReceive.data();
    if (usFrom != musRelayPort || ulFrom != mulRelayAddress) {
        // Not from the relay: a datagram that reached us directly.
        if (iCount > aiLen)
            return 0;
        abyIsInter = 1;
        std::memcpy(apBuffer, p, static_cast<size_t>(iCount));
        astrAddress = DottedText(ulFrom);
        ausPort = usFrom;
        return iCount;
    }
    abyIsInter = 0;
    bool bWhole = false;
    int iData = UnwrapRelayDatagram(p, iCount, apBuffer, aiLen, astrAddress, ausPort, bWhole);
    if (bWhole) {
        astrAddress = DottedText(ulFrom);
        ausPort = usFrom;
    }
    return iData;
}

int CUDPSocks::UnwrapRelayDatagram(const uint8_t* p, int aiCount, void* apOut, int aiCapacity,
                                   std::string& astrAddress, uint16_t& ausPort, bool& abWhole)
{
    abWhole = false;
    // Fragments are not reassembled (RFC 1928 allows dropping them).
    if (aiCount < 4 || p[0] != 0 || p[1] != 0 || p[2] != 0)
        return 0;
    int iHeader;
    if (p[3] == 0x01) {
        if (aiCount < static_cast<int>(kIPv4Header))
            return 0;
        uint32_t ulAddress;
        std::memcpy(&ulAddress, p + 4, 4);
        astrAddress = DottedText(ulAddress);
        ausPort = static_cast<uint16_t>(p[8] << 8 | p[9]);
        iHeader = kIPv4Header;
    } else if (p[3] == 0x03) {
        // The first test guards the read of p[4]. With an 11-byte name the header is 18 bytes:
        // port at 16 and 17, data from 18.
        if (aiCount < 5 || aiCount < 5 + p[4] + 2)
            return 0;
        astrAddress.assign(reinterpret_cast<const char*>(p + 5), p[4]);
        ausPort = static_cast<uint16_t>(p[5 + p[4]] << 8 | p[6 + p[4]]);
        iHeader = 7 + p[4];
    } else {
        // Another address type is passed on with its header still in front; abWhole tells RecvFrom
        // to name the relay as the sender, as no address was read.
        if (aiCount > aiCapacity)
            return 0;
        std::memcpy(apOut, p, static_cast<size_t>(aiCount));
        abWhole = true;
        return aiCount;
    }
    const int iData = aiCount - iHeader;
    if (iData > aiCapacity)
        return 0;
    std::memcpy(apOut, p + iHeader, static_cast<size_t>(iData));
    return iData;
}

// A numeric result has no place for a name, so datagrams of type 0x03 are dropped here, though
// RecvFrom accepts them.
int CUDPSocks::UnwrapRelayDatagramAddr(const uint8_t* p, int aiCount, void* apOut, int aiCapacity,
                                       uint32_t& aulAddress, uint16_t& ausPort)
{
    if (aiCount < static_cast<int>(kIPv4Header) || p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 0x01)
        return 0;
    const int iData = aiCount - static_cast<int>(kIPv4Header);
    if (iData > aiCapacity)
        return 0;
    std::memcpy(&aulAddress, p + 4, 4);
    ausPort = static_cast<uint16_t>(p[8] << 8 | p[9]);
    std::memcpy(apOut, p + kIPv4Header, static_cast<size_t>(iData));
    return iData;
}

int CUDPSocks::RecvFromAddr(void* apBuffer, int aiLen, uint32_t& aulAddress, uint16_t& ausPort, uint8_t& abyIsInter)
{
    if (aiLen <= 0)
        return 0;
    uint32_t ulFrom = 0;
    uint16_t usFrom = 0;
    int iCount = ReceiveRaw(mReceive, aiLen, ulFrom, usFrom);
    if (iCount <= 0)
        return 0;
    const uint8_t* p = mReceive.data();
    if (usFrom != musRelayPort || ulFrom != mulRelayAddress) {
        // The raw buffer is 262 bytes larger than the caller's, so a direct datagram can fit the
        // one and not the other.
        if (iCount > aiLen)
            return 0;
        abyIsInter = 1;
        std::memcpy(apBuffer, p, static_cast<size_t>(iCount));
        aulAddress = ulFrom;
        ausPort = usFrom;
        return iCount;
    }
    abyIsInter = 0;
    return UnwrapRelayDatagramAddr(p, iCount, apBuffer, aiLen, aulAddress, ausPort);
}

int CUDPSocks::ControlCheck()
{
    int iFd = moControl.GetSocket();
    if (iFd < 0)
        return 0;
    // The zero timeout makes this a look, not a wait; no event means the connection is quiet and
    // counts as alive.
    pollfd oPoll{iFd, POLLIN, 0};
    int iReady = ::poll(&oPoll, 1, 0);
    if (iReady == 0)
        return 1;
    if (iReady < 0 || (oPoll.revents & (POLLERR | POLLNVAL)))
        return 0;
    // Readable can mean data or the peer's close: recv gives 1 for a waiting byte and 0 at the end
    // of the stream. MSG_PEEK leaves the byte for a later read.
    uint8_t c;
    return ::recv(iFd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1 ? 1 : 0;
}

} // namespace cohost
