// Loopback message-push server for tests: listens on 127.0.0.1 (ephemeral
// port), cuts the client's MPS frames with its own code, checks and keeps the
// login records, answers logins (by hand or automatically, redirects
// included), pushes messages in the three text types and closes on request.
// Its thread accepts and reads; public calls are for test threads and wait
// only with bounds. Typical use:
//
//   peers::PushServerPeer push, second;
//   mps.Connect("127.0.0.1", push.port());
//   auto login = push.waitForLogin();            // login->ok(), login->userId
//   push.sendRedirect(second);                   // result 1 -> second peer
//   second.waitForLogin();
//   second.sendLoginAnswer(0);
//   second.pushMessage(1, peers::toBytes("..."));  // text type 1 (GB18030)
//   second.setAutoAnswer({{.result = 7}});        // every later login gets 7
//   push.setRefuseConnections(true);             // accept-and-reset, counted
#pragma once

#include "peers/LoopbackServer.h"
#include "peers/MpsCodec.h"
#include "peers/ReceivedLog.h"

#include <optional>
#include <string>
#include <vector>

namespace peers {

class PushServerPeer {
public:
    using Clock = std::chrono::steady_clock;

    struct Record {
        int connection = 0;
        uint16_t type = 0;
        Bytes payload{};          // the record
        Bytes frame{};            // the whole frame it came in
        Clock::time_point at{};
    };

    struct AutoAnswer {
        uint16_t result = 0;
        Bytes text{};
    };

    PushServerPeer();
    ~PushServerPeer();

    std::string host() const { return "127.0.0.1"; }
    uint16_t port() const { return m_server.port(); }

    bool waitForConnection(Millis timeout = kPeerWait, int count = 1);
    int connectionCount() const { return m_server.connectionCount(); }
    bool isConnected() const { return m_server.currentConnection() != 0; }
    bool waitForDisconnect(Millis timeout = kPeerWait) { return m_server.waitForDisconnect(timeout); }
    bool closeConnection(Millis timeout = kPeerWait) { return m_server.close(false, timeout); }
    bool resetConnection(Millis timeout = kPeerWait) { return m_server.close(true, timeout); }
    void setRefuseConnections(bool refuse) { m_server.setRefuse(refuse); }

    // The next login record, decoded and checked (MpsLogin::ok, ::error); the
    // frame it came in is in the matching Record of records().
    std::optional<MpsLogin> waitForLogin(Millis timeout = kPeerWait);
    std::optional<Record> waitForRecord(uint16_t type, Millis timeout = kPeerWait);
    std::vector<Record> records() const { return m_received.records(); }
    // Frames that could not be cut (the connection's buffer is dropped after one).
    std::vector<std::string> frameErrors() const { return m_received.frameErrors(); }
    bool waitForFrameErrors(size_t count = 1, Millis timeout = kPeerWait)
    {
        return m_received.waitForFrameErrors(count, timeout);
    }

    bool sendLoginAnswer(uint16_t result, std::span<const uint8_t> text = {});
    // Result 1 whose text points at the other peer (see mpsRedirectText).
    bool sendRedirect(const PushServerPeer& target, Order portOrder = Order::Little);
    bool sendRedirect(std::string_view ipv4, uint16_t port, Order portOrder = Order::Little);
    // Text type 0 UTF-8, 1 GB18030, 2 GBK; the bytes go as they are.
    bool pushMessage(uint8_t textType, std::span<const uint8_t> text);
    // Any record in an MPS frame, or raw bytes onto the socket.
    bool sendPayload(std::span<const uint8_t> payload) { return m_server.send(packMpsFrame(payload)); }
    bool sendRaw(std::span<const uint8_t> bytes) { return m_server.send(bytes); }

    // When set, every login record that arrives (on any connection) is
    // answered at once from the peer's thread with this result and text.
    void setAutoAnswer(std::optional<AutoAnswer> answer);

private:
    void received(int connection, Bytes& pending);

    ReceivedLog<Record> m_received;
    std::mutex m_mutex;  // guards m_autoAnswer
    std::optional<AutoAnswer> m_autoAnswer;

    LoopbackServer m_server;  // last: its thread stops before the rest goes
};

} // namespace peers
