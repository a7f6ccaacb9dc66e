// Red packets and lucky cards against the HTTP peer: the status query and the
// grab with their sources, success and refusal, a failed request answered as
// (nil, nil), and fields that travel escaped.
#include "RoomTestSupport.h"

#include "peers/HttpPeer.h"
#include "platform/HttpInFlight.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "platform/UserSession.h"

using namespace room_test;
using namespace std::chrono_literals;

namespace {

class RedPacketScreen : public RecordingDelegate {
public:
    void OnExamineHongBaoSucceed(const nlohmann::json& info) override { add("examine ok " + info.dump()); }
    void OnExamineHongBaoErrorCode(const nlohmann::json& code, const nlohmann::json& message) override
    {
        add("examine error " + code.dump() + " " + message.dump());
    }
    void OnGetHongBaoSucceed(const nlohmann::json& info) override { add("grab ok " + info.dump()); }
    void OnGetHongBaoErrorCode(const nlohmann::json& code, const nlohmann::json& message) override
    {
        add("grab error " + code.dump() + " " + message.dump());
    }
    void OnGetXingYunKaSucceed(const nlohmann::json& info) override { add("draw ok " + info.dump()); }
    void OnGetXingYunKaErrorCode(const nlohmann::json& code, const nlohmann::json& message) override
    {
        add("draw error " + code.dump() + " " + message.dump());
    }
};

class RoomHongBaoTest : public RoomClientTest {
protected:
    void SetUp() override
    {
        RoomClientTest::SetUp();
        screen = std::make_shared<RedPacketScreen>();
        platform::UserDefaults::standard().set("VMHongBaoHost", peer.url("/"));
        loggedInRoom();
    }
    void TearDown() override
    {
        RoomClientTest::TearDown();
    }

    bool waitFor(const std::string& prefix)
    {
        return platform::MainLoop::main().runUntil([&] { return screen->count(prefix) > 0; }, 10s);
    }

    std::string last(const std::string& prefix) const
    {
        std::string found;
        for (const auto& t : screen->texts())
            if (t.rfind(prefix, 0) == 0)
                found = t;
        return found;
    }

    peers::HttpPeer peer;
};

TEST_F(RoomHongBaoTest, StatusQueryAndGrabWithTheirSourcesAndAnswers)
{
    // Entering the room asks for the status by itself. Its answer comes first,
    // so that the query below is a request of its own and not joined to that
    // one, which may have reached the peer before the routes below.
    ASSERT_TRUE(waitFor("examine"));
    peer.clearRequests();
    peer.route("POST", "/app/hongbao_mobile/interface/status.php",
        peers::HttpPeerReply::text(R"({"code": 1, "result": {"boons": [7]}})", "application/json"));
    peer.route("POST", "/app/hongbao_mobile/interface/contendHongbaoZdCell.php",
        peers::HttpPeerReply::text(R"({"code": 0, "result": "too late"})", "application/json"));

    const size_t examined = screen->count("examine");
    client->examineHongBao();
    ASSERT_TRUE(platform::MainLoop::main().runUntil([&] { return screen->count("examine") > examined; }, 10s));
    EXPECT_EQ(last("examine"), R"(examine ok {"boons":[7]})");

    // A boon id as the room server sent it: data, whatever it holds.
    client->getHongBaoWithBoon_id("B9&source=12 +%");
    ASSERT_TRUE(waitFor("grab"));
    EXPECT_EQ(last("grab"), R"(grab error 0 "too late")");

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].param("source"), "12");
    EXPECT_EQ(requests[0].param("user_id"), "1001");
    EXPECT_EQ(requests[1].param("source"), "19");
    EXPECT_EQ(requests[1].param("hall_id"), "42");
    EXPECT_EQ(requests[1].param("boon_id"), "B9&source=12 +%");
    EXPECT_EQ(requests[1].params.count("source"), 1u) << "the boon id cannot add a field: " << requests[1].body;
    EXPECT_EQ(requests[1].body.find("B9&"), std::string::npos) << requests[1].body;
    for (const auto& h : screen->heard())
        EXPECT_EQ(h.thread, std::this_thread::get_id()) << h.text;
}

