// The message-push connection across a log-out, on the real kernel against the
// loopback push server: the push login carries the user of the account login
// that opened it, so the next user's login needs a connection of its own, and
// what still comes over the last user's connection once his session has ended
// reaches no screen. Real clock, bounded waits.
#include "RoomTestSupport.h"

#include "peers/PushServerPeer.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "platform/UserSession.h"
#include "room_service/RoomKernelBinding.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr int64_t kLastUser = 1001;
constexpr int64_t kNextUser = 1009;

// Hears the balance besides what every room screen hears.
class PushBalanceScreen : public room_test::RecordingDelegate {
public:
    void OnBalanceNotify() override { add("OnBalanceNotify"); }
};

class RoomPushSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& defaults = platform::UserDefaults::standard();
        defaults.set("VMMpsHost", push.host());
        defaults.set("VMMpsPort", std::to_string(push.port()));
        client = room_test::realKernelClient();
        last->ID = kLastUser;
        last->setName("alice");
        next->ID = kNextUser;
        next->setName("bob");
        room_test::setLoggedInUser(last);
        client->createRoomObject();
        client->setDelegate(screen);
    }
    void TearDown() override
    {
        client->closeConnectMPS();
        auto& defaults = platform::UserDefaults::standard();
        defaults.removeObjectForKey("VMMpsHost");
        defaults.removeObjectForKey("VMMpsPort");
        VMRoomWebClientDelegate::setRoomClientDelegate({});
        room_test::setLoggedInUser(nullptr);
        loop.drain();
    }
    // What an account login asks of the room client for its user.
    void accountLogin()
    {
        client->setUserInfo();
        client->ConnectMps();
    }
    // The last user logged in, his push login answered.
    void lastLoggedIn()
    {
        accountLogin();
        const auto login = push.waitForLogin();
        ASSERT_TRUE(login);
        ASSERT_EQ(login->userId, kLastUser);
        ASSERT_TRUE(push.sendLoginAnswer(0));
    }
    // His session ends as a log-out ends it: the item keeps no id.
    void lastLogsOut()
    {
        platform::UserSession::end();
        last->ID = 0;
    }
    static std::string credit(int64_t userId, int64_t gain)
    {
        return "<m><msg_type>4</msg_type><src_id>" + std::to_string(userId) + "</src_id><gain_value>"
               + std::to_string(gain) + "</gain_value></m>";
    }

    platform::MainLoop& loop = platform::MainLoop::main();
    peers::PushServerPeer push;
    std::shared_ptr<VMRoomWebClientManager> client;
    std::shared_ptr<VMCurrentUserItem> last = std::make_shared<VMCurrentUserItem>();
    std::shared_ptr<VMCurrentUserItem> next = std::make_shared<VMCurrentUserItem>();
    std::shared_ptr<PushBalanceScreen> screen = std::make_shared<PushBalanceScreen>();
};

// The push server sends a user's credits and notices over the connection
// logged in as him: without a push login of his own the next user hears
// none of them until the program starts again.
TEST_F(RoomPushSession, TheNextUsersLoginHasAPushConnectionOfItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(lastLoggedIn());
    const int lastsConnection = push.records().back().connection;
    lastLogsOut();
    room_test::setLoggedInUser(next);
    accountLogin();

    const auto login = push.waitForLogin(5s);
    ASSERT_TRUE(login) << "the next user's login made no push login";
    EXPECT_EQ(login->userId, kNextUser);
    EXPECT_NE(push.records().back().connection, lastsConnection);
    EXPECT_EQ(push.connectionCount(), 2);

    // And what comes over it is heard: a credit of someone he gave to.
    ASSERT_TRUE(push.sendLoginAnswer(0));
    const std::string xml = credit(31, 10);
    ASSERT_TRUE(push.pushMessage(0, std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size())));
    EXPECT_TRUE(loop.runUntil([&] { return screen->count("OnBalanceNotify") == 1; }, 10s));
}

// A credit pushed for the last user after his log-out, before anyone logs
// in again: it tells no screen that a balance changed.
TEST_F(RoomPushSession, TheLastUsersPushAfterHisSessionReachesNoScreen)
{
    ASSERT_NO_FATAL_FAILURE(lastLoggedIn());
    lastLogsOut();
    test_support::LogCapture log;
    const std::string xml = credit(kLastUser, 8400);
    ASSERT_TRUE(push.pushMessage(0, std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size())));
    // The kernel thread drops the push without posting anything: the loop
    // turns in short slices while either outcome is looked for.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    const auto settled = [&] { return screen->count("OnBalanceNotify") > 0 || log.contains("push of an ended session"); };
    while (!settled() && std::chrono::steady_clock::now() < limit)
        loop.runUntil(settled, 20ms);
    loop.drain();
    EXPECT_EQ(screen->count("OnBalanceNotify"), 0u) << testing::PrintToString(screen->texts());
    EXPECT_TRUE(log.contains("push of an ended session"));
}

} // namespace
