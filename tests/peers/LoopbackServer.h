// TCP listener on 127.0.0.1 with an ephemeral port and one thread that accepts
// and reads; the connection and byte plumbing under both test peers. The
// hooks run on that thread; send and the close requests may come from any
// thread. A newer connection replaces the current one. Destruction stops
// and joins the thread, so the owner declares it as its last member.
#pragma once

#include "peers/PeerBytes.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace peers {

using Millis = std::chrono::milliseconds;
inline constexpr Millis kPeerWait{5000};

class LoopbackServer {
public:
    struct Hooks {
        std::function<void(int connection)> accepted = {};
        // Bytes received so far on the connection; the hook erases what it used.
        std::function<void(int connection, Bytes& pending)> received = {};
        std::function<void(int connection)> closed = {};
    };

    explicit LoopbackServer(Hooks hooks);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t port() const { return m_port; }

    // Writes all bytes to the current connection; false when there is none or
    // the write fails (a send blocked for 5 s counts as failed).
    bool send(std::span<const uint8_t> bytes);

    // Closes the current connection from the peer's thread (reset: an RST
    // instead of a FIN) and waits for it, bounded; false when none was open.
    bool close(bool reset, Millis timeout = kPeerWait);

    // While set, every accepted connection is reset at once (still counted).
    void setRefuse(bool refuse);

    int connectionCount() const;   // accepted so far, refused ones included
    int currentConnection() const; // 0 when none is open
    bool waitForConnection(int count, Millis timeout);
    bool waitForDisconnect(Millis timeout);

private:
    void run();
    void acceptOne();
    void readCurrent();
    void closeCurrent(bool reset);
    void wake();

    Hooks m_hooks;
    int m_listenFd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    uint16_t m_port = 0;

    mutable std::mutex m_mutex;           // guards everything below
    std::condition_variable m_changed;
    int m_fd = -1;
    int m_connection = 0;
    int m_count = 0;
    bool m_refuse = false;
    bool m_stop = false;
    int m_closeRequest = 0;               // connection asked to close, 0 none
    bool m_closeReset = false;

    Bytes m_pending;                      // peer thread only
    std::thread m_thread;
};

} // namespace peers
