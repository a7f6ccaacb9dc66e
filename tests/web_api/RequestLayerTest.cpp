// The request layer a sender owns and the API call conventions: the headers of
// each request kind, reply checks, null removal, the forced log-out of a
// "code" -100 reply through the shell hooks, the profile read and the pair list.
#include "WebTestSupport.h"

#include "web_api/NSObjectHTTP.h"
#include "web_api/NSObjectXX.h"
#include "web_api/NSUserDefaultsUserInfo.h"
#include "web_api/ReplyReading.h"
#include "web_api/ServerURL.h"
#include "web_api/VMAppShellLink.h"

#include "foundation/IdentifierAddition.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQDigest.h"
#include "model/VMCurrentUserItem.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "peers/HttpPeer.h"
#include "support/LoopbackListener.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>
#include <vector>

using namespace std::chrono_literals;
using peers::HttpPeer;
using peers::HttpPeerReply;
using web_test::pump;

namespace {

// One request's answer as a test sees it. Either block sets done, but only the success block sets
// succeeded, so a failure that brings no error (done true, succeeded false, error empty) can be
// told from a request that has not answered yet.
struct Outcome {
    bool done = false;
    bool succeeded = false;
    nlohmann::json reply;
    std::optional<NSErrorHTTP> error;
};

// The block keeps a reference to out, not a copy, so the Outcome has to stay in place until the
// request has answered. The same holds for onFailure; a test hands both the same object and then
// pumps the loop until done turns true.
HTTPSuccessBlock onSuccess(Outcome& out)
{
    return platform::sessionFree([&out](const HTTPOperation&, nlohmann::json& reply) {
        out.done = true;
        out.succeeded = true;
        // Copied, because the test reads the reply after pump has returned, when the block's
        // argument need no longer exist.
        out.reply = reply;
    });
}

HTTPFailureBlock onFailure(Outcome& out)
{
    return platform::sessionFree([&out](const HTTPOperation&, const std::optional<NSErrorHTTP>& error) {
        out.done = true;
        // May be stored empty: a bare number as reply fails without an error. An empty error alone
        // is therefore no sign of success.
        out.error = error;
    });
}

// Gives each test a local HTTP server and one sender. The host, the session, the packet token, the
// shell link and the current user are reached through static calls and outlive a test, so SetUp
// and TearDown put them back between tests.
class RequestLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Needed by calls that build their own address, such as the profile read at the end;
        // requests made through m_layer pass a full URL.
        ServerURL::setApiHost(m_peer.url("/"));
        // Cleared before every test because the header test leaves "abc" and "tok" stored, and the
        // tests that expect "SESSION=(null)" would see them.
        NSUserDefaultsUserInfo::setSession(std::nullopt);
        NSUserDefaultsUserInfo::setPacketToken(std::nullopt);
    }
    void TearDown() override
    {
        ServerURL::setApiHost("");
        VMAppShellLink::setShared({});
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    }

    HttpPeer m_peer;
    // Declared after m_peer and so destroyed before it: the sender ends its requests while the
    // server is still there.
    NSObjectHTTP m_layer;
};

