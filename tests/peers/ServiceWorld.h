// The demo world that the loopback service peers share: accounts, anchors and
// their live rooms, the simulated viewers, the gift catalogue, balances and
// follows. The HTTP routes read and change it, the room server spends from
// it, so a gift sent in a room shows in the next balance request. Every
// member is safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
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
    std::string dpic{};  // the room picture's file name under "/pic/hall/" on the image host
    int32_t stype = 1;   // 0 a plain room, anything else a live one
};

struct WorldGift {
    int32_t id = 0;
    std::string name{};
    int64_t price = 0;
};

class ServiceWorld {
public:
    // The demo world: one phone account with a balance, one without a nick
    // name yet, two listed anchors with a live room each and a family of four, a multi-mic room on the
    // room server with its host, 23 listed anchors with a room each, six
    // viewers, three gifts.
    ServiceWorld();

    // Where the rooms' server and streams are; set once the servers listen.
    void setRoomServer(std::string host, uint16_t port);
    void setPullBase(std::string rtmpBase);  // "rtmp://127.0.0.1:1935/live/"
    std::string roomServerHost() const;
    uint16_t roomServerPort() const;
    std::string pullUrl(int64_t roomId) const;  // the demo stream of every room

    std::optional<WorldUser> accountByPhone(const std::string& phone) const;
    // A new phone account, with an id, a balance (the start balance) and
    // the sealed password it was registered with of its own; nothing when
    // the phone has an account already. The client seals a password the
    // same way each time, so the sealed text is what a login must bring.
    std::optional<WorldUser> registerAccount(const std::string& phone, const std::string& sealedPassword);
    // Whether a login's sealed password opens the account: a registered
    // account's must be the one it was registered with; the demo world's own
    // accounts, whose passwords the world never held, take any.
    bool passwordOpens(int64_t userId, const std::string& sealedPassword) const;
    static constexpr int64_t kFirstRegisteredId = 5001;
    std::optional<WorldUser> user(int64_t id) const;
    std::string tokenOf(int64_t userId) const;
    // The live rooms on the room server.
    std::vector<WorldRoom> rooms() const;
    // Rooms that are on no list but that a user may have kept (the second
    // room of the anchor 2001); room() finds them too.
    std::vector<WorldRoom> otherRooms() const;
    // What the home lists show: the live rooms first, then the multi-mic
    // room, then the plain rooms and the one "stype" 2 room of the listed
    // anchors, all on the same room server.
    std::vector<WorldRoom> listedRooms() const;
    // The anchors of the listed rooms beyond the live ones.
    std::vector<WorldUser> listedAnchors() const;
    // The family (7) of the anchors 2001, 2002 and 2005, live with a room on
    // the room server each (2005's is on no list), and 2006, who is not on
    // mic; in the order the family's list gives them.
    static constexpr int64_t kFamilyId = 7;
    static constexpr const char* kFamilyName = "星光家族";
    static constexpr int64_t kOffMicFamilyAnchor = 2006;
    static std::vector<int64_t> familyAnchors() { return {2001, 2002, 2005, kOffMicFamilyAnchor}; }
    static int64_t familyOf(int64_t anchorId);
    // The live room of an anchor on the room server (any list or none).
    std::optional<WorldRoom> liveRoomOfAnchor(int64_t anchorId) const;
    // Entries per page of the hot list and of the followed list.
    static constexpr size_t kHotPageSize = 20;
    static constexpr size_t kFollowPageSize = 10;
    // A room the room server lets in: a live one or the multi-mic one.
    std::optional<WorldRoom> room(int64_t id) const;
    // The room an anchor who goes live is given.
    static int64_t liveRoomOf(int64_t anchorId) { return 90000 + anchorId; }
    std::vector<WorldUser> viewers() const;
    std::vector<WorldGift> gifts() const;
    // The banners of the home tab: their ids, each with a picture on the
    // image host ("/upload/banner/<id>.jpg").
    static std::vector<int> bannerIds() { return {1, 2}; }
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
    // What a danmaku line costs its sender (the danmaku price service's
    // answer) and its spend.
    static constexpr int64_t kDanmakuPrice = 30;
    Spend spendOnDanmaku(int64_t userId);
    // The 辉晶 a user has earned from the gifts given to him, in the
    // currency's units: what the room server announces as the anchor's
    // income total and what the exchange and withdrawal pages show. The room
    // server credits each gift it delivers; the answer is the new total.
    int64_t earnings(int64_t userId) const;
    // The giver, when known, is counted in the receiver's contribution list.
    int64_t creditEarnings(int64_t userId, int64_t amount, int64_t giverId = 0);
    // Who gave the user his earnings, the most first: the contribution
    // list, whose figures add up to the earnings the givers are known of.
    std::vector<std::pair<int64_t, int64_t>> contributions(int64_t userId) const;
    // The wealth level (gifts given) the room server last announced for a
    // user, which the level service then answers; 1 until one was.
    int32_t wealthLevel(int64_t userId) const;
    void setWealthLevel(int64_t userId, int32_t level);

