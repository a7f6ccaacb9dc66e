// Logins with outside accounts: the passport requests, their signatures and
// answers, the outside libraries' callbacks and the Weibo SDK front.
#include "AccountTestSupport.h"

#include "account_service/AccountSettings.h"
#include "account_service/VMNewWeiboSSO.h"
#include "account_service/VMParseWeiBoAmountItem.h"

#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/HttpInFlight.h"
#include "platform/LoginAttempt.h"
#include "platform/MainLoop.h"
#include "platform/OutsideSdk.h"
#include "platform/UserDefaults.h"
#include "web_api/NSObjectXX.h"

#include "support/PollFiles.h"

#include <map>

using namespace account_test;
using namespace std::chrono_literals;

namespace {

// The tests script the HTTP peer with answer() or refuse(), start a login on the client, and pump
// until the event log holds the expected "login" line. A line reads code, user id, reason, with
// "nil" where no reason was given. An empty reason leaves a trailing space, as in "login 1 901 ".
class OutsideTest : public AccountClientTest {
protected:
    // What the screen was told of logins, in order.
    std::vector<std::string> logins() const
    {
        // lines() hands back its own vector, so the loop walks a snapshot even if the log grows
        // meanwhile. The prefix includes the space after "login", and rfind from position 0
        // matches at the start of the line alone.
        std::vector<std::string> lines;
        for (const auto& line : m_events.lines())
            if (line.rfind("login ", 0) == 0)
                lines.push_back(line);
        return lines;
    }
    void answer(const std::string& method, const std::string& path, std::string body)
    {
        m_http.route(method, path, peers::HttpPeerReply::text(std::move(body)));
    }
    // A refused connection leaves the client without a body to read. That is a different path from
    // a scripted "fail" answer, which brings the server's own code and reason.
    void refuse(const std::string& method, const std::string& path)
    {
        m_http.route(method, path, peers::HttpPeerReply{.failure = peers::HttpPeerFailure::Refused});
    }
};

} // namespace

// The token is checked before anything is sent: a wrong shape makes the call itself return 105,
// while a good one returns 101 and the result follows as an event.
TEST_F(OutsideTest, TwitterTokenMustHaveExactlyOneDash)
{
    // The first token has no dash and the second has two, so both sides of "exactly one" are
    // tried.
    for (const char* token : {"12345abcdef", "1-2-3"}) {
        EXPECT_EQ(client().logInWithTwitterAccessToken(token, "secret", "v"), 105) << token;
    }
    // The predicate never holds, so this waits the full 50 ms. A request sent by mistake gets time
    // to reach the peer before the count of zero is checked.
    pump([] { return false; }, 50ms);
    EXPECT_EQ(m_http.count("/twitter/twitter_reg.php"), 0u);

    answer("GET", "/twitter/twitter_reg.php", R"({"result":"fail","code":9,"reason":"no"})");
    EXPECT_EQ(client().logInWithTwitterAccessToken("777-key", "secret", "v"), 101);
    ASSERT_TRUE(pump([&] { return m_events.count("login") == 1; }));
    const auto request = m_http.requests().back();
    // The part before the dash, 777, is signed in front of the whole token, so the text hashed is
    // "777777-key" followed by the salt. The secret and the third argument are not part of it.
    EXPECT_EQ(request.param("chk"), md5Hex("777" + std::string("777-key") + account_settings::saltB()));
    EXPECT_TRUE(m_events.has("login 9 0 no"));
}

