// The home tab's room lists, the banner, the anchor's swipe list with its
// position, check and switch, and the URL decoding of list names, against
// the HTTP services peer.
#include "ApiCallFixture.h"

#include "web_api/VMRoomLoginLink.h"

#include "model/VMCurrentRoomItem.h"
#include "model/VMRoomItem.h"
#include "model/VMTempData.h"
#include "model/XXUserCacheManager.h"
#include "platform/MainLoop.h"
#include "platform/OperationQueue.h"
#include "peers/ServiceRoutes.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using peers::HttpPeerFailure;
using peers::HttpPeerReply;
using peers::jsonReply;
using web_test::ApiAnswer;
using web_test::ApiCallTest;

namespace {

// A live room (with the user and level blocks of the site), a multi-mic room
// named by its topic, and a live room whose user block is no dictionary.
const nlohmann::json kEntries = nlohmann::json::parse(R"([
  {"roomid": 80001, "stype": 1, "id": 2001, "name": "Lin%20Xiao+Yu", "phid": 4, "title": "Evening songs",
   "dpic": "p1.jpg", "aud": 128, "pos": "Hangzhou", "url": "rtmp://pull/live/80001", "familyid": 7,
   "familyname": "Stars", "userInfo": {"nick_nm": "林小雨", "user_id": 2101, "photo_num": 9},
   "levelInfo": {"incomebase": 10, "income": 5000000000, "incomelevle": 3, "consumebase": 20, "consume": 60,
                 "consumelevle": 4},
   "ip": [{"ip": "10.0.0.1", "port": 9000, "isp": 1}]},
  {"roomid": 80002, "stype": 0, "id": 2002, "name": "Mei", "phid": 2, "title": "Morning chat", "topic": "Night%20talk+show",
   "url": "rtmp://never", "familyid": 8, "familyname": "Moons", "userInfo": {"nick_nm": "never"}},
  {"roomid": 80003, "stype": "2", "id": 2003, "name": "Bo", "userInfo": "not a dictionary", "levelInfo": [1, 2]}
])");

// One row for each list call, shared by two tests. It says how to start the call and what its
// query must and must not hold, since the services name the same things differently: the user is
// "uid" for the followed list and "user_id" for the other two.
struct ListCall {
    const char* why;
    std::function<void(NSObjectXX&, ApiAnswer&)> call;
    const char* path;
    const char* route;                 // the site's "r", or "" for the list service
    std::vector<std::pair<const char*, const char*>> params;  // sent as these (null: any value)
    std::vector<const char*> absent;   // never sent
};

// Built once, at the first call. The order is part of the contract: the test of unsuccessful
// replies picks its calls by index, 0 for the hot list, 1 for the followed list and 2 for the new
// anchors.
const std::vector<ListCall>& listCalls()
{
    static const std::vector<ListCall> calls = {
        {"hot list", [](NSObjectXX& xx, ApiAnswer& a) { xx.getHomeListWithPage(2, a.homeList()); },
         "/frontend/web/index.php", "site/indexlist",
         {{"page", "2"}, {"user_id", "1001"}, {"token", "tok&en=1"}, {"qid", nullptr}}, {"uid", "ver", "pid"}},
        {"followed list", [](NSObjectXX& xx, ApiAnswer& a) { xx.getFocusListWithPage(3, a.homeList()); },
         "/frontend/web/index.php", "site/followlist", {{"page", "3"}, {"uid", "1001"}, {"token", "tok&en=1"}},
         {"user_id", "qid", "ver"}},
        {"new anchors", [](NSObjectXX& xx, ApiAnswer& a) { xx.getHomeNewListWithPage(1, a.homeList()); },
         "/cgi-bin/get_new_anchor_list.fcgi", "",
         {{"page", "1"}, {"user_id", "1001"}, {"token", "tok&en=1"}, {"pid", "160"}, {"qid", nullptr}},
         {"version", "uid"}},
    };
    return calls;
}

} // namespace

