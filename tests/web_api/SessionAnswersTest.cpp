// Answers belong to the user's session that asked: a request started before a
// log-out and answered after the next user logged in reaches no callback,
// whatever the answer and whichever way the request went; what the next
// session asks is answered as before.
#include "WebTestSupport.h"

#include "web_api/NSObjectHTTP.h"
#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"
#include "web_api/VMAppShellLink.h"
#include "web_api/VMOlderServiceClient.h"

#include "foundation/VMWebClientDelegate.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMRoomItem.h"
#include "platform/MainLoop.h"
#include "peers/HttpPeer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace std::chrono_literals;
using peers::HttpPeer;
using peers::HttpPeerFailure;
using peers::HttpPeerReply;
using web_test::pump;

namespace {

class SessionAnswers : public ::testing::Test {
protected:
    // The log-out's own reports go to the peer too: nothing leaves loopback.
    void SetUp() override
    {
        ServerURL::setApiHost(m_peer.url("/"));
        ServerURL::setExternalHost("127.0.0.1:" + std::to_string(m_peer.port()));
        ServerURL::setStatisticsHost("127.0.0.1:" + std::to_string(m_peer.port()));
        ServerURL::setOlderHosts(m_peer.url("/"));
    }
    void TearDown() override
    {
        ServerURL::setApiHost("");
        ServerURL::setExternalHost("");
        ServerURL::setStatisticsHost("");
        ServerURL::setOlderHosts("");
        VMWebClientManager::defaultWebClient().setDelegate({});
        VMAppShellLink::setShared({});
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    }
    static void logIn(int64_t id, const std::string& token)
    {
        auto user = std::make_shared<VMCurrentUserItem>();
        user->ID = id;
        user->zorpToken = token;
        VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
    }
    // Counts every block the layer runs for the request.
    struct Heard {
        int successes = 0;
        int failures = 0;
        int total() const { return successes + failures; }
    };
    using Send = std::function<void(NSObjectHTTP&, const std::string& url, Heard&)>;
    static HTTPSuccessBlock success(Heard& heard)
    {
        return platform::sessionFree([&heard](const HTTPOperation&, nlohmann::json&) { ++heard.successes; });
    }
    static HTTPFailureBlock failure(Heard& heard)
    {
        return platform::sessionFree(
            [&heard](const HTTPOperation&, const std::optional<NSErrorHTTP>&) { ++heard.failures; });
    }
    // Until the peer has received a request of the path beyond the first `before`.
    bool arrived(const std::string& path, size_t before)
    {
        for (size_t n = m_peer.requests().size() + 1; m_peer.count(path) <= before; ++n)
            if (!m_peer.waitForRequests(n, 10s))
                return false;
        return true;
    }
    // Until the layer has the answer and whatever it posted has run.
    static bool answered(NSObjectHTTP& layer)
    {
        const bool done = pump([&] { return layer.requestsInFlight() == 0; });
        platform::MainLoop::main().drain();
        return done;
    }