// The passport's user id and password are what the kernel login uses, so the account server peer
// must know account 901 with the same password. A mismatch would end in a refusal by the account
// server.
TEST_F(OutsideTest, WechatSuccessStartsTheKernelLoginAndReportsOnlyItsResult)
{
    m_account.addAccount(901, "pw901");
    answer("POST", "/wechatApp/mInterface.php", R"({"result":"succ","user_id":901,"user_pwd":"pw901"})");
    EXPECT_EQ(client().logInWithWeChatOpenID("open", "token"), 101);
    ASSERT_TRUE(pump([&] { return m_events.count("login") == 1; }));
    // The whole list is compared, not just looked up: the passport's success must not add a line
    // of its own before the kernel's result.
    EXPECT_EQ(logins(), std::vector<std::string>{"login 1 901 "});
    EXPECT_EQ(client().currentUserName, std::optional<std::string>("901"));
    EXPECT_EQ(client().userLoginType(), 1);
    const auto request = m_http.requests().back();
    // The open id and the token are joined without a separator, "open" + "token", and the salt
    // follows.
    EXPECT_EQ(request.param("sign"), md5Hex("opentoken" + account_settings::saltA()));
    EXPECT_EQ(request.param("pid"), "160");
}

// A "fail" answer reaches the screen with the server's code and reason. A refused connection is
// reported with a code that depends on the login: 105 for the Weibo uid, 107 for QQ and 102 for
// the Weibo user name. In these cases the call has already returned 101, so the failure is known
// from the event.
TEST_F(OutsideTest, PassportRefusalsAndFailures)
{
    answer("GET", "/facebook/faceb_reg.php", R"({"result":"fail","code":7,"reason":"blocked"})");
    EXPECT_EQ(client().logInWithFaceBookOpenID("fb", "tok"), 101);
    ASSERT_TRUE(pump([&] { return m_events.count("login") == 1; }));
    EXPECT_TRUE(m_events.has("login 7 0 blocked"));

    // Without clearing, the previous failure would already satisfy the count of 1 and the next
    // wait would end before its own answer came.
    m_events.clear();
    refuse("GET", "/weibo/IosApi.php");
    EXPECT_EQ(client().submitVelmweiboLogin("uid", "tok"), 101);
    ASSERT_TRUE(pump([&] { return m_events.count("login") == 1; }));
    EXPECT_TRUE(m_events.has("login 105 0 nil"));

    m_events.clear();
    refuse("GET", "/qqApp/mInterface.php");
    EXPECT_EQ(client().logInWithQQOpenID("qqopen", "tok"), 101);
    ASSERT_TRUE(pump([&] { return m_events.count("login") == 1; }));
    EXPECT_TRUE(m_events.has("login 107 0 nil"));

    m_events.clear();
    refuse("GET", "/weibo/clientsso.php");
    EXPECT_EQ(client().logInWithWeiboUserName("wb", "pw"), 101);
    ASSERT_TRUE(pump([&] { return m_events.count("login") == 1; }));
    EXPECT_TRUE(m_events.has("login 102 0 nil"));

    // With the network off the call returns 1001 itself, in place of the 101 that promises a later
    // event.
    setNetwork(false);
    EXPECT_EQ(client().logInWithQQOpenID("a", "b"), 1001);
}

// The answer says "ok", which is neither "succ" nor "fail", and still leads to a kernel login. The
// user id comes as a string here, where the WeChat answer carries a number. The "&" in the
// password must reach the kernel unchanged or the login would be refused.
TEST_F(OutsideTest, QQCountsAnythingButFailAsSuccess)
{
    answer("GET", "/qqApp/mInterface.php", R"({"result":"ok","user_id":"4242","user_pwd":"s3cret&pass"})");
    EXPECT_EQ(client().logInWithQQOpenID("qqopen", "tok"), 101);
    ASSERT_TRUE(pump([&] { return m_events.count("login") == 1; }));
    EXPECT_EQ(requestCount(102), 1u);
    EXPECT_TRUE(m_events.has("login 1 4242 "));
    const auto request = m_http.requests().back();
    EXPECT_EQ(request.param("sign"), md5Hex("qqopentok" + account_settings::saltA()));
    EXPECT_EQ(request.param("keyid"), account_settings::qqAppId());
}