TEST_F(ApiCallTest, ListCallsSendTheirParametersEscaped)
{
    for (const auto& call : listCalls()) {
        SCOPED_TRACE(call.why);
        // Emptied for each row, so that lastRequest cannot return what an earlier row sent.
        m_peer.clearRequests();
        // One reply that suits both services: the site's lists look for "code" 1, the new anchor
        // list for "ret" 0.
        m_peer.route("GET", call.path, jsonReply({{"code", 1}, {"ret", 0}, {"info", nlohmann::json::array()}}));
        ApiAnswer answer;
        call.call(m_xx, answer);
        ASSERT_TRUE(await(answer));
        EXPECT_TRUE(answer.ok);
        const auto sent = lastRequest();
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.path, call.path);
        if (*call.route) {
            EXPECT_EQ(sent.param("r"), call.route);
        }
        // Each key must occur exactly once, which a comparison of values alone would not show. A
        // null value, as for "qid", asks only that the key is there.
        for (const auto& [key, value] : call.params) {
            EXPECT_EQ(sent.params.count(key), 1u) << key;
            if (value) {
                EXPECT_EQ(sent.param(key), value) << key;
            }
        }
        for (const char* key : call.absent)
            EXPECT_EQ(sent.params.count(key), 0u) << key;
        EXPECT_FALSE(sent.param("reg_mac").empty());
        // The version goes out as "version" to the site and as "ver" to the list service; the
        // absent lists above make sure that the other name is not sent as well.
        EXPECT_EQ(sent.param(*call.route ? "version" : "ver"), VMWebClientManager::defaultWebClient().currentVersion);
        // The token's "&" and "=" travel escaped, never as separators.
        EXPECT_NE(sent.query.find("tok%26en%3D1"), std::string::npos) << sent.query;
    }
}

// Without a current user both "user_id" and "token" must be missing altogether, not sent empty,
// while the page number still goes out.
TEST_F(ApiCallTest, ListCallsWithoutALoginSendNoUser)
{
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    m_peer.route("GET", "/frontend/web/index.php", jsonReply({{"code", 1}, {"info", nlohmann::json::array()}}));
    ApiAnswer answer;
    m_xx.getHomeListWithPage(1, answer.homeList());
    ASSERT_TRUE(await(answer));
    const auto sent = lastRequest();
    EXPECT_EQ(sent.params.count("user_id"), 0u);
    EXPECT_EQ(sent.params.count("token"), 0u);
    EXPECT_EQ(sent.param("page"), "1");
}

// Tells refusals by the service from failures on the way. A refused hot or new anchor list answers
// an empty text and a refused followed list its own; a server error or an unreadable body gives
// the network text. A missing "ret" counts as a refusal and is not read as 0.
TEST_F(ApiCallTest, ListRepliesThatAreNoSuccessAnswerTheirTexts)
{
    struct Row {
        const char* why;
        // Has to be changed together with the order of the rows in listCalls().
        size_t call;  // index into listCalls()
        HttpPeerReply reply;
        const char* text;
    };
    const Row rows[] = {
        // The home screen's first page reads an empty text as "no rooms".
        {"hot list, code 0", 0, jsonReply({{"code", 0}, {"msg", "busy"}}), ""},
        {"hot list, a list instead of a dictionary", 0, jsonReply(nlohmann::json::array({1})), ""},
        {"followed list, code 0", 1, jsonReply({{"code", 0}}), "获取列表失败"},
        {"new anchors, ret 3", 2, jsonReply({{"ret", 3}, {"info", nlohmann::json::array()}}), ""},
        {"new anchors, no ret at all", 2, jsonReply({{"info", nlohmann::json::array()}}), ""},
        {"hot list, server error", 0, HttpPeerReply::text("oops", "text/html", 500), "网络连接异常"},
        {"new anchors, a body that is no JSON", 2, HttpPeerReply::text("<html>", "text/html"), "网络连接异常"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto& call = listCalls()[row.call];
        m_peer.route("GET", call.path, row.reply);
        ApiAnswer answer;
        call.call(m_xx, answer);
        ASSERT_TRUE(await(answer));
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.message, row.text);
        EXPECT_TRUE(answer.homes.empty());
        // Failures too must arrive on the main thread, as the screens expect of the successful
        // answers.
        EXPECT_TRUE(answer.onMainThread);
    }
}

