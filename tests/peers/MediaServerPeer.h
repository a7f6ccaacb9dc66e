// The room's media server as the co-host engine's control session meets it,
// on 127.0.0.1: it reads the control datagrams (payload type 104) and the two
// messages they carry (the exit request, 30, and the change of receive state,
// 100), echoes each datagram's sequence when asked to (or stays silent, so a
// test sees the resends), and answers each RTCP sender report with a receiver
// report whose block carries the report's LSR, as a media server measuring
// round trips does. Its thread receives; the accessors may be called from any
// thread. Serves the tests and the sandbox.
#pragma once

#include "peers/DatagramPeer.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace peers {

class MediaServerPeer {
public:
    // One control datagram as received (copies and resends each count).
    struct Message {
        uint16_t rtpSequence = 0;
        bool echoAsked = false;
        Bytes payload;
        bool wellFormed = false;  // the payload's length fits its message type
        uint16_t type = 0;
        int64_t userId = 0;
        uint32_t exitValue = 0;                       // type 30
        uint32_t micIndex = 0, channel = 0, mediaType = 0, state = 0, sequence = 0;  // type 100
    };

    explicit MediaServerPeer(bool echoing = true);

    uint16_t port() const { return m_socket.port(); }
    void setEchoing(bool echoing) { m_echoing = echoing; }

    std::vector<Message> messages() const;
    bool waitForMessages(size_t count, Millis timeout) const;
    size_t senderReports() const { return m_senderReports.load(); }
    // Every datagram of any kind, as the socket received it.
    std::vector<DatagramPeer::Datagram> datagrams() const { return m_socket.received(); }

    static Message decode(const Bytes& datagram);

private:
    std::vector<Bytes> answer(const Bytes& datagram);

    std::atomic<bool> m_echoing;
    std::atomic<size_t> m_senderReports{0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Message> m_messages;
    DatagramPeer m_socket;  // last: its thread starts once the rest is built
};

} // namespace peers