    // Told (user, new balance, amount credited) after a credit raised a
    // balance (a gift's spend is the room server's to announce, after its own
    // records); it runs under the world's lock and may not call the world.
    // Set it before the world is served.
    void setBalanceObserver(std::function<void(int64_t userId, int64_t balance, int64_t gain)> observer);

    // The user follows every other listed anchor (twelve), so his followed
    // list runs over two pages: the sandbox's account does.
    void followListedAnchors(int64_t userId);
    bool follows(int64_t userId, int64_t targetId) const;
    void setFollow(int64_t userId, int64_t targetId, bool follow);
    std::vector<int64_t> followList(int64_t userId) const;
    std::vector<int64_t> fanList(int64_t userId) const;
    // Generated users (ids from 700001 up, names such as "听众0007") who
    // follow the user, or whom he follows, in the order of their ids: the
    // long lists of the fans and follow screens.
    std::vector<int64_t> addGeneratedFans(int64_t userId, size_t count);
    std::vector<int64_t> addGeneratedFollows(int64_t userId, size_t count);
    // Collected rooms: the service toggles (the same request collects and
    // un-collects) and answers the new state. The account has collected two
    // rooms of the anchor 2001: the live 80001 and the plain 80004.
    bool toggleCollect(int64_t userId, int64_t roomId);
    bool isCollected(int64_t userId, int64_t roomId) const;
    std::vector<WorldRoom> collectedRooms(int64_t userId) const;
    static constexpr int64_t kSecondRoomOfAnchor = 80004;