// Reads the three entries of kEntries, whose "stype" decides which fields count: 1 for a live
// room, 0 for a multi-mic room, and "2" as text, which is treated as live.
TEST_F(ApiCallTest, HotListEntriesFollowTheRoomType)
{
    m_peer.route("GET", "/frontend/web/index.php", jsonReply({{"code", 1}, {"info", kEntries}}));
    ApiAnswer answer;
    m_xx.getHomeListWithPage(1, answer.homeList());
    ASSERT_TRUE(await(answer));
    ASSERT_TRUE(answer.ok);
    ASSERT_EQ(answer.homes.size(), 3u);

    const auto& live = *answer.homes[0];
    EXPECT_EQ(live.ID, 80001);  // the room id goes into ID ...
    EXPECT_EQ(live.roomid, 0);  // ... and roomid stays unset
    EXPECT_EQ(live.title, "Evening songs");
    EXPECT_EQ(live.dpic, "p1.jpg");
    EXPECT_EQ(live.aud, 128);
    EXPECT_EQ(live.pos, "Hangzhou");
    EXPECT_EQ(live.pullUrl, "rtmp://pull/live/80001");
    // Kept as the raw JSON, as is the whole entry in roomJson.
    EXPECT_EQ(live.ip, kEntries[0]["ip"]);
    EXPECT_EQ(live.roomJson, kEntries[0]);
    ASSERT_TRUE(live.user());
    EXPECT_EQ(live.user()->ID, 2101);  // the user block wins over "id"
    EXPECT_EQ(live.user()->name(), "林小雨");
    EXPECT_EQ(live.user()->storedPhoneNum(), 9);
    EXPECT_EQ(live.user()->familyID, 7);
    EXPECT_EQ(live.user()->familyName, "Stars");
    EXPECT_EQ(live.user()->acceptGiftBase, 10);
    EXPECT_EQ(live.user()->acceptGiftExp, 5000000000);  // 64 bits
    EXPECT_EQ(live.user()->acceptGiftLevel, 3);
    EXPECT_EQ(live.user()->givenGiftBase, 20);
    EXPECT_EQ(live.user()->givenGiftExp, 60);
    EXPECT_EQ(live.user()->givenGiftLevel, 4);

    const auto& multiMic = *answer.homes[1];
    // Both "%20" and "+" turn into blanks here. The topic takes the place of "name", and the user
    // block's "never" is not read for this type of room.
    EXPECT_EQ(multiMic.user()->name(), "Night talk show");  // the decoded topic
    EXPECT_EQ(multiMic.user()->ID, 2002);
    // The entry does carry a stream address and a family, and for a multi-mic room in this list
    // both are dropped. The new anchor list below keeps them.
    EXPECT_EQ(multiMic.pullUrl, "");
    EXPECT_EQ(multiMic.user()->familyID, 0);

    const auto& oddLive = *answer.homes[2];
    EXPECT_EQ(oddLive.user()->ID, 2003);  // no user block: "id" and "name" stay
    EXPECT_EQ(oddLive.user()->name(), "Bo");
    // "levelInfo" is a list here and not a dictionary, so it is passed over and the level stays 0.
    EXPECT_EQ(oddLive.user()->acceptGiftLevel, 0);
    // The third entry has no "ip" at all, and the field must still hold a list that a reader can
    // go through.
    EXPECT_TRUE(oddLive.ip.is_array());

    // Entries are the same when their anchors are, whatever the room.
    XXHomeObj other;
    auto anchor = std::make_shared<VMUserItem>();
    anchor->ID = 2101;
    other.setUser(anchor);
    other.ID = 1;
    EXPECT_TRUE(live.isEqual(other));
    EXPECT_FALSE(multiMic.isEqual(other));
    // Each anchor went to the local user store as the list named him first.
    auto stored = XXUserCacheManager::instance().getLocalUserID(2003);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name(), "Bo");
}

