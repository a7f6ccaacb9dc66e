// The outside-account logins through the SDK stand-in: URLs answered before
// any login or outside the routes, WeChat's refusal, cancel and stale state,
// a code that ends on the tab bar, the server's refusal codes per vendor,
// QQ's cancel, failure and missing network, answers that arrive late or
// belong to a share, and the vendors' answers to logins given up meanwhile.
#include "LoginFixture.h"

#include "foundation/VMUitily.h"
#include "peers/LoginRoutes.h"
#include "platform/HttpInFlight.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "user_center/login/VMTheThirdLogin.h"

#include "support/ChildCase.h"
#include "support/PollFiles.h"

using namespace user_center_test;
using platform::OutsideSdk;

namespace {

struct Heard {
    int calls = 0;
    int32_t result = 0;
    std::string message;
};

VMTheThirdLogin::Callback into(Heard& heard)
{
    return [&heard](int32_t result, const std::string& message) {
        ++heard.calls;
        heard.result = result;
        heard.message = message;
    };
}

class OutsideLogin : public LoginTest {
protected:
    VMTheThirdLogin& client() { return VMTheThirdLogin::defaultClient(); }
    static std::string wx() { return "wx0123456789abcdef"; }
    std::string qqId() { return VMUitily::defaultUitily().settingText("qqAppId"); }
    std::string wbKey() { return VMUitily::defaultUitily().settingText("weiboAppKey"); }
};

// The client remembers for the life of the process that some login began
// (from then on it hands incoming URLs to the libraries), so the case that
// meets it before any login runs in a child of the program.
class OutsideLoginFirstUseChild : public OutsideLogin {};

} // namespace

TEST_F(OutsideLogin, WechatAnswersRefusalsCancelsStaleStatesAndACodeThatLogsIn)
{
    EXPECT_EQ(test_support::runCaseInChild(
                  "OutsideLoginFirstUseChild.DISABLED_WechatAnswersRefusalsCancelsStaleStatesAndACodeThatLogsIn"),
              0);
}

TEST_F(OutsideLoginFirstUseChild, DISABLED_WechatAnswersRefusalsCancelsStaleStatesAndACodeThatLogsIn)
{
    // A process of its own: no login has started yet.
    EXPECT_FALSE(client().openURL(OutsideSdk::wechatAuthURL(wx(), 0, "early", "x")));
    Heard heard;
    client().wechatLogin(into(heard));
    const std::string state = OutsideSdk::shared().lastWechatAuthState();
    ASSERT_EQ(state.size(), 32u) << "a fresh random state per request";
    const auto handed = [] {
        int n = 0;
        for (const auto& call : OutsideSdk::shared().calls())
            n += call == "wechat:handleOpenURL";
        return n;
    };
    EXPECT_FALSE(client().openURL(wx() + "://pay/?ret=0")) << "a WeChat URL without auth is not the login's";
    EXPECT_EQ(handed(), 0) << "nor is it handed to the WeChat library";

    EXPECT_TRUE(client().openURL(OutsideSdk::wechatAuthURL(wx(), 0, "c1", "stale")));
    EXPECT_EQ(heard.calls, 0) << "an answer to another request reaches no block";
    EXPECT_TRUE(client().openURL(OutsideSdk::wechatAuthURL(wx(), -4, "", state)));
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.result, 0);
    EXPECT_EQ(heard.message, "用户拒绝授权");

    client().wechatLogin(into(heard));
    EXPECT_TRUE(client().openURL(OutsideSdk::wechatAuthURL(wx(), -2, "", OutsideSdk::shared().lastWechatAuthState())));
    EXPECT_EQ(heard.calls, 2);
    EXPECT_EQ(heard.result, 0);
    EXPECT_EQ(heard.message, "用户取消");
    EXPECT_EQ(handed(), 3) << "the stale, refused and cancelled answers went through the library";

    // A code goes to the token host, then to the server login as WECHAT.
    client().wechatLogin(into(heard));
    EXPECT_TRUE(client().openURL(OutsideSdk::wechatAuthURL(wx(), 0, "good", OutsideSdk::shared().lastWechatAuthState())));
    ASSERT_TRUE(pump([&] { return heard.calls == 3; }));
    EXPECT_EQ(heard.result, 1);
    EXPECT_EQ(sentTo("/sns/oauth2/access_token").size(), 1u);
    const auto login = sentTo("/userinfo/loginthr/login.html");
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].param("logintype"), "WECHAT");
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("logintype"), "WECHAT");

    // The server's own refusal code reaches the block on the WeChat path.
    client().wechatLogin(into(heard));
    client().openURL(OutsideSdk::wechatAuthURL(wx(), 0, "banned", OutsideSdk::shared().lastWechatAuthState()));
    ASSERT_TRUE(pump([&] { return heard.calls == 4; }));
    EXPECT_EQ(heard.result, peers::kBannedCode);
    EXPECT_EQ(heard.result, 5);
    EXPECT_EQ(heard.message, "该账号已被封禁");
}

