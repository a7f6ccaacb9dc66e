// Follows and fans on the list service and going live: the follow cache and
// its revert, the followed list of the logged-in user, the allocation record
// and its reply, the link's room address.
#include "ServicePeerFixture.h"

#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"
#include "web_api/VMDirectReadyViewDelegate.h"
#include "web_api/VMOlderServiceClient.h"

#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMRoomItem.h"
#include "model/XXUserCacheManager.h"
#include "platform/HttpClient.h"
#include "platform/Percent.h"
#include "peers/DroppingHttpServer.h"

#include <atomic>

using web_test::pump;

namespace {

class FollowAndLiveTest : public ServicePeerTest {
protected:
    // The cache manager is shared by the whole process and answers from the logged-in user's id
    // list, which is why the tests set their starting state through m_user.
    bool cached(int64_t id) { return XXUserCacheManager::instance().isFocusWithID(id); }
    NSObjectXX m_sender;
};

// A follow is shown in the cache before the service has answered and taken back if the service
// doesn't accept it. Each row checks both moments, the state right after the call and the state
// after the block.
TEST_F(FollowAndLiveTest, FollowCacheKeepsOnlyWhatTheServiceAccepted)
{
    struct Row {
        const char* why;
        bool follow;
        bool before;
        peers::HttpPeerFailure failure;
        const char* reply;  // replaces the route when set
        int64_t code;
        bool after;
    };
    // The codes are 0 for an accepted change, the service's own "ret" when it refuses, and -1 when
    // no usable reply came. The last row fixes what taking back means: with before and follow both
    // true, the failure must restore the earlier true. Simply negating the request would give
    // false.
    const Row rows[] = {
        {"accepted follow", true, false, peers::HttpPeerFailure::None, nullptr, 0, true},
        {"accepted unfollow", false, true, peers::HttpPeerFailure::None, nullptr, 0, false},
        {"network down: back to not following", true, false, peers::HttpPeerFailure::Refused, nullptr, -1, false},
        {"network down: back to following", false, true, peers::HttpPeerFailure::Refused, nullptr, -1, true},
        {"refused by the service", true, false, peers::HttpPeerFailure::None, R"({"ret":1})", 1, false},
        {"a reply without ret is no success", true, false, peers::HttpPeerFailure::None, R"({"con":0})", -1, false},
        {"following again and failing keeps following", true, true, peers::HttpPeerFailure::ServerError, nullptr, -1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // The world's routes go in first, because a row's own reply is then laid over the follow
        // path.
        m_peer.serve(peers::serviceRoutes(m_world));
        m_peer.fail("", "/mmora/follow", row.failure);
        if (row.reply)
            m_peer.route("GET", "/mmora/follow", peers::HttpPeerReply::text(row.reply, "application/json"));
        // This list is the state that a failed change has to return to, so it is set before each
        // call.
        m_user->setFocusIDArray(row.before ? std::vector<int64_t>{2001} : std::vector<int64_t>{});
        CodeAnswer answer;
        m_sender.follow(2001, row.follow, answer.block());
        EXPECT_EQ(cached(2001), row.follow);  // at once, before any reply
        ASSERT_TRUE(pump([&] { return answer.done; }));
        EXPECT_EQ(answer.code, row.code);
        EXPECT_EQ(cached(2001), row.after);
        m_peer.fail("", "/mmora/follow", peers::HttpPeerFailure::None);
    }
    // The first two rows are the accepted follow and the accepted unfollow, so requests 0 and 1
    // show both forms: type f and type c. In the query, "a" is the logged-in user and "b" the one
    // being followed.
    const auto sent = requestsTo("/mmora/follow");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].query, "a=1001&b=2001&type=f");
    EXPECT_EQ(sent[1].param("type"), "c");
}