// Feeds the same three entries through the other list call, which reads them more simply: "stype"
// does not matter, and topic, user block and level block are left aside.
TEST_F(ApiCallTest, NewAnchorEntriesAlwaysCarryTheirStreamAndFamily)
{
    m_peer.route("GET", "/cgi-bin/get_new_anchor_list.fcgi", jsonReply({{"ret", 0}, {"info", kEntries}}));
    ApiAnswer answer;
    m_xx.getHomeNewListWithPage(1, answer.homeList());
    ASSERT_TRUE(await(answer));
    ASSERT_EQ(answer.homes.size(), 3u);
    const auto& multiMic = *answer.homes[1];
    EXPECT_EQ(multiMic.pullUrl, "rtmp://never");
    EXPECT_EQ(multiMic.user()->familyName, "Moons");
    EXPECT_EQ(multiMic.user()->name(), "Mei");  // no topic, no user block here
    // 2001 is the entry's own "id"; the hot list took 2101 from the user block for the same entry.
    // The name likewise comes from "name", decoded from "Lin%20Xiao+Yu".
    EXPECT_EQ(answer.homes[0]->user()->ID, 2001);
    EXPECT_EQ(answer.homes[0]->user()->name(), "Lin Xiao Yu");
    EXPECT_EQ(answer.homes[0]->user()->acceptGiftLevel, 0);
}

// The banner reply is a bare list without "code" or "ret", so there is nothing to check in it and
// it is handed over as it came.
TEST_F(ApiCallTest, BannerListHandsOverTheReply)
{
    const auto banners = nlohmann::json::parse(R"([{"id": 1, "url": "/b/1.jpg", "href": "/a/1.html"}])");
    m_peer.route("GET", "/frontend/web/index.php", jsonReply(banners));
    ApiAnswer answer;
    m_xx.getBannerList(answer.success());
    ASSERT_TRUE(await(answer));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.data, banners);
    const auto sent = lastRequest();
    EXPECT_EQ(sent.param("r"), "site/bannerlist");
    EXPECT_EQ(sent.param("user_id"), "1001");
    EXPECT_EQ(sent.params.count("page"), 0u);
}

