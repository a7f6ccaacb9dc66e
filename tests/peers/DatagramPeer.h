// A datagram peer on 127.0.0.1 for the co-host engine's tests: it records
// every datagram it receives (with the sender's port) and, in echo mode,
// sends each one straight back; with a responder, sends back what that
// answers (the responder runs on the peer's thread). Its thread receives; send and the accessors
// may be called from any thread. Destruction stops and joins the thread.
#pragma once

#include "peers/LoopbackServer.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace peers {

class DatagramPeer {
public:
    struct Datagram {
        Bytes bytes;
        uint16_t fromPort = 0;
    };

    using Responder = std::function<std::vector<Bytes>(const Bytes& datagram, uint16_t fromPort)>;

    explicit DatagramPeer(bool echo = false);
    explicit DatagramPeer(Responder responder);
    ~DatagramPeer();
    DatagramPeer(const DatagramPeer&) = delete;
    DatagramPeer& operator=(const DatagramPeer&) = delete;

    uint16_t port() const { return m_port; }
    bool send(std::span<const uint8_t> bytes, uint16_t toPort) const;

    std::vector<Datagram> received() const;
    size_t count() const;
    bool waitForCount(size_t count, Millis timeout) const;
    void clear();

private:
    void start();
    void run();

    int m_fd = -1;
    uint16_t m_port = 0;
    bool m_echo;
    Responder m_responder;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Datagram> m_received;
    std::thread m_thread;
};

} // namespace peers
