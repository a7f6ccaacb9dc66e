// The account client's session against the account server peer: a login and
// what follows it on the virtual clock, the client's own codes, the 35 s
// time-out, repeated and guest results, and the forced log-out.
#include "AccountTestSupport.h"

#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/CredentialStore.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/LogCapture.h"

using namespace account_test;
using namespace std::chrono_literals;

// Puts the account client through whole logins and reads three traces of them: the event lines in
// m_events, the requests that m_account and m_http received, and the client's own flags. Timers
// move by exact steps of advance, while pump waits for a condition that hangs on an answer and
// returns whether it came true. Where the server must not answer, setSilent comes before the
// login. Tests that expect no request still pump for 50 ms on a condition that stays false, so a
// stray one has time to arrive.
TEST_F(AccountClientTest, LoginMakesTheUserBindsTheRoomClientAndAsksTheFollowUpsOnTime)
{
    // The capture starts before the login, so the searches at the end also cover what is logged
    // during it.
    test_support::LogCapture log;
    logInAccount();
    // An event line holds the result code, the user's ID and the message. A success has an empty
    // message, hence the space at the end.
    EXPECT_TRUE(m_events.has("login 1 4242 ")) << testing::PrintToString(m_events.lines());
    auto me = currentUser();
    ASSERT_TRUE(me);
    EXPECT_EQ(me->ID, kUserId);
    EXPECT_EQ(me->zorpToken, m_account.tokenOf(kUserId));
    EXPECT_EQ(me->password(), kPassword);
    EXPECT_TRUE(client().isLogin);
    EXPECT_TRUE(m_events.has("restoreTransactionObserver"));
    // This wait must leave the virtual clock where it is, or the steps of 99 ms and 1 ms below
    // would no longer meet the 0.1 s mark.
    ASSERT_TRUE(pump([&] { return m_events.has("room ConnectMps"); }, 2s));
    EXPECT_TRUE(m_events.has("room createRoomObject"));
    // The saved login: the name in the defaults, the password in the credential store.
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("UDID"), "4242");
    EXPECT_EQ(platform::CredentialStore::standard().get("Password"), std::optional<std::string>(kPassword));

    // Nothing else asked before 0.1 s; the task list at 0.1 s; the rest at 0.5 s.
    EXPECT_EQ(m_http.count("/taskservice/querytask"), 0u);
    // Each delay is tested on both sides of its limit: 99 + 1 = 100 ms for the task list, then 399
    // + 1 = 500 ms in all for the other three.
    advance(99ms);
    EXPECT_EQ(m_http.count("/taskservice/querytask"), 0u);
    advance(1ms);
    EXPECT_TRUE(m_http.waitForRequests(1, 5s));
    EXPECT_TRUE(pump([&] { return m_http.count("/taskservice/querytask") == 1; }, 5s));
    EXPECT_EQ(requestCount(801) + requestCount(603) + requestCount(605), 0u);
    advance(399ms);
    EXPECT_EQ(requestCount(801) + requestCount(603) + requestCount(605), 0u);
    advance(1ms);
    EXPECT_TRUE(pump([&] { return requestCount(801) == 1 && requestCount(603) == 1 && requestCount(605) == 1; }, 5s))
        << testing::PrintToString(requestIds());

    // Neither the password nor the session's token ever reaches the log.
    const std::string text = log.text();
    EXPECT_EQ(text.find(kPassword), std::string::npos);
    EXPECT_EQ(text.find(m_account.tokenOf(kUserId)), std::string::npos);
    // A text that must be there: it shows the capture really holds the log around the token, so
    // the two searches above did not pass on an empty text.
    EXPECT_NE(text.find("ZORP token"), std::string::npos);
}

