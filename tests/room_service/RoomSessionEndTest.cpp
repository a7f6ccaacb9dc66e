// A room entered by the last user, heard from as his session ends: a log-out
// ends the session first and leaves the room a moment later (the room screen
// hears the notice), while the network thread goes on handing over what it
// read. Neither those records nor what they leave queued (a reconnection a
// few seconds on, a line for the screen) reaches the last user's screen and
// account item, the next user's room entry, screen or account item.
#include "RoomTestSupport.h"

#include "model/VMRoomItem.h"
#include "platform/MainLoop.h"
#include "platform/UserSession.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr int64_t kLast = 1001;
constexpr int64_t kNext = 1009;
constexpr int64_t kLastBalance = 800;
constexpr int64_t kNextBalance = 300;

// Hears the balance besides what every room screen hears.
class BalanceScreen : public room_test::RecordingDelegate {
public:
    void OnBalanceNotify() override { add("OnBalanceNotify"); }
};

RKN_LIVESHOW_STRU_USER_INFO liveUser(int64_t id, const char* name)
{
    RKN_LIVESHOW_STRU_USER_INFO u{};
    u.i64UserId = id;
    u.pszName = name;
    u.iLoginSource = 13;
    return u;
}

class RoomSessionEnd : public room_test::RoomClientTest {
protected:
    void SetUp() override
    {
        RoomClientTest::SetUp();
        screen = std::make_shared<BalanceScreen>();
        user->ID = kLast;
        user->setUserBalance(kLastBalance);
        next->ID = kNext;
        next->setName("bob");
        next->setUserBalance(kNextBalance);
    }
    void TearDown() override
    {
        next->setCurrentRoomItem(nullptr);
        RoomClientTest::TearDown();
    }
    // The rest of the log-out after the session's end: the room screen
    // leaves the room; then the next user logs in and asks for room 77.
    void leaveAndLetTheNextUserIn()
    {
        client->LogOutRoom();
        room_test::setLoggedInUser(next);
        kernel->clearCalls();
        const nlohmann::json room = {
            {"roomid", 77}, {"stype", 1}, {"id", 6677}, {"phid", 2},
            {"ip", nlohmann::json::array({{{"ip", "10.0.0.2"}, {"port", 6119}, {"isp", 1}}})},
        };
        ASSERT_TRUE(client->liveZovuUserLoginRoom(room));
        client->setDelegate(nextScreen);
    }
    size_t audienceOf(const std::shared_ptr<VMCurrentUserItem>& who)
    {
        auto room = who->currentRoomItem();
        return room ? room->userListCopy().size() : 0;
    }

    std::shared_ptr<VMCurrentUserItem> next = std::make_shared<VMCurrentUserItem>();
    std::shared_ptr<BalanceScreen> nextScreen = std::make_shared<BalanceScreen>();
};

using Sinks = FakeRoomKernel::Sinks;

