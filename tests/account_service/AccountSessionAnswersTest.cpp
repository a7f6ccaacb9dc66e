// The account client's answers belong to the user's session that asked: a
// login answer, a kernel answer or a delayed call of the last user, let
// through by the account server peer only once the next user is logged in,
// reaches neither the next user's item, nor the store, nor a screen; and a
// login abandoned before its answer came logs nobody in.
#include "AccountTestSupport.h"

#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/HttpInFlight.h"
#include "platform/LoginAttempt.h"
#include "platform/Image.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "support/LogCapture.h"
#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"

#include <functional>

using namespace account_test;
using namespace std::chrono_literals;

namespace {

class AccountSessionAnswers : public AccountClientTest {
protected:
    void SetUp() override
    {
        AccountClientTest::SetUp();
        // The log-out's own reports go to the peer too: nothing leaves loopback.
        ServerURL::setExternalHost("127.0.0.1:" + std::to_string(m_http.port()));
        ServerURL::setStatisticsHost("127.0.0.1:" + std::to_string(m_http.port()));
    }
    void TearDown() override
    {
        m_account.releaseHeld();
        ServerURL::setExternalHost("");
        ServerURL::setStatisticsHost("");
        AccountClientTest::TearDown();
    }
    // A login through the HTTP services, as the login screen makes it.
    // A login by another road: as each does, an attempt of its own that
    // logs the user in.
    static void logInElsewhere(int64_t id, const std::string& name)
    {
        platform::LoginAttempt::begin([&] {
            auto user = std::make_shared<VMCurrentUserItem>();
            user->ID = id;
            user->setName(name);
            user->zorpToken = "token-" + std::to_string(id);
            VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
            platform::LoginAttempt::loggedIn();
        });
    }
    // 4242 asks through `path`, whose answer the peer holds; he logs out and
    // 1009 logs in; then the peer gives `reply`. Nothing of 1009 changes and
    // no screen is told.
    void expectALateAnswerChangesNothingOfTheNextUser(const char* path, const peers::HttpPeerReply& reply,
                                                      const std::function<void()>& ask)
    {
        logInElsewhere(kUserId, "Ann");
        currentUser()->setPassword(kPassword);
        currentUser()->hostIP = "10.1.2.3";
        currentUser()->setPhoneNum(32000);
        m_http.route("POST", path, reply);
        m_http.hold("POST", path);
        const size_t before = m_http.count(path);
        ask();
        for (size_t n = m_http.requests().size() + 1; m_http.count(path) == before; ++n)
            ASSERT_TRUE(m_http.waitForRequests(n, 10s));

        NSObjectXX::logout();
        logInElsewhere(kNextUser, "Bea");
        currentUser()->setPassword("bea-pw");
        currentUser()->setPhoneNum(7);
        m_http.release("POST", path);
        // Until the answer's completion has run, so that what it would tell
        // is told, however long a loaded machine takes; twice, for what that
        // completion asks in its turn.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(pump([] { return platform::httpRequestsInFlight() == 0; }));
            platform::MainLoop::main().drain();
        }

        auto me = currentUser();
        EXPECT_EQ(me->ID, kNextUser);
        EXPECT_EQ(me->password(), "bea-pw");
        EXPECT_EQ(me->storedPhoneNum(), 7);
        EXPECT_TRUE(m_events.lines().empty()) << testing::PrintToString(m_events.lines());
        m_events.clear();
    }
    // The account server's requests of one message id since `since` of them.
    size_t asked(uint16_t messageId, size_t since) const { return requestCount(messageId) - since; }

    static constexpr int64_t kNextUser = 1009;
};