// These refusals are return values, given before the server is asked. The type picks the code, not
// the field that is empty: for type 0 either gap gives 100, for type 1 an empty password gives 102
// with or without a name.
TEST_F(AccountClientTest, CodesOfTheClientItself)
{
    // A refused login must not replace the name already held, so a known one is put there first
    // and compared after each case.
    client().currentUserName = "before";
    struct Case {
        const char* name;
        const char* password;
        int32_t type;
        int32_t code;
    } const cases[] = {
        {"someone", "", 0, 100},  // own account, empty password
        {"", "pw", 0, 100},       // own account, empty name
        {"someone", "", 1, 102},  // outside account
        {"", "", 1, 102},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(client().loginWithUserName(c.name, c.password, c.type), c.code) << c.name << "/" << c.password;
        EXPECT_EQ(client().currentUserName, std::optional<std::string>("before"));
    }
    setNetwork(false);
    EXPECT_EQ(client().loginWithUserName("4242", kPassword), 1001);
    EXPECT_EQ(client().login(), 1001);
    // The empty list after this wait speaks for all the calls above, the four refused cases as
    // well as the two without a network.
    pump([] { return false; }, 50ms);
    EXPECT_TRUE(m_account.received().empty());
}

TEST_F(AccountClientTest, SavedLoginAfterALogOutSendsNothing)
{
    // Name and password are both saved, so the log-out flag alone leads to 102; the next test
    // saves the same two without the flag and gets 101.
    platform::UserDefaults::standard().set("isLogOut", true);
    platform::UserDefaults::standard().set("UDID", "4242");
    platform::CredentialStore::standard().set("Password", kPassword);
    EXPECT_EQ(client().loginWithSaveUser(), 102);
    pump([] { return false; }, 50ms);
    EXPECT_TRUE(m_account.received().empty());
}

TEST_F(AccountClientTest, SavedLoginWithPasswordLogsInWithIt)
{
    platform::UserDefaults::standard().set("UDID", "4242");
    platform::CredentialStore::standard().set("Password", kPassword);
    EXPECT_EQ(client().loginWithSaveUser(), 101);
    // 101 only says that the login is under way. The count matches any result code, so a failure
    // ends the wait too and the next line shows what came.
    ASSERT_TRUE(pump([&] { return m_events.count("login ") > 0; }));
    EXPECT_TRUE(m_events.has("login 1 4242 "));
}

TEST_F(AccountClientTest, SavedLoginWithoutUdidStartsAGuestLoginAndTheLocalGuestAtOnce)
{
    // With a silent server, the single login event below can only come from the client itself.
    m_account.setSilent({0, 1, 2});
    EXPECT_EQ(client().loginWithSaveUser(), 101);
    // The local guest session is reported before any answer of the server.
    ASSERT_EQ(m_events.count("login "), 1u);
    const std::string line = m_events.lines().front();
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(line.rfind("login 1 909", 0), 0u) << line;
    EXPECT_TRUE(client().isGuest);
    EXPECT_TRUE(m_account.waitForCount(1));
    // Here 102 is the number of the guest request, not the return code 102 of a refused login.
    EXPECT_EQ(requestIds().front(), 102);
}

TEST_F(AccountClientTest, GuestWithoutSavedNameGetsAShortStableGuestId)
{
    EXPECT_EQ(client().loginWithGuestPart(), 101);
    auto me = currentUser();
    ASSERT_TRUE(me);
    const std::string id = std::to_string(me->ID);
    EXPECT_EQ(id.rfind("909", 0), 0u) << id;
    // The prefix 909 leaves at most six digits for the rest, so the largest ID is 909999999, which
    // still fits a signed 32-bit number.
    EXPECT_LE(id.size(), 9u);
    EXPECT_EQ(me->name(), "游客");
    EXPECT_TRUE(m_events.has("login 1 " + id + " 游客登录"));
    // The same device gets the same id again.
    client().isLogin = false;
    client().loginWithGuestPart();
    EXPECT_EQ(currentUser()->ID, std::stoll(id));
}

TEST_F(AccountClientTest, NoResultIn35SecondsLogsOutAndReportsTheTimeOut)
{
    m_account.setSilent({0, 1, 2});
    ASSERT_EQ(client().loginWithUserName("4242", kPassword), 101);
    // 34999 + 1 ms is exactly 35 s: nothing may be reported one step earlier. The report then has
    // code 1000 and user 0.
    advance(34999ms);
    EXPECT_EQ(m_events.count("login "), 0u);
    advance(1ms);
    EXPECT_TRUE(m_events.has("login 1000 0 连接服务器超时,请您稍后重新尝试!"));
    EXPECT_TRUE(client().isOutTime);
    EXPECT_FALSE(client().isLogin);
    EXPECT_TRUE(m_events.has("room LogOutRoom"));
}

