// The login kinds against the demo world's HTTP services, the saved login
// (its file, its credentials, the restore at launch and log-out), and what a
// login leaves in the log.
#include "WebTestSupport.h"

#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"
#include "web_api/VMAppShellLink.h"

#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/CredentialStore.h"
#include "platform/DiskWriter.h"
#include "platform/Files.h"
#include "platform/HttpInFlight.h"
#include "platform/LoginAttempt.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "peers/HttpPeer.h"
#include "peers/LoginRoutes.h"
#include "peers/ServiceRoutes.h"
#include "peers/ServiceWorld.h"
#include "support/HeldDisk.h"
#include "support/LogCapture.h"
#include "support/PollFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

using namespace std::chrono_literals;
using peers::HttpPeer;
using peers::HttpPeerFailure;
using peers::HttpPeerReply;
using peers::ServiceWorld;
using web_test::defaults;
using web_test::pump;

namespace {

constexpr const char* kPassword = "Tr0ub4dor&3-horse";

platform::CredentialStore& credentials() { return platform::CredentialStore::standard(); }
std::shared_ptr<VMCurrentUserItem> currentUser() { return VMWebClientManager::defaultWebClient().currentUserItem(); }

struct Answer {
    bool done = false;
    int64_t code = 0;
    std::string message;
};

// The user of the saved login the next launch restores (0: none).
int64_t savedLoginUser()
{
    auto saved = platform::PropertyList::readFile(NSObjectXX::loginInfoPath());
    return saved && saved->is_object() ? (*saved)["data"]["info"].value("user_id", int64_t(0)) : 0;
}

XXCodeCallback into(Answer& answer)
{
    return platform::sessionFree([&answer](int64_t code, const std::string& message) {
        answer.done = true;
        answer.code = code;
        answer.message = message;
    });
}

class Shell : public VMAppShellLink {
public:
    void showProgress() override { ++shown; }
    void dismissProgress() override { ++dismissed; }
    void qqLogout() override { ++qqLogouts; }
    void showAlert(const std::string&, const std::string& message, const std::string&) override
    {
        alerts.push_back(message);
    }
    std::vector<std::string> alerts;
    int shown = 0;
    int dismissed = 0;
    int qqLogouts = 0;
};

using test_support::LogCapture;

// An outside login, and the request of it the peer holds while the user
// gives it up.
struct OutsideLogin {
    const char* why;
    const char* heldPath;
    std::function<void(NSObjectXX&, XXCodeCallback)> start;
};

// How the user gives it up, and who is logged in afterwards (0: nobody).
struct Abandon {
    const char* why;
    int64_t left;
};

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_peer.serve(peers::serviceRoutes(m_world));
        defaults().removeObjectForKey("FOCUS_LIST_" + std::to_string(ServiceWorld::kAccountId));
        ServiceURLs(m_peer.url("/"), "127.0.0.1:" + std::to_string(m_peer.port()));
        VMAppShellLink::setShared(m_shell);
        NSObjectXX::logout();
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    }
    void TearDown() override
    {
        defaults().removeObjectForKey("FOCUS_LIST_" + std::to_string(ServiceWorld::kAccountId));
        NSObjectXX::logout();
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        ServiceURLs("", "");
        VMAppShellLink::setShared({});
    }
    static void ServiceURLs(const std::string& base, const std::string& listService)
    {
        ServerURL::setApiHost(base);
        ServerURL::setWechatHost(base);
        ServerURL::setExternalHost(listService);
    }
    // The followed ids the logged-in user holds, in order.
    static std::vector<int64_t> followed()
    {
        auto user = VMWebClientManager::defaultWebClient().currentUserItem();
        auto ids = user ? user->focusIDArray().value_or(std::vector<int64_t>{}) : std::vector<int64_t>{};
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    Answer run(const std::function<void(NSObjectXX&, XXCodeCallback)>& login)
    {
        Answer answer;
        login(m_api, into(answer));
        EXPECT_TRUE(pump([&] { return answer.done; }));
        return answer;
    }

    // Starts the login, its request held by the peer, and gives it up once
    // the request is there.
    void startAndAbandon(const OutsideLogin& login, const Abandon& abandon, Answer& outside)
    {
        m_peer.clearRequests();
        m_peer.hold("", login.heldPath);
        login.start(m_api, into(outside));
        // The peer's log wakes no main loop: polled, the answers before the
        // held one handled meanwhile.
        ASSERT_TRUE(test_support::pollUntil(
            [&] {
                platform::MainLoop::main().drain();
                return m_peer.count(login.heldPath) == 1;
            },
            10s, 10ms));
        if (abandon.left == 0) {
            NSObjectXX::logout();
        } else {
            auto phone = run([](NSObjectXX& api, XXCodeCallback cb) {
                api.loginWithPhone(ServiceWorld::kNewAccountPhone, kPassword, cb);
            });
            ASSERT_EQ(phone.code, 1);
            ASSERT_EQ(currentUser()->ID, ServiceWorld::kNewAccountId);
        }
    }
    // The user of the saved login (0: none).
    static int64_t savedLoginId()
    {
        auto saved = platform::PropertyList::readFile(NSObjectXX::loginInfoPath());
        return saved ? (*saved)["data"]["info"].value("user_id", int64_t(0)) : 0;
    }

    bool sawPath(const std::string& path) const { return m_peer.count(path) > 0; }
    peers::HttpPeerRequest requestTo(const std::string& path) const
    {
        for (const auto& request : m_peer.requests())
            if (request.path == path)
                return request;
        return {};
    }

    std::shared_ptr<ServiceWorld> m_world = std::make_shared<ServiceWorld>();
    HttpPeer m_peer;
    std::shared_ptr<Shell> m_shell = std::make_shared<Shell>();
    NSObjectXX m_api;
};