TEST_F(FollowAndLiveTest, FollowStateAsksTheDoubleSlashPath)
{
    m_world->setFollow(1001, 2002, true);
    CodeAnswer answer;
    m_sender.isFollow(1001, 2002, answer.block());
    ASSERT_TRUE(pump([&] { return answer.done; }));
    EXPECT_EQ(answer.code, 0);
    // The code says only that the question was answered. The follow state itself is the text
    // "true".
    EXPECT_EQ(answer.message, "true");
    // The path is matched with both slashes, so a client that tidied it into one slash would fail
    // here.
    EXPECT_EQ(requestsTo("/mmora//isfollow").size(), 1u);

    // The user cache asks through the same call once it is installed.
    NSObjectXX::installFollowStateRequest();
    bool heard = false, following = false;
    // The block writes to locals by reference, so the test waits for it before leaving.
    XXUserCacheManager::instance().isFocusWithIDCallBack(2002, [&](bool state, std::shared_ptr<VMUserItem>) {
        heard = true;
        following = state;
    });
    ASSERT_TRUE(pump([&] { return heard; }));
    EXPECT_TRUE(following);
    // The manager outlives this test, so the installed request is taken out again to keep it from
    // serving later tests.
    XXUserCacheManager::instance().setIsFollowRequest(nullptr);
}

TEST_F(FollowAndLiveTest, FollowedListRebuildsOnlyTheLoggedInUsersIds)
{
    m_world->setFollow(1001, 2001, true);  // the world also has 1001 -> 2002
    m_world->setFollow(3004, 2001, true);  // a viewer who follows no one else
    // The id 3005 is in neither list the service will return. Its staying or vanishing therefore
    // shows whether the user's ids were touched.
    m_user->setFocusIDArray(std::vector<int64_t>{3005});

    Answer other;
    m_sender.getFollowList(3004, other.block());
    ASSERT_TRUE(pump([&] { return other.calls == 1; }));
    EXPECT_TRUE(other.ok);
    EXPECT_EQ(other.data, nlohmann::json::array({2001}));
    // The list of user 3004 went to the block but must not be taken for the logged-in user's own.
    EXPECT_EQ(m_user->focusIDArray(), std::optional<std::vector<int64_t>>(std::vector<int64_t>{3005}));

    Answer mine;
    m_sender.getFollowList(1001, mine.block());
    ASSERT_TRUE(pump([&] { return mine.calls == 1; }));
    auto ids = m_user->focusIDArray().value_or(std::vector<int64_t>{});
    // The order of the ids isn't part of what is checked, so they are sorted before the
    // comparison. That 3005 is gone shows that the list was replaced and not merged.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int64_t>{2001, 2002}));

    // A "con" that is no list leaves the ids as they are.
    m_peer.route("GET", "/mmora/followlist", peers::jsonReply({{"ret", 0}, {"con", "busy"}}));
    Answer odd;
    m_sender.getFollowList(1001, odd.block());
    ASSERT_TRUE(pump([&] { return odd.calls == 1; }));
    EXPECT_EQ(m_user->focusIDArray().value_or(std::vector<int64_t>{}).size(), 2u);

    // Three requests are under way at once and may finish in any order, so the wait asks for all
    // three answers.
    Answer count, fans, fanCount;
    m_sender.getFollowNum(1001, count.block());
    m_sender.getFanList(2001, fans.block());
    m_sender.getFanNum(2001, fanCount.block());
    ASSERT_TRUE(pump([&] { return count.calls && fans.calls && fanCount.calls; }));
    // User 1001 follows 2001 and 2002, which makes 2, and 2001 is followed by 1001 and 3004, which
    // makes 2 as well. Both counts rest on the follows set at the start.
    EXPECT_EQ(count.data, 2);
    EXPECT_EQ(fanCount.data, 2);
    EXPECT_EQ(fans.data.size(), 2u);

    m_peer.route("GET", "/mmora/fansnum", peers::jsonReply({{"ret", 3}, {"con", "no such user"}}));
    Answer refused;
    m_sender.getFanNum(5, refused.block());
    ASSERT_TRUE(pump([&] { return refused.calls == 1; }));
    EXPECT_FALSE(refused.ok);
    // On a refusal the "con" text takes the place of the number in the block's data.
    EXPECT_EQ(refused.data, "no such user");
}

// The live-room screen's part: records the allocated room it was told to start.
class ReadyScreen : public VMDirectReadyViewDelegate {
public:
    void startPlayWithRoomItem(const std::shared_ptr<VMRoomItem>& room, const nlohmann::json& info) override
    {
        // The test can let the block's answer write to this same list, so the order of the two
        // events can be read from it.
        order.push_back("start");
        started = room;
        // The parameter hides the member of the same name, so "this->" is needed to store it.
        this->info = info;
    }
    std::vector<std::string> order;
    std::shared_ptr<VMRoomItem> started;
    nlohmann::json info;
};