TEST(URLDecodedString, DecodesPlusAndEscapesOfTextsOnly)
{
    struct Row {
        const char* why;
        nlohmann::json value;
        const char* text;
    };
    // The order of the two steps shows in "1%2B1": the plus signs have to become blanks before the
    // escapes are decoded, or the decoded plus would turn into a blank as well. A text that cannot
    // be decoded is given up whole, so "100%" yields an empty text and not "100".
    const Row rows[] = {
        {"plus and an escaped blank", "a+b%20c", "a b c"},
        {"an escaped plus stays a plus", "1%2B1", "1+1"},
        {"escaped UTF-8", "%E4%B8%AD%E6%96%87", "中文"},
        {"a broken escape", "100%", ""},
        {"escapes that are no UTF-8", "%FF%FE", ""},
        {"a number gives its decimal text", 2001, "2001"},
        {"nothing is empty, never \"(null)\"", nullptr, ""},
        {"a dictionary", nlohmann::json::object(), ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(NSObjectXX::URLDecodedString(row.value), row.text) << row.why;
}

// --- The swipe list ---------------------------------------------------------------------

namespace {

// Plays the room client: a login makes a new current room with a bare anchor.
class RecordingRoomLogin : public VMRoomLoginLink {
public:
    // Called from a background worker when a switch is due, which is why the flag and the count
    // are atomic. Without a current user the room is only recorded.
    bool liveZovuUserLoginRoom(const nlohmann::json& room) override
    {
        onMainThread = platform::isMainThread();
        if (auto user = VMWebClientManager::defaultWebClient().currentUserItem()) {
            // Takes just the room id from the list entry, 0 if there is none. Everything else
            // about the room and its anchor is left for the switch to fill in.
            VMRoomItem item;
            item.ID = room.value("roomid", int64_t(0));
            user->setUpCurrentRoomItemWithRoomItem(item);
            if (auto current = user->currentRoomItem()) {
                // The anchor is shared between the worker and the main thread, and this lock
                // guards it wherever it is set or read. It is released before m_lock is taken.
                std::lock_guard lock(current->userListLock);
                // An anchor with nothing set, so whatever the tests later find in it was put there
                // by the switch after the login.
                current->anchorUserItem = std::make_shared<VMUserItem>();
            }
        }
        std::lock_guard lock(m_lock);
        rooms.push_back(room);
        // Raised after the room is stored, so whoever sees the new count finds the room in the
        // list.
        ++count;
        return true;
    }
    std::atomic<int> count{0};
    std::atomic<bool> onMainThread{false};
    std::vector<nlohmann::json> rooms;
    std::mutex m_lock;
};

// Loads the swipe list for anchor 2001 before each test, so the user starts with three rooms, and
// puts a recorder in place of the room login.
class SwipeListTest : public ApiCallTest {
protected:
    void SetUp() override
    {
        ApiCallTest::SetUp();
        VMRoomLoginLink::setShared(m_login);
        m_peer.route("GET", "/frontend/web/index.php", jsonReply({{"ret", 0}, {"info", kSwipe}}));
        ApiAnswer answer;
        m_xx.getRoomInfoListCallBackWithAId(2001, answer.success());
        ASSERT_TRUE(await(answer));
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(answer.message, "数据请求成功");
    }
    void TearDown() override
    {
        VMRoomLoginLink::setShared({});
        // The main loop is shared by all tests, and those that switch to the virtual clock leave
        // it on, so it is put back here.
        platform::MainLoop::main().useVirtualClock(false);
        ApiCallTest::TearDown();
    }

    // A number among the dictionaries is dropped from the list.
    const nlohmann::json kSwipe = nlohmann::json::parse(R"([
      {"id": 11, "roomid": 501, "stype": 1, "familyid": 3, "familyname": "Stars",
       "userInfo": {"nick_nm": "Eleven", "user_id": 1111, "photo_num": 5},
       "levelInfo": {"incomebase": 1, "income": 2, "incomelevle": 3, "consumebase": 4, "consume": 5, "consumelevle": 6}},
      5,
      {"id": 12, "roomid": 502, "stype": 0},
      {"id": 13, "roomid": 503, "stype": 1}
    ])");
    std::shared_ptr<RecordingRoomLogin> m_login = std::make_shared<RecordingRoomLogin>();
};

} // namespace

TEST_F(SwipeListTest, KeepsTheDictionariesInOrder)
{
    // Looks at the request that SetUp sent; this test makes none of its own.
    EXPECT_EQ(lastRequest().param("uid"), "2001");
    EXPECT_EQ(lastRequest().params.size(), 2u);  // "r" and "uid", nothing else
    // The bare 5 in second place is gone and the rooms close up, so id 12 is the second room and
    // 13 the third. The positions in the tests below count on this.
    ASSERT_EQ(m_user->roomInfoList.size(), 3u);
    EXPECT_EQ(m_user->roomInfoList[0]["id"], 11);
    EXPECT_EQ(m_user->roomInfoList[1]["id"], 12);
    EXPECT_EQ(m_user->roomInfoList[2]["id"], 13);
}

// Tries a wrong "ret", a missing one and an "info" that is no list, then a server error. The text
// differs for the last, but in each case the three loaded rooms must stay, so that swiping goes on
// with them.
TEST_F(SwipeListTest, AFailedListLeavesTheOldOne)
{
    const HttpPeerReply replies[] = {
        jsonReply({{"ret", 1}, {"info", nlohmann::json::array()}}),
        jsonReply({{"info", nlohmann::json::array()}}),  // no "ret": no success
        jsonReply({{"ret", 0}, {"info", "none"}}),
    };
    for (const auto& reply : replies) {
        m_peer.route("GET", "/frontend/web/index.php", reply);
        ApiAnswer answer;
        m_xx.getRoomInfoListCallBackWithAId(2001, answer.success());
        ASSERT_TRUE(await(answer));
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.message, "房间列表为空");
        EXPECT_EQ(m_user->roomInfoList.size(), 3u);
    }
    m_peer.fail("GET", "/frontend/web/index.php", HttpPeerFailure::ServerError);
    ApiAnswer failed;
    m_xx.getRoomInfoListCallBackWithAId(2001, failed.success());
    ASSERT_TRUE(await(failed));
    EXPECT_EQ(failed.message, "网络连接异常");
    EXPECT_EQ(m_user->roomInfoList.size(), 3u);
}