// An answer with the user id but no password is treated like a refused connection: code 102 and no
// reason.
TEST_F(OutsideTest, WeiboAccountAnswerNeedsBothElements)
{
    answer("GET", "/weibo/clientsso.php", "<root><user_id>4242</user_id></root>");
    EXPECT_EQ(client().logInWithWeiboUserName("wb", "pw"), 101);
    ASSERT_TRUE(pump([&] { return m_events.count("login") == 1; }));
    EXPECT_TRUE(m_events.has("login 102 0 nil"));
    EXPECT_EQ(m_http.requests().back().param("chk"), md5Hex("wbpw" + account_settings::uploadSalt()));

    m_events.clear();
    // The password is escaped in the XML. It must be read back as "s3cret&pass", since the account
    // server compares it with the real one.
    answer("GET", "/weibo/clientsso.php", "<root><user_id>4242</user_id><password>s3cret&amp;pass</password></root>");
    EXPECT_EQ(client().logInWithWeiboUserName("wb", "pw"), 101);
    // This login tells the screen twice: 101 when the passport has answered and the kernel login
    // starts, then the kernel's result. Waiting for one event would stop too early.
    ASSERT_TRUE(pump([&] { return m_events.count("login") == 2; }));
    EXPECT_EQ(logins(), (std::vector<std::string>{"login 101 0 nil", "login 1 4242 "}));

    // A repeated element overwrites the earlier value: user_id is first "a" and ends as "c", while
    // the password read in between stays "b".
    VMParseWeiBoAmountItem item("<r><user_id>a</user_id><password>b</password><user_id>c</user_id></r>");
    item.parse();
    EXPECT_EQ(item.userName, std::optional<std::string>("c"));
    EXPECT_EQ(item.password, std::optional<std::string>("b"));
}

TEST_F(OutsideTest, LibraryCallbacksAndTheWeiboSdkFront)
{
    // The flag chooses the code: true gives 106 and false gives 107, the code a refused QQ
    // passport gives as well. The two Weibo callbacks below give 104 for a cancel and 105 for a
    // failure.
    client().tencentDidNotLogin(true);
    client().tencentDidNotLogin(false);
    client().velmweiboLogInDidCancel();
    client().velmweiboLogInDidFail();
    // There is no pump before this check, so the callbacks must have told the screen by the time
    // they return.
    EXPECT_EQ(m_events.lines(), (std::vector<std::string>{"login 106 0 nil", "login 107 0 nil", "login 104 0 nil",
                                                          "login 105 0 nil"}));
    m_events.clear();
    auto& sso = VMNewWeiboSSO::instance();
    sso.didReceiveWeiboResponse(-3, nlohmann::json::object());
    sso.didReceiveWeiboResponse(-100, nlohmann::json::object());
    // Code -7 must stay silent. The comparison below lists two lines for three responses, so a
    // report of -7 would break it.
    sso.didReceiveWeiboResponse(-7, nlohmann::json::object());
    EXPECT_EQ(m_events.lines(), (std::vector<std::string>{"login -3 0 授权失败", "login -100 0 授权失败"}));
    sso.openSSO();
    const auto calls = platform::OutsideSdk::shared().calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "weiboSdk:authorize redirect=" + account_settings::weiboRedirectUri() +
                                                        " scope=all"),
              calls.end());

    client().qqLogin();
    // The earlier list is a copy taken before qqLogin(), so the calls have to be fetched again to
    // see the new one at the end.
    const auto after = platform::OutsideSdk::shared().calls();
    EXPECT_EQ(after.back(), "qq:authorize id=" + account_settings::qqAppId() + " permissions=get_simple_userinfo");
}