TEST(AllocationRecord, NameIsEscapedAsGb18030AndTheRecordAgainInTheUrl)
{
    struct Row {
        const char* name;
        const char* escaped;
    };
    const Row rows[] = {
        {"Lin2024", "Lin2024"},
        // GB18030 bytes as iconv writes them: D6D0 CEC4 D6F7 B2A5.
        {"中文主播", "%D6%D0%CE%C4%D6%F7%B2%A5"},
        // The old kit escaped "." and "_" too; "-" and "~" stay.
        {"a.b_c-d~e f", "a%2Eb%5Fc-d~e%20f"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto record = VMOlderServiceClient::liveZovuRoomRecord(1001, row.name, "Hello", "Beijing", "tok", 32001);
        EXPECT_EQ(record["anchorname"], row.escaped);
        EXPECT_EQ(record["anchorid"], 1001);
        EXPECT_EQ(record["positon"], "Beijing");
        EXPECT_EQ(record["photonum"], 32001);
        // In the URL the whole JSON text is escaped once more: one decoding
        // gives the record back, with the name still in its escapes.
        const std::string url = VMOlderServiceClient::defaultClient().liveZovuRoomURL(record);
        const auto at = url.find("allocate_room.fcgi?info=");
        ASSERT_NE(at, std::string::npos);
        // The offset 24 is the length of "allocate_room.fcgi?info=": 18 for the program's name and
        // 6 for "?info=". Changing the search text above means changing this number too.
        const std::string query = url.substr(at + 24);
        // No raw JSON punctuation may be left, nor the "_" and "." that a common URL escape would
        // let through.
        EXPECT_EQ(query.find_first_of("{}\"_.: "), std::string::npos);
        // One decoding turns "%25D6" back into "%D6", which is how the record holds the name.
        // Decoding twice would give raw GB18030 bytes and no longer match the record.
        EXPECT_EQ(nlohmann::json::parse(platform::percentUnescape(query)), record);
    }
}

// The screen is told to start before the caller's block runs, and by then the applied room is the
// user's current one. Code in the block may rely on both.
TEST_F(FollowAndLiveTest, AllocationStartsTheScreenBeforeTheBlockAndSetsTheRoom)
{
    m_user->setName("中文主播");
    auto screen = std::make_shared<ReadyScreen>();
    Answer answer;
    // The answer notes its block in the screen's list, so "start" and "block" end up in one
    // sequence that can be compared.
    answer.order = &screen->order;
    m_sender.liveZovuApplyRoom(screen, "Hello", "Beijing", answer.block());
    ASSERT_TRUE(pump([&] { return answer.calls == 1; }));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.data, "申请成功");
    EXPECT_EQ(screen->order, (std::vector<std::string>{"start", "block"}));
    ASSERT_TRUE(screen->started);
    EXPECT_EQ(screen->started->name, "Hello");
    // The 0 is what value() returns for a missing key, so a reply that lost its "roomid" would
    // fail here instead of throwing.
    EXPECT_EQ(screen->info.value("roomid", 0), 91001);
    auto room = m_user->currentRoomItem();
    ASSERT_TRUE(room);
    EXPECT_EQ(room->name, "Hello");

    // The peer decoded the query once: the record, its name in GB18030 escapes.
    auto sent = requestsTo("/cgi-bin/allocate_room.fcgi");
    ASSERT_EQ(sent.size(), 1u);
    const auto record = nlohmann::json::parse(sent[0].param("info"));
    EXPECT_EQ(record["anchorname"], "%D6%D0%CE%C4%D6%F7%B2%A5");
    EXPECT_EQ(record["anchortitle"], "Hello");
    EXPECT_EQ(record["token"], m_world->tokenOf(1001));
}