TEST_F(AccountClientTest, ATimelyResultCancelsTheTimeOutAndASecondResultIsIgnored)
{
    logInAccount();
    const int64_t id = currentUser()->ID;
    // Past the 35 s limit, so a timer left running would have added a second login event by now.
    advance(40s);
    EXPECT_EQ(m_events.count("login "), 1u);
    // A late success for another user, handed in directly: neither a new event nor a change of the
    // current user may follow.
    client().OnLoginRetWithResult(1, 777, std::string(), false, true, std::string("other"));
    EXPECT_EQ(m_events.count("login "), 1u);
    EXPECT_EQ(currentUser()->ID, id);
}

TEST_F(AccountClientTest, AFailedGuestResultRetriesSilentlyAfterAMinute)
{
    m_account.setSilent({0, 1, 2});
    ASSERT_EQ(client().loginWithGuest(), 101);
    ASSERT_TRUE(m_account.waitForCount(1));
    // The first request must be counted before the clock moves, so that a count of 2 later can
    // only mean the retry.
    ASSERT_TRUE(pump([&] { return requestCount(102) == 1; }, 2s));
    // The server is silent, so the failure is handed in here. For a guest, code 3 starts a wait
    // and is not reported.
    client().OnLoginRetWithResult(3, 0, std::string("busy"), false, true, std::nullopt);
    EXPECT_EQ(m_events.count("login "), 0u);
    advance(59s);
    pump([] { return false; }, 50ms);
    EXPECT_EQ(requestCount(102), 1u);
    // 59 + 1 s make the full minute. That is also beyond the 35 s limit, so the last check shows
    // that no time-out was reported meanwhile.
    advance(1s);
    EXPECT_TRUE(pump([&] { return requestCount(102) == 2; }, 5s));
    EXPECT_EQ(m_events.count("login "), 0u);
}

TEST_F(AccountClientTest, RefusedLoginIsReportedWithTheServersCodeAndLeavesTheRoom)
{
    // The client is in a room when the refusal arrives, so there is one to leave.
    m_room->inRoom = true;
    ASSERT_EQ(client().loginWithUserName("4242", "wrong"), 101);
    ASSERT_TRUE(pump([&] { return m_events.count("login ") > 0; }));
    EXPECT_TRUE(m_events.has("login 0 0 wrong password")) << testing::PrintToString(m_events.lines());
    EXPECT_FALSE(client().isLogin);
    EXPECT_TRUE(pump([&] { return m_events.has("room LogOutRoom"); }, 2s));
}

TEST_F(AccountClientTest, ForcedLogOutTellsTheScreenFirstAndPostsTheNotificationLast)
{
    logInAccount();
    auto& centre = platform::NotificationCenter::defaultCenter();
    // The observer writes to the same list as the other events, which makes their order readable
    // from one place.
    auto token = centre.addObserver("OnUserSequeezeLogOut", this,
                                    [&](const platform::Notification&) { m_events.add("notification"); });
    // The room connection must be done first; its line could otherwise land after the clear below
    // and spoil the order.
    ASSERT_TRUE(pump([&] { return m_events.has("room ConnectMps"); }, 2s));
    // Only the pair of the user's own ID and type 0 is a forced log-out; each call here has one of
    // the two wrong.
    client().OnStatusChg(999, 0);   // another user
    client().OnStatusChg(kUserId, 1); // another type
    EXPECT_EQ(m_events.count("squeeze"), 0u);
    m_events.clear();
    m_account.sendForcedLogout(0);
    ASSERT_TRUE(pump([&] { return m_events.has("notification"); }));
    const auto lines = m_events.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "squeeze 4242");
    EXPECT_EQ(lines.back(), "notification");
    EXPECT_TRUE(m_events.has("room LogOutRoom"));
    EXPECT_FALSE(client().isLogin);
    // The observer refers to this fixture's event list, so it has to leave the shared centre
    // before the fixture goes.
    centre.removeObserver(token);
}
