// A server that answers slowly forever: once a client connects it sends one
// byte every quarter second, so no single read ever waits long, until it
// has trickled for 20 s or is destroyed. What it sends never completes a
// frame or a reply header. Stands for a relay or proxy that holds a client
// with a dribble of bytes.
#pragma once

#include "peers/LoopbackServer.h"

#include <condition_variable>
#include <mutex>
#include <thread>

class TricklePeer {
public:
    explicit TricklePeer(uint8_t aByte) : m_byte(aByte)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~TricklePeer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    uint16_t port() const { return m_server.port(); }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_stop || m_connected; }))
            return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The pace of the dribble, not a wait for anything.
        while (!m_changed.wait_for(lock, std::chrono::milliseconds(250), [&] { return m_stop; })
               && std::chrono::steady_clock::now() < end) {
            const uint8_t byte[1] = {m_byte};
            if (!m_server.send(byte))
                return;
        }
    }

    const uint8_t m_byte;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;
    bool m_connected = false;
    peers::LoopbackServer m_server{peers::LoopbackServer::Hooks{
        .accepted =
            [this](int) {
                {
                    std::lock_guard lock(m_mutex);
                    m_connected = true;
                }
                m_changed.notify_all();
            },
        .received = [](int, peers::Bytes& pending) { pending.clear(); },
        .closed = {},
    }};
    std::thread m_thread;
};