    // The pay services credit a transaction once, whichever of them sees it
    // first: true when it was new and the balance grew by the amount.
    bool creditTransaction(const std::string& transactionId, int64_t userId, int64_t amount);
    // The currency an App Store product buys; 0 for one the services do not sell.
    static int64_t productCredit(const std::string& productId);
    // What the older pay service answers a receipt instead of crediting it,
    // in order ("fail" with a reason, or any other result); empty: it credits.
    struct ReceiptVerdict {
        std::string result{};
        int32_t reason = 0;
        std::string reasonContent{};
    };
    void scriptReceiptVerdicts(std::vector<ReceiptVerdict> verdicts);
    std::optional<ReceiptVerdict> nextReceiptVerdict();
    // The time stamp (seconds since 1970) of the next WeChat pay or Alipay
    // order: one up for every order, so no two orders share their number.
    int64_t orderStamp();
    // What the App Store day total answers: (1, "") lets a purchase go ahead.
    void scriptDayTotal(int32_t code, std::string message);
    std::pair<int32_t, std::string> dayTotal() const;
    // The online version the analytics service's configuration names for
    // every channel; empty (the default) names none, as before it is set up.
    void setOnlineVersion(std::string version);
    std::string onlineVersion() const;
    // What the user answers in the WeChat, QQ or Weibo application ("wechat",
    // "qq", "weibo") when the client asks it to authorize a login: "ok" (the
    // default), "cancel", "refuse" (WeChat), "fail", "nonetwork" (QQ) or
    // "banned" (a grant whose token the login service refuses).
    void scriptOutsideAnswer(const std::string& vendor, std::string answer);
    std::string outsideAnswer(const std::string& vendor) const;
    // Pictures a user uploaded as his avatar, by photo number: "small"
    // (200 x 200) and "big" (720 x 720) JPEG bytes, served at the avatar
    // addresses the client builds from the new number.
    void storeAvatar(int64_t userId, int32_t photoNumber, std::string small, std::string big);
    std::optional<std::string> uploadedAvatar(int64_t userId, int32_t photoNumber, bool big) const;
    // The number of the next outside grant: one up for each.
    int64_t nextOutsideGrant();
    // The SMS codes the account service sends: six digits per request, the
    // last one of a phone being the one it accepts.
    std::string issueSmsCode(const std::string& mobile);
    // Told (phone, code) of each code sent, outside the world's lock: the
    // sandbox shows it, as a phone would. Set it before the world is served.
    void setSmsObserver(std::function<void(const std::string& mobile, const std::string& code)> observer);
    std::optional<std::string> smsCode(const std::string& mobile) const;
    // The older pay service's keys as deployed (the client's settings hold them).
    static constexpr const char* kPayReceiptKey = "Q7MX2KAP-W4N8ZR3-T6YHB-J9CVD5EFG";
    static constexpr const char* kPayPPKey = "H3KQ9T-M2XW7RPA-5VN8CJ-Z4LD6YB";

    static constexpr int64_t kAccountId = 1001;
    static constexpr const char* kAccountPhone = "13800000000";
    static constexpr int64_t kNewAccountId = 1009;
    static constexpr const char* kNewAccountPhone = "13800000009";
    static constexpr int64_t kStartBalance = 1000;
    // The multi-mic room ("stype" 0) on the room server, and its host.
    static constexpr int64_t kMicRoomId = 80003;
    static constexpr int64_t kMicHostId = 2003;

private:
    mutable std::mutex m_mutex;
    int64_t m_orderStamp = 1767225600;
    std::pair<int32_t, std::string> m_dayTotal{1, ""};
    std::string m_onlineVersion;
    std::map<std::string, std::string> m_outsideAnswers;
    std::map<std::pair<int64_t, int32_t>, std::pair<std::string, std::string>> m_avatars;  // small, big
    int64_t m_outsideGrants = 0;
    std::map<std::string, std::string> m_smsCodes;
    std::function<void(const std::string&, const std::string&)> m_smsObserver;
    std::map<int64_t, std::string> m_passwords;  // registered accounts: the sealed password
    int64_t m_nextRegistered = kFirstRegisteredId;
    int64_t m_smsSerial = 0;
    std::string m_roomHost = "127.0.0.1";
    uint16_t m_roomPort = 0;
    std::string m_pullBase;
    std::vector<WorldUser> m_users;
    std::vector<WorldUser> m_viewers;
    std::vector<WorldRoom> m_rooms;
    WorldRoom m_micRoom;
    std::vector<WorldRoom> m_listed;
    std::vector<WorldUser> m_listedAnchors;
    std::vector<WorldGift> m_gifts;
    std::map<int64_t, int64_t> m_balances;
    std::map<int64_t, int64_t> m_earnings;
    std::map<int64_t, std::map<int64_t, int64_t>> m_contributions;  // receiver, giver: 辉晶
    std::map<int64_t, int32_t> m_wealthLevels;
    std::set<std::pair<int64_t, int64_t>> m_follows;  // (user, target)
    std::vector<WorldRoom> m_otherRooms;
    std::set<std::pair<int64_t, int64_t>> m_collected;  // (user, room)
    int64_t m_nextGenerated = 700001;
    std::set<std::string> m_credited;                  // transaction ids
    std::vector<ReceiptVerdict> m_verdicts;
    std::function<void(int64_t, int64_t, int64_t)> m_balanceObserver;
};

} // namespace peers