TEST_F(SwipeListTest, PositionCheckAndSwitchAgree)
{
    // Positions count from 1, which leaves 0 free to say that the anchor is not in the list.
    EXPECT_EQ(NSObjectXX::getCurrentRoomItem(11), 1);
    EXPECT_EQ(NSObjectXX::getCurrentRoomItem(13), 3);
    EXPECT_EQ(NSObjectXX::getCurrentRoomItem(99), 0);

    // With the virtual clock the switch's delay passes only through advance, so the test neither
    // waits for it nor depends on the machine's speed.
    platform::MainLoop::main().useVirtualClock(true);
    struct Row {
        const char* why;
        int32_t position;
        bool isUP;
        std::optional<int64_t> target;  // the anchor id switched to, none for (NO, null)
    };
    // Position p is list index p - 1, so up leads to index p and down to index p - 2. From 1 up
    // that is index 1, id 12; from 2 down index 0, id 11; from 3 down index 1, id 12. Position 0
    // up gives index 0, id 11. Taken as unsigned 32 bits, -1 is 4294967295 and lies past the end.
    const Row rows[] = {
        {"first room, up: the second", 1, true, 12},
        {"first room, down: nothing before it", 1, false, std::nullopt},
        {"second room, down: the first", 2, false, 11},
        {"last room, up: nothing after it", 3, true, std::nullopt},
        {"last room, down", 3, false, 12},
        {"not in the list (0), up: the first", 0, true, 11},
        {"a negative position compares unsigned", -1, true, std::nullopt},
        {"past the end, down: nothing there", 5, false, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const bool neighbour = row.target.has_value();
        // Only position 5 is left out; 0 and -1 are asked as well, and the check must agree with
        // what the switch does.
        if (row.position <= 3) {  // the check answers for positions in the list
            EXPECT_EQ(NSObjectXX::checkNextRoom(row.position, row.isUP), neighbour);
        }
        const int before = m_login->count.load();
        ApiAnswer answer;
        NSObjectXX::changeRoomWithCurrentRoomIndex(row.position, row.isUP, answer.success());
        if (!neighbour) {
            // At once, with no login.
            EXPECT_TRUE(answer.called);
            EXPECT_FALSE(answer.ok);
            EXPECT_TRUE(answer.data.is_null());
            // Time is moved on so that a login wrongly set for later would show up in the count.
            platform::MainLoop::main().advance(1000ms);
            EXPECT_EQ(m_login->count.load(), before);
            continue;
        }
        platform::MainLoop::main().advance(NSObjectXX::kRoomSwitchDelay);
        // The delay is over, but the login runs on a background worker and its answer comes back
        // through the main loop, so real time has to pass here.
        ASSERT_TRUE(web_test::pump([&] { return answer.called; }));
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.data["id"], *row.target);
        EXPECT_EQ(m_login->count.load(), before + 1);
    }
}

// The swipe's room switch belongs to the user's session: a log-out within
// its delay logs nobody into the room and tells no screen.
TEST_F(SwipeListTest, ASwitchOfAnEndedSessionLogsNobodyIn)
{
    platform::MainLoop::main().useVirtualClock(true);
    // Points the statistics host at the local server for the length of the log-out, so that a call
    // made to it stays on this machine.
    ServerURL::setStatisticsHost("127.0.0.1:" + std::to_string(m_peer.port()));
    ApiAnswer answer;
    NSObjectXX::changeRoomWithCurrentRoomIndex(0, true, answer.success());
    // No time has been advanced yet, so the switch is still waiting for its delay when the session
    // ends.
    NSObjectXX::logout();
    ServerURL::setStatisticsHost("");
    platform::MainLoop::main().advance(NSObjectXX::kRoomSwitchDelay * 2);
    // Runs the loop for a full second and wants pump to return false: neither a login nor an
    // answer may come, not even one with a failure.
    EXPECT_FALSE(web_test::pump([&] { return answer.called || m_login->count.load() > 0; }, 1000ms));
    EXPECT_EQ(m_login->count.load(), 0);
    EXPECT_FALSE(answer.called);
}