// Whatever goes wrong, the caller hears one fixed text, the screen isn't started and the current
// room stays. The second part calls the client below and sees the service's own "ret".
TEST_F(FollowAndLiveTest, FailedAllocationLeavesTheCurrentRoom)
{
    struct Row {
        const char* why;
        peers::HttpPeerReply reply;
        peers::HttpPeerFailure failure;
    };
    // The last row's body would be a success if it arrived, so its failure can come from the
    // refused connection alone.
    const Row rows[] = {
        {"refused", peers::jsonReply({{"ret", -1}}), peers::HttpPeerFailure::None},
        {"not JSON", peers::HttpPeerReply::text("<html>busy</html>", "text/html"), peers::HttpPeerFailure::None},
        {"JSON but no object", peers::jsonReply(nlohmann::json::array()), peers::HttpPeerFailure::None},
        {"no reply", peers::jsonReply({{"ret", 0}}), peers::HttpPeerFailure::Refused},
    };
    VMRoomItem before;
    before.ID = 80001;
    m_user->setUpCurrentRoomItemWithRoomItem(before);
    // Keeping the pointer lets the loop check that the very same room object is still current, not
    // merely one with equal fields.
    const auto room = m_user->currentRoomItem();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        m_peer.route("GET", "/cgi-bin/allocate_room.fcgi", row.reply);
        m_peer.fail("", "/cgi-bin/allocate_room.fcgi", row.failure);
        auto screen = std::make_shared<ReadyScreen>();
        Answer answer;
        m_sender.liveZovuApplyRoom(screen, "Hello", "Beijing", answer.block());
        ASSERT_TRUE(pump([&] { return answer.calls == 1; }));
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.data, "申请失败");
        // The answer isn't linked to this list here, so an entry could come only from the screen
        // being started.
        EXPECT_TRUE(screen->order.empty());
        EXPECT_EQ(m_user->currentRoomItem(), room);
    }

    bool told = false;
    int64_t ret = 0;
    // The table's last row left the path refusing connections. That is lifted first, or the "ret"
    // of -1 would never arrive.
    m_peer.fail("", "/cgi-bin/allocate_room.fcgi", peers::HttpPeerFailure::None);
    m_peer.route("GET", "/cgi-bin/allocate_room.fcgi", peers::jsonReply({{"ret", -1}}));
    auto item = std::make_shared<VMRoomItem>();
    // This call passes on the service's code but gives null as the info, although the reply was a
    // JSON object.
    VMOlderServiceClient::defaultClient().applyLiveZovuRoom(
        item, platform::UserSession::bound([&](const nlohmann::json& info, bool ok, int64_t r) {
            told = true;
            EXPECT_FALSE(ok);
            EXPECT_TRUE(info.is_null());
            ret = r;
        }));
    ASSERT_TRUE(pump([&] { return told; }));
    EXPECT_EQ(ret, -1);
}