TEST_F(LoginTest, PhoneLoginSavesTheReplyOwnerOnlyAndTheSecretsApart)
{
    m_world->setFollow(ServiceWorld::kAccountId, 2003, true);  // beside the world's 1001 -> 2002
    auto answer = run([](NSObjectXX& api, XXCodeCallback cb) {
        api.loginWithPhone(ServiceWorld::kAccountPhone, kPassword, cb);
    });
    EXPECT_EQ(answer.code, 1);
    EXPECT_EQ(answer.message, "");

    const auto sent = m_peer.requests().front();
    EXPECT_EQ(sent.path, "/userinfo/loginphone/login.html");
    EXPECT_EQ(sent.param("mobile"), ServiceWorld::kAccountPhone);
    EXPECT_EQ(sent.param("phoneway"), "ios");
    EXPECT_EQ(sent.param("p_id"), "160");
    EXPECT_FALSE(sent.param("reg_mac").empty());
    // Sealed with the service's key: never the password itself.
    EXPECT_FALSE(sent.param("pwd").empty());
    EXPECT_EQ(sent.body.find(kPassword), std::string::npos);

    const auto file = NSObjectXX::loginInfoPath();
    ASSERT_TRUE(platform::DiskWriter::shared().flush()) << "what the disk holds";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto saved = platform::PropertyList::readFile(file);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ((*saved)["code"], 1);
    EXPECT_EQ((*saved)["data"]["info"]["user_id"], ServiceWorld::kAccountId);
    EXPECT_EQ((*saved)["data"]["token"], m_world->tokenOf(ServiceWorld::kAccountId));

    EXPECT_EQ(defaults().stringForKey("logintype"), "PHONE");
    EXPECT_TRUE(defaults().objectForKey("UDID").is_null());
    EXPECT_TRUE(defaults().objectForKey("Password").is_null());
    EXPECT_EQ(credentials().get("UDID"), std::optional<std::string>(ServiceWorld::kAccountPhone));
    EXPECT_TRUE(credentials().get("Password").has_value());

    auto user = currentUser();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->ID, ServiceWorld::kAccountId);
    EXPECT_EQ(user->name(), "Sandbox user");
    EXPECT_EQ(user->zorpToken, m_world->tokenOf(ServiceWorld::kAccountId));
    EXPECT_EQ(user->mobile, ServiceWorld::kAccountPhone);
    EXPECT_FALSE(user->isGuest);
    // The login report and the followed list follow every login.
    EXPECT_TRUE(m_peer.waitForRequests(3, 5s));
    EXPECT_TRUE(sawPath("/userinfo/stat/firstlogin.html"));
    ASSERT_TRUE(pump([] { return followed() == std::vector<int64_t>{2002, 2003}; })) << followed().size();
    EXPECT_EQ(requestTo("/mmora/followlist").param("a"), std::to_string(ServiceWorld::kAccountId));

    // The next launch: the user comes back from the file, no login is asked.
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    m_peer.clearRequests();
    m_world->setFollow(ServiceWorld::kAccountId, 2003, false);
    m_api.loginWithSaveUser();
    user = currentUser();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->ID, ServiceWorld::kAccountId);
    EXPECT_EQ(user->zorpToken, m_world->tokenOf(ServiceWorld::kAccountId));
    EXPECT_EQ(user->birthYear, 1990);
    // The follows saved at the login stand until the service's list comes.
    EXPECT_EQ(followed(), (std::vector<int64_t>{2002, 2003}));
    EXPECT_TRUE(m_peer.waitForRequests(2, 5s));
    EXPECT_TRUE(pump([] { return followed() == std::vector<int64_t>{2002}; })) << followed().size();
    pump([] { return false; }, 100ms);
    EXPECT_FALSE(sawPath("/userinfo/loginphone/login.html"));
    EXPECT_TRUE(sawPath("/userinfo/stat/firstlogin.html"));
    EXPECT_TRUE(sawPath("/mmora/followlist"));
}