TEST_F(OutsideLogin, QQAndWeiboAnswersEachEndOnlyTheirOwnLogin)
{
    Heard qq;
    client().qqLogin(into(qq));
    client().openURL(OutsideSdk::qqAuthURL(qqId(), "cancel"));
    EXPECT_EQ(qq.result, VMTheThirdLogin::kQQCancelled);
    EXPECT_EQ(qq.message, "QQ登陆取消了");
    client().qqLogin(into(qq));
    client().openURL(OutsideSdk::qqAuthURL(qqId(), "fail"));
    EXPECT_EQ(qq.result, VMTheThirdLogin::kQQFailed);
    client().qqLogin(into(qq));
    client().openURL(OutsideSdk::qqAuthURL(qqId(), "nonetwork"));
    EXPECT_EQ(qq.result, -1);
    EXPECT_EQ(qq.message, "网络连接失败，请检查网络设置");
    EXPECT_EQ(qq.calls, 3);

    // A QQ answer arriving after a Weibo start reaches no block.
    Heard weibo;
    client().qqLogin(into(qq));
    client().velmweiboLogin(into(weibo));
    client().openURL(OutsideSdk::qqAuthURL(qqId(), "cancel"));
    EXPECT_EQ(qq.calls, 3);
    EXPECT_EQ(weibo.calls, 0);
    // A share's answer leaves the Weibo login pending.
    EXPECT_TRUE(client().openURL(OutsideSdk::weiboShareURL(wbKey(), 0)));
    drain();
    EXPECT_EQ(weibo.calls, 0);
    // A banned token: the server's code becomes -1 with its message.
    client().openURL(OutsideSdk::weiboAuthURL(wbKey(), 0, "wb-token-banned", "77"));
    ASSERT_TRUE(pump([&] { return weibo.calls == 1; }));
    EXPECT_EQ(weibo.result, -1);
    EXPECT_EQ(weibo.message, "该账号已被封禁");
    EXPECT_FALSE(ui::ProgressHUD::shared().isVisible());

    // The same refusal (5) on the QQ path also becomes -1 with the message.
    client().qqLogin(into(qq));
    client().openURL(OutsideSdk::qqAuthURL(qqId(), "ok", "qq-token-banned", "open-1"));
    ASSERT_TRUE(pump([&] { return qq.calls == 4; }));
    EXPECT_EQ(qq.result, -1);
    EXPECT_EQ(qq.message, "该账号已被封禁");
    EXPECT_EQ(sentTo("/userinfo/loginthr/login.html").back().param("logintype"), "QQ");

    client().qqLogin(into(qq));
    client().openURL(OutsideSdk::qqAuthURL(qqId(), "ok", "qq-token-1", "open-1"));
    ASSERT_TRUE(pump([&] { return qq.calls == 5; }));
    EXPECT_EQ(qq.result, 1);
    EXPECT_EQ(sentTo("/userinfo/loginthr/login.html").back().param("logintype"), "QQ");
}

TEST_F(OutsideLogin, APayAnswerIsRelayedAndLeavesALoginPending)
{
    std::vector<nlohmann::json> posted;
    platform::NotificationCenter::defaultCenter().addObserver(
        "weixinResponse", this, [&](const platform::Notification& n) { posted.push_back(n.userInfo); });
    Heard heard;
    client().wechatLogin(into(heard));
    OutsideSdk::WechatResp pay;
    pay.kind = OutsideSdk::WechatResp::Kind::Pay;
    client().onResp(pay);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], (nlohmann::json{{"errCode", "0"}}));
    EXPECT_EQ(heard.calls, 0);
}

