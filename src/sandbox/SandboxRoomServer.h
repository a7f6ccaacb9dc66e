// The sandbox's room server: the loopback room-server peer driven as a live
// room. It answers a client's room login, agrees the session key, sends the
// balance sealed under it, the audience and the anchor's income total, and
// then lets simulated viewers chat, send gifts, enter and leave, one event
// about every second; it echoes the client's chat lines to the room and takes
// its gifts from the demo world's balance, each gift raising its receiver's
// earnings; it answers likes with the room's like notification and
// management requests with the operated-user notification and the result.
// An anchor's owner login, when its account token holds, is answered with the room ready and a push URL on the sandbox's RTMP server;
// once ready his room has the same simulated audience, whose gifts raise his
// income total, and his figures at the end are what that room saw.
// The multi-mic room has its host on mic 1, a viewer on mic 2 and a queue:
// the client's apply takes a free mic or joins the queue, and every few
// events mic 2's simulated speaker steps down for the first in line (a
// simulated viewer lines up when nobody waits); the client keeps a mic until
// he stops speaking.
// One client at a time (a new connection replaces the old).
// Its own thread does all the work; construction and destruction come from
// the sandbox's main thread.
#pragma once

#include "peers/RoomServerPeer.h"
#include "peers/ServiceWorld.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class SandboxRoomServer {
public:
    using Log = std::function<void(const std::string& line)>;
    // Told (user, new balance) on the server's thread a moment after a
    // gift's records, its balance among them, have gone to the client.
    using GiftBalance = std::function<void(int64_t userId, int64_t balance)>;

    // pushBase: "rtmp://127.0.0.1:PORT/live/", where anchors push (empty: no
    // RTMP server, and no push URL is handed out).
    SandboxRoomServer(std::shared_ptr<peers::ServiceWorld> world, Log log, std::string pushBase,
                      std::chrono::milliseconds eventPeriod = std::chrono::milliseconds(1000),
                      GiftBalance afterGift = {});
    ~SandboxRoomServer();
    SandboxRoomServer(const SandboxRoomServer&) = delete;
    SandboxRoomServer& operator=(const SandboxRoomServer&) = delete;

    uint16_t port() const { return m_peer.port(); }

private:
    void run();
    void handle(const peers::RoomServerPeer::Record& record);
    void login(const peers::RoomServerPeer::Record& record);
    void ownerLogin(const peers::RoomServerPeer::Record& record);
    void ownerReady();
    void figures();
    void chat(const peers::RoomServerPeer::Record& record);
    void gift(const peers::RoomServerPeer::Record& record);
    void like(const peers::RoomServerPeer::Record& record);
    void manage(const peers::RoomServerPeer::Record& record);
    void simulate();
    void giftDelivered(int64_t fromUserId, int64_t toUserId, int32_t giftId, int32_t count);
    void applyMic(const peers::RoomServerPeer::Record& record);
    void stopSpeak(const peers::RoomServerPeer::Record& record);
    void turnMicTwo();
    void sendMics(bool withList);
    std::string queueText() const;
    std::string nameOf(int64_t userId) const;

    std::shared_ptr<peers::ServiceWorld> m_world;
    Log m_log;
    GiftBalance m_afterGift;
    const std::string m_pushBase;
    std::chrono::milliseconds m_period;
    std::atomic<bool> m_stop{false};

    // Session state, server thread only.
    int m_connection = 0;
    bool m_inRoom = false;
    bool m_owner = false;  // the client is the anchor of m_roomId
    int32_t m_roomId = 0;
    int64_t m_userId = 0;
    int64_t m_anchorId = 0;
    size_t m_step = 0;
    int m_guests = 0;
    std::chrono::steady_clock::time_point m_nextEvent{};
    struct PendingBalance {
        int64_t userId = 0;
        int64_t balance = 0;
        std::chrono::steady_clock::time_point due{};
    };
    std::optional<PendingBalance> m_giftBalance;
    // The anchor's own broadcast as the room saw it: the viewers who were in
    // it, and his fans and what he had earned when it began; his figures at
    // the end are counted against these.
    std::set<int64_t> m_watched;
    std::set<int64_t> m_fansAtStart;
    int64_t m_earningsAtStart = 0;
    // The multi-mic room's mics 0 to 2 (their speakers, 0 for a free mic)
    // and its queue, first in line first; m_micRoom while the client is in it.
    bool m_micRoom = false;
    std::vector<int64_t> m_mics;
    std::vector<int64_t> m_micQueue;
    size_t m_micTurn = 0;
    // The client lined up since the last event: a mic turn due at the next
    // event passes, so he is seen in line until the turn after.
    bool m_userJustQueued = false;

    peers::RoomServerPeer m_peer;
    std::thread m_thread;  // last: started once everything else exists
};