    HttpPeer m_peer;
};

// User 1001 asks; he logs out; 1009 logs in; then the answer comes. Each row
// is an answer a callback would have acted on.
TEST_F(SessionAnswers, AnAnswerToAnEndedSessionReachesNoCallback)
{
    struct Row {
        const char* why;
        HttpPeerReply reply;
        HttpPeerFailure failure;
        Send send;
    } rows[] = {
        // The me page's counts and lists come this way.
        {"a list as a GET", HttpPeerReply::text(R"({"ret":0,"con":[3101,3102,3103]})", "application/json"),
         HttpPeerFailure::None,
         [](NSObjectHTTP& layer, const std::string& url, Heard& heard) {
             layer.GET(url, nullptr, 1, false, success(heard), failure(heard));
         }},
        // The levels and the profile: a form for the user who asked.
        {"levels as a form", HttpPeerReply::text(R"({"code":1,"data":{"incomelevle":44,"consumelevle":33}})",
                                                 "application/json"),
         HttpPeerFailure::None,
         [](NSObjectHTTP& layer, const std::string& url, Heard& heard) {
             layer.POSTDictionary(url, {{"uid", "1001"}}, 1, false, success(heard), failure(heard));
         }},
        {"a JSON body", HttpPeerReply::text(R"({"code":1})", "application/json"), HttpPeerFailure::None,
         [](NSObjectHTTP& layer, const std::string& url, Heard& heard) {
             layer.POST(url, {{"a", 1}}, 1, false, success(heard), failure(heard));
         }},
        // A follow that was sent: its state is the last user's.
        {"a change of state", HttpPeerReply::text(R"({"ret":0})", "application/json"), HttpPeerFailure::None,
         [](NSObjectHTTP& layer, const std::string& url, Heard& heard) {
             layer.GETChangingState(url, nullptr, 1, success(heard), failure(heard));
         }},
        // A failure would hide a HUD or toast on the next user's screen.
        {"a server error", HttpPeerReply::text("{}", "application/json"), HttpPeerFailure::ServerError,
         [](NSObjectHTTP& layer, const std::string& url, Heard& heard) {
             layer.GET(url, nullptr, 1, false, success(heard), failure(heard));
         }},
        // A late "logged out" for the last login ends nothing and says nothing.
        {"a logged-out answer", HttpPeerReply::text(R"({"code":-100,"msg":"elsewhere"})", "application/json"),
         HttpPeerFailure::None,
         [](NSObjectHTTP& layer, const std::string& url, Heard& heard) {
             layer.GET(url, nullptr, 1, false, success(heard), failure(heard));
         }},
    };
    int n = 0;
    for (auto& row : rows) {
        SCOPED_TRACE(row.why);
        const std::string path = "/late" + std::to_string(++n);
        m_peer.route("", path, row.reply);
        m_peer.fail("", path, row.failure);
        logIn(1001, "token-1001");
        NSObjectHTTP layer;
        Heard late;
        m_peer.hold("", path);
        row.send(layer, m_peer.url(path), late);
        ASSERT_TRUE(arrived(path, 0));
        NSObjectXX::logout();
        logIn(1009, "token-1009");
        m_peer.release("", path);
        ASSERT_TRUE(answered(layer));
        EXPECT_EQ(late.total(), 0) << late.successes << " successes, " << late.failures << " failures";
        auto me = VMWebClientManager::defaultWebClient().currentUserItem();
        ASSERT_TRUE(me);
        EXPECT_EQ(me->ID, 1009) << "the next user stays logged in";

        // The same request in the next user's own session is answered once.
        Heard own;
        row.send(layer, m_peer.url(path), own);
        ASSERT_TRUE(answered(layer));
        EXPECT_EQ(own.total(), 1);
    }
}

// The answer has come in and its delivery is posted when user 1001 logs out
// and 1009 logs in: the delivery, run after that, reaches no callback.
TEST_F(SessionAnswers, ALogOutBetweenAnAnswersArrivalAndItsDeliveryEndsTheDelivery)
{
    const std::pair<const char*, Send> rows[] = {
        {"a GET", [](NSObjectHTTP& layer, const std::string& url,
                     Heard& heard) { layer.GET(url, nullptr, 1, false, success(heard), failure(heard)); }},
        {"a form", [](NSObjectHTTP& layer, const std::string& url,
                      Heard& heard) { layer.POSTDictionary(url, {{"uid", "1001"}}, 1, false, success(heard), failure(heard)); }},
        {"a JSON body", [](NSObjectHTTP& layer, const std::string& url,
                           Heard& heard) { layer.POST(url, {{"a", 1}}, 1, false, success(heard), failure(heard)); }},
        {"a change of state", [](NSObjectHTTP& layer, const std::string& url,
                                 Heard& heard) { layer.GETChangingState(url, nullptr, 1, success(heard), failure(heard)); }},
    };
    int n = 0;
    for (const auto& [why, send] : rows) {
        SCOPED_TRACE(why);
        const std::string path = "/posted" + std::to_string(++n);
        m_peer.route("", path, HttpPeerReply::text(R"({"ret":0,"code":1})", "application/json"));
        logIn(1001, "token-1001");
        NSObjectHTTP layer;
        Heard late;
        send(layer, m_peer.url(path), late);
        // The loop runs until the answer is in: a round of the loop runs only
        // what was posted before it began, so the delivery it posts waits.
        ASSERT_TRUE(pump([&] { return layer.requestsInFlight() == 0; }));
        ASSERT_EQ(late.total(), 0) << "delivered in the same round as the answer";
        NSObjectXX::logout();
        logIn(1009, "token-1009");
        platform::MainLoop::main().drain();
        EXPECT_EQ(late.total(), 0) << late.successes << " successes, " << late.failures << " failures";
        auto me = VMWebClientManager::defaultWebClient().currentUserItem();
        ASSERT_TRUE(me);
        EXPECT_EQ(me->ID, 1009) << "the next user stays logged in";

        // The same request in the next user's own session is answered once.
        Heard own;
        send(layer, m_peer.url(path), own);
        ASSERT_TRUE(answered(layer));
        EXPECT_EQ(own.total(), 1);
    }
}

// A transaction carries its own buyer: its sender hears the verdict whoever
// is logged in, exactly once.
TEST_F(SessionAnswers, ASenderWhoseAnswersOutliveTheSessionStillHearsThem)
{
    m_peer.route("POST", "/verify", HttpPeerReply::text(R"({"code":1})", "application/json"));
    logIn(1001, "token-1001");
    NSObjectHTTP layer;
    layer.setAnswersOutliveSession(true);
    Heard heard;
    m_peer.hold("POST", "/verify");
    layer.POSTDictionary(m_peer.url("/verify"), {{"receipt", "r"}}, 1, false, success(heard), failure(heard));
    ASSERT_TRUE(arrived("/verify", 0));
    NSObjectXX::logout();
    logIn(1009, "token-1009");
    m_peer.release("POST", "/verify");
    ASSERT_TRUE(answered(layer));
    EXPECT_EQ(heard.successes, 1);
    EXPECT_EQ(heard.failures, 0);
}

// The HTTP core's background calls go straight to the HTTP client, past the
// request layer: their answers follow the same rule. Each row counts what the
// screen (or the caller's block) hears of one call.
TEST_F(SessionAnswers, ABackgroundCallOfAnEndedSessionReachesNoCallback)
{
    struct Screen : VMWebClientDelegate {
        void OnVIPInfoUpdateSuc() override { ++heard; }
        void OnProblemResult(const nlohmann::json&, const nlohmann::json&) override { ++heard; }
        int heard = 0;
    };
    struct Row {
        const char* why;
        const char* path;
        const char* reply;
        std::function<void(VMOlderServiceClient&, int& blocks)> call;
    } const rows[] = {
        // The photos are written into the speakers of the user's room.
        { "the VIP mic photos", "/ios/list/get_MicPhoto.php", R"([{"user_id":7,"pic":"p.jpg"}])",
          [](VMOlderServiceClient& older, int&) { older.getVIPDetailInfo(); } },
        // Its result is a toast on whatever screen is up.
        { "the problem upload", "/FlashImageCropper/upload.php", R"({"code":1,"msg":"ok"})",
          [](VMOlderServiceClient& older, int&) {
              older.postProblemData({ 'l', 'o', 'g' }, 42, 3);
          } },
        // The token opens a game page for the user who asked.
        { "the auto-login token", "/site/autoLogin", R"({"token":"g-1001"})",
          [](VMOlderServiceClient& older, int& blocks) {
              older.getGameTokenWithDic(
                  nlohmann::json::object(),
                  platform::UserSession::bound([&blocks](const std::optional<nlohmann::json>&) { ++blocks; }));
          } },
    };
    auto& core = VMWebClientManager::defaultWebClient();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto screen = std::make_shared<Screen>();
        core.setDelegate(screen);
        m_peer.route("POST", row.path, HttpPeerReply::text(row.reply, "application/json"));
        logIn(1001, "token-1001");
        core.currentUserItem()->setUpCurrentRoomItemWithRoomItem(VMRoomItem(80001, "Evening songs"));
        int lateBlocks = 0;
        m_peer.hold("POST", row.path);
        const size_t before = m_peer.count(row.path);
        row.call(VMOlderServiceClient::defaultClient(), lateBlocks);
        ASSERT_TRUE(arrived(row.path, before));
        NSObjectXX::logout();
        logIn(1009, "token-1009");
        m_peer.release("POST", row.path);
        pump([&] { return screen->heard + lateBlocks > 0; }, 1s);
        platform::MainLoop::main().drain();
        EXPECT_EQ(screen->heard + lateBlocks, 0) << "the last user's answer was heard";

        // The next user's own call is heard once.
        int ownBlocks = 0;
        row.call(VMOlderServiceClient::defaultClient(), ownBlocks);
        ASSERT_TRUE(pump([&] { return screen->heard + ownBlocks > 0; }));
        platform::MainLoop::main().drain();
        EXPECT_EQ(screen->heard + ownBlocks + lateBlocks, 1);
    }
}

} // namespace