namespace {

// The application's URL entry as the shell has it: a URL from another
// application goes to the outside-login client.
class UrlEntry : public widget_test::WindowDelegate {
public:
    bool openURLSourceApplication(ui::UIApplication&, const std::string& url, const std::string& source) override
    {
        sources.push_back(source);
        return VMTheThirdLogin::defaultClient().openURL(url);
    }
    std::vector<std::string> sources;
};

// The chooser's outside-login buttons against the demo world, which plays
// the vendors' applications and answers as its script says.
class SandboxOutsideLogin : public OutsideLogin {
protected:
    void SetUp() override
    {
        OutsideLogin::SetUp();
        entry.m_window = delegate.m_window;
        ui::UIApplication::sharedApplication().setDelegate(&entry);
        auto& sdk = OutsideSdk::shared();
        sdk.setAuthorizationHost(services.url("/"));
        sdk.registerWechat(wx());
        sdk.registerWeibo(wbKey());
    }
    void TearDown() override
    {
        ui::UIApplication::sharedApplication().setDelegate(&delegate);
        OutsideSdk::shared().setAuthorizationHost("");
        OutsideLogin::TearDown();
    }
    ui::UIView& row(int index) { return *chooser->view().viewWithTag(XXLoginCtrl::kRowTagBase + index); }
    // A fresh chooser as the root, as after a log-out.
    void freshChooser()
    {
        chooser = ui::make<XXLoginCtrl>();
        loginNav = ui::make<BSNavigationController>(chooser);
        window().setRootViewController(loginNav);
        settle();
        shell->tabBarShown = 0;
        ui::ToastCenter::defaultCenter().reset();
        services.peer.clearRequests();
        entry.sources.clear();
    }

    // Asks the peer until it has heard path once; its log wakes no main loop.
    bool pollHeard(const char* path)
    {
        return test_support::pollUntil(
            [&] {
                loop().drain();
                return services.peer.count(path) == 1;
            },
            std::chrono::seconds(10), std::chrono::milliseconds(10));
    }
    struct GivingUp {
        const char* why;
        int64_t left;  // who is logged in afterwards (0: nobody)
    };
    // The user gives up on the outside login: he logs out, or logs in by
    // phone as another user (not by the phone screen: QQ's indicator masks
    // the chooser while its application is asked).
    void giveUp(const GivingUp& how)
    {
        if (how.left == 0) {
            NSObjectXX::logout();
            return;
        }
        NSObjectXX api;
        std::optional<int64_t> phone;
        api.loginWithPhone(peers::ServiceWorld::kNewAccountPhone, "Velm0ra-other#7",
            platform::sessionFree([&phone](int64_t code, const std::string&) { phone = code; }));
        ASSERT_TRUE(pump([&] { return phone.has_value(); }));
        ASSERT_EQ(*phone, 1);
        ASSERT_TRUE(me());
        ASSERT_EQ(me()->ID, how.left);
    }

    static constexpr struct {
        int row;  // the chooser's button: 0 WeChat, 1 QQ, 2 Weibo
        const char* vendor;
    } kVendors[] = {{0, "wechat"}, {1, "qq"}, {2, "weibo"}};
    static constexpr GivingUp kGivingUps[] = {{"a log-out", 0},
                                              {"a phone login as another user", peers::ServiceWorld::kNewAccountId}};

    UrlEntry entry;
};

} // namespace

