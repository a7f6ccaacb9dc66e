// A stand-in room server on 127.0.0.1 for the console room session, until the
// app shell and real server addresses exist: it accepts one client, answers
// its login, runs the server's side of the session-key agreement, sends one
// balance sealed under the agreed key and then a chat line every second.
// Built from the kernel's own frame packer and records. Its thread does all
// the talking; start and stop come from the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class ConsoleRoomServer {
public:
    ConsoleRoomServer() = default;
    ~ConsoleRoomServer() { stop(); }
    ConsoleRoomServer(const ConsoleRoomServer&) = delete;
    ConsoleRoomServer& operator=(const ConsoleRoomServer&) = delete;

    // Listens on an ephemeral port; false when that fails.
    bool start();
    void stop();
    uint16_t port() const { return m_port; }

    static constexpr int64_t kChatterId = 7;
    static constexpr int64_t kBalance = 1000;

private:
    void run();
    void serve(int fd);
    void handle(int fd, const uint8_t* record, int32_t len);
    bool sendRecord(int fd, const uint8_t* record, int32_t len);
    template <class R>
    bool send(int fd, R& record);

    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;

    // Connection state, server thread only.
    bool m_loggedIn = false;
    int32_t m_roomId = 0;
    int64_t m_userId = 0;
    std::vector<uint8_t> m_modulus;  // p, 16 bytes little-endian
    uint32_t m_secret[4] = {};       // b
    int m_chatCount = 0;
};
