// The relay road of a datagram transport: datagrams travel as records in
// enciphered tunnel frames over one TCP connection to the engine's relay
// server, whose address comes from the relay settings file. Bind connects
// and registers; the receive thread reads frames while any thread sends
// (sends are serialised, so each frame reaches the stream whole).
#pragma once

#include "QXVideo/QXSocket/CTCPSocket.h"
#include "QXVideo/QXSocket/CTunnelBuffer.h"
#include "QXVideo/QXSocket/CUDPSocket.h"

#include <mutex>
#include <vector>

namespace cohost {

class CUdpSocketByTcp : public CUDPSocket {
public:
    CUdpSocketByTcp() = default;
    ~CUdpSocketByTcp() override;

    int Create() override;
    // Connects to the relay ("Port" default 80) and registers; returns the
    // address and port the relay assigned. 0 when the relay cannot be
    // reached or does not answer within 5 s.
    int Bind(std::string& astrAddress, uint16_t& ausPort) override;
    int SendTo(const void* apData, int aiLen, const char* apHost, uint16_t ausPort) override;
    int SendToAddr(const void* apData, int aiLen, uint32_t aulAddress, uint16_t ausPort) override;
    // A record carries one block: the pieces are joined into it.
    int SendPiecesTo(const iovec* apPieces, int aiCount, const char* apHost, uint16_t ausPort) override;
    int RecvFromAddr(void* apBuffer, int aiLen, uint32_t& aulAddress, uint16_t& ausPort) override;
    void Close() override;

protected:
    // Sends the register record and waits for the relay's reply, no later
    // than the bind's deadline.
    int Register(std::string& astrAddress, uint16_t& ausPort, std::chrono::steady_clock::time_point deadline);
    // One record in one frame and one send: bytes sent, or -1.
    int SendRecord(const std::vector<uint8_t>& aRecord);

    CTCPSocket moStream;
    std::mutex moSendMutex;   // one frame on the stream at a time
    CTunnelBuffer moTunnel;
    std::vector<uint8_t> mRecord = std::vector<uint8_t>(CTunnelBuffer::BUFFER_SIZE); // receive thread only
};

} // namespace cohost