// Each outside login with its answer held while the user gives up on it (he
// logs out, or someone logs in through the HTTP services as 1009): when the
// answer comes, no request goes on for the outside account, the kernel logs
// nobody in and the screen hears of no login.
TEST_F(OutsideTest, AnAbandonedOutsideLoginAsksNothingAndLogsNobodyIn)
{
    auto& defaults = platform::UserDefaults::standard();
    // Points the WeChat code exchange at the peer. The setting lives in the shared user defaults,
    // not in the fixture, which is why the test removes it at the end.
    defaults.set("VMWechatOpenHost", m_http.url(""));
    // The account exists and the passport answers below carry its right password. A login that
    // wrongly went on would therefore succeed and be noticed, not fail for some other reason.
    m_account.addAccount(901, "pw901");
    answer("POST", "/wechatApp/mInterface.php", R"({"result":"succ","user_id":901,"user_pwd":"pw901"})");
    answer("GET", "/qqApp/mInterface.php", R"({"result":"ok","user_id":"901","user_pwd":"pw901"})");
    answer("GET", "/weibo/clientsso.php", "<root><user_id>901</user_id><password>pw901</password></root>");
    // One login to be abandoned: start() begins it, and heldPath is the request whose answer is
    // kept back while the user gives up.
    struct Login {
        const char* why;
        const char* heldPath;
        std::function<void()> start;
    };
    // WeChat appears twice because it asks two HTTP services in turn, the code exchange and then
    // the passport, and can be abandoned during either.
    const Login kinds[] = {
        {"WeChat, its code exchange held", "/sns/oauth2/access_token", [] { client().wechatLogin("c0de"); }},
        {"WeChat, its passport held", "/wechatApp/mInterface.php",
         [] { EXPECT_EQ(client().logInWithWeChatOpenID("open", "token"), 101); }},
        {"QQ, its passport held", "/qqApp/mInterface.php",
         [] { EXPECT_EQ(client().logInWithQQOpenID("qqopen", "tok"), 101); }},
        {"Weibo, its passport held", "/weibo/clientsso.php",
         [] { EXPECT_EQ(client().logInWithWeiboUserName("wb", "pw"), 101); }},
    };
    struct Abandon {
        const char* why;
        std::function<void()> run;
    };
    const Abandon abandons[] = {
        {"a log-out", [] { NSObjectXX::logout(); }},
        // As every login road does, an attempt of its own.
        {"a login elsewhere",
         [] {
             // The other login runs inside an attempt of its own, which takes the place of the
             // outside login's. It stores its user before it says that it is logged in.
             platform::LoginAttempt::begin([] {
                 auto user = std::make_shared<VMCurrentUserItem>();
                 user->ID = 1009;
                 user->setName("Bea");
                 VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
                 platform::LoginAttempt::loggedIn();
             });
         }},
    };
    const std::vector<std::string> onward = {"/wechatApp/mInterface.php", "/qqApp/mInterface.php",
                                             "/weibo/clientsso.php"};
    for (const auto& login : kinds) {
        for (const auto& abandon : abandons) {
            SCOPED_TRACE(std::string(login.why) + ", abandoned by " + abandon.why);
            // The peer's counts run on through the rounds, and the WeChat passport path is held in
            // several of them, so the wait below looks for one more than before instead of a fixed
            // number.
            const size_t heldBefore = m_http.count(login.heldPath);
            // The hold is set before the login starts, or the answer could arrive before the login
            // is abandoned.
            m_http.hold("", login.heldPath);
            login.start();
            // The peer's log wakes no main loop: polled.
            ASSERT_TRUE(test_support::pollUntil([&] { return m_http.count(login.heldPath) == heldBefore + 1; }, 10s));
            abandon.run();
            // The baselines are taken after the abandoning and before the release, so a rise can
            // come only from what the late answer sets off. A passport request that is itself
            // being held is already included in them.
            const size_t kernelLogins = requestCount(102);
            std::map<std::string, size_t> asked;
            for (const auto& path : onward)
                asked[path] = m_http.count(path);
            m_http.release("", login.heldPath);
            // Answered and handled (or dropped) once no request is in flight;
            // a kernel login would be on its way by then.
            ASSERT_TRUE(pump([] { return platform::httpRequestsInFlight() == 0; }));
            // Waits for something that must not happen: it ends early if a kernel login or a login
            // event shows up and otherwise runs for 300 ms. Its result is not needed, as the
            // checks below decide.
            pump([&] { return requestCount(102) > kernelLogins || m_events.count("login") > 0; }, 300ms);
            platform::MainLoop::main().drain();

            for (const auto& path : onward)
                EXPECT_EQ(m_http.count(path), asked[path]) << path;
            EXPECT_EQ(requestCount(102), kernelLogins);
            EXPECT_TRUE(logins().empty()) << testing::PrintToString(logins());
            // This holds for the login elsewhere too: signing in user 1009 through the HTTP
            // services does not mark the account client as logged in.
            EXPECT_FALSE(client().isLogin);

            // Takes the user and the log back to the starting state, so that the next round does
            // not see user 1009 or old events.
            client().logOutPart2();
            platform::MainLoop::main().drain();
            VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
            m_events.clear();
        }
    }
    defaults.removeObjectForKey("VMWechatOpenHost");
}