TEST_F(SandboxOutsideLogin, EachVendorsAnswerEndsOnTheTabBarOrAsAToast)
{
    const struct {
        int row;  // the chooser's button: 0 WeChat, 1 QQ, 2 Weibo
        const char* vendor;
        const char* answer;
        const char* source;
        const char* loginType;  // the server login sent, nullptr when none
        const char* toast;      // nullptr: the tab bar
    } rows[] = {
        {0, "wechat", "ok", "com.tencent.xin", "WECHAT", nullptr},
        {0, "wechat", "cancel", "com.tencent.xin", nullptr, "用户取消"},
        {0, "wechat", "refuse", "com.tencent.xin", nullptr, "用户拒绝授权"},
        {0, "wechat", "banned", "com.tencent.xin", "WECHAT", "该账号已被封禁"},
        {1, "qq", "ok", "com.tencent.mqq", "QQ", nullptr},
        {1, "qq", "cancel", "com.tencent.mqq", nullptr, "QQ登陆取消了"},
        {1, "qq", "fail", "com.tencent.mqq", nullptr, "QQ登陆失败了"},
        {1, "qq", "nonetwork", "com.tencent.mqq", nullptr, "网络连接失败，请检查网络设置"},
        {2, "weibo", "ok", "com.sina.weibo", "WEIBO", nullptr},
        {2, "weibo", "banned", "com.sina.weibo", "WEIBO", "该账号已被封禁"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.vendor) + " " + r.answer);
        freshChooser();
        services.world->scriptOutsideAnswer(r.vendor, r.answer);
        tap(&row(r.row));
        ASSERT_TRUE(pump([&] { return atHome() || toastCount() > 0; }));
        drain();
        EXPECT_EQ(atHome(), r.toast == nullptr);
        EXPECT_EQ(lastToast(), r.toast ? r.toast : "");
        EXPECT_FALSE(ui::ProgressHUD::shared().isVisible()) << "the indicator never stays up";
        EXPECT_EQ(entry.sources, std::vector<std::string>{r.source}) << "one answer, from the vendor's application";

        const auto asked = sentTo("/oauth/authorize");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].param("vendor"), r.vendor);
        const auto login = sentTo("/userinfo/loginthr/login.html");
        ASSERT_EQ(login.size(), r.loginType ? 1u : 0u);
        if (r.loginType) {
            EXPECT_EQ(login[0].param("logintype"), r.loginType);
        }
        if (std::string(r.vendor) == "wechat") {
            EXPECT_EQ(asked[0].param("appid"), wx());
            EXPECT_EQ(asked[0].param("scope"), "snsapi_userinfo");
            EXPECT_EQ(sentTo("/sns/oauth2/access_token").size(), r.loginType ? 1u : 0u);
        }
        if (r.toast == nullptr) {
            EXPECT_EQ(platform::UserDefaults::standard().stringForKey("logintype"), r.loginType);
            ASSERT_TRUE(me());
            EXPECT_EQ(me()->ID, peers::ServiceWorld::kAccountId);
            NSObjectXX::logout();
        }
        services.world->scriptOutsideAnswer(r.vendor, "ok");
    }
}

TEST_F(SandboxOutsideLogin, AVendorThatNeverAnswersLeavesNoIndicatorUp)
{
    // The QQ application takes the question and never gives an answer: the
    // client stops waiting after its half minute and says so.
    services.peer.hold("GET", "/oauth/authorize");
    freshChooser();
    press(&row(1));
    EXPECT_TRUE(ui::ProgressHUD::shared().isVisible()) << "the indicator is up while the vendor is asked";
    ASSERT_TRUE(loop().runUntil([&] { return toastCount() > 0; }, std::chrono::seconds(45)));
    EXPECT_EQ(services.peer.count("/oauth/authorize"), 1u);
    EXPECT_EQ(lastToast(), "网络连接失败，请检查网络设置");
    EXPECT_FALSE(ui::ProgressHUD::shared().isVisible());
    EXPECT_TRUE(entry.sources.empty());
    EXPECT_FALSE(atHome());
    services.peer.release("GET", "/oauth/authorize");
}

TEST_F(SandboxOutsideLogin, AVendorThatFailsLeavesNoIndicatorUp)
{
    services.peer.fail("GET", "/oauth/authorize", peers::HttpPeerFailure::ServerError);
    freshChooser();
    tap(&row(1));
    ASSERT_TRUE(pump([&] { return toastCount() > 0; }));
    EXPECT_EQ(lastToast(), "网络连接失败，请检查网络设置");
    EXPECT_FALSE(ui::ProgressHUD::shared().isVisible());
    EXPECT_TRUE(entry.sources.empty());
    EXPECT_FALSE(atHome());
}