TEST_F(LoginTest, ALoginFinishesWhenTheScreenThatAskedIsGone)
{
    m_world->setFollow(ServiceWorld::kAccountId, 2003, true);
    bool heard = false;
    // Held until the screen is gone, so the answer cannot come first.
    m_peer.hold("POST", "/userinfo/loginphone/login.html");
    {
        NSObjectXX screen;
        screen.loginWithPhone(ServiceWorld::kAccountPhone, kPassword,
            platform::sessionFree([&](int64_t, const std::string&) { heard = true; }));
        ASSERT_TRUE(m_peer.waitForRequests(1, 5s));
    }
    m_peer.release("POST", "/userinfo/loginphone/login.html");
    // Logged in, saved and followed all the same; only the screen's block is dropped.
    ASSERT_TRUE(pump([] { return followed() == std::vector<int64_t>{2002, 2003}; }));
    EXPECT_TRUE(platform::files::exists(NSObjectXX::loginInfoPath()));
    EXPECT_EQ(defaults().stringForKey("logintype"), "PHONE");
    ASSERT_NE(currentUser(), nullptr);
    EXPECT_EQ(currentUser()->ID, ServiceWorld::kAccountId);

    // The saved login at the next launch, from a screen gone at once.
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    m_peer.clearRequests();
    m_world->setFollow(ServiceWorld::kAccountId, 2003, false);
    m_peer.hold("GET", "/mmora/followlist");
    {
        NSObjectXX screen;
        screen.loginWithSaveUser();
        ASSERT_TRUE(m_peer.waitForRequests(1, 5s));
    }
    m_peer.release("GET", "/mmora/followlist");
    EXPECT_TRUE(pump([] { return followed() == std::vector<int64_t>{2002}; })) << followed().size();
    EXPECT_FALSE(heard);
}