// A guest login (the fallback for nobody logged in, retried by the client
// every minute) taken while an outside login the user asked for is on its
// way, its passport or its kernel login unanswered: the outside login goes
// on and the screen hears its answer, a success or the server's refusal. The
// guest login is asked again a minute later, only if nobody got logged in.
TEST_F(OutsideTest, AGuestLoginWhileAnOutsideLoginIsOnItsWayLeavesThatLoginItsAnswer)
{
    m_account.addAccount(901, "pw901");
    // One outside login: reply builds the passport's answer around a given password, so the same
    // passport success can lead to a kernel login that works or one that is refused.
    struct Kind {
        const char* why;
        const char* path;
        const char* method;
        std::function<std::string(const char* password)> reply;
        std::function<void()> start;
        // The Weibo account's answer tells the kernel login's start too.
        std::vector<std::string> toldFirst{};
    };
    const Kind kinds[] = {
        {"QQ", "/qqApp/mInterface.php", "GET",
         [](const char* pw) { return std::string(R"({"result":"ok","user_id":"901","user_pwd":")") + pw + "\"}"; },
         [] { EXPECT_EQ(client().logInWithQQOpenID("qqopen", "tok"), 101); }},
        {"WeChat", "/wechatApp/mInterface.php", "POST",
         [](const char* pw) { return std::string(R"({"result":"succ","user_id":901,"user_pwd":")") + pw + "\"}"; },
         [] { EXPECT_EQ(client().logInWithWeChatOpenID("open", "token"), 101); }},
        {"Weibo", "/weibo/clientsso.php", "GET",
         [](const char* pw) {
             return std::string("<root><user_id>901</user_id><password>") + pw + "</password></root>";
         },
         [] { EXPECT_EQ(client().logInWithWeiboUserName("wb", "pw"), 101); }, {"login 101 0 nil"}},
    };
    // passportHeld chooses the peer that keeps its answer back: the HTTP peer if true, the account
    // server (message 102) if false.
    struct Stage {
        const char* why;
        bool passportHeld;
    };
    const Stage stages[] = {{"its passport unanswered", true}, {"its kernel login unanswered", false}};
    struct Outcome {
        const char* password;
        const char* told;
        bool loggedIn;
    };
    // Both passwords pass the passport, and "wrong" is turned down by the account server. With
    // three logins and two stages this makes 12 rounds.
    const Outcome outcomes[] = {{"pw901", "login 1 901 ", true}, {"wrong", "login 0 0 wrong password", false}};
    for (const auto& kind : kinds)
        for (const auto& stage : stages)
            for (const auto& outcome : outcomes) {
                SCOPED_TRACE(std::string(kind.why) + ", " + stage.why + ", " + outcome.told);
                answer(kind.method, kind.path, kind.reply(outcome.password));
                const size_t passportsBefore = m_http.count(kind.path);
                if (stage.passportHeld)
                    m_http.hold("", kind.path);
                else
                    m_account.holdReplies({102});
                kind.start();
                if (stage.passportHeld) {
                    // The peer's log wakes no main loop: polled.
                    ASSERT_TRUE(test_support::pollUntil(
                        [&] { return m_http.count(kind.path) == passportsBefore + 1; }, 10s));
                } else {
                    // The passport's answer starts the kernel login and its
                    // time-out; the peer holds the login's reply.
                    ASSERT_TRUE(pump([&] { return client().timer != 0; }));
                    ASSERT_TRUE(m_account.waitForHeld(1));
                }
                client().loginWithGuest();
                if (stage.passportHeld) {
                    m_http.release("", kind.path);
                } else {
                    // Holding ends before the held reply is let go, so the replies to later
                    // logins, such as the guest login a minute on, are not kept back.
                    m_account.holdReplies({});
                    m_account.releaseHeld();
                }
                // For Weibo with the wrong password the list is "login 101 0 nil" and then "login
                // 0 0 wrong password". The log is not cleared during a round, so it is the same
                // list whichever answer was held.
                std::vector<std::string> told = kind.toldFirst;
                told.push_back(outcome.told);
                // Waits for at least the expected number: a surplus line then shows up in the
                // comparison below instead of as a timed-out wait.
                ASSERT_TRUE(pump([&] { return m_events.count("login") >= told.size(); }))
                    << testing::PrintToString(m_events.lines());
                platform::MainLoop::main().drain();
                EXPECT_EQ(logins(), told);
                EXPECT_EQ(client().isLogin, outcome.loggedIn);
                EXPECT_EQ(client().isGuest, false);
                const auto me = currentUser();
                EXPECT_EQ(me ? me->ID : 0, outcome.loggedIn ? 901 : 0);

                // A minute on, the guest login is asked again (it starts on
                // the loop's turn) only while nobody is logged in.
                const size_t loginsThen = requestCount(102);
                advance(60s);
                EXPECT_EQ(client().isGuest, !outcome.loggedIn);
                EXPECT_EQ(client().isLogin, outcome.loggedIn);
                if (!outcome.loggedIn) {
                    // A guest login sends message 102 as well, so its start shows as a rise of
                    // that count.
                    EXPECT_TRUE(pump([&] { return requestCount(102) > loginsThen; }));
                }

                // The guest flag is put back by hand, because a round that ended in a guest login
                // would otherwise fail the next round's check that no guest is logged in.
                client().logOut();
                platform::MainLoop::main().drain();
                VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
                client().isGuest = false;
                m_events.clear();
            }
}