// User 4242's login is sent; before its answer comes the attempt is
// abandoned; user 1009 is logged in; then the answer comes. Either way the
// answer finds another user than the one it would have replaced.
TEST_F(AccountSessionAnswers, ALoginAnswerOfAnAbandonedAttemptLogsNobodyIn)
{
    struct Row {
        const char* why;
        std::function<void()> before;  // who is logged in when the login is asked
        std::function<void()> abandon; // ends with 1009 logged in
    } const rows[] = {
        // The settings' log-out and a forced one both end the session here.
        {"a log-out, then the next login", [] { logInElsewhere(1001, "Ann"); },
         [] {
             NSObjectXX::logout();
             logInElsewhere(kNextUser, "Bea");
         }},
        // Nobody was logged in: the other login is the only sign.
        {"another login while logged out", [] {}, [] { logInElsewhere(kNextUser, "Bea"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        test_support::LogCapture log;
        row.before();
        m_account.holdReplies({102});
        ASSERT_EQ(client().loginWithUserName(std::to_string(kUserId), kPassword), 101);
        ASSERT_TRUE(m_account.waitForHeld(1));
        row.abandon();
        const size_t tasksBefore = m_http.count("/taskservice/querytask");
        m_account.releaseHeld();
        // The kernel has handed the answer over.
        ASSERT_TRUE(pump([&] { return log.contains("ZORP token"); }));
        platform::MainLoop::main().drain();
        advance(1s);
        pump([] { return false; }, 100ms);

        auto me = currentUser();
        ASSERT_TRUE(me);
        EXPECT_EQ(me->ID, kNextUser);
        EXPECT_EQ(me->name(), "Bea");
        EXPECT_EQ(m_events.count("login "), 0u) << testing::PrintToString(m_events.lines());
        EXPECT_FALSE(m_events.has("room createRoomObject"));
        EXPECT_FALSE(m_events.has("room ConnectMps"));
        EXPECT_FALSE(client().isLogin);
        EXPECT_NE(platform::UserDefaults::standard().stringForKey("UDID"), std::to_string(kUserId));
        EXPECT_EQ(m_http.count("/taskservice/querytask"), tasksBefore);

        client().logOutPart2();
        platform::MainLoop::main().drain();
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        m_events.clear();
    }
}

// What the login set going for a little later (the task list at 0.1 s, the
// stored rooms, values and profile at 0.5 s) belongs to its session: after
// the session's end they ask nothing, for nobody.
TEST_F(AccountSessionAnswers, TheLoginsDelayedCallsGoWithItsSession)
{
    struct Row {
        const char* why;
        std::function<void()> end;
    } const rows[] = {
        {"the app's log-out", [] { NSObjectXX::logout(); }},
        // The account server ends the login itself (passed before too).
        {"the account server's forced log-out",
         [this] {
             m_account.sendForcedLogout(0);
             ASSERT_TRUE(pump([&] { return m_events.has("squeeze 4242"); }));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const size_t tasks = m_http.count("/taskservice/querytask");
        const size_t rooms = requestCount(801), values = requestCount(603), infos = requestCount(605);
        logInAccount();
        ASSERT_TRUE(m_events.has("login 1 4242 "));
        row.end();
        logInElsewhere(kNextUser, "Bea");
        advance(1s);
        pump([&] { return m_http.count("/taskservice/querytask") > tasks || asked(603, values) > 0; }, 1s);

        EXPECT_EQ(m_http.count("/taskservice/querytask"), tasks);
        EXPECT_EQ(asked(801, rooms), 0u);
        EXPECT_EQ(asked(603, values), 0u);
        EXPECT_EQ(asked(605, infos), 0u);
        EXPECT_EQ(currentUser()->ID, kNextUser);

        client().logOutPart2();
        platform::MainLoop::main().drain();
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        m_events.clear();
    }
}

// 4242 asks for his stored rooms, values and profile and changes his name;
// the answers are held; he logs out; 1009 logs in; the answers come.
TEST_F(AccountSessionAnswers, KernelAnswersOfAnEndedSessionReachNoScreenNorTheNextUser)
{
    logInAccount();
    // Past the login's own follow-ups and all their answers.
    advance(600ms);
    ASSERT_TRUE(pump([&] {
        return m_events.has("level 4242") && m_events.has("room setUserInfo") && !currentUser()->saveRoomList.empty();
    }));
    currentUser()->saveRoomList.clear();
    m_events.clear();
    const size_t heldBefore = m_account.heldCount();
    m_account.holdReplies({801, 603, 605, 903});
    client().GetRoomList();
    client().GetUserValue();
    client().GetUserInfo(kUserId);
    ASSERT_EQ(client().changeUserInfoWithType(2, "Anna"), 1);
    platform::MainLoop::main().drain();   // the profile's ask goes out from the main loop
    ASSERT_TRUE(m_account.waitForHeld(heldBefore + 4));

    NSObjectXX::logout();
    logInElsewhere(kNextUser, "Bea");
    m_account.releaseHeld();
    pump([&] { return !m_events.lines().empty() || !currentUser()->saveRoomList.empty(); }, 2s);
    platform::MainLoop::main().drain();
    // Past the 5 s after which an unanswered profile is reported failed.
    advance(6s);
    pump([] { return false; }, 100ms);

    auto me = currentUser();
    ASSERT_TRUE(me);
    EXPECT_EQ(me->ID, kNextUser);
    EXPECT_EQ(me->name(), "Bea");
    EXPECT_TRUE(me->saveRoomList.empty()) << me->saveRoomList.size() << " stored rooms";
    EXPECT_TRUE(m_events.lines().empty()) << testing::PrintToString(m_events.lines());
}

// The client's web answers (through the HTTP core or straight to the HTTP
// client) are its asker's too: 4242's password change and avatar upload,
// answered after 1009 logged in, change nothing of 1009 and tell no screen.
TEST_F(AccountSessionAnswers, WebAnswersOfAnEndedSessionChangeNothingOfTheNextUser)
{
    struct Row {
        const char* why;
        const char* path;
        const char* reply;
        std::function<void()> ask;
    } const rows[] = {
        // Code 2 stores the new password in the user item.
        {"a password change", "/api/chkpwd.php", "2", [] { client().changePassword("newpw", kPassword); }},
        // The answer's photo number goes into the user item.
        {"an avatar upload", "/FlashImageCropper/upload.php", "http://img/4242_32001.png",
         [] { client().uploadPhotoImageWithData(platform::Image(200, 100).encodePng()); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        expectALateAnswerChangesNothingOfTheNextUser(row.path, peers::HttpPeerReply::text(row.reply), row.ask);
    }
}

// A failed answer is its asker's too: 4242's password change or avatar
// upload, failing (a 500, a refused connection) after 1009 logged in, tells
// 1009's screen nothing and changes nothing of hers.
TEST_F(AccountSessionAnswers, FailedWebAnswersOfAnEndedSessionReachNoDelegate)
{
    struct Row {
        const char* why;
        const char* path;
        peers::HttpPeerFailure failure;
        std::function<void()> ask;
    } const rows[] = {
        {"a password change answered 500", "/api/chkpwd.php", peers::HttpPeerFailure::ServerError,
         [] { client().changePassword("newpw", kPassword); }},
        {"a password change refused", "/api/chkpwd.php", peers::HttpPeerFailure::Refused,
         [] { client().changePassword("newpw", kPassword); }},
        {"an avatar upload answered 500", "/FlashImageCropper/upload.php", peers::HttpPeerFailure::ServerError,
         [] { client().uploadPhotoImageWithData(platform::Image(200, 100).encodePng()); }},
        {"an avatar upload refused", "/FlashImageCropper/upload.php", peers::HttpPeerFailure::Refused,
         [] { client().uploadPhotoImageWithData(platform::Image(200, 100).encodePng()); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto reply = peers::HttpPeerReply::text("");
        reply.failure = row.failure;
        expectALateAnswerChangesNothingOfTheNextUser(row.path, reply, row.ask);
    }
}

} // namespace