TEST_F(LoginTest, TheUserNameLoginAnswersEachWayItCanEnd)
{
    struct Row {
        const char* why;
        std::string reply;  // "" for a failed request
        int64_t code;
        std::string message;
    };
    const Row rows[] = {
        {"accepted", R"({"success":true})", 1, ""},
        {"refused with its reason", R"({"success":false,"errMsg":"用户名或密码错误"})", 0, "用户名或密码错误"},
        {"refused without one", R"({"success":false})", 0, ""},
        {"no flag at all", R"({"errMsg":"odd"})", 0, "odd"},
        {"no answer", "", 0, "网络连接失败，请检查网络设置"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        m_peer.route("POST", "/user/login", HttpPeerReply::text(row.reply, "application/json"));
        m_peer.fail("POST", "/user/login",
                    row.reply.empty() ? peers::HttpPeerFailure::ServerError : peers::HttpPeerFailure::None);
        auto answer = run([](NSObjectXX& api, XXCodeCallback cb) { api.loginWithUserName("someone", kPassword, cb); });
        EXPECT_EQ(answer.code, row.code);
        EXPECT_EQ(answer.message, row.message);
        // Never a logged-in user nor a saved login of its own.
        EXPECT_EQ(currentUser(), nullptr);
        EXPECT_FALSE(platform::files::exists(NSObjectXX::loginInfoPath()));
    }
    const auto sent = requestTo("/user/login");
    EXPECT_EQ(sent.param("userName"), "someone");
    EXPECT_NE(sent.param("userPwd"), kPassword);
}

TEST_F(LoginTest, RepliesAreDumpedIntoTheLogOnlyWhenDebugLinesAreKept)
{
    for (const auto level : {platform::LogLevel::Info, platform::LogLevel::Debug}) {
        const bool debug = level == platform::LogLevel::Debug;
        SCOPED_TRACE(debug ? "debug" : "info");
        LogCapture log;
        platform::Log::setMinLevel(level);
        auto answer = run([](NSObjectXX& api, XXCodeCallback cb) {
            api.loginWithThirdToken("qq-token", "qq-open", "1105", "QQ", std::nullopt, cb);
        });
        EXPECT_EQ(answer.code, 1);
        EXPECT_EQ(log.text().find("################loginWithThirdToken=") != std::string::npos, debug);
        NSObjectXX::logout();
    }
}

TEST_F(LoginTest, RefusedAndEmptyLoginsChangeNothing)
{
    struct Row {
        const char* why;
        std::string reply;
        int64_t code;
        std::string message;
    };
    const Row rows[] = {
        {"refused", R"({"code":-3,"msg":"密码错误"})", -3, "密码错误"},
        // A "success" that names no user is no login.
        {"code 1 without data", R"({"code":1,"msg":"odd"})", 0, "odd"},
        {"code 1 without info", R"({"code":1,"msg":"","data":{"token":"t-1"}})", 0, ""},
        {"info is no dictionary", R"({"code":1,"msg":"","data":{"info":[1,2]}})", 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        m_peer.route("POST", "/userinfo/loginphone/login.html", HttpPeerReply::text(row.reply, "application/json"));
        auto answer = run([](NSObjectXX& api, XXCodeCallback cb) { api.loginWithPhone("13900000000", kPassword, cb); });
        EXPECT_EQ(answer.code, row.code);
        EXPECT_EQ(answer.message, row.message);
        EXPECT_FALSE(platform::files::exists(NSObjectXX::loginInfoPath()));
        EXPECT_TRUE(defaults().objectForKey("logintype").is_null());
        EXPECT_FALSE(credentials().get("Password").has_value());
        EXPECT_EQ(currentUser(), nullptr);
    }

    m_peer.fail("POST", "/userinfo/loginphone/login.html", peers::HttpPeerFailure::ServerError);
    auto answer = run([](NSObjectXX& api, XXCodeCallback cb) { api.loginWithPhone("13900000000", kPassword, cb); });
    EXPECT_EQ(answer.code, -1);
    EXPECT_EQ(answer.message, "网络连接失败，请检查网络设置");
}

TEST_F(LoginTest, MakerAccountLoginSealsTheServiceTimeWithThePassword)
{
    m_peer.fail("POST", "/userinfo/loginauto/time.html", peers::HttpPeerFailure::ServerError);
    auto answer = run([](NSObjectXX& api, XXCodeCallback cb) { api.loginWithMora(2001, kPassword, cb); });
    EXPECT_EQ(answer.code, -1);
    EXPECT_EQ(answer.message, NSObjectXX::kNetworkFailureText) << "the user is told the login failed";
    EXPECT_FALSE(sawPath("/userinfo/loginmora/login.html"));

    m_peer.fail("POST", "/userinfo/loginauto/time.html", peers::HttpPeerFailure::None);
    answer = run([](NSObjectXX& api, XXCodeCallback cb) { api.loginWithMora(2001, kPassword, cb); });
    EXPECT_EQ(answer.code, 1);
    const auto requests = m_peer.requests();
    auto login = std::find_if(requests.begin(), requests.end(),
                              [](const auto& r) { return r.path == "/userinfo/loginmora/login.html"; });
    ASSERT_NE(login, requests.end());
    EXPECT_EQ(login->method, "GET");
    EXPECT_EQ(login->param("user_id"), "2001");
    EXPECT_FALSE(login->param("pwd").empty());
    for (const char* key : {"reg_mac", "p_id", "phone_version", "equipment"})
        EXPECT_FALSE(login->param(key).empty()) << key;
    EXPECT_EQ(defaults().stringForKey("logintype"), "MORA");
    EXPECT_EQ(credentials().get("UDID"), std::optional<std::string>("2001"));
    EXPECT_EQ(currentUser()->ID, 2001);
}

TEST_F(LoginTest, OutsideAccountLoginSendsTheUnionIdOnlyWhenGiven)
{
    // A report sent by the log-out between the two logins may reach the peer
    // first, so the login is picked by its path.
    const auto loginRequest = [this] {
        const auto requests = m_peer.requests();
        const auto it = std::find_if(requests.begin(), requests.end(),
                                     [](const auto& r) { return r.path == "/userinfo/loginthr/login.html"; });
        return it == requests.end() ? peers::HttpPeerRequest{} : *it;
    };
    auto answer = run([](NSObjectXX& api, XXCodeCallback cb) {
        api.loginWithThirdToken("qq-access-77", "qq-open-77", "1105", "QQ", std::nullopt, cb);
    });
    EXPECT_EQ(answer.code, 1);
    auto sent = loginRequest();
    EXPECT_EQ(sent.path, "/userinfo/loginthr/login.html");
    for (const char* key : {"thrtokey", "version", "phonetype", "logintype", "open_id", "reg_mac", "keyid", "p_id",
                            "phone_version", "equipment"})
        EXPECT_FALSE(sent.param(key).empty()) << key;
    EXPECT_EQ(sent.params.count("unionid"), 0u);
    EXPECT_EQ(sent.param("logintype"), "QQ");
    EXPECT_EQ(defaults().stringForKey("logintype"), "QQ");
    EXPECT_EQ(credentials().get("UDID"), std::optional<std::string>("qq-access-77"));

    // Log-out after a QQ login ends the QQ session as well.
    NSObjectXX::logout();
    EXPECT_EQ(m_shell->qqLogouts, 1);

    m_peer.clearRequests();
    answer = run([](NSObjectXX& api, XXCodeCallback cb) {
        api.loginWithThirdToken("wb-access", "wb-user", "3721", "WEIBO", std::string("wb-user"), cb);
    });
    EXPECT_EQ(answer.code, 1);
    EXPECT_EQ(loginRequest().param("unionid"), "wb-user");
    NSObjectXX::logout();
    EXPECT_EQ(m_shell->qqLogouts, 1);
}

TEST_F(LoginTest, WechatCodeExchangeLogsInOrTellsWhyNot)
{
    auto answer = run([](NSObjectXX& api, XXCodeCallback cb) { api.getWechatTokenWithCode("c0de&appid=evil", cb); });
    EXPECT_EQ(answer.code, 1);
    const auto requests = m_peer.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/sns/oauth2/access_token");
    // The code stays one value, whatever it holds.
    EXPECT_EQ(requests[0].param("code"), "c0de&appid=evil");
    EXPECT_EQ(requests[0].params.count("appid"), 1u);
    EXPECT_EQ(requests[0].param("grant_type"), "authorization_code");
    EXPECT_EQ(requests[1].path, "/userinfo/loginthr/login.html");
    EXPECT_EQ(requests[1].param("thrtokey"), peers::wechatTokenFor("c0de&appid=evil"));
    EXPECT_EQ(requests[1].param("logintype"), "WECHAT");
    EXPECT_EQ(requests[1].param("unionid"), "wx-union-c0de&appid=evil");
    EXPECT_EQ(m_shell->shown, 1);
    EXPECT_EQ(m_shell->dismissed, 1);

    // WeChat's error reply: no token, no login.
    NSObjectXX::logout();
    m_peer.clearRequests();
    answer = run([](NSObjectXX& api, XXCodeCallback cb) { api.getWechatTokenWithCode("expired", cb); });
    EXPECT_EQ(answer.code, 0);
    EXPECT_EQ(answer.message, "获取用户token失败");
    EXPECT_EQ(m_shell->dismissed, 2);
    EXPECT_FALSE(sawPath("/userinfo/loginthr/login.html"));

    m_peer.fail("GET", "/sns/oauth2/access_token", peers::HttpPeerFailure::Refused);
    answer = run([](NSObjectXX& api, XXCodeCallback cb) { api.getWechatTokenWithCode("x", cb); });
    EXPECT_EQ(answer.code, -1);
    EXPECT_EQ(m_shell->dismissed, 3);
}

// The outside logins, each with the request of it held while the user gives
// it up by a log-out or a phone login as 1009.
const OutsideLogin kOutsideLogins[] = {
    {"WeChat, its code exchange", "/sns/oauth2/access_token",
     [](NSObjectXX& api, XXCodeCallback cb) { api.getWechatTokenWithCode("held", cb); }},
    {"WeChat, its server login", "/userinfo/loginthr/login.html",
     [](NSObjectXX& api, XXCodeCallback cb) { api.getWechatTokenWithCode("held", cb); }},
    {"QQ", "/userinfo/loginthr/login.html",
     [](NSObjectXX& api, XXCodeCallback cb) {
         api.loginWithThirdToken("qq-access", "qq-open", "appid", "QQ", std::string("qq-open"), cb);
     }},
    {"Weibo", "/userinfo/loginthr/login.html",
     [](NSObjectXX& api, XXCodeCallback cb) {
         api.loginWithThirdToken("wb-access", "wb-user", "3721", "WEIBO", std::string("wb-user"), cb);
     }},
};

const Abandon kAbandons[] = {{"a log-out", 0}, {"a phone login as another user", ServiceWorld::kNewAccountId}};

// Every login road with its answer held while the user gives up on it: he
// backs out of its form, logs out, or logs in by phone as 1009. When the
// answer comes (the service's reply, or for a form given up a 500 or a
// refused connection), nobody is logged in for the abandoned account, no
// request goes out for it, the saved login, the stored phone and the kind of
// login hold nothing of it, the screen's block hears nothing and an
// indicator the login put up is down again.
TEST_F(LoginTest, AnAbandonedLoginLogsNobodyInAndKeepsNothing)
{
    using Start = std::function<platform::LoginAttempt(NSObjectXX&, XXCodeCallback)>;
    struct Login {
        const char* why;
        const char* heldPath;
        Start start;
    };
    const Login logins[] = {
        {"by phone", "/userinfo/loginphone/login.html",
         [](NSObjectXX& api, XXCodeCallback cb) {
             return api.loginWithPhone(ServiceWorld::kAccountPhone, kPassword, cb);
         }},
        // Both of its requests: the service's time, then the login.
        {"by maker account, its time held", "/userinfo/loginauto/time.html",
         [](NSObjectXX& api, XXCodeCallback cb) { return api.loginWithMora(2002, kPassword, cb); }},
        {"by maker account, its login held", "/userinfo/loginmora/login.html",
         [](NSObjectXX& api, XXCodeCallback cb) { return api.loginWithMora(2002, kPassword, cb); }},
        {"a registration", "/userinfo/reg.html",
         [](NSObjectXX& api, XXCodeCallback cb) { return api.registWithPhone("13800000077", "1234", kPassword, cb); }},
        {"WeChat, its code exchange held", "/sns/oauth2/access_token",
         [](NSObjectXX& api, XXCodeCallback cb) { return api.getWechatTokenWithCode("held", cb); }},
        {"WeChat, its server login held", "/userinfo/loginthr/login.html",
         [](NSObjectXX& api, XXCodeCallback cb) { return api.getWechatTokenWithCode("held", cb); }},
        {"QQ", "/userinfo/loginthr/login.html",
         [](NSObjectXX& api, XXCodeCallback cb) {
             return api.loginWithThirdToken("qq-access", "qq-open", "appid", "QQ", std::string("qq-open"), cb);
         }},
        {"Weibo", "/userinfo/loginthr/login.html",
         [](NSObjectXX& api, XXCodeCallback cb) {
             return api.loginWithThirdToken("wb-access", "wb-user", "3721", "WEIBO", std::string("wb-user"), cb);
         }},
    };
    enum class Way { BackOut, LogOut, OtherLogin };
    struct Abandon {
        const char* why;
        Way way;
        HttpPeerFailure answer;  // what the held request then answers (None: the service's reply)
    };
    const Abandon abandons[] = {
        {"a back out of its form", Way::BackOut, HttpPeerFailure::None},
        // An answer that fails is no more heard than one that succeeds:
        // the form that would show its error is gone.
        {"a back out of its form, then a 500", Way::BackOut, HttpPeerFailure::ServerError},
        {"a back out of its form, then a refused connection", Way::BackOut, HttpPeerFailure::Refused},
        {"a log-out", Way::LogOut, HttpPeerFailure::None},
        {"a log-out, then a 500", Way::LogOut, HttpPeerFailure::ServerError},
        // By phone, unless the phone login's answers are the ones held.
        {"another user's login", Way::OtherLogin, HttpPeerFailure::None},
    };
    for (const auto& login : logins) {
        for (const auto& abandon : abandons) {
            SCOPED_TRACE(std::string(login.why) + ", abandoned by " + abandon.why);
            m_peer.clearRequests();
            m_peer.hold("", login.heldPath);
            m_peer.fail("", login.heldPath, abandon.answer);
            Answer given;
            const platform::LoginAttempt attempt = login.start(m_api, into(given));
            // The peer's log wakes no main loop: polled, the answers before
            // the held one handled meanwhile.
            ASSERT_TRUE(test_support::pollUntil(
                [&] {
                    platform::MainLoop::main().drain();
                    return m_peer.count(login.heldPath) == 1;
                },
                10s, 10ms));

            int64_t left = 0;  // who is logged in afterwards
            const bool byPhone = login.heldPath != std::string("/userinfo/loginphone/login.html");
            std::optional<std::string> account;  // the stored account of that login
            switch (abandon.way) {
            case Way::BackOut:
                attempt.abandon();
                break;
            case Way::LogOut:
                NSObjectXX::logout();
                break;
            case Way::OtherLogin: {
                auto other = run([byPhone](NSObjectXX& api, XXCodeCallback cb) {
                    if (byPhone)
                        api.loginWithPhone(ServiceWorld::kNewAccountPhone, kPassword, cb);
                    else
                        api.loginWithMora(ServiceWorld::kNewAccountId, kPassword, cb);
                });
                ASSERT_EQ(other.code, 1);
                ASSERT_EQ(currentUser()->ID, ServiceWorld::kNewAccountId);
                left = ServiceWorld::kNewAccountId;
                account = byPhone ? ServiceWorld::kNewAccountPhone : std::to_string(left);
                break;
            }
            }
            // What the abandoning login itself asked for is in; then the answer.
            pump([] { return false; }, 200ms);
            const size_t asked = m_peer.requests().size();
            m_peer.release("", login.heldPath);
            // Answered and handled (or dropped) once no request is in flight.
            ASSERT_TRUE(pump([] { return platform::httpRequestsInFlight() == 0; }));
            pump([] { return false; }, 200ms);

            EXPECT_EQ(m_peer.requests().size(), asked) << "after the answer: " << m_peer.requests().back().path;
            EXPECT_FALSE(given.done) << given.code << " " << given.message;
            auto me = currentUser();
            EXPECT_EQ(me ? me->ID : 0, left);
            ASSERT_TRUE(platform::DiskWriter::shared().flush());
            EXPECT_EQ(savedLoginUser(), left);
            EXPECT_EQ(credentials().get("UDID"), account);
            EXPECT_EQ(defaults().stringForKey("logintype"), !left ? "" : byPhone ? "PHONE" : "MORA");
            // The code exchange's indicator is down again.
            EXPECT_EQ(m_shell->dismissed, m_shell->shown);

            m_peer.fail("", login.heldPath, HttpPeerFailure::None);
            NSObjectXX::logout();
            VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        }
    }
}

// An outside login given up while its request is held (a log-out, or a
// phone login as 1009), whose request then fails: the server's 500 or a
// refused connection. The screen that started it hears nothing and nothing is
// shown over the login that replaced it: no "network failure", no alert, the
// code exchange's indicator down; who is logged in stays.
TEST_F(LoginTest, AnAbandonedOutsideLoginThatThenFailsTellsNobody)
{
    struct Failure {
        const char* why;
        peers::HttpPeerFailure failure;
    };
    const Failure failures[] = {{"a 500", peers::HttpPeerFailure::ServerError},
                                {"a refused connection", peers::HttpPeerFailure::Refused}};
    for (const auto& login : kOutsideLogins) {
        for (const auto& failure : failures) {
            for (const auto& abandon : kAbandons) {
                SCOPED_TRACE(std::string(login.why) + " failing with " + failure.why + ", abandoned by " +
                             abandon.why);
                m_peer.fail("", login.heldPath, failure.failure);
                m_shell->alerts.clear();
                Answer outside;
                ASSERT_NO_FATAL_FAILURE(startAndAbandon(login, abandon, outside));
                m_peer.release("", login.heldPath);
                // Failed and handled (or dropped) once no request is in flight.
                ASSERT_TRUE(pump([] { return platform::httpRequestsInFlight() == 0; }));
                platform::MainLoop::main().drain();

                EXPECT_FALSE(outside.done) << outside.code << " " << outside.message;
                EXPECT_TRUE(m_shell->alerts.empty()) << m_shell->alerts.front();
                EXPECT_EQ(m_shell->dismissed, m_shell->shown) << "the indicator stayed up";
                auto me = currentUser();
                EXPECT_EQ(me ? me->ID : 0, abandon.left);
                EXPECT_EQ(savedLoginId(), abandon.left);

                m_peer.fail("", login.heldPath, peers::HttpPeerFailure::None);
                NSObjectXX::logout();
                VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
            }
        }
    }
}

TEST_F(LoginTest, LogOutClearsEverySavedItem)
{
    run([](NSObjectXX& api, XXCodeCallback cb) { api.loginWithPhone(ServiceWorld::kAccountPhone, kPassword, cb); });
    ASSERT_TRUE(platform::files::exists(NSObjectXX::loginInfoPath()));
    auto user = currentUser();
    NSObjectXX::logout();
    EXPECT_FALSE(platform::files::exists(NSObjectXX::loginInfoPath()));
    EXPECT_TRUE(defaults().objectForKey("logintype").is_null());
    EXPECT_FALSE(credentials().get("UDID").has_value());
    EXPECT_FALSE(credentials().get("Password").has_value());
    // The item stays, without an id or a password.
    EXPECT_EQ(currentUser(), user);
    EXPECT_EQ(user->ID, 0);
    EXPECT_EQ(user->password(), "");
    EXPECT_EQ(m_shell->qqLogouts, 0);

    // A restored launch after log-out finds nothing.
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    m_api.loginWithSaveUser();
    EXPECT_EQ(currentUser(), nullptr);
}

TEST_F(LoginTest, ASecondUserGetsAFreshItem)
{
    run([](NSObjectXX& api, XXCodeCallback cb) { api.loginWithPhone(ServiceWorld::kAccountPhone, kPassword, cb); });
    auto first = currentUser();
    first->setUserBalance(500);
    first->FopenId = "left over";

    // The same user again: refilled in place, the balance kept.
    run([](NSObjectXX& api, XXCodeCallback cb) { api.loginWithPhone(ServiceWorld::kAccountPhone, kPassword, cb); });
    EXPECT_EQ(currentUser(), first);
    EXPECT_EQ(first->userBalance(), 500);

    run([](NSObjectXX& api, XXCodeCallback cb) { api.loginWithMora(2002, kPassword, cb); });
    auto second = currentUser();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->ID, 2002);
    EXPECT_EQ(second->userBalance(), 0);
    EXPECT_EQ(second->FopenId, "");
}

// A login, a second user's login, a change of the profile and the log-out
// write the saved login, the secrets and the saved accounts; none of them
// waits on the main thread for the disk to sync.
TEST_F(LoginTest, TheLoginsOwnWritesNeverSyncTheDiskOnTheMainThread)
{
    platform::DiskWriter::shared().flush();
    const uint64_t before = platform::files::syncsOnMainThread();
    run([](NSObjectXX& api, XXCodeCallback cb) { api.loginWithPhone(ServiceWorld::kAccountPhone, kPassword, cb); });
    ASSERT_EQ(currentUser()->ID, ServiceWorld::kAccountId);
    EXPECT_EQ(platform::files::syncsOnMainThread(), before) << "the first login";

    run([](NSObjectXX& api, XXCodeCallback cb) { api.loginWithMora(2002, kPassword, cb); });
    ASSERT_EQ(currentUser()->ID, 2002);
    EXPECT_EQ(platform::files::syncsOnMainThread(), before) << "a second user's login";

    currentUser()->setName("renamed");
    currentUser()->saveCurrentUserLogIn();
    EXPECT_EQ(platform::files::syncsOnMainThread(), before) << "a change of the profile";

    NSObjectXX::logout();
    EXPECT_EQ(platform::files::syncsOnMainThread(), before) << "the log-out";

    // All of it reached the disk, in order: the log-out's removals last.
    ASSERT_TRUE(platform::DiskWriter::shared().flush());
    struct stat st {};
    EXPECT_NE(::stat(NSObjectXX::loginInfoPath().c_str(), &st), 0) << "the saved login is gone from the disk";
    platform::CredentialStore reread(credentials().file());
    EXPECT_FALSE(reread.get("Password").has_value());
    EXPECT_FALSE(reread.get("UDID").has_value());
}

// The first user's writes held by a slow disk while a second user logs in:
// every thread reads the second user's login at once, and the disk ends with
// his, never the first's written after it.
TEST_F(LoginTest, AWriteHeldByTheDiskNeverLandsOverTheNextUsersLogin)
{
    {
        test_support::HeldDisk disk({NSObjectXX::loginInfoPath(), credentials().file()});
        run([](NSObjectXX& api, XXCodeCallback cb) { api.loginWithPhone(ServiceWorld::kAccountPhone, kPassword, cb); });
        ASSERT_EQ(disk.onMainThread(), 0) << "the first login synced on the main thread";
        ASSERT_TRUE(disk.waitForSyncs(1)) << "the first login's file is being written";
        run([](NSObjectXX& api, XXCodeCallback cb) { api.loginWithMora(2002, "second-pass", cb); });
        ASSERT_EQ(currentUser()->ID, 2002);

        int64_t seenElsewhere = 0;
        std::optional<std::string> passwordElsewhere;
        std::thread reader([&] {
            seenElsewhere = savedLoginUser();
            passwordElsewhere = credentials().get("Password");
        });
        reader.join();
        EXPECT_EQ(seenElsewhere, 2002) << "read from another thread while the disk holds the first login";
        EXPECT_EQ(passwordElsewhere, std::optional<std::string>("second-pass"));
        EXPECT_EQ(disk.onMainThread(), 0);
        disk.release();
    }
    ASSERT_TRUE(platform::DiskWriter::shared().flush());
    auto onDisk = platform::files::read(NSObjectXX::loginInfoPath());
    ASSERT_TRUE(onDisk.has_value());
    auto saved = platform::PropertyList::parse(std::span<const uint8_t>(*onDisk));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ((*saved)["data"]["info"]["user_id"], 2002);
    EXPECT_EQ(platform::CredentialStore(credentials().file()).get("Password"), std::optional<std::string>("second-pass"));

    // The next launch restores the second user.
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    m_api.loginWithSaveUser();
    ASSERT_NE(currentUser(), nullptr);
    EXPECT_EQ(currentUser()->ID, 2002);
}

TEST_F(LoginTest, SavedFilesThatHoldNoUserRestoreNothing)
{
    struct Row {
        const char* why;
        std::string bytes;
    };
    const Row rows[] = {
        {"not a property list", "garbage"},
        {"data without info", R"(<?xml version="1.0"?><plist version="1.0"><dict><key>code</key><integer>1</integer>)"
                              R"(<key>data</key><dict><key>token</key><string>t</string></dict></dict></plist>)"},
        {"a list", R"(<?xml version="1.0"?><plist version="1.0"><array><string>x</string></array></plist>)"},
        {"empty", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(platform::files::writeAtomic(NSObjectXX::loginInfoPath(), row.bytes, 0600));
        m_api.loginWithSaveUser();
        EXPECT_EQ(currentUser(), nullptr);
    }
    EXPECT_EQ(m_peer.requests().size(), 0u);
}

TEST_F(LoginTest, NoLoginLeavesItsSecretsInTheLog)
{
    LogCapture log;
    struct Kind {
        const char* name;
        std::function<void(NSObjectXX&, XXCodeCallback)> login;
    };
    const Kind kinds[] = {
        {"phone", [](NSObjectXX& api, XXCodeCallback cb) { api.loginWithPhone(ServiceWorld::kAccountPhone, kPassword, cb); }},
        {"maker account", [](NSObjectXX& api, XXCodeCallback cb) { api.loginWithMora(2001, kPassword, cb); }},
        {"QQ", [](NSObjectXX& api, XXCodeCallback cb) {
             api.loginWithThirdToken("qq-secret-token-5150", "qq-open", "1105", "QQ", std::nullopt, cb);
         }},
        {"WeChat", [](NSObjectXX& api, XXCodeCallback cb) { api.getWechatTokenWithCode("wechat-code-8086", cb); }},
        {"name", [](NSObjectXX& api, XXCodeCallback cb) { api.loginWithUserName("someone", kPassword, cb); }},
    };
    m_peer.route("POST", "/user/login", HttpPeerReply::text(R"({"success":true})", "application/json"));
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        auto answer = run(kind.login);
        EXPECT_EQ(answer.code, 1);
        NSObjectXX::logout();
    }
    // The reports and the log-outs' state reports have gone out too.
    pump([] { return false; }, 200ms);
    const std::string text = log.text();
    ASSERT_NE(text.find("loginphone"), std::string::npos) << "the log saw the logins";
    const std::string secrets[] = {
        kPassword,
        m_world->tokenOf(ServiceWorld::kAccountId),
        m_world->tokenOf(2001),
        "qq-secret-token-5150",
        peers::wechatTokenFor("wechat-code-8086"),
        "wx-refresh-wechat-code-8086",
    };
    for (const auto& secret : secrets)
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST(DeviceFacts, MachineNamesMapToModels)
{
    const std::pair<const char*, const char*> rows[] = {
        {"iPhone7,2", "iPhone6"}, {"iPhone5,4", "iPhone5C"}, {"iPhone3,2", "Verizon iPhone 4"},
        {"iPad4,1", "iPad4,1"},   {"x86_64", "x86_64"},      {"", ""},
    };
    for (const auto& [machine, model] : rows)
        EXPECT_EQ(NSObjectXX::deviceVersionFromMachine(machine), model) << machine;
}

} // namespace