// An outside login whose kernel login is never answered times out; the guest
// login it put off meanwhile must still follow a minute on, or nobody is ever
// logged in.
TEST_F(OutsideTest, AGuestLoginPutOffByAnOutsideLoginThatTimesOutFollowsAMinuteLater)
{
    m_account.addAccount(901, "pw901");
    answer("POST", "/wechatApp/mInterface.php", R"({"result":"succ","user_id":901,"user_pwd":"pw901"})");
    m_account.holdReplies({102});
    EXPECT_EQ(client().logInWithWeChatOpenID("open", "token"), 101);
    // A timer other than 0 means that the kernel login's time-out is running. It must be set
    // before the clock is advanced, or the 35 seconds would not reach it.
    ASSERT_TRUE(pump([&] { return client().timer != 0; }));
    ASSERT_TRUE(m_account.waitForHeld(1));
    // The call returns 101 although the guest login is put off. The guest flag, still false, shows
    // that it has not started.
    EXPECT_EQ(client().loginWithGuest(), 101);
    EXPECT_FALSE(client().isGuest);

    advance(35s);
    EXPECT_TRUE(m_events.has("login 1000 0 连接服务器超时,请您稍后重新尝试!"))
        << testing::PrintToString(m_events.lines());
    EXPECT_FALSE(client().isLogin);
    m_account.holdReplies({});
    platform::MainLoop::main().drain();

    const size_t loginsThen = requestCount(102);
    // The minute counts from the time-out at 35 s, not from the guest call at 0 s: nothing may be
    // sent by 35 + 59 = 94 s, and the request must follow at 95 s.
    advance(59s);
    pump([] { return false; }, 50ms);
    EXPECT_EQ(requestCount(102), loginsThen);
    advance(1s);
    EXPECT_TRUE(pump([&] { return requestCount(102) > loginsThen; }));
    EXPECT_TRUE(client().isGuest);
}
