// Loopback room server for tests: listens on 127.0.0.1 (ephemeral port), cuts
// and deciphers the client's room-server frames with its own code, keeps every
// record it receives, and sends whatever a test scripts, wrapped in 5326.
// Its thread accepts and reads; all public calls are for the test's thread(s)
// and wait only with bounds. Typical use:
//
//   peers::RoomServerPeer peer;                    // started; port() is live
//   kernel.LoginRoom(42, "127.0.0.1", peer.port(), ...);
//   auto login = peer.waitForLogin();              // decoded 5372, login->ok()
//   peer.sendLoginReply({.type = 0});              // 5516 inside 5326
//   auto agreed = peer.runKeyAgreement();          // 5507 -> 5508 -> 5507
//   peer.sendEnveloped(peers::encodeBalance({...}));  // 5509 under the AES key
//   peer.sendChat({.roomId = 42, .fromUserId = 7, .content = "hi"});  // GB18030 on the wire
//   auto beat = peer.waitForRecord(peers::rid::Heartbeat);
//   peer.closeConnection();
//
// An anchor's client logs in with 5375 instead (waitForOwnerLogin), is
// answered with sendOwnerLoginResult, asks 5646 when its room is ready and is
// sent the push URL (sendPushUrl).
//
// A newer connection replaces the current one; records remember which
// connection (1, 2, ...) they came on, their frame's sequence number and when
// they arrived (heartbeat periods: records(rid::Heartbeat) with
// decodeHeartbeat). waitForRecord hands each record out once, oldest first;
// records() shows them all. Record builders and decoders for hand-made or
// byte-for-byte checks are in RoomRecords.h; the frame cipher in CrsCodec.h.
#pragma once

#include "peers/CrsCodec.h"
#include "peers/LoopbackServer.h"
#include "peers/ReceivedLog.h"
#include "peers/RoomRecords.h"
#include "peers/ServerKeyAgreement.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace peers {

class RoomServerPeer {
public:
    using Clock = std::chrono::steady_clock;

    struct Record {
        int connection = 0;
        uint16_t sequence = 0;  // the frame's sequence number
        uint16_t id = 0;
        Bytes bytes{};            // the whole record, id included
        Clock::time_point at{};
    };

    struct KeyAgreement {
        std::string error{};      // empty when the agreement completed
        int64_t userId = 0;     // as stage 1 carried it
        Bytes modulus{};
        Bytes serverValue{};
        Bytes clientValue{};
        Bytes key{};              // the AES-128 session key K
        bool ok() const { return error.empty(); }
    };

    RoomServerPeer();
    ~RoomServerPeer();

    std::string host() const { return "127.0.0.1"; }
    uint16_t port() const { return m_server.port(); }

    // Connections.
    bool waitForConnection(Millis timeout = kPeerWait, int count = 1);
    int connectionCount() const { return m_server.connectionCount(); }
    bool isConnected() const { return m_server.currentConnection() != 0; }
    bool waitForDisconnect(Millis timeout = kPeerWait) { return m_server.waitForDisconnect(timeout); }
    bool closeConnection(Millis timeout = kPeerWait) { return m_server.close(false, timeout); }
    bool resetConnection(Millis timeout = kPeerWait) { return m_server.close(true, timeout); }
    void setRefuseConnections(bool refuse) { m_server.setRefuse(refuse); }

    // What arrived.
    std::optional<Record> waitForRecord(uint16_t id, Millis timeout = kPeerWait);
    // The oldest record not yet handed out whose id `accept` takes (a server
    // that answers whatever comes next).
    std::optional<Record> waitForRecordIf(const std::function<bool(uint16_t id)>& accept,
                                          Millis timeout = kPeerWait);
    bool waitForRecordCount(uint16_t id, size_t count, Millis timeout = kPeerWait);
    std::vector<Record> records() const { return m_received.records(); }
    std::vector<Record> records(uint16_t id) const;
    size_t recordCount(uint16_t id) const;
    void clearRecords() { m_received.clear(); }
    // Frames that could not be cut or deciphered (the connection's buffer is
    // dropped after one).
    std::vector<std::string> frameErrors() const { return m_received.frameErrors(); }
    bool waitForFrameErrors(size_t count = 1, Millis timeout = kPeerWait)
    {
        return m_received.waitForFrameErrors(count, timeout);
    }

    // The next room login (5372), decoded and checked for layout.
    std::optional<RoomLogin> waitForLogin(Millis timeout = kPeerWait);
    // The next visitor login (5335): its version text; empty also when that
    // record is malformed (it stays in records() for a closer look).
    std::optional<std::string> waitForVisitorLogin(Millis timeout = kPeerWait);

    // The next owner login (5375), decoded and checked (ok() false when it
    // is not the JSON object the anchor's client sends).
    std::optional<OwnerLogin> waitForOwnerLogin(Millis timeout = kPeerWait);

    bool sendLoginReply(const LoginReply& reply) { return sendRecord(encodeLoginReply(reply)); }
    bool sendOwnerLoginResult(const OwnerLoginResult& answer) { return sendRecord(encodeOwnerLoginResult(answer)); }
    bool sendPushUrl(std::string_view url, uint8_t micIndex = 0) { return sendRecord(encodePushUrl(url, micIndex)); }
    bool sendVisitorIdentity(int64_t userId, std::string_view nickName, uint16_t photoNumber)
    {
        return sendRecord(encodeVisitorIdentity(userId, nickName, photoNumber));
    }
    // A chat line whose texts (mood, control, content) are given as UTF-8 and
    // go on the wire in the peer's text encoding; false when one does not
    // convert. sendRecord(encodeChat(line)) sends the bytes as they stand.
    bool sendChat(const ChatLine& line);

    // The server's text encoding: "GB18030", as to a client whose "ISUTF8"
    // switch is off (the default), or "UTF-8", as to one that has switched.
    void setTextEncoding(std::string charset);
    std::string textEncoding() const;
    // UTF-8 text in the peer's text encoding (converted by iconv); nothing
    // when it does not convert.
    std::optional<std::string> wireText(const std::string& utf8) const;

    // Waits for stage 1 (checks the modulus is a 128-bit prime), sends 5508
    // with B = 5^b mod p, waits for stage 2 (same user id, A in range) and
    // derives the session key. Each wait is bounded by `timeout`.
    KeyAgreement runKeyAgreement(Millis timeout = kPeerWait);
    Bytes sessionKey() const;
    // 5509 holding `inner` enciphered under the session key; false without one.
    bool sendEnveloped(std::span<const uint8_t> inner);

    // One record wrapped in 5326, in a frame of the peer's next sequence number.
    bool sendRecord(std::span<const uint8_t> record, int32_t wrapperValue = 0);
    // A frame body sent as it stands, not wrapped (e.g. a hand-made 5326).
    bool sendBody(std::span<const uint8_t> body);
    // Bytes straight onto the socket (split frames, malformed frames).
    bool sendRaw(std::span<const uint8_t> bytes) { return m_server.send(bytes); }
    // The frame sendBody would send, for a test to cut or corrupt.
    Bytes frame(std::span<const uint8_t> body);

    const PeerBlowfish& cipher() const { return m_cipher; }

private:
    void received(int connection, Bytes& pending);

    PeerBlowfish m_cipher;
    ReceivedLog<Record> m_received;
    mutable std::mutex m_mutex;  // guards m_sequence, m_sessionKey and m_textEncoding
    uint16_t m_sequence = 0;
    std::string m_textEncoding = "GB18030";
    Bytes m_sessionKey;

    LoopbackServer m_server;  // last: its thread stops before the rest goes
};

} // namespace peers