// Holds every worker of the program's background queue until it is
// released, so what is added meanwhile waits its turn there.
class HeldBackgroundQueue {
public:
    HeldBackgroundQueue() : m_width(platform::OperationQueue::background().maxConcurrentOperationCount())
    {
        // One blocking operation for each worker the queue may run. With fewer, a free worker
        // would pick up whatever is added later.
        for (int i = 0; i < m_width; ++i) {
            platform::OperationQueue::background().addOperation([this] {
                std::unique_lock lock(m_lock);
                ++m_held;
                m_changed.notify_all();
                // The wait gives up the lock, so the other workers can get in and be counted;
                // m_held thus reaches m_width although all of them use the same mutex.
                m_changed.wait(lock, [this] { return m_released; });
                ++m_left;
                m_changed.notify_all();
            });
        }
    }
    // Waits until every operation has started and left, since each uses this object's lock and
    // condition. Testing m_left == m_held alone would not do: an operation that has not started
    // yet is in neither count and would run on a destroyed object.
    ~HeldBackgroundQueue()
    {
        release();
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_left == m_held && m_held == m_width; });
    }
    // Returns false if some worker is still busy with other work after 60 s. A test has to check
    // the result, because otherwise its operation might not have to wait.
    bool allHeld()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, 60s, [this] { return m_held == m_width; });
    }
    // May be called more than once; the destructor calls it in any case.
    void release()
    {
        std::lock_guard lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    const int m_width;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_held = 0;
    int m_left = 0;
    bool m_released = false;
};

// The log-out comes after the switch's delay, while its login waits for a
// background worker: the login is still the ended session's and goes with it.
TEST_F(SwipeListTest, ASwitchWhoseLoginWaitsForAWorkerAsTheSessionEndsLogsNobodyIn)
{
    platform::MainLoop::main().useVirtualClock(true);
    ServerURL::setStatisticsHost("127.0.0.1:" + std::to_string(m_peer.port()));
    ApiAnswer answer;
    {
        HeldBackgroundQueue held;
        // With a worker still free, the login could run before the log-out and the test would not
        // reach the case it is about.
        ASSERT_TRUE(held.allHeld());
        NSObjectXX::changeRoomWithCurrentRoomIndex(0, true, answer.success());
        // Lets the delay run out, so the login is now queued behind the held workers. The log-out
        // that follows finds no timer left to stop, and the queued login itself has to notice that
        // its session is over.
        platform::MainLoop::main().advance(NSObjectXX::kRoomSwitchDelay);
        NSObjectXX::logout();
        ServerURL::setStatisticsHost("");
    }
    // The workers were released at the end of the block above. Once the queue is empty a wrongly
    // kept login would have run, so the count below is final.
    platform::OperationQueue::background().waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(web_test::pump([&] { return answer.called; }, 1000ms));
    EXPECT_EQ(m_login->count.load(), 0);
    EXPECT_FALSE(answer.called);
}

