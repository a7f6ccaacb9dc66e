// The co-host engine's transport decoders over outside bytes: relay tunnel
// streams and their records, a SOCKS5 proxy's replies to the whole
// negotiation, datagrams from a SOCKS5 relay, and HTTP proxy status lines.
// The first byte picks the decoder.
#include "QXVideo/QXSocket/CSocks5Client.h"
#include "QXVideo/QXSocket/CTCPSocket.h"
#include "QXVideo/QXSocket/CTunnelBuffer.h"
#include "QXVideo/QXSocket/CUDPSocks.h"
#include "QXVideo/QXSocket/HttpProxyConnect.h"
#include "QXVideo/QXSocket/TunnelRecords.h"
#include "QXVideo/EngineLog.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace cohost;

namespace {

// One buffer serves the whole process, so Reset comes first; without it, bytes left by one input
// would run into the next and a failure could not be replayed from its input alone.
void TunnelStream(const uint8_t* data, size_t size)
{
    static CTunnelBuffer* tunnel = new CTunnelBuffer();
    tunnel->Reset();
    std::vector<uint8_t> record(CTunnelBuffer::BUFFER_SIZE);
    // Appended in chunks whose sizes the input's first byte sets, so frames
    // split across reads are met too.
    const size_t chunk = size > 0 ? data[0] % 64 + 1 : 1;
    // Byte 0 is spent on the chunk size, so the stream starts at 1. With 130 there, a chunk is 130
    // % 64 + 1 = 3 bytes; the + 1 keeps the step above zero, or the loop would never advance.
    for (size_t at = 1; at < size; at += chunk) {
        tunnel->Append(data + at, static_cast<int>(std::min(chunk, size - at)));
        for (;;) {
            int len = 0;
            uint16_t sequence = 0;
            int result = tunnel->Unpack(record.data(), static_cast<int>(record.size()), len, sequence);
            // Only -1 ends the draining and lets the next chunk in; a result other than 1 yields
            // no record to read, but Unpack is asked again.
            if (result == -1)
                break;
            if (result != 1)
                continue;
            uint32_t address = 0;
            uint16_t port = 0;
            const uint8_t* payload = nullptr;
            int payloadLen = 0;
            if (TunnelRecords::ReadDatagram(record.data(), len, address, port, payload, payloadLen)) {
                // Touches each payload byte the reader claims, so a pointer or length outside the
                // record shows up under a memory checker; volatile keeps the reads from being
                // optimised away.
                volatile uint8_t sink = 0;
                for (int i = 0; i < payloadLen; ++i)
                    sink = sink ^ payload[i];
            }
            TunnelRecords::ReadRegisterReply(record.data(), len, address, port);
            TunnelRecords::IsStreamConnectReply(record.data(), len);
        }
    }
}

class FuzzSocks : public CSocks5Client {
public:
    int Run(CTCPSocket& socket, uint8_t command, const std::string& target)
    {
        return NegotiateConnected(socket, command, target, 1080);
    }
};

// Byte 0 sets up the client and the rest is the proxy's answer. With 11 there, bit 0 turns on the
// user and password, the command is (11 >> 1) % 3 + 1 = 3, and bit 3 picks the host name over the
// numeric address.
void Socks5Replies(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    // The proxy's side: every reply at once, then end of stream.
    if (size > 1)
        (void)::send(fds[1], data + 1, size - 1, MSG_NOSIGNAL);
    ::shutdown(fds[1], SHUT_WR);
    FuzzSocks client;
    const bool auth = data[0] & 1;
    client.SetSettings(5, "127.0.0.1", 1080, auth ? "user" : "", auth ? "password" : "");
    CTCPSocket socket;
    socket.Adopt(fds[0]);
    const uint8_t command = static_cast<uint8_t>((data[0] >> 1) % 3 + 1);
    client.Run(socket, command, (data[0] & 8) ? "relay.example" : "10.0.0.1");
    // This end was adopted by the socket and is closed through it; the proxy's end stays open
    // until the negotiation has returned.
    socket.Close();
    ::close(fds[1]);
}

void Socks5Datagram(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out(size > 0 ? size : 1);
    std::string address;
    uint16_t port = 0;
    bool whole = false;
    // Byte 0 doubles as the capacity, 0 to 255, and as the first byte of the datagram, since data
    // is not advanced.
    const int capacity = size > 0 ? data[0] : 0;
    CUDPSocks::UnwrapRelayDatagram(data, static_cast<int>(size), out.data(), capacity, address, port, whole);
    uint32_t number = 0;
    CUDPSocks::UnwrapRelayDatagramAddr(data, static_cast<int>(size), out.data(), capacity, number, port);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = [] {
        SetEngineLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 4;
    ++data;
    --size;
    switch (mode) {
    case 0: TunnelStream(data, size); break;
    case 1: Socks5Replies(data, size); break;
    case 2: Socks5Datagram(data, size); break;
    // Built with an explicit length, so zero bytes inside the input do not cut the text short.
    case 3: HttpProxyConnect::Status(std::string(reinterpret_cast<const char*>(data), size)); break;
    }
    return 0;
}
