/*
 * Relays between a framed TCP tunnel and a loopback datagram socket. The server's thread cuts
 * frames, logs records and acts on them; a second thread wraps arriving datagrams as records and
 * sends them down the tunnel. Both number their frames from one counter, under the mutex that also
 * guards the log. A stream-connect record switches from framed records to plain echo until the
 * next connection is accepted.
 */
#include "peers/RelayServerPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace peers {

RelayServerPeer::RelayServerPeer()
{
    m_udpFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_udpFd < 0 || ::bind(m_udpFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("relay peer: datagram socket");
    // The bind left the port at 0, so the system chose one; this reads it back.
    socklen_t length = sizeof address;
    ::getsockname(m_udpFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_udpPort = ntohs(address.sin_port);
    m_server = std::make_unique<LoopbackServer>(LoopbackServer::Hooks{
        .accepted = [this](int) { m_echoStream = false; },
        .received = [this](int, Bytes& pending) { received(pending); },
        .closed = {},
    });
    // Started last because it sends through m_server, which must exist first.
    m_datagrams = std::thread([this] { runDatagrams(); });
}

RelayServerPeer::~RelayServerPeer()
{
    // The datagram thread is joined before the server goes, since it sends through it; the socket
    // both threads use closes last.
    m_stop = true;
    m_datagrams.join();
    m_server.reset();
    ::close(m_udpFd);
}

std::vector<Bytes> RelayServerPeer::records() const
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

bool RelayServerPeer::waitForRecords(size_t count, Millis timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_records.size() >= count; });
}

void RelayServerPeer::received(Bytes& pending)
{
    if (m_echoStream) {
        m_server->send(pending);
        pending.clear();
        return;
    }
    while (!pending.empty()) {
        CrsFrame frame = unpackCrsFrame(m_cipher, pending);
        if (frame.status == CrsFrame::Status::NeedMore)
            return;
        if (frame.status != CrsFrame::Status::Complete) {
            pending.erase(pending.begin()); // resynchronise byte by byte
            continue;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frame.frameLength));
        {
            std::lock_guard lock(m_mutex);
            m_records.push_back(frame.record);
        }
        m_changed.notify_all();
        // Runs after the lock is released: a reply goes through sendRecord, which locks the same
        // non-recursive mutex.
        handleRecord(frame.record);
        // Bytes that came in behind the stream-connect record already belong to the stream, so
        // they are echoed, not cut as frames.
        if (m_echoStream && !pending.empty()) {
            m_server->send(pending);
            pending.clear();
        }
    }
}

void RelayServerPeer::sendRecord(const Bytes& record)
{
    uint16_t sequence;
    {
        std::lock_guard lock(m_mutex);
        // Wraps from 65535 to 0.
        sequence = m_sequence++;
    }
    m_server->send(packCrsFrame(m_cipher, record, sequence));
}

void RelayServerPeer::handleRecord(const Bytes& record)
{
    ByteReader reader(record);
    uint8_t kind = reader.u8();
    if (kind == 0x01 && record.size() >= 2 && record[1] == 0x00) {
        // The record is already logged by now, so a silent peer still shows what it was asked.
        if (m_silent)
            return;
        // Register reply: byte 1 is 01, then our address and datagram port.
        sendRecord(ByteWriter().u8(0x01).u8(0x01).u8(127).u8(0).u8(0).u8(1).u32(0).u16(m_udpPort).take());
        return;
    }
    if (kind == 0x01 && record.size() >= 2 && record[1] == 0x01) {
        sendRecord(ByteWriter().u8(0x01).u8(0x01).take());
        m_echoStream = true;
        return;
    }
    if (kind != 0x03 && kind != 0x06)
        return;
    // Kind 03 takes its IPv4 address from the first 4 of these 8 bytes; kind 06 ignores them and
    // reads a counted name after the port.
    Bytes address = reader.raw(8);
    uint16_t port = reader.u16();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (kind == 0x03) {
        std::memcpy(&to.sin_addr.s_addr, address.data(), 4);
    } else {
        std::string name = reader.text();
        if (name != "localhost")
            return; // the peer resolves nothing else
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    uint16_t length = reader.u16();
    Bytes data = reader.raw(length);
    if (!reader.ok())
        return;
    ::sendto(m_udpFd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void RelayServerPeer::runDatagrams()
{
    uint8_t buffer[65536];
    while (!m_stop) {
        pollfd poller{m_udpFd, POLLIN, 0};
        // The 50 ms limit lets the loop notice m_stop when no datagram arrives.
        if (::poll(&poller, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t count = ::recvfrom(m_udpFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (count < 0)
            continue;
        uint8_t address[4];
        std::memcpy(address, &from.sin_addr.s_addr, 4);
        // Kind 00 is laid out like kind 03: 4 address bytes, 4 zeros, port, length, data. A 5-byte
        // datagram makes 1 + 4 + 4 + 2 + 2 + 5 = 18 bytes; an empty one is still tunnelled, with
        // length 0.
        Bytes record = ByteWriter()
                           .u8(0x00)
                           .raw(std::span<const uint8_t>(address, 4))
                           .u32(0)
                           .u16(ntohs(from.sin_port))
                           .u16(static_cast<uint16_t>(count))
                           .raw(std::span<const uint8_t>(buffer, static_cast<size_t>(count)))
                           .take();
        sendRecord(record);
    }
}

} // namespace peers