// Sends the same path as JSON POST, GET and form POST and reads the headers the server got. Only
// the JSON POST carries the session cookie and the "Collection" header.
TEST_F(RequestLayerTest, EachRequestKindCarriesItsOwnHeaders)
{
    m_peer.route("", "/h", HttpPeerReply::text("{\"code\":1}", "application/json"));
    Outcome json, get, form;
    m_layer.POST(m_peer.url("/h"), {{"a", 1}}, 1, false, onSuccess(json), onFailure(json));
    // Each request is awaited before the next is sent, which fixes their order at the server: 0 is
    // the JSON POST, 1 the GET, 2 the form. The rows below rely on these indexes.
    ASSERT_TRUE(pump([&] { return json.done; }));
    m_layer.GET(m_peer.url("/h"), {{"q", "x y"}}, 1, false, onSuccess(get), onFailure(get));
    ASSERT_TRUE(pump([&] { return get.done; }));
    m_layer.POSTDictionary(m_peer.url("/h"), {{"name", "中 文"}, {"n", 5}}, 1, false, onSuccess(form), onFailure(form));
    ASSERT_TRUE(pump([&] { return form.done; }));
    const auto requests = m_peer.requests();
    ASSERT_EQ(requests.size(), 3u);

    struct Row {
        const char* why;
        // Refers into the local requests list, which must therefore outlive the rows and stay
        // unchanged while they are used.
        const peers::HttpPeerRequest& request;
        const char* method;
        const char* cookie;
        const char* collection;
    };
    const Row rows[] = {
        // No session stored: the placeholder is written as the absent value prints.
        {"JSON POST", requests[0], "POST", "SESSION=(null)", "keep-alive"},
        {"GET", requests[1], "GET", "", ""},
        {"form POST", requests[2], "POST", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(row.request.method, row.method);
        EXPECT_EQ(row.request.header("Cookie"), row.cookie);
        EXPECT_EQ(row.request.header("Collection"), row.collection);
        EXPECT_EQ(row.request.header("X-Auth-Token"), "");
    }
    // Compared as parsed JSON, so blanks or the order of keys in the body do not matter.
    EXPECT_EQ(nlohmann::json::parse(requests[0].body), nlohmann::json({{"a", 1}}));
    // The blank and the Chinese text have to survive escaping on the way out and decoding at the
    // server. param() is used for the GET's query and for the form's body alike, and the number 5
    // arrives as the text "5".
    EXPECT_EQ(requests[1].param("q"), "x y");
    EXPECT_EQ(requests[2].param("name"), "中 文");
    EXPECT_EQ(requests[2].param("n"), "5");
    // Searched for and not compared whole, so that a charset after the type does no harm.
    EXPECT_NE(requests[2].header("Content-Type").find("application/x-www-form-urlencoded"), std::string::npos);

    // With a session and a packet token stored, the JSON request sends them.
    NSUserDefaultsUserInfo::setSession("abc");
    NSUserDefaultsUserInfo::setPacketToken("tok");
    Outcome again;
    // The same sender wrote "SESSION=(null)" a moment ago, so this passes only if the stored
    // values are read anew for each request and not kept from the first one.
    m_layer.POST(m_peer.url("/h"), {{"a", 1}}, 1, false, onSuccess(again), onFailure(again));
    ASSERT_TRUE(pump([&] { return again.done; }));
    EXPECT_EQ(m_peer.requests().back().header("Cookie"), "SESSION=abc");
    EXPECT_EQ(m_peer.requests().back().header("X-Auth-Token"), "tok");
}

// First checks which replies count as success, then what is left of a successful reply once its
// nulls are taken out.
TEST_F(RequestLayerTest, RepliesAreCheckedAndCleaned)
{
    // Two flags, because there are three results: success, failure with an error, and failure
    // without one. The last is what valid JSON gives when its top level is neither a dictionary
    // nor a list.
    struct Row {
        const char* why;
        HttpPeerReply reply;
        bool succeeded;
        bool hasError;
    };
    const Row rows[] = {
        {"JSON", HttpPeerReply::text("{\"code\":1}", "application/json"), true, false},
        {"text/html is accepted", HttpPeerReply::text("[1]", "text/html; charset=utf-8"), true, false},
        {"text/plain is not", HttpPeerReply::text("{\"code\":1}", "text/plain"), false, true},
        {"a bare number fails without an error", HttpPeerReply::text("42", "application/json"), false, false},
        {"a bare text too", HttpPeerReply::text("\"ok\"", "text/json"), false, false},
        {"not JSON", HttpPeerReply::text("{\"code\":", "application/json"), false, true},
        {"status 500", HttpPeerReply::text("{\"code\":1}", "application/json", 500), false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // Routing the same path again replaces the reply of the row before, so each row gets its
        // own.
        m_peer.route("GET", "/r", row.reply);
        Outcome out;
        m_layer.GET(m_peer.url("/r"), nullptr, 1, false, onSuccess(out), onFailure(out));
        ASSERT_TRUE(pump([&] { return out.done; }));
        EXPECT_EQ(out.succeeded, row.succeeded);
        EXPECT_EQ(out.error.has_value(), row.hasError);
    }

    // The nulls go at every depth, but a container they leave empty stays. "a" and "msg" vanish
    // with their keys; in "b" the first element is dropped and {"c":null} becomes {}, so
    // [null,{"c":null},2] ends as [{},2] and the 2 moves from index 2 to index 1.
    m_peer.route("GET", "/nulls",
                 HttpPeerReply::text(R"({"code":1,"data":{"a":null,"b":[null,{"c":null},2]},"msg":null})",
                                     "application/json"));
    Outcome out;
    m_layer.GET(m_peer.url("/nulls"), nullptr, 1, false, onSuccess(out), onFailure(out));
    ASSERT_TRUE(pump([&] { return out.done; }));
    EXPECT_EQ(out.reply, nlohmann::json::parse(R"({"code":1,"data":{"b":[{},2]}})"));
}

TEST_F(RequestLayerTest, ParametersThatCannotBeWrittenFailAtOnce)
{
    Outcome out;
    // The bytes FF and FE occur in no UTF-8 text, and JSON text has to be UTF-8, so the body
    // cannot be written and the request cannot start.
    auto operation = m_layer.POST(m_peer.url("/x"), {{"bad", std::string("\xff\xfe")}}, 1, false, onSuccess(out),
                                  onFailure(out));
    EXPECT_EQ(operation, nullptr);
    // Checked without pumping the loop: the failure block has run before POST returned its null
    // operation. A caller must be ready for its block to run while it is still inside the call.
    ASSERT_TRUE(out.done);
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->code, -1);
    EXPECT_EQ(out.error->domain, "RequestErrorDoman");
    EXPECT_EQ(out.error->localizedDescription, "请求失败");
    EXPECT_TRUE(m_peer.requests().empty());
    // Cancelling on a sender that never sent anything does nothing.
    NSObjectHTTP fresh;
    fresh.cancelHttpRequest(1);
    fresh.cancelAllHttpReqeust();
}

// Stands in for the app's screens and counts what the log-out asks of them. Whether the login
// screen is the root is decided by the test through loginRoot alone; showLoginScreenAsRoot does
// not change it.
class Shell : public VMAppShellLink {
public:
    void selectFirstTab() override { ++tabs; }
    bool loginScreenIsRoot() const override { return loginRoot; }
    void showLoginScreenAsRoot() override { ++loginShown; }
    void endSession() override
    {
        ++sessionsEnded;
        // Keeps the order of two calls: 0 says the session's screens ended before the login screen
        // was shown, 1 that they ended after it.
        loginShownAtEnd = loginShown;
    }
    void showAlert(const std::string& title, const std::string& message, const std::string& button) override
    {
        // Joined with "|" so that one comparison checks title, message and button together.
        alerts.push_back(title + "|" + message + "|" + button);
    }
    bool loginRoot = false;
    int tabs = 0;
    int loginShown = 0;
    int sessionsEnded = 0;
    // Starts at -1, a value no count can have, so the expected 0 cannot come from endSession not
    // having run.
    int loginShownAtEnd = -1;
    std::vector<std::string> alerts;
};

// Sends the same request twice, first with a logged-in user under the tab bar, then with the login
// screen already the root. The -100 reply reaches the success block the first time and the failure
// block the second.
TEST_F(RequestLayerTest, TheServiceEndingTheLoginLogsOut)
{
    auto shell = std::make_shared<Shell>();
    VMAppShellLink::setShared(shell);
    int notices = 0;
    // The token is kept to remove the observer at the end, because its block refers to the local
    // notices.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "LOGOUT_NOTIFICATION", nullptr, [&](const platform::Notification&) { ++notices; });
    m_peer.route("GET", "/me", HttpPeerReply::text(R"({"code":-100,"msg":"elsewhere"})", "application/json"));

    auto user = std::make_shared<VMCurrentUserItem>();
    user->ID = 77;
    // The token matters as much as the id: a user with an id but an empty token counts as a room
    // visitor, who has no login to end.
    user->zorpToken = "t77";
    VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
    // Stored only so that the log-out has something to remove, which is checked further down.
    platform::UserDefaults::standard().set("logintype", "PHONE");

    // The tab bar is the root: notice once, login root, alert, and still the reply.
    Outcome out;
    m_layer.GET(m_peer.url("/me"), nullptr, 1, false, onSuccess(out), onFailure(out));
    ASSERT_TRUE(pump([&] { return out.done; }));
    EXPECT_TRUE(out.succeeded);
    EXPECT_EQ(out.reply["code"], -100);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(shell->tabs, 1);
    EXPECT_EQ(shell->loginShown, 1);
    // The session's screens end, as on the settings' log-out, before the new
    // login screen comes up.
    EXPECT_EQ(shell->sessionsEnded, 1);
    EXPECT_EQ(shell->loginShownAtEnd, 0);
    ASSERT_EQ(shell->alerts.size(), 1u);
    EXPECT_EQ(shell->alerts[0], "提示|您的账号已在别处登录~~!!|确定");
    // Read through the test's own pointer: the log-out resets the user object itself and does not
    // merely drop the client's reference to it, so others who hold the object see the id turn 0
    // too.
    EXPECT_EQ(user->ID, 0);
    EXPECT_TRUE(platform::UserDefaults::standard().objectForKey("logintype").is_null());

    // The login screen is already the root: no notice, no alert, a failure for the caller.
    shell->loginRoot = true;
    Outcome second;
    m_layer.GET(m_peer.url("/me"), nullptr, 1, false, onSuccess(second), onFailure(second));
    ASSERT_TRUE(pump([&] { return second.done; }));
    EXPECT_FALSE(second.succeeded);
    // The counts run over both replies. Notices and alerts stay at 1, so the second reply added
    // none, while the tab choice and the ending of the screens happened again and stand at 2.
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(shell->tabs, 2);
    EXPECT_EQ(shell->sessionsEnded, 2) << "screens a visitor pushed end too";
    EXPECT_EQ(shell->alerts.size(), 1u);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// Selecting the home tab makes it appear, and a home tab without a login opens
// the login gate itself: the login root it makes is not one that was up before.
TEST_F(RequestLayerTest, ALoginGateOpenedByTheFirstTabStillGetsTheNoticeAndAlert)
{
    // Turns the login screen into the root from inside selectFirstTab, as the gate does. The
    // request layer thus has to ask loginScreenIsRoot before it selects the tab; asked afterwards,
    // it would take this for a login screen that was up all along and leave out notice and alert.
    class GateShell : public Shell {
    public:
        void selectFirstTab() override
        {
            Shell::selectFirstTab();
            loginRoot = true;
        }
    };
    auto shell = std::make_shared<GateShell>();
    VMAppShellLink::setShared(shell);
    int notices = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "LOGOUT_NOTIFICATION", nullptr, [&](const platform::Notification&) { ++notices; });
    m_peer.route("GET", "/me", HttpPeerReply::text(R"({"code":-100,"msg":"elsewhere"})", "application/json"));
    auto user = std::make_shared<VMCurrentUserItem>();
    user->ID = 77;
    user->zorpToken = "t77";
    VMWebClientManager::defaultWebClient().setCurrentUserItem(user);

    Outcome out;
    m_layer.GET(m_peer.url("/me"), nullptr, 1, false, onSuccess(out), onFailure(out));
    ASSERT_TRUE(pump([&] { return out.done; }));
    // Success is the mark of the first case of the test above: with the login screen as root from
    // the start, the caller gets a failure.
    EXPECT_TRUE(out.succeeded);
    EXPECT_EQ(shell->tabs, 1);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(shell->loginShown, 1);
    EXPECT_EQ(shell->alerts.size(), 1u);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// The server holds the reply back, which leaves time to change the login between sending and
// answering. A -100 may end only a real login that was there at both moments; in the other rows it
// becomes a failure with code -100 and touches no screen.
TEST_F(RequestLayerTest, ALateReplyEndsOnlyTheLoginItWasSentUnder)
{
    m_peer.route("GET", "/me", HttpPeerReply::text(R"({"code":-100,"msg":"elsewhere"})", "application/json"));
    // Makes a new user object each time and returns it, so that the test can read afterwards
    // whether the log-out reset that very one.
    const auto logIn = [](int64_t id, const std::string& token) {
        auto user = std::make_shared<VMCurrentUserItem>();
        user->ID = id;
        user->zorpToken = token;
        VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
        return user;
    };

    enum class AtSend { Nobody, Visitor, LoggedIn };
    struct Row {
        const char* why;
        AtSend atSend;
        // False lets account 88 log in while the reply is held. A row with AtSend::Nobody has to
        // say false, since there would be no current user whose ID could be read.
        bool sameLoginAtReply;
        bool endsTheLogin;
    };
    const Row rows[] = {
        {"the same login is still there", AtSend::LoggedIn, true, true},
        {"another account logged in while the reply was on its way", AtSend::LoggedIn, false, false},
        {"sent before anyone logged in", AtSend::Nobody, false, false},
        // A room visitor has the id the room server gave him and no web login.
        {"a visitor, still in the room at the reply", AtSend::Visitor, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto shell = std::make_shared<Shell>();
        // A new shell for each row, so its counts start at 0 and can be compared with 0 or 1
        // directly.
        VMAppShellLink::setShared(shell);
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        if (row.atSend == AtSend::LoggedIn)
            logIn(77, "t77");
        else if (row.atSend == AtSend::Visitor)
            logIn(900001, "");
        // Held before the request goes out; otherwise the answer could overtake the change of
        // login.
        m_peer.hold("GET", "/me");
        const auto before = m_peer.requests().size();
        Outcome out;
        m_layer.GET(m_peer.url("/me"), nullptr, 1, false, onSuccess(out), onFailure(out));
        // The server's list of requests grows from row to row, so the wait is for one more than
        // before: 1 in the first row, 2 in the second.
        ASSERT_TRUE(m_peer.waitForRequests(before + 1, 10s));
        auto now = row.sameLoginAtReply ? VMWebClientManager::defaultWebClient().currentUserItem() : logIn(88, "t88");
        // Remembered before the release, because a log-out writes 0 into the same object. Row one
        // goes from 77 to 0; the others keep 88, 88 and 900001.
        const int64_t whoWasThere = now->ID;
        m_peer.release("GET", "/me");
        ASSERT_TRUE(pump([&] { return out.done; }));
        EXPECT_EQ(now->ID, row.endsTheLogin ? 0 : whoWasThere);
        EXPECT_EQ(shell->tabs, row.endsTheLogin ? 1 : 0);
        EXPECT_EQ(shell->loginShown, row.endsTheLogin ? 1 : 0);
        EXPECT_EQ(shell->alerts.size(), row.endsTheLogin ? 1u : 0u);
        EXPECT_EQ(out.succeeded, row.endsTheLogin);
        if (!row.endsTheLogin) {
            ASSERT_TRUE(out.error);
            EXPECT_EQ(out.error->code, -100);
        }
    }
}

// A -100 that ends no login is a failure carrying the reply's "msg"; a "msg"
// that is no text must not keep the caller from hearing it (it threw inside
// the main loop and neither block ran).
TEST_F(RequestLayerTest, AMinus100WhoseMsgIsNoTextStillAnswersTheCallerOnce)
{
    // The expected message is the error's description: a text is taken as it is, the number 5
    // becomes "5", the flag true becomes "1", and a list or dictionary gives an empty text.
    struct Row {
        const char* why;
        const char* body;
        const char* message;
    };
    const Row rows[] = {
        {"a text", R"({"code":-100,"msg":"elsewhere"})", "elsewhere"},
        {"a number", R"({"code":-100,"msg":5})", "5"},
        {"an array", R"({"code":-100,"msg":[1,2]})", ""},
        {"an object", R"({"code":-100,"msg":{"a":1}})", ""},
        {"a flag", R"({"code":-100,"msg":true})", "1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // With no user there is no login to end, which leads the reply into the failure block.
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        m_peer.route("GET", "/me", HttpPeerReply::text(row.body, "application/json"));
        // Counted in both blocks, because Outcome would look the same after a second call.
        int answers = 0;
        Outcome out;
        m_layer.GET(m_peer.url("/me"), nullptr, 1, false,
            platform::sessionFree([&](const HTTPOperation& operation, nlohmann::json& reply) {
                ++answers;
                onSuccess(out)(operation, reply);
            }),
            platform::sessionFree([&](const HTTPOperation& operation, const std::optional<NSErrorHTTP>& error) {
                ++answers;
                onFailure(out)(operation, error);
            }));
        ASSERT_TRUE(pump([&] { return out.done; }));
        EXPECT_FALSE(out.succeeded);
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->code, -100);
        EXPECT_EQ(out.error->localizedDescription, row.message);
        // The loop runs on for 200 ms after the first answer, so that a second one would still be
        // noticed. pump returning false is the wanted result.
        EXPECT_FALSE(pump([&] { return answers > 1; }, 200ms));
        EXPECT_EQ(answers, 1);
    }
}

// Sends "code" as a number, a text and a real. Whatever equals -100 after reading ends the login;
// -1e300 does not fit the number type and reads as missing.
TEST_F(RequestLayerTest, TheLoginEndsWhateverFormTheCodeTakes)
{
    struct Row {
        const char* why;
        const char* body;
        bool ends;
    };
    const Row rows[] = {
        {"a number", R"({"code":-100})", true},
        {"a text, as some services write it", R"({"code":"-100"})", true},
        {"a real", R"({"code":-100.0})", true},
        {"another code", R"({"code":"-101"})", false},
        {"out of every range: missing, not -100", R"({"code":-1e300})", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto shell = std::make_shared<Shell>();
        VMAppShellLink::setShared(shell);
        m_peer.route("GET", "/me", HttpPeerReply::text(row.body, "application/json"));
        auto user = std::make_shared<VMCurrentUserItem>();
        user->ID = 77;
        user->zorpToken = "t77";
        VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
        Outcome out;
        m_layer.GET(m_peer.url("/me"), nullptr, 1, false, onSuccess(out), onFailure(out));
        ASSERT_TRUE(pump([&] { return out.done; }));
        // Holds for every row: a reply that ends the current login is still handed over as a
        // success, and one with another code is an ordinary reply to this layer.
        EXPECT_TRUE(out.succeeded);
        EXPECT_EQ(user->ID, row.ends ? 0 : 77);
        EXPECT_EQ(shell->loginShown, row.ends ? 1 : 0);
    }
}

// Tries bodies at and beyond kMaxReplyDepth. The limit has to take effect before anything recurses
// through the reply, as the last row shows with a depth that would exhaust the stack.
TEST_F(RequestLayerTest, RepliesNestedTooDeepAreRefusedAsUnreadable)
{
    // Writes lists inside one another: nested(3) gives "[[[]]]", three levels deep.
    const auto nested = [](size_t levels) {
        return std::string(levels, '[') + std::string(levels, ']');
    };
    struct Row {
        const char* why;
        std::string body;
        bool readable;
    };
    // The third row nests 40 lists, a dictionary and 40 more lists, 81 levels together, and relies
    // on the limit being lower than that. The fourth has 1000 brackets but only one level, so a
    // depth count must skip what stands inside quotes, not just count brackets.
    const Row rows[] = {
        {"at the limit", nested(NSObjectHTTP::kMaxReplyDepth), true},
        {"one level past it", nested(NSObjectHTTP::kMaxReplyDepth + 1), false},
        {"objects count as arrays do", std::string(40, '[') + R"({"a":)" + nested(40) + "}" + std::string(40, ']'), false},
        {"brackets inside a text are no nesting", R"({"msg":")" + std::string(1000, '[') + R"("})", true},
        // A followed-list reply of 400 KB that used to end the program.
        {"two hundred thousand levels", nested(200000), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        m_peer.route("GET", "/deep", HttpPeerReply::text(row.body, "application/json"));
        Outcome out;
        m_layer.GET(m_peer.url("/deep"), nullptr, 1, false, onSuccess(out), onFailure(out));
        ASSERT_TRUE(pump([&] { return out.done; }));
        EXPECT_EQ(out.succeeded, row.readable);
        if (!row.readable) {
            ASSERT_TRUE(out.error);
            // The same code as for a reply that cannot be parsed; its text is in the table of
            // RequestErrors below.
            EXPECT_EQ(out.error->code, -1017);
        }
    }
}

// Sends two requests with tag 7 and one with tag 8, cancels tag 7, and lets the third finish.
TEST_F(RequestLayerTest, CancellingByTagEndsOnlyThatTagsRequests)
{
    m_peer.route("GET", "/held", HttpPeerReply::text("{\"code\":1}", "application/json"));
    // Held, so that all three are still under way when the cancel comes.
    m_peer.hold("GET", "/held");
    Outcome one, two, other;
    m_layer.GET(m_peer.url("/held"), {{"n", 1}}, 7, false, onSuccess(one), onFailure(one));
    m_layer.GET(m_peer.url("/held"), {{"n", 2}}, 7, false, onSuccess(two), onFailure(two));
    m_layer.GET(m_peer.url("/held"), {{"n", 3}}, 8, false, onSuccess(other), onFailure(other));
    ASSERT_TRUE(m_peer.waitForRequests(3, 5s));
    m_layer.cancelHttpRequest(7);
    // A cancel is not silent: each cancelled request still answers through its failure block, and
    // it does so from the loop. Destroying the sender, as further down, calls no block.
    ASSERT_TRUE(pump([&] { return one.done && two.done; }));
    for (const Outcome* out : {&one, &two}) {
        EXPECT_FALSE(out->succeeded);
        ASSERT_TRUE(out->error);
        EXPECT_EQ(out->error->code, -999);  // cancelled
    }
    EXPECT_FALSE(other.done);
    m_peer.release("GET", "/held");
    ASSERT_TRUE(pump([&] { return other.done; }));
    EXPECT_TRUE(other.succeeded);
    // Cancelled requests leave the count just as finished ones do.
    EXPECT_EQ(m_layer.requestsInFlight(), 0u);
}

TEST(RequestErrors, EachLoadingCodeHasItsText)
{
    const std::pair<int64_t, const char*> rows[] = {
        {-999, "请求取消"},       {-1000, "地址出错"},       {-1001, "请求超时"},
        {-1003, "服务器未找到"},  {-1004, "未能连接到服务器"}, {-1005, "网络连接丢失"},
        {-1011, "服务器响应出错"}, {-1016, "不能解码响应数据"}, {-1017, "不能解析响应数据"},
        {-1002, "网络无法连接"},  // any other code
        {0, "网络无法连接"},
    };
    for (const auto& [code, text] : rows) {
        SCOPED_TRACE(code);
        // The description is left empty, so the message must come from the code alone. -1001 gives
        // "请求超时【-1001】", and a code without a text of its own, such as 0, gives "网络无法连接【0】".
        const NSErrorHTTP error{NSErrorHTTP::kURLDomain, code, {}};
        EXPECT_EQ(error.errorMessage(), std::string(text) + "【" + std::to_string(code) + "】");
    }
}

TEST_F(RequestLayerTest, TheJsonMultipartCarriesTheSessionHeadersAndEveryPart)
{
    NSUserDefaultsUserInfo::setPacketToken("packet-1");
    m_peer.route("POST", "/upload", HttpPeerReply::text("{\"code\":1}", "application/json"));
    Outcome out;
    // The dictionary's entries become text parts of their own, and the block appends file parts to
    // the list it is given. Both kinds are read back by name below.
    m_layer.POSTBodyPart(
        m_peer.url("/upload"), {{"token", "t 1"}, {"n", 5}}, 1,
        [](std::vector<platform::HttpMultipartPart>& parts) {
            // The length 7 is needed because the third byte is zero: FF, D8, 00 and the four
            // letters. Without it the string would end after two bytes. The "j" is no hex digit,
            // so it does not run into the escape before it.
            parts.push_back({"big", std::string("\xff\xd8\x00jpeg", 7), "big.jpg", "image/jpeg"});
        },
        onSuccess(out), onFailure(out));
    ASSERT_TRUE(pump([&] { return out.done; }));
    EXPECT_TRUE(out.succeeded);
    const auto sent = m_peer.requests().back();
    EXPECT_EQ(sent.header("Cookie"), "SESSION=(null)");
    EXPECT_EQ(sent.header("Collection"), "keep-alive");
    EXPECT_EQ(sent.header("X-Auth-Token"), "packet-1");
    EXPECT_NE(sent.header("Content-Type").find("multipart/form-data"), std::string::npos);
    ASSERT_TRUE(sent.part("token"));
    EXPECT_EQ(sent.part("token")->content, "t 1");
    ASSERT_TRUE(sent.part("n"));
    EXPECT_EQ(sent.part("n")->content, "5");
    ASSERT_TRUE(sent.part("big"));
    EXPECT_EQ(sent.part("big")->content, std::string("\xff\xd8\x00jpeg", 7));
    EXPECT_EQ(sent.part("big")->fileName, "big.jpg");
    NSUserDefaultsUserInfo::setPacketToken(std::nullopt);
}

TEST_F(RequestLayerTest, ASenderGoneHearsNothing)
{
    m_peer.route("GET", "/slow", HttpPeerReply::text("{\"code\":1}", "application/json"));
    // Held until the sender is gone, so the answer cannot come first.
    m_peer.hold("GET", "/slow");
    bool heard = false;
    {
        NSObjectHTTP shortLived;
        shortLived.GET(m_peer.url("/slow"), nullptr, 1, false,
            platform::sessionFree([&](auto&, auto&) { heard = true; }),
            platform::sessionFree([&](auto&, auto&) { heard = true; }));
        // Shows that the request is still open when the closing brace destroys the sender; without
        // that the test would prove nothing.
        EXPECT_EQ(shortLived.requestsInFlight(), 1u);
    }
    m_peer.release("GET", "/slow");
    // The condition never holds, so the loop runs for the full 600 ms and a late answer has its
    // chance to arrive.
    pump([] { return false; }, 600ms);
    EXPECT_FALSE(heard);
}

// Takes the calling thread off its processor for 2 ms after each 0.1 ms it
// runs, as a loaded phone's scheduler may: what other threads do meanwhile
// lands in the middle of whatever this one does. Its timer signals only the
// thread that made it, and is set again for the next 0.1 ms only once the
// thread is back; system calls it interrupts go on. One at a time.
class PreemptedThread {
public:
    // Has to run on the thread that is to be slowed, since it takes that thread's id. The handler
    // is installed before the timer starts, because the default action of a real-time signal ends
    // the process.
    PreemptedThread()
    {
        struct sigaction action {};
        action.sa_handler = [](int) {
            // 2,000,000 ns, the 2 ms away. The timer is set again after the sleep, so the next
            // signal is counted from the thread's return and signals do not pile up.
            timespec away{0, 2'000'000};
            ::nanosleep(&away, nullptr);
            ::timer_settime(s_timer, 0, &kRunning, nullptr);
        };
        action.sa_flags = SA_RESTART;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(kSignal, &action, &m_before);
        sigevent event {};
        // Linux's way to send the signal to one thread. An ordinary timer signal goes to the
        // process, where another thread could take it and be slowed instead.
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = kSignal;
        event._sigev_un._tid = ::gettid();
        m_armed = ::timer_create(CLOCK_MONOTONIC, &event, &s_timer) == 0
                  && ::timer_settime(s_timer, 0, &kRunning, nullptr) == 0;
    }
    // The timer goes first and the old handler comes back after it, so that no new signal is
    // raised once the old handling is in place.
    ~PreemptedThread()
    {
        if (m_armed)
            ::timer_delete(s_timer);
        ::sigaction(kSignal, &m_before, nullptr);
    }
    PreemptedThread(const PreemptedThread&) = delete;
    PreemptedThread& operator=(const PreemptedThread&) = delete;
    bool armed() const { return m_armed; }

private:
    static inline const int kSignal = SIGRTMIN + 3;
    // The first pair, the repeat interval, is zero, so the timer fires once after 100,000 ns (0.1
    // ms) and then waits for the handler to set it again.
    static constexpr itimerspec kRunning{{0, 0}, {0, 100'000}};
    // Static because a signal handler is a plain function without an object to ask. For this
    // reason two of these objects cannot be used side by side.
    static inline timer_t s_timer {};
    struct sigaction m_before {};
    bool m_armed = false;
};

// The sender goes on the thread that owns it (a kernel's thread, preempted
// on its way) while the main thread runs the loop, its requests sent and
// waiting for a server that answers nothing: the cancels' completions come
// back to the main thread before the destructor has returned, and none
// reaches a callback then.
TEST_F(RequestLayerTest, ACancelCompletedWhileTheSenderGoesReachesNoCallback)
{
    test_support::LoopbackListener silent(1024);
    ASSERT_NE(silent.port(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/silent";
    constexpr int kRequests = 200;
    std::atomic<int> heard{0};
    std::atomic<bool> looping{false};
    std::atomic<bool> gone{false};
    std::atomic<bool> preempted{false};
    // The server takes every connection and answers none.
    std::atomic<int> accepted{0};
    // Filled by the server thread alone and read after its join, so it needs no lock. The sockets
    // stay open until the end: closing one early would finish its request as a failure before the
    // sender goes.
    std::vector<int> connections;
    std::thread server([&] {
        while (accepted.load() < kRequests) {
            // A negative result ends the loop, so that the join below does not wait for
            // connections that do not come.
            const int fd = silent.accept(10000);
            if (fd < 0)
                break;
            connections.push_back(fd);
            ++accepted;
        }
    });
    std::thread owner([&] {
        std::optional<PreemptedThread> slow;  // made last, let go once the sender is gone
        {
            // Destroyed at the end of the inner block, while slow, declared outside it, is still
            // interrupting the thread. Had slow been declared inside, after the sender, it would
            // be gone before the destructor ran.
            NSObjectHTTP sender;
            for (int i = 0; i < kRequests; ++i)
                sender.GET(url, { { "n", i } }, 1, false, platform::sessionFree([&](auto&, auto&) { ++heard; }),
                    platform::sessionFree([&](auto&, auto&) { ++heard; }));
            // Destroyed once every request is out and the main thread is in
            // its loop, where the cancels' completions come.
            const auto bound = std::chrono::steady_clock::now() + 20s;
            // The wait has a bound of 20 s so that the thread ends in any case; whether all 200
            // connections came is checked after the join.
            while ((accepted.load() < kRequests || !looping.load()) && std::chrono::steady_clock::now() < bound)
                std::this_thread::yield();
            slow.emplace();
            preempted = slow->armed();
        }
        slow.reset();
        gone = true;
        // The flag is set on another thread, so the main loop is woken to look at pump's condition
        // again.
        platform::MainLoop::main().wake();
    });
    // Runs only once the main thread is in its loop, which is what the owner waits for before it
    // lets the sender go.
    platform::MainLoop::main().post(platform::sessionFree([&] { looping = true; }));
    // EXPECT and not ASSERT: leaving the test here with two unjoined threads would terminate the
    // program.
    EXPECT_TRUE(pump([&] { return gone.load(); }, 30s));
    owner.join();
    server.join();
    // Without the interruptions the cancels might complete after the destructor, and an unheard
    // callback would say little.
    ASSERT_TRUE(preempted.load());
    EXPECT_EQ(accepted.load(), kRequests);
    // What the cancels sent back is delivered (or dropped) by now.
    pump([] { return false; }, 200ms);
    for (const int fd : connections)
        ::close(fd);
    EXPECT_EQ(heard.load(), 0) << "completions of the cancels reached the callbacks of a sender being destroyed";
}

// The message is the first argument and the key the second; swapped, they would give another
// digest. The results are lower-case hex: 40 digits for SHA-1, 32 for MD5 and 64 for SHA-256.
TEST(Signing, HmacDigestsMatchPublishedVectors)
{
    // RFC 2202 and RFC 4231 test case 2.
    EXPECT_EQ(WQDigest::hmacSha1Digest("what do ya want for nothing?", "Jefe"),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(WQDigest::hmacMD5Digest("what do ya want for nothing?", "Jefe"), "750c783e6ab0b503eaa86e310a5db738");
    EXPECT_EQ(WQDigest::hmacSha256Digest("what do ya want for nothing?", "Jefe"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// --- Conventions ----------------------------------------------------------------------

TEST(ApiConventions, PairListStopsAtTheFirstAbsentValue)
{
    // Each pair is value first, then key. The list ends at the missing token, so "after" is left
    // out although it has a value. The order of the pairs therefore decides what is sent.
    // "reg_mac" comes from addBaseKey afterwards and is not affected.
    auto form = NSObjectXX::pairList({{"1", "user_id"}, {std::nullopt, "token"}, {"x", "after"}});
    NSObjectXX::addBaseKey(form);
    EXPECT_EQ(form, nlohmann::json({{"user_id", "1"}, {"reg_mac", IdentifierAddition::uniqueGlobalDeviceIdentifier()}}));
}

TEST(ApiConventions, ServerNumbersOutOfRangeReadAsMissing)
{
    struct Row {
        const char* json;
        std::optional<int64_t> value;
    };
    const Row rows[] = {
        {"42", 42},
        {"-9223372036854775808", INT64_MIN},          // the lowest that fits
        {"9223372036854775807", INT64_MAX},           // the highest that fits
        {"9223372036854775808", std::nullopt},        // one past: an unsigned that does not fit
        {"1e300", std::nullopt},                      // a real far outside
        {"-9223372036854775808.0", INT64_MIN},        // a real exactly at the bottom
        {"9223372036854775808.0", std::nullopt},      // a real exactly one past the top
        {"12.9", 12},                                 // cut toward zero
        {"\"-100\"", -100},                         // numbers as text
        {"\" 7 apples\"", 7},                       // a text's leading integer
        {"\"99999999999999999999\"", std::nullopt}, // a text past the range
        {"\"abc\"", std::nullopt},
        {"true", 1},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        // Compared as optionals, so a missing number is not mistaken for 0. The real
        // 9223372036854775808.0 is the delicate row: INT64_MAX has no exact double and rounds up
        // to that very value, so a check with "not greater than INT64_MAX" in doubles would let it
        // through.
        EXPECT_EQ(ReplyReading::number(nlohmann::json::parse(row.json)), row.value);
    }

    // A user read from a reply: ids and photo numbers that do not fit are absent.
    VMUserItem user;
    // 1e10 would fit into 64 bits but is still refused for the photo number, whose range is
    // narrower than that of the id.
    NSObjectXX::readUser(user, nlohmann::json::parse(R"({"user_id":1e300,"photo_num":1e10,"user_sex":1e300})"), false);
    EXPECT_EQ(user.ID, 0);
    EXPECT_EQ(user.storedPhoneNum(), 0);
    EXPECT_EQ(user.sexType, 0);
}

TEST(ApiConventions, BirthdaysAreReadAsDates)
{
    struct Row {
        const char* text;
        int32_t y, m, d;
    };
    const Row rows[] = {{"1990-05-06", 1990, 5, 6}, {"1990-05-06 12:30:00", 1990, 5, 6}, {"", 0, 0, 0}, {"x", 0, 0, 0}};
    for (const auto& row : rows) {
        // Left without values, so readBirthday has to write all three even when the text holds no
        // date.
        int32_t y, m, d;
        NSObjectXX::readBirthday(row.text, y, m, d);
        EXPECT_EQ(y, row.y) << row.text;
        EXPECT_EQ(m, row.m) << row.text;
        EXPECT_EQ(d, row.d) << row.text;
    }
}

TEST_F(RequestLayerTest, ProfileReadAnswersWithAUser)
{
    NSObjectXX api;
    std::optional<std::string> message;
    // An id of 0 is answered before the call returns and without a request, which is why message
    // is checked right away with no pumping.
    api.GetUserInfo(0, platform::sessionFree([&](bool ok, std::shared_ptr<VMUserItem>, const std::string& m) {
        EXPECT_FALSE(ok);
        message = m;
    }));
    EXPECT_EQ(message, std::optional<std::string>("用户ID为0"));

    m_peer.route("POST", "/userinfo/getuserinfo.html",
                 HttpPeerReply::text(R"({"code":1,"data":{"user_id":9001,"nick_nm":"","photo_num":3,"state":1,)"
                                     R"("user_sex":2,"user_birth":"1990-05-06"}})",
                                     "application/json"));
    std::shared_ptr<VMUserItem> got;
    bool done = false;
    api.GetUserInfo(9001, platform::sessionFree([&](bool ok, std::shared_ptr<VMUserItem> user, const std::string&) {
        done = true;
        EXPECT_TRUE(ok);
        got = user;
    }));
    ASSERT_TRUE(pump([&] { return done; }));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->ID, 9001);
    // The reply's "nick_nm" is empty, so the name falls back to the id as text. In the next line
    // "user_sex" 2 is expected as sexType 1: the value is converted, not copied.
    EXPECT_EQ(got->name(), "9001");
    EXPECT_EQ(got->sexType, 1);
    EXPECT_TRUE(got->bAuth);
    EXPECT_EQ(got->birthMonth, 5);
    // No user logged in: nothing from "token" on; "user_id" is absent first, so nothing before reg_mac.
    const auto request = m_peer.requests().back();
    EXPECT_EQ(request.param("uid"), "");
    EXPECT_FALSE(request.param("reg_mac").empty());
}

} // namespace