// A red packet the last user grabbed, answered after his log-out: the coins
// it brought are his, so the screen that holds the room client's delegate
// role then (the next user's) hears no grab of it.
TEST_F(RoomHongBaoTest, AGrabAnsweredAfterTheGrabbersLogOutTellsNobody)
{
    ASSERT_TRUE(waitFor("examine"));
    constexpr const char* kGrab = "/app/hongbao_mobile/interface/contendHongbaoZdCell.php";
    peer.route("POST", kGrab, peers::HttpPeerReply::text(R"({"code": 1, "result": {"coins": 50}})", "application/json"));
    peer.hold("POST", kGrab);
    peer.clearRequests();
    client->getHongBaoWithBoon_id("B7");
    ASSERT_TRUE(peer.waitForRequests(1, 10s));
    platform::UserSession::end();
    auto next = std::make_shared<RedPacketScreen>();
    client->setDelegate(next);
    peer.release("POST", kGrab);
    // The answer has been handed over (no request is out), and what it
    // posted to the main loop has run.
    ASSERT_TRUE(platform::MainLoop::main().runUntil([] { return platform::httpRequestsInFlight() == 0; }, 10s));
    platform::MainLoop::main().drain();
    EXPECT_EQ(next->texts(), std::vector<std::string>{});
    EXPECT_EQ(screen->count("grab"), 0u);
}

TEST_F(RoomHongBaoTest, FailedOrUnreadableAnswersAreErrorsNeverSuccess)
{
    struct Case {
        const char* name;
        peers::HttpPeerReply reply;
        peers::HttpPeerFailure failure;
        const char* heard;
    };
    const Case cases[] = {
        {"no network", {}, peers::HttpPeerFailure::Refused, "draw error null null"},
        {"not JSON", peers::HttpPeerReply::text("<html>"), peers::HttpPeerFailure::None, "draw error null null"},
        {"code 1 as text", peers::HttpPeerReply::text(R"({"code": "1", "result": 5})"), peers::HttpPeerFailure::None,
            "draw ok 5"},
        {"no code", peers::HttpPeerReply::text(R"({"result": 5})"), peers::HttpPeerFailure::None,
            "draw error null 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.route("POST", "/app/hongbao_mobile/interface/lottery.php", c.reply);
        peer.fail("POST", "/app/hongbao_mobile/interface/lottery.php", c.failure);
        const size_t before = screen->count("draw");
        client->getXingYunKaWithBoon_id("B1", "S2");
        ASSERT_TRUE(platform::MainLoop::main().runUntil([&] { return screen->count("draw") > before; }, 10s));
        EXPECT_EQ(last("draw"), c.heard);
    }
}

// The status query runs at every room entry: a reply nested far deeper than
// any the service writes is unreadable, heard as a failed query, and never
// takes the client down (copying such a value recursed once per level).
TEST_F(RoomHongBaoTest, StatusReplyNestedTwoHundredThousandDeepIsAFailure)
{
    ASSERT_TRUE(waitFor("examine"));
    constexpr size_t kLevels = 200000;
    std::string deep = R"({"code": 1, "result": )";
    deep.append(kLevels, '[');
    deep.append(kLevels, ']');
    deep += "}";
    peer.route("POST", "/app/hongbao_mobile/interface/status.php",
        peers::HttpPeerReply::text(deep, "application/json"));

    const size_t examined = screen->count("examine");
    client->examineHongBao();
    ASSERT_TRUE(platform::MainLoop::main().runUntil([&] { return screen->count("examine") > examined; }, 10s));
    EXPECT_EQ(last("examine"), "examine error null null");
}

} // namespace