TEST_F(SandboxOutsideLogin, AnAbandonedVendorAnswerLogsNobodyIn)
{
    // The routes an outside login takes once its vendor has answered.
    const char* const outsideRoutes[] = {"/sns/oauth2/access_token", "/userinfo/loginthr/login.html"};
    for (const auto& v : kVendors) {
        for (const auto& a : kGivingUps) {
            SCOPED_TRACE(std::string(v.vendor) + ", abandoned by " + a.why);
            freshChooser();
            services.peer.hold("GET", "/oauth/authorize");
            tap(&row(v.row));
            ASSERT_TRUE(pollHeard("/oauth/authorize"));

            // The user comes back from the vendor's application without an
            // answer and gives up on it.
            ASSERT_NO_FATAL_FAILURE(giveUp(a));
            // What the abandoning step itself asked for is in; then the answer.
            drain();
            const size_t asked = services.peer.requests().size();
            auto* const screen = top();
            services.peer.release("GET", "/oauth/authorize");
            // Twice: what the answer starts (QQ's user info) is posted, not sent.
            for (int round = 0; round < 2; ++round) {
                ASSERT_TRUE(pump([] { return platform::httpRequestsInFlight() == 0; }));
                drain();
            }

            const auto& sent = services.peer.requests();
            for (size_t i = asked; i < sent.size(); ++i)
                ADD_FAILURE() << "sent after the answer: " << sent[i].path;
            for (const char* route : outsideRoutes)
                EXPECT_EQ(sentTo(route).size(), 0u) << route;
            EXPECT_EQ(me() ? me()->ID : 0, a.left);
            const std::string loginType = platform::UserDefaults::standard().stringForKey("logintype");
            EXPECT_EQ(loginType, a.left ? "PHONE" : "");
            auto saved = platform::PropertyList::readFile(NSObjectXX::loginInfoPath());
            EXPECT_EQ(saved ? (*saved)["data"]["info"].value("user_id", int64_t(0)) : 0, a.left);
            // The chooser stays, with no tab bar and no word of the login.
            EXPECT_EQ(top(), screen);
            EXPECT_FALSE(atHome());
            EXPECT_EQ(toastCount(), 0u) << lastToast();
            // QQ's indicator is the chooser's: the login given up still takes it down.
            EXPECT_FALSE(ui::ProgressHUD::shared().isVisible()) << "the indicator never stays up";

            NSObjectXX::logout();
            VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        }
    }
}

// The vendor has answered and the service's own login is on its way when the
// user gives up: its answer, held by the peer and then let through, logs
// nobody in, and the indicator shown while it was asked comes down.
TEST_F(SandboxOutsideLogin, AServerLoginGivenUpTakesItsIndicatorDown)
{
    const char* const serverLogin = "/userinfo/loginthr/login.html";
    // WeChat's indicator is the shell's, QQ's and Weibo's the kit's.
    const auto indicatorUp = [&] {
        return ui::ProgressHUD::shared().isVisible() || shell->progressShown > shell->progressDismissed;
    };
    for (const auto& v : kVendors) {
        for (const auto& a : kGivingUps) {
            SCOPED_TRACE(std::string(v.vendor) + ", abandoned by " + a.why);
            freshChooser();
            services.peer.hold("POST", serverLogin);
            tap(&row(v.row));
            ASSERT_TRUE(pollHeard(serverLogin));
            EXPECT_TRUE(indicatorUp()) << "the indicator is up while the service is asked";

            ASSERT_NO_FATAL_FAILURE(giveUp(a));
            drain();
            auto* const screen = top();
            services.peer.release("POST", serverLogin);
            ASSERT_TRUE(pump([] { return platform::httpRequestsInFlight() == 0; }));
            drain();

            EXPECT_FALSE(indicatorUp()) << "the indicator never stays up";
            EXPECT_EQ(me() ? me()->ID : 0, a.left);
            EXPECT_EQ(platform::UserDefaults::standard().stringForKey("logintype"), a.left ? "PHONE" : "");
            auto saved = platform::PropertyList::readFile(NSObjectXX::loginInfoPath());
            EXPECT_EQ(saved ? (*saved)["data"]["info"].value("user_id", int64_t(0)) : 0, a.left);
            EXPECT_EQ(top(), screen);
            EXPECT_FALSE(atHome());
            EXPECT_EQ(toastCount(), 0u) << lastToast();

            // Whatever a failed row left up, so that the next row's tap reaches the chooser.
            ui::ProgressHUD::shared().dismiss();
            shell->progressDismissed = shell->progressShown;
            NSObjectXX::logout();
            VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        }
    }
}