// Follows one switch through all its steps: the delay, the login on a worker, the anchor's data
// put on the new room, and the answer on the main thread. A second switch then goes to a multi-mic
// room.
TEST_F(SwipeListTest, SwitchLogsInOffTheMainThreadAfterTheSwipeAndSetsTheAnchorOnIt)
{
    platform::MainLoop::main().useVirtualClock(true);
    // Set to the opposite of what a live room gives, so that the true found below must come from
    // the switch.
    VMTempData::instance().iRoomType = false;
    ApiAnswer answer;
    NSObjectXX::changeRoomWithCurrentRoomIndex(0, true, answer.success());
    // Stops 1 ms short of the delay, where nothing may have happened yet; the next advance adds
    // that millisecond. Together they pin the delay exactly.
    platform::MainLoop::main().advance(NSObjectXX::kRoomSwitchDelay - 1ms);
    EXPECT_EQ(m_login->count.load(), 0);
    EXPECT_FALSE(answer.called);
    platform::MainLoop::main().advance(1ms);
    ASSERT_TRUE(web_test::pump([&] { return answer.called; }));
    EXPECT_EQ(m_login->count.load(), 1);
    EXPECT_FALSE(m_login->onMainThread.load());
    EXPECT_TRUE(answer.onMainThread);
    EXPECT_EQ(answer.data, kSwipe[0]);

    auto room = m_user->currentRoomItem();
    ASSERT_TRUE(room);
    EXPECT_EQ(room->ID, 501);
    std::shared_ptr<VMUserItem> anchor;
    {
        // Only the pointer is copied under the lock; the anchor's fields are read after it is
        // released.
        std::lock_guard lock(room->userListLock);
        anchor = room->anchorUserItem;
    }
    ASSERT_TRUE(anchor);
    // The user block's "user_id" 1111 wins over the entry's "id" 11, as in the hot list. These
    // values can only have been set after the login, which makes a new anchor with nothing in it.
    EXPECT_EQ(anchor->ID, 1111);
    EXPECT_EQ(anchor->name(), "Eleven");
    EXPECT_EQ(anchor->storedPhoneNum(), 5);
    EXPECT_EQ(anchor->familyID, 3);
    EXPECT_EQ(anchor->familyName, "Stars");
    EXPECT_EQ(anchor->acceptGiftBase, 1);
    EXPECT_EQ(anchor->acceptGiftExp, 2);
    EXPECT_EQ(anchor->acceptGiftLevel, 3);
    EXPECT_EQ(anchor->givenGiftBase, 4);
    EXPECT_EQ(anchor->givenGiftExp, 5);
    EXPECT_EQ(anchor->givenGiftLevel, 6);
    EXPECT_TRUE(VMTempData::instance().iRoomType);

    // A multi-mic room clears the live flag; its anchor keeps the plain "id".
    ApiAnswer second;
    // Position 1 up leads to list index 1, the entry with id 12 and "stype" 0. It has no user
    // block, so nothing replaces its "id".
    NSObjectXX::changeRoomWithCurrentRoomIndex(1, true, second.success());
    platform::MainLoop::main().advance(NSObjectXX::kRoomSwitchDelay);
    ASSERT_TRUE(web_test::pump([&] { return second.called; }));
    EXPECT_FALSE(VMTempData::instance().iRoomType);
    std::lock_guard lock(m_user->currentRoomItem()->userListLock);
    EXPECT_EQ(m_user->currentRoomItem()->anchorUserItem->ID, 12);
}

// Runs the list calls against the routes of the demo services instead of fixed replies, so that
// both sides are checked to agree on paths, fields and paging.
TEST_F(ApiCallTest, DemoWorldListsItsLiveRooms)
{
    auto world = std::make_shared<peers::ServiceWorld>();
    m_peer.serve(peers::serviceRoutes(world));
    const auto listed = world->listedRooms();
    // The second page is expected to hold the rest, so there have to be more rooms than fit on the
    // first.
    ASSERT_GT(listed.size(), peers::ServiceWorld::kHotPageSize);
    ApiAnswer hot, second, third, fresh;
    // All four requests are sent before any is awaited. Each has its own ApiAnswer, so the order
    // in which the replies arrive does not matter.
    m_xx.getHomeListWithPage(1, hot.homeList());
    m_xx.getHomeListWithPage(2, second.homeList());
    m_xx.getHomeListWithPage(3, third.homeList());
    m_xx.getHomeNewListWithPage(1, fresh.homeList());
    ASSERT_TRUE(await(hot));
    ASSERT_TRUE(await(second));
    ASSERT_TRUE(await(third));
    ASSERT_TRUE(await(fresh));
    // The live rooms come first; the rest of the listed rooms fill two pages.
    ASSERT_EQ(hot.homes.size(), peers::ServiceWorld::kHotPageSize);
    EXPECT_EQ(hot.homes[0]->ID, world->rooms()[0].id);
    EXPECT_EQ(hot.homes[0]->user()->name(), world->user(world->rooms()[0].anchorId)->name);
    // Whatever the first page leaves over. With 27 listed rooms and a page size of 20 it would be
    // 7. The empty third page also requires that the demo world lists no more than two pages of
    // rooms.
    EXPECT_EQ(second.homes.size(), listed.size() - peers::ServiceWorld::kHotPageSize);
    EXPECT_TRUE(third.homes.empty());
    EXPECT_GE(fresh.homes.size(), 15u);
}