// Each row: a record of the last user's room, and whether the network thread
// handed it over just before the session ended (what it queued runs after
// the end) or in the moment between the end and the room's leaving.
TEST_F(RoomSessionEnd, TheLastUsersRoomReachesNothingOnceHisSessionHasEnded)
{
    struct Row {
        const char* why;
        bool beforeTheEnd;
        std::function<void(Sinks&)> record;
    } rows[] = {
        // The server's refusal of a room entered reads as a lost room: a
        // reconnection 5 s on, which would log the next user's entry out
        // and log in again.
        {"a refusal, just before the end", true, [](Sinks& s) { s.base->OnLoginFailed(2, "gone"); }},
        {"a refusal, after the end", false, [](Sinks& s) { s.base->OnLoginFailed(2, "gone"); }},
        // Written into whoever is logged in when it comes.
        {"a balance notice", false, [](Sinks& s) { s.valueAdded->OnBalanceNotify(99999); }},
        {"a balance notice, just before the end", true, [](Sinks& s) { s.valueAdded->OnBalanceNotify(99999); }},
        // Makes the logged-in user the visitor the server names.
        {"a visitor's identity", false, [](Sinks& s) { s.base->OnVisitorUserInfo(555, "guest", 4); }},
        {"a public chat line", false, [](Sinks& s) { s.base->OnChatMessage(0, 7, 0, "", "", "hello room"); }},
        {"a user entering", false, [](Sinks& s) {
             auto u = liveUser(31, "dee");
             s.base->OnLiveZovuUserEnter(&u);
         }},
        // The room's own entry answered: it would pass for the next user's.
        {"the entry's success", false, [](Sinks& s) { s.base->OnLoginSucc(8, 3, 0, "topic", "hi", ""); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        client = VMRoomWebClientManager::replaceWebClientForTesting();
        client->setNetworkProbe([this] { return network.load(); });
        user->ID = kLast;
        user->setName("alice");
        user->setUserBalance(kLastBalance);
        next->setUserBalance(kNextBalance);
        room_test::setLoggedInUser(user);
        user->setCurrentRoomItem(nullptr);
        next->setCurrentRoomItem(nullptr);
        ASSERT_NO_FATAL_FAILURE(loggedInRoom());
        settle();
        const size_t lastAudience = audienceOf(user);
        markHeard();
        nextScreen = std::make_shared<BalanceScreen>();

        if (row.beforeTheEnd)
            fire(row.record);
        platform::UserSession::end();
        if (!row.beforeTheEnd)
            fire(row.record);
        ASSERT_NO_FATAL_FAILURE(leaveAndLetTheNextUserIn());
        const auto nextsEntry = kernel->calls();
        settle();
        // The reconnection's delay, and every login time-out and retry after it.
        for (int i = 0; i < 20; ++i)
            advance(1000ms);
        settle();

        EXPECT_EQ(heardSince(), std::vector<std::string>{}) << "the last user's screen";
        EXPECT_EQ(nextScreen->texts(), std::vector<std::string>{}) << "the next user's screen";
        EXPECT_EQ(kernel->calls(), nextsEntry) << "the next user's entry was left or sent again";
        EXPECT_FALSE(client->isSuc()) << "the next user's room passes for entered";
        EXPECT_EQ(user->ID, kLast);
        // Handed over in his session, his balance is his to keep.
        if (!row.beforeTheEnd) {
            EXPECT_EQ(user->userBalance(), kLastBalance);
        }
        EXPECT_EQ(audienceOf(user), lastAudience);
        EXPECT_EQ(next->ID, kNext);
        EXPECT_EQ(next->name(), "bob");
        EXPECT_EQ(next->userBalance(), kNextBalance);
        EXPECT_EQ(audienceOf(next), 0u);
        client->LogOutRoom();
        settle();
    }
}

// A room entered by a step of the last user's session (a swipe's switch logs
// in off the main thread) while his log-out comes: the room is his session's,
// so what it hands over reaches no one, not even as the next session's.
TEST_F(RoomSessionEnd, ARoomEnteredByAStepAsItsSessionEndsIsThatSessions)
{
    bool started = false;
    platform::UserSession::bound([&] {
        platform::UserSession::end();
        started = enterLiveRoom();
    })();
    ASSERT_TRUE(started);
    markHeard();
    fire([](Sinks& s) { s.base->OnLoginSucc(8, 3, 0, "topic", "hi", ""); });
    fire([](Sinks& s) { s.valueAdded->OnBalanceNotify(99999); });
    settle();
    EXPECT_FALSE(client->isSuc());
    EXPECT_EQ(heardSince(), std::vector<std::string>{});
    EXPECT_EQ(user->userBalance(), kLastBalance);
    client->LogOutRoom();
    settle();
}

// A line the last user said just before his log-out, which the room server
// acknowledges only after it: it is his, so it is filed in no room and shown
// on no screen, neither his nor the next user's, nor told as a send result.
TEST_F(RoomSessionEnd, ALineSaidBeforeTheEndAndAcknowledgedAfterItReachesNobody)
{
    ASSERT_NO_FATAL_FAILURE(loggedInRoom());
    settle();
    auto room = user->currentRoomItem();
    ASSERT_TRUE(room);
    room->allowPublicChat = true;
    kernel->acknowledgeChatAtOnce = false;
    const size_t filed = room->publicMessageListCopy().size();
    markHeard();
    ASSERT_EQ(client->SendChatID(0, "last words", 0), 5);
    settle();
    ASSERT_EQ(kernel->heldChatCount(), 1u);
    platform::UserSession::end();
    ASSERT_NO_FATAL_FAILURE(leaveAndLetTheNextUserIn());
    kernel->settleHeldChats(true);
    settle();
    EXPECT_EQ(heardSince(), std::vector<std::string>{}) << "the last user's screen";
    EXPECT_EQ(nextScreen->texts(), std::vector<std::string>{}) << "the next user's screen";
    EXPECT_EQ(room->publicMessageListCopy().size(), filed);
    client->LogOutRoom();
    settle();
}

// What the rule must not cost: the next user's own room is heard as before.
TEST_F(RoomSessionEnd, TheNextUsersOwnRoomIsHeard)
{
    ASSERT_NO_FATAL_FAILURE(loggedInRoom());
    settle();
    platform::UserSession::end();
    ASSERT_NO_FATAL_FAILURE(leaveAndLetTheNextUserIn());
    fire([](Sinks& s) { s.base->OnLoginSucc(8, 3, 0, "topic", "", ""); });
    fire([](Sinks& s) {
        auto u = liveUser(31, "dee");
        s.base->OnLiveZovuUserEnter(&u);
        s.valueAdded->OnBalanceNotify(450);
    });
    settle();
    EXPECT_TRUE(client->isSuc());
    EXPECT_EQ(nextScreen->count("OnLoginRoomSucc"), 1u);
    EXPECT_EQ(nextScreen->count("OnBalanceNotify"), 1u);
    EXPECT_EQ(audienceOf(next), 1u);
    EXPECT_EQ(next->userBalance(), 450);
    client->LogOutRoom();
    settle();
}

} // namespace
