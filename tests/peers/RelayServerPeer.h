// The engine's relay server as a loopback peer: it accepts one tunnel
// connection, answers the register record with its own datagram port, sends
// tunnelled datagrams out of that port and tunnels back what arrives there;
// after a stream-connect record it echoes the raw stream. Its frames are cut
// and enciphered by the peers' own code (CrsCodec, OpenSSL's Blowfish).
// Hooks run on the peer's threads; the accessors may be called from any.
#pragma once

#include "peers/CrsCodec.h"
#include "peers/LoopbackServer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace peers {

class RelayServerPeer {
public:
    RelayServerPeer();
    ~RelayServerPeer();

    uint16_t port() const { return m_server->port(); }
    // The datagram port the relay assigns in its register reply.
    uint16_t datagramPort() const { return m_udpPort; }

    // While set, register records get no reply.
    void setSilent(bool silent) { m_silent = silent; }

    // Every deciphered record received so far.
    std::vector<Bytes> records() const;
    bool waitForRecords(size_t count, Millis timeout) const;

private:
    void received(Bytes& pending);
    void handleRecord(const Bytes& record);
    void sendRecord(const Bytes& record);
    void runDatagrams();

    PeerBlowfish m_cipher;
    int m_udpFd = -1;
    uint16_t m_udpPort = 0;
    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_stop{false};
    bool m_echoStream = false;           // server thread only
    uint16_t m_sequence = 1;             // server thread and datagram thread, under m_mutex

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Bytes> m_records;

    std::thread m_datagrams;
    std::unique_ptr<LoopbackServer> m_server;
};

} // namespace peers
