// The demo world that the loopback service peers share: accounts, anchors and
// their live rooms, the simulated viewers, the gift catalogue, balances and
// follows. The HTTP routes read and change it, the room server spends from
// it, so a gift sent in a room shows in the next balance request. Every
// member is safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace peers {

struct WorldUser {
    int64_t id = 0;
    std::string name{};
    uint16_t photoNumber = 0;
    std::string phone{};  // accounts that log in by phone
};

struct WorldRoom {
    int64_t id = 0;
    int64_t anchorId = 0;
    std::string title{};
    int32_t audience = 0;
};

struct WorldGift {
    int32_t id = 0;
    std::string name{};
    int64_t price = 0;
};

class ServiceWorld {
public:
    // The demo world: one phone account with a balance, two anchors with a
    // live room each, six viewers, three gifts.
    ServiceWorld();

    // Where the rooms' server and streams are; set once the servers listen.
    void setRoomServer(std::string host, uint16_t port);
    void setPullBase(std::string rtmpBase);  // "rtmp://127.0.0.1:1935/live/"
    std::string roomServerHost() const;
    uint16_t roomServerPort() const;
    std::string pullUrl(int64_t roomId) const;  // the demo stream of every room

    std::optional<WorldUser> accountByPhone(const std::string& phone) const;
    std::optional<WorldUser> user(int64_t id) const;
    std::string tokenOf(int64_t userId) const;
    std::vector<WorldRoom> rooms() const;
    std::optional<WorldRoom> room(int64_t id) const;
    // The room an anchor who goes live is given.
    static int64_t liveRoomOf(int64_t anchorId) { return 90000 + anchorId; }
    std::vector<WorldUser> viewers() const;
    std::vector<WorldGift> gifts() const;
    std::optional<WorldGift> gift(int32_t id) const;

    // A visitor the room server named: a user with the start balance.
    void addGuest(int64_t id, std::string name);

    int64_t balance(int64_t userId) const;
    struct Spend {
        bool ok = false;
        std::string error{};  // why not
        int64_t balance = 0;  // after the spend (or unchanged)
    };
    Spend spendOnGift(int64_t userId, int32_t giftId, int32_t count);

    bool follows(int64_t userId, int64_t targetId) const;
    void setFollow(int64_t userId, int64_t targetId, bool follow);
    std::vector<int64_t> followList(int64_t userId) const;
    std::vector<int64_t> fanList(int64_t userId) const;

    static constexpr int64_t kAccountId = 1001;
    static constexpr const char* kAccountPhone = "13800000000";
    static constexpr int64_t kStartBalance = 1000;

private:
    mutable std::mutex m_mutex;
    std::string m_roomHost = "127.0.0.1";
    uint16_t m_roomPort = 0;
    std::string m_pullBase;
    std::vector<WorldUser> m_users;
    std::vector<WorldUser> m_viewers;
    std::vector<WorldRoom> m_rooms;
    std::vector<WorldGift> m_gifts;
    std::map<int64_t, int64_t> m_balances;
    std::set<std::pair<int64_t, int64_t>> m_follows;  // (user, target)
};

} // namespace peers
