// The UDP SOCKS5 client of a datagram transport (proxy type 2): UDP ASSOCIATE
// on a TCP control connection, datagrams to and from the proxy's relay with
// the SOCKS5 UDP header, and direct sends that bypass the relay. One thread
// receives while others send; Close wakes the receiver.
#pragma once

#include "QXVideo/QXSocket/CSocks5Client.h"
#include "QXVideo/QXSocket/CTCPSocket.h"
#include "QXVideo/QXSocket/CUDPSocket.h"

#include <string>
#include <vector>

namespace cohost {

class CUDPSocks : public CSocks5Client {
public:
    // Opens the datagram and the control socket; IsOpen tells whether both
    // opened.
    CUDPSocks();
    bool IsOpen() const { return mbOpen; }

    void Close();
    // Binds the datagram socket to the port (0: one the system picks, read
    // back) and asks the proxy to relay for it; 0 on failure (both sockets
    // are then closed).
    int UdpAssociate(uint16_t& ausPort);
    // Through the relay: bytes sent, -1 when the control connection is gone
    // or the send fails.
    int SendTo(const char* apHost, uint16_t ausPort, const void* apData, int aiLen);
    int SendToAddr(uint32_t aulAddress, uint16_t ausPort, const void* apData, int aiLen);
    // Straight to the destination from the datagram socket.
    int DirectSendTo(const char* apHost, uint16_t ausPort, const void* apData, int aiLen);
    int DirectSendToAddr(uint32_t aulAddress, uint16_t ausPort, const void* apData, int aiLen);
    // One datagram: through the relay (is-inter 0, header removed) or direct
    // (is-inter 1). Its data length, or 0 when nothing usable arrived.
    int RecvFrom(void* apBuffer, int aiLen, std::string& astrAddress, uint16_t& ausPort, uint8_t& abyIsInter);
    int RecvFromAddr(void* apBuffer, int aiLen, uint32_t& aulAddress, uint16_t& ausPort, uint8_t& abyIsInter);
    // 1 while the control connection is up, 0 once the proxy closed it.
    int ControlCheck();

    CUDPSocket& GetUdpSocket() { return moUdp; }

    // The data of a datagram that came through the relay, its SOCKS5 header
    // removed: its length (copied to apOut, at most aiCapacity bytes) with
    // the sender it names, or 0 when it is to be dropped (cut short, a
    // fragment, too long). An address type other than IPv4 or a name is
    // handed on whole and abWhole set.
    static int UnwrapRelayDatagram(const uint8_t* apDatagram, int aiCount, void* apOut, int aiCapacity,
                                   std::string& astrAddress, uint16_t& ausPort, bool& abWhole);
    // The number form accepts IPv4 senders only.
    static int UnwrapRelayDatagramAddr(const uint8_t* apDatagram, int aiCount, void* apOut, int aiCapacity,
                                       uint32_t& aulAddress, uint16_t& ausPort);

private:
    int SendHeader(std::vector<uint8_t>& aDatagram, const void* apData, int aiLen);
    int ReceiveRaw(std::vector<uint8_t>& aDatagram, int aiLen, uint32_t& aulFrom, uint16_t& ausFrom);

    CTCPSocket moControl;
    CUDPSocket moUdp;
    bool mbOpen = false;
    std::vector<uint8_t> mReceive; // receiving thread only
};

} // namespace cohost