// While one allocation is under way, a second call is dropped: no request is sent and its block
// stays silent. A caller must not wait for the second block.
TEST_F(FollowAndLiveTest, SecondPressWhileAllocatingChangesNothing)
{
    m_peer.route("GET", "/cgi-bin/allocate_room.fcgi", peers::jsonReply({{"ret", 0}, {"roomid", 91001}}));
    // Held, so that the second press finds the first still allocating.
    m_peer.hold("GET", "/cgi-bin/allocate_room.fcgi");
    Answer first, second;
    m_sender.liveZovuApplyRoom({}, "Hello", "Beijing", first.block());
    m_sender.liveZovuApplyRoom({}, "Hello", "Beijing", second.block());
    m_peer.release("GET", "/cgi-bin/allocate_room.fcgi");
    ASSERT_TRUE(pump([&] { return first.calls == 1; }));
    // The loop runs on for 300 ms after the first answer, so that a second request or a late block
    // would still be counted.
    pump([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(requestsTo("/cgi-bin/allocate_room.fcgi").size(), 1u);
}

// An allocation or a follow is a GET that changes the server's state: when the
// connection it went out on dies without a reply, it fails and is never sent
// a second time (the server may have handled the first).
TEST_F(FollowAndLiveTest, AStateChangingGetIsSentOnceWhenTheServerDropsTheConnection)
{
    struct Row {
        const char* why;
        const char* dropped;
        std::function<void(bool& answered)> call;
    };
    // The dropped text is the start of the request line. The "?" after "follow" matters: without
    // it the prefix would also match the paths for the followed list and its count.
    const Row rows[] = {
        { "allocate_room", "GET /cgi-bin/allocate_room.fcgi",
            [](bool& answered) {
                VMOlderServiceClient::defaultClient().applyLiveZovuRoom(std::make_shared<VMRoomItem>(),
                    platform::UserSession::bound([&answered](const nlohmann::json&, bool ok, int64_t) {
                        // A second sending would be answered with ret -1, which is a failure too.
                        // The block alone can't tell the two cases apart, so the count of requests
                        // below decides.
                        EXPECT_FALSE(ok);
                        answered = true;
                    }));
            } },
        { "follow", "GET /mmora/follow?",
            [this](bool& answered) {
                m_sender.follow(4242, true, platform::sessionFree([&answered](int64_t code, const std::string&) {
                    EXPECT_NE(code, 0);
                    answered = true;
                }));
            } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // The list service answers {"ret":-1} to all but the first request
        // starting with `dropped`, whose connection it ends unanswered.
        peers::DroppingHttpServer service(peers::DroppingHttpServer::startingWith(row.dropped),
                                          peers::DroppingHttpServer::Drops::First,
                                          {"application/json", R"({"ret":-1})"});
        // The allocation program and the follow program of the list service.
        VMWebClientManager::defaultWebClient().setListServiceHost(service.url("/"));
        // Both hosts have to point at this row's server: the allocation and the follow go through
        // different host settings.
        ServerURL::setExternalHost(service.hostAndPort());
        // A first exchange leaves a connection the transport would reuse.
        bool warm = false;
        platform::HttpClient::shared().send(platform::HttpRequest::get(service.url("/warm")),
            platform::sessionFree([&warm](platform::HttpResponse&) { warm = true; }));
        ASSERT_TRUE(pump([&] { return warm; }));

        bool answered = false;
        row.call(answered);
        ASSERT_TRUE(pump([&] { return answered; }));
        // A repeat might go out after the block has been told of the failure, so the loop runs a
        // little longer before counting.
        pump([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(service.picked(), 1);
    }
    // The row's server is gone once its loop pass ends, so the shared settings are pointed back at
    // the fixture's peer.
    VMWebClientManager::defaultWebClient().setListServiceHost(m_peer.url("/"));
    ServerURL::setExternalHost("127.0.0.1:" + std::to_string(m_peer.port()));
}

// With the network reported as down, the block runs inside the call and nothing is sent. That is
// why the count is checked without pumping the loop.
TEST_F(FollowAndLiveTest, NoNetworkAnswersAtOnce)
{
    VMUitily::defaultUitily().setNetWorkStatusOverride(0);
    Answer answer;
    m_sender.liveZovuApplyRoom({}, "Hello", "Beijing", answer.block());
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.data, "网络异常");
    EXPECT_EQ(m_peer.requests().size(), 0u);
}

// The phone number is the same in both calls and only the code is left out of the second, so the
// missing code is what causes the refusal. Its text arrives as the block's data.
TEST_F(FollowAndLiveTest, OwnerCheckSendsThePhoneAndCode)
{
    Answer answer;
    m_sender.liveZovuOwnerAuth({{"vcode", "1234"}, {"user_mobile", "13800000000"}}, answer.block());
    ASSERT_TRUE(pump([&] { return answer.calls == 1; }));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.data.value("mobile", ""), "13800000000");
    Answer wrong;
    m_sender.liveZovuOwnerAuth({{"user_mobile", "13800000000"}}, wrong.block());
    ASSERT_TRUE(pump([&] { return wrong.calls == 1; }));
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.data, "验证码错误");
}

// No request is involved: the link is parsed on the spot and the block runs before the call
// returns, so "called" is checked without a wait.
TEST(RoomFromLink, TheDataPartHoldsTheRoomAddress)
{
    const std::string room = R"({"ip":"10.0.0.8","port":6000,"roomid":80001})";
    struct Row {
        std::string link;
        bool found;
    };
    // The rows show that "port" is enough by itself, while a "roomid" without it is not.
    // "%7Bbroken" decodes to "{broken", which isn't JSON, and the last link has no data part; both
    // must end in a failed answer, not an exception.
    const Row rows[] = {
        {"velmora://room?data=" + platform::percentEscape(room), true},
        {"velmora://room?data=" + platform::percentEscape(R"({"port":6000})"), true},
        {"velmora://room?data=" + platform::percentEscape(R"({"roomid":1})"), false},
        {"velmora://room?data=%7Bbroken", false},
        {"velmora://room", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.link);
        bool called = false, ok = false;
        nlohmann::json data;
        NSObjectXX::liveZovuLoginRoom(row.link, platform::sessionFree([&](bool o, const nlohmann::json& d) {
            called = true;
            ok = o;
            data = d;
        }));
        EXPECT_TRUE(called);
        EXPECT_EQ(ok, row.found);
        // The failing rows say nothing about their data, so the key is looked for only where a
        // room was found.
        if (row.found) {
            EXPECT_TRUE(data.contains("port"));
        }
    }
}

} // namespace
