#include "app/placeholders/VMDirectSeedingCtrl.h"
#include "app/placeholders/XXHomeCtrl.h"
#include "app/placeholders/XXLoginCtrl.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppLaunchServices.h"
#include "app/shell/AppReachability.h"
#include "app/shell/BSNavigationController.h"
#include "app/shell/LCTabBarD.h"
#include "app/shell/AppChannel.h"
#include "foundation/VMFormRequest.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMRoomWebClientDelegate.h"
#include "model/XXUserCacheManager.h"
#include "peers/HttpPeer.h"
#include "platform/AppHome.h"
#include "platform/Bundle.h"
#include "platform/MainLoop.h"
#include "platform/Analytics.h"
#include "platform/NotificationCenter.h"
#include "platform/OutsideSdk.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "room_service/VMRoomWebClientManager.h"
#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"
#include "web_api/VMAppShellLink.h"
#include "web_api/VMPromotionManager.h"
#include "foundation/VMUitily.h"
#include "platform/Percent.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace ui;

namespace {

std::filesystem::path snapshotDir()
{
    auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "app-snapshots";
    std::filesystem::create_directories(dir);
    return dir;
}

class AppShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A home of its own per case: the launch's background fetches may
        // still write into the previous one while it is removed.
        static int cases = 0;
        home = std::filesystem::temp_directory_path()
            / ("velmora-app-" + std::to_string(::getpid()) + "-" + std::to_string(++cases));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home / "Documents");
        platform::AppHome::setHome(home);
        platform::UserDefaults::standard().removeObjectForKey("isFirstLAUNCH");
        loop().bindToCurrentThread();
        loop().useVirtualClock(true);
        setMainScreenBounds(Rect(0, 0, 375, 667));
        UIApplication::sharedApplication().reset();
        AppLaunchServices::shared().reset();
        platform::OutsideSdk::shared().reset();
        ToastCenter::defaultCenter().reset();
        ServerURL::setApiHost(peer.url("/"));
        ServerURL::setAppHost(peer.url("/"));
        ServerURL::setExternalHost("127.0.0.1");
        ServerURL::setStatisticsHost("127.0.0.1:" + std::to_string(peer.port()));
        VMWebClientManager::defaultWebClient().setServiceHosts(peer.url("/"), peer.url("/"));
        VMWebClientManager::defaultWebClient().setListServiceHost(peer.url("/"));
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        AppReachability::shared().setStatus(2);
        loop().drain();
    }
    void TearDown() override
    {
        ToastCenter::defaultCenter().reset();
        loop().advance(std::chrono::milliseconds(10000));
        UIAlertView::visibleAlerts().clear();
        UIApplication::sharedApplication().reset();
        delegate.reset();
        loop().useVirtualClock(false);
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        ServerURL::setStatisticsHost("");
        platform::UserDefaults::standard().removeObjectForKey("PROMOTION_SETUPDATE");
        VMPromotionManager::defaultManager().setSetupDate(std::nullopt);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    static platform::MainLoop& loop() { return platform::MainLoop::main(); }

    void saveLogin(int64_t id)
    {
        nlohmann::json saved = {{"code", 1}, {"data", {{"info", {{"user_id", id}, {"nick_nm", "主播小明"}}}}}};
        ASSERT_TRUE(platform::PropertyList::writeFile(home / "Documents" / "userInfo.xx", saved));
    }
    AppDelegate& launch()
    {
        delegate = std::make_unique<AppDelegate>();
        auto& app = UIApplication::sharedApplication();
        app.setDelegate(delegate.get());
        app.launch();
        return *delegate;
    }

    peers::HttpPeer peer;
    std::filesystem::path home;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(AppShell, SavedLoginShowsTheTabBarAsRoot)
{
    saveLogin(1001);
    AppDelegate& app = launch();
    ASSERT_TRUE(app.window);
    EXPECT_TRUE(app.window->isKeyWindow());
    EXPECT_EQ(app.window->rootViewController(), app.tabbar);
    EXPECT_EQ(app.tabbar->viewControllers().size(), 3u);
    EXPECT_EQ(app.tabbar->selectedIndex(), 0u);
    EXPECT_TRUE(dynamic_cast<XXHomeCtrl*>(app.window->topViewController()));
    const std::string tree = dumpTree(*app.window);
    EXPECT_NE(tree.find("LCTabBarD"), std::string::npos) << tree;
    EXPECT_NE(tree.find("title=\"主页\""), std::string::npos) << tree;
    ASSERT_TRUE(renderPng(*app.window, snapshotDir() / "launch-tab-bar.png"));
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("IS_RESTART_RECORD"));
}

TEST_F(AppShell, WithoutASavedLoginTheLoginGateIsRoot)
{
    for (int64_t id : {-1, 0}) {
        SCOPED_TRACE(id);
        if (id == 0)
            saveLogin(0); // a saved login with a zero id counts as none
        AppDelegate& app = launch();
        auto* nav = dynamic_cast<BSNavigationController*>(app.window->rootViewController().get());
        ASSERT_TRUE(nav);
        EXPECT_TRUE(dynamic_cast<XXLoginCtrl*>(nav->topViewController()));
        EXPECT_TRUE(app.tabbar) << "a tab bar shell is kept that nobody shows yet";
        EXPECT_NE(app.window->rootViewController(), app.tabbar);
        ASSERT_TRUE(renderPng(*app.window, snapshotDir() / "launch-login.png"));
        UIApplication::sharedApplication().reset();
    }
}

TEST_F(AppShell, AfterLaunchTheFollowCacheAsksTheListService)
{
    ServerURL::setExternalHost("127.0.0.1:" + std::to_string(peer.port()));
    saveLogin(1001);
    launch();
    bool answered = false;
    XXUserCacheManager::instance().isFocusWithIDCallBack(2002, [&](bool, std::shared_ptr<VMUserItem>) {
        answered = true;
    });
    ASSERT_TRUE(loop().runUntil([&] { return answered; }, std::chrono::seconds(5)));
    std::vector<peers::HttpPeerRequest> asked;
    for (const auto& r : peer.requests())
        if (r.path.find("isfollow") != std::string::npos)
            asked.push_back(r);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].param("a"), "1001");
    EXPECT_EQ(asked[0].param("b"), "2002");
}

TEST_F(AppShell, InstallIsReportedOnlyOnTheFirstLaunchAndBeforeOpen)
{
    // Other launch requests reach the peer too: wait for the reports themselves.
    auto waitForReports = [&](size_t n) {
        return loop().runUntil([&] { return peer.count("/userinfo/stat/client.html") >= n; },
                                std::chrono::seconds(5));
    };
    launch();
    ASSERT_TRUE(waitForReports(2));
    auto reports = [&] {
        std::vector<std::string> types;
        for (const auto& r : peer.requests())
            if (r.path == "/userinfo/stat/client.html")
                types.push_back(r.param("type"));
        return types;
    };
    // Both are sent on the client's one worker thread in the order asked.
    EXPECT_EQ(reports(), (std::vector<std::string>{"install", "open"}));
    peer.clearRequests();
    UIApplication::sharedApplication().reset();
    launch();
    ASSERT_TRUE(waitForReports(1));
    loop().runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(reports(), (std::vector<std::string>{"open"}));
}

TEST_F(AppShell, LaunchStoresTheDanmakuPrice)
{
    auto& defaults = platform::UserDefaults::standard();
    defaults.removeObjectForKey("getDanmuPrice");
    peer.route("GET", "/gift/interface/danmu.html",
               peers::HttpPeerReply::text(R"({"code":1,"data":[{"price":"3"}]})", "application/json"));
    launch();
    EXPECT_TRUE(loop().runUntil([&] { return defaults.integerForKey("getDanmuPrice") == 3; }, std::chrono::seconds(5)));
    defaults.removeObjectForKey("getDanmuPrice");
}

TEST_F(AppShell, InstallDateIsRecordedOnTheFirstLaunchAndSentUntilConfirmed)
{
    auto& defaults = platform::UserDefaults::standard();
    auto& manager = VMPromotionManager::defaultManager();
    defaults.removeObjectForKey("PROMOTION_SETUPDATE");
    manager.setSetupDate(std::nullopt);
    VMUitily::defaultUitily().setNetWorkStatusOverride(1);
    const std::string path = "/interface/clientlog/e.gig";
    auto sentDates = [&] {
        std::vector<std::string> dates;
        for (const auto& r : peer.requests())
            if (r.path == path)
                dates.push_back(platform::percentUnescape(r.query));
        return dates;
    };
    // The peer has seen a report before the client has its answer. A relaunch
    // in between would find the same report still in flight and join it, so
    // each launch waits until its report's answer has been handled.
    auto answered = [&] {
        for (const auto& request : VMWebClientManager::defaultWebClient().requestList())
            if (request->url().find(path) != std::string::npos)
                return false;
        return true;
    };
    // A later launch is a new process: the manager reads the date back from the settings.
    auto relaunch = [&] {
        UIApplication::sharedApplication().reset();
        manager.setSetupDate(defaults.dateForKey("PROMOTION_SETUPDATE"));
        launch();
    };

    // The statistics host does not confirm the first report: the date stays.
    peer.route("GET", path, peers::HttpPeerReply::text("0"));
    launch();
    ASSERT_TRUE(loop().runUntil([&] { return peer.count(path) == 1 && answered(); }, std::chrono::seconds(5)));
    const auto recorded = defaults.dateForKey("PROMOTION_SETUPDATE");
    ASSERT_TRUE(recorded.has_value());
    const std::string first = sentDates().front();
    EXPECT_NE(first.find("velmora||0||"), std::string::npos) << first;
    EXPECT_NE(first.find("||install||"), std::string::npos) << first;
    EXPECT_NE(first.find(manager.setupDateString()), std::string::npos) << first;

    // The next launch sends the same date again, and the confirmation removes it.
    peer.route("GET", path, peers::HttpPeerReply::text("1"));
    relaunch();
    ASSERT_TRUE(loop().runUntil([&] { return !defaults.dateForKey("PROMOTION_SETUPDATE"); }, std::chrono::seconds(5)));
    ASSERT_EQ(sentDates().size(), 2u);
    EXPECT_EQ(sentDates()[1], first);

    // Confirmed: later launches record and send nothing.
    relaunch();
    loop().runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(peer.count(path), 2u);
    EXPECT_FALSE(defaults.dateForKey("PROMOTION_SETUPDATE").has_value());

    VMUitily::defaultUitily().setNetWorkStatusOverride(std::nullopt);
}

TEST_F(AppShell, VersionsCompareNumberByNumber)
{
    struct Case {
        const char* installed;
        const char* online;
        int order;
    } cases[] = {
        {"1.2.0", "1.2.1", -1},
        {"1.2.0", "1.2.0", 0},
        {"1.2.0", "1.1.9", 1},
        {"1.10", "1.9", 1},    // numbers, not characters
        {"1.2", "1.2.0", 0},   // a missing part counts as 0
        {"2", "10", -1},
        {"", "1.0", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppDelegate::compareVersions(c.installed, c.online), c.order) << c.installed << " " << c.online;
}

TEST_F(AppShell, OnlineVersionDecidesTheReviewStateAndOffersTheUpdate)
{
    AppDelegate& app = launch();
    int posted = 0;
    platform::NotificationCenter::defaultCenter().addObserver("IS_SHENHE", this,
                                                              [&](const platform::Notification&) { ++posted; });
    const std::string installed = platform::Bundle::main().infoDictionary().value("CFBundleShortVersionString", "");
    ASSERT_FALSE(installed.empty());
    // Not fetched yet: under review, and asked again every 5 s.
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("IS_SHENHE"));
    platform::OutsideSdk::shared().setRemoteString("CURRENT_VESION_CODE_IOS", "999.0");
    loop().advance(std::chrono::milliseconds(5000));
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("IS_SHENHE"));
    EXPECT_EQ(posted, 1);
    ASSERT_EQ(UIAlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(UIAlertView::visibleAlerts().back()->message(), "有新版本喽,去看看吧~~!!");
    EXPECT_TRUE(UIEvents::answerAlert(1));
    EXPECT_EQ(UIApplication::sharedApplication().openedURLs().size(), 1u);
    app.checkUpdateWithOnlineVersoin("0.0.1");
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("IS_SHENHE"));
    EXPECT_EQ(posted, 1);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(AppShell, IncomingUrlsAreRoutedOnlyForOurSchemeAndHosts)
{
    AppDelegate& app = launch();
    auto& uiApp = UIApplication::sharedApplication();
    int alipay = 0;
    platform::NotificationCenter::defaultCenter().addObserver("ALIPAY_RESULT", this,
                                                              [&](const platform::Notification&) { ++alipay; });
    struct Case {
        const char* url;
        bool newerEntry;
        bool answer;
        bool toast;
        int alipay;
    } cases[] = {
        {"velmora://enterRoom?roomid=42", true, true, true, 0},
        {"velmora://enterRoom?roomid=42", false, true, true, 0},
        {"velmora://safepay/?result=ok", true, true, false, 1},
        {"velmora://safepay/?result=ok", false, false, false, 0}, // the older entry knows no payment
        {"evil://enterRoom?x=1", true, false, false, 0},            // not our scheme
        {"velmora://somewhere/else", true, false, false, 0},        // not an allowed host
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ToastCenter::defaultCenter().reset();
        alipay = 0;
        bool answer = c.newerEntry ? uiApp.receiveURL(c.url) : uiApp.receiveURL(c.url, "com.example.share");
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(ToastCenter::defaultCenter().currentText(), c.toast ? std::string(c.url) : std::string());
        EXPECT_EQ(alipay, c.alipay);
    }
    (void)app;
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(AppShell, ReachabilityChangesToastAndPostNetChanged)
{
    AppReachability::shared().setStatus(1);
    loop().drain();
    AppDelegate& app = launch();
    EXPECT_EQ(ToastCenter::defaultCenter().currentText(), "当前为2G/3G/4G网络") << "cellular at launch";
    std::vector<int64_t> statuses;
    platform::NotificationCenter::defaultCenter().addObserver(
        "NETCHANGED", this, [&](const platform::Notification& n) { statuses.push_back(n.userInfo["status"]); });
    struct Case {
        int status;
        const char* toast;
    } cases[] = {{0, "网络连接失败,请检查网络设置"}, {1, "当前为2G/3G/4G网络"}, {2, "已成功连入WIFI网络"}};
    for (const auto& c : cases) {
        ToastCenter::defaultCenter().reset();
        AppReachability::shared().setStatus(c.status);
        loop().drain();
        EXPECT_EQ(ToastCenter::defaultCenter().currentText(), c.toast);
        EXPECT_EQ(app.lastStatus, c.status);
    }
    EXPECT_EQ(statuses, (std::vector<int64_t>{0, 1, 2}));
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(AppShell, LongBackgroundRefreshesHome)
{
    launch();
    int refreshes = 0;
    platform::NotificationCenter::defaultCenter().addObserver("REFRESH_HOME", this,
                                                              [&](const platform::Notification&) { ++refreshes; });
    auto& app = UIApplication::sharedApplication();
    app.becomeActive(); // no background time: nothing
    struct Case {
        int seconds;
        int refreshes;
    } cases[] = {{60, 0}, {61, 1}};
    for (const auto& c : cases) {
        refreshes = 0;
        app.enterBackground();
        loop().advance(std::chrono::seconds(c.seconds));
        app.enterForeground();
        app.becomeActive();
        EXPECT_EQ(refreshes, c.refreshes) << c.seconds;
    }
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(AppShell, LiveButtonSendsAVisitorToTheLoginGateAndAUserToHisRoom)
{
    saveLogin(1001);
    AppDelegate& app = launch();
    auto* bar = dynamic_cast<LCTabBarD*>(&app.tabbar->tabBar());
    ASSERT_TRUE(bar && bar->plusBtn());
    // A logged-in user leaves any room (the room client lets its screen go)
    // and opens his own broadcast.
    auto roomScreen = std::make_shared<VMRoomWebClientDelegate>();
    VMRoomWebClientManager::defaultWebClient()->setDelegate(roomScreen);
    app.tabbar->setSelectedIndex(2);
    UIEvents::tapView(*bar->plusBtn());
    EXPECT_FALSE(VMRoomWebClientManager::defaultWebClient()->delegate()) << "LogOutRoom was sent";
    loop().advance(std::chrono::milliseconds(400));
    EXPECT_TRUE(dynamic_cast<VMDirectSeedingCtrl*>(app.window->topViewController()));
    app.tabbar->dismissViewController(false);

    // A visitor lands on the login gate with the home tab selected behind it.
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    UIEvents::tapView(*bar->plusBtn());
    EXPECT_EQ(app.tabbar->selectedIndex(), 0u);
    auto* nav = dynamic_cast<BSNavigationController*>(app.window->rootViewController().get());
    ASSERT_TRUE(nav);
    EXPECT_TRUE(dynamic_cast<XXLoginCtrl*>(nav->topViewController()));

    // doLogin again keeps the first login navigation.
    auto first = app.window->rootViewController();
    static_cast<BSViewController*>(nav->topViewController())->doLogin();
    EXPECT_EQ(app.window->rootViewController(), first);
    // After a login the tab bar is the root again.
    static_cast<BSViewController*>(nav->topViewController())->gotoHomeCtroller();
    EXPECT_EQ(app.window->rootViewController(), app.tabbar);
}

TEST_F(AppShell, ServerHostsKeepTheirForms)
{
    ServerURL::setHosts("api.example.test:8080/", "https://www.example.test", "http://list.example.test:2080/x");
    // A host beyond this machine is never spoken to in plain http.
    EXPECT_EQ(ServerURL::apiHost() + "userinfo/stat/client.html", "https://api.example.test:8080/userinfo/stat/client.html");
    EXPECT_EQ(ServerURL::appHost(), "https://www.example.test/");
    EXPECT_EQ(ServerURL::externalHost(), "list.example.test");
    EXPECT_EQ(ServerURL::externalHost().find_first_of("/:"), std::string::npos);
}

TEST_F(AppShell, PushedScreensGetTheBackButtonAndHideTheTabBar)
{
    saveLogin(1001);
    AppDelegate& app = launch();
    auto* homeNav = static_cast<BSNavigationController*>(app.tabbar->viewControllers()[0].get());
    auto home = homeNav->viewControllers()[0];
    EXPECT_FALSE(home->navigationItem().leftBarButtonItem) << "the root screen has no back button";
    EXPECT_FALSE(homeNav->swipeBackAllowed());
    auto pushed = make<BSViewController>();
    homeNav->pushViewController(pushed, false);
    ASSERT_TRUE(pushed->navigationItem().leftBarButtonItem);
    EXPECT_TRUE(app.tabbar->tabBar().isHidden());
    EXPECT_TRUE(homeNav->swipeBackAllowed());
    homeNav->hiddenBack = true;
    EXPECT_FALSE(homeNav->swipeBackAllowed());
    UIEvents::tapView(*pushed->navigationItem().leftBarButtonItem->customView());
    loop().advance(std::chrono::milliseconds(400));
    EXPECT_EQ(homeNav->viewControllers().size(), 1u);
    EXPECT_FALSE(app.tabbar->tabBar().isHidden());
}

TEST_F(AppShell, StartUpConfiguresTheOutsideServicesWithoutTheirSecrets)
{
    saveLogin(1001);
    launch();
    const auto calls = platform::OutsideSdk::shared().calls();
    // Step order: push (4), payment queue (12), share (13), client libraries
    // (14), second analytics (19).
    auto position = [&](const std::string& prefix) {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0)
                return i;
        ADD_FAILURE() << "never told: " << prefix;
        return calls.size();
    };
    const std::vector<std::string> order = {"push:start",   "push:registerForRemoteNotification",
                                            "push:log off", "payment:addTransactionObserver",
                                            "share:appKey", "share:weibo",
                                            "share:wechat", "share:qq",
                                            "wechat:register", "weibo:register",
                                            "analytics2:start"};
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(position(order[i - 1]), position(order[i])) << order[i - 1] << " before " << order[i];
    // Secrets are told to the services but never kept in what is recorded.
    for (const auto& call : calls) {
        if (call.rfind("share:", 0) == 0 && call != calls[position("share:appKey")]) {
            EXPECT_NE(call.find(" secret="), std::string::npos) << call;
        }
    }
    const std::string weibo = calls[position("share:weibo")];
    EXPECT_NE(weibo.find("address=" + ServerURL::apiHost() + "userinfo/loginthr/login.html"), std::string::npos)
        << weibo;
    EXPECT_TRUE(platform::OutsideSdk::shared().hasTransactionObserver());

    auto& analytics = platform::Analytics::shared();
    EXPECT_EQ(analytics.reportPolicy(), 1);
    EXPECT_EQ(analytics.channelId(), AppChannel::qid());
    EXPECT_EQ(analytics.appVersion(),
              platform::Bundle::main().infoDictionary().value("CFBundleShortVersionString", std::string()));
}

TEST_F(AppShell, ChannelsPickTheirRowAndUnknownOnesTheDefault)
{
    struct Case {
        const char* qid;
        const char* versionProperty;
        const char* pushKeySetting;
    } cases[] = {
        {"0", "CURRENT_VESION_CODE_IOS", "umengShareKey"},
        {"10010", "CURRENT_VESION_CODE_IOS_VERSION_1", "pushKey_10010"},
        {"10086", "CURRENT_VESION_CODE_IOS_VERSION_2", "pushKey_10086"},
        {"10011", "CURRENT_VESION_CODE_IOS_VERSION_3", "pushKey_10011"},
        {"", "CURRENT_VESION_CODE_IOS", "umengShareKey"},      // Info.plist without "QID"
        {"10012", "CURRENT_VESION_CODE_IOS", "umengShareKey"}, // an unlisted channel
        {"010010", "CURRENT_VESION_CODE_IOS", "umengShareKey"}, // texts, not numbers
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(AppChannel::row(c.qid).versionProperty, c.versionProperty) << c.qid;
        EXPECT_STREQ(AppChannel::row(c.qid).pushKeySetting, c.pushKeySetting) << c.qid;
    }
}

TEST_F(AppShell, ForcedLogOutFromTheServiceShowsTheLoginGate)
{
    saveLogin(1001);
    AppDelegate& app = launch();
    app.tabbar->setSelectedIndex(2);
    peer.route("POST", "/userinfo/getuserinfo.html",
               peers::HttpPeerReply::text(R"({"code":-100,"msg":"elsewhere"})", "application/json"));
    int notices = 0;
    platform::NotificationCenter::defaultCenter().addObserver("LOGOUT_NOTIFICATION", this,
                                                              [&](const platform::Notification&) { ++notices; });
    NSObjectXX sender;
    bool answered = false;
    sender.GetUserInfo(2002, [&](bool, std::shared_ptr<VMUserItem>, const std::string&) { answered = true; });
    ASSERT_TRUE(loop().runUntil([&] { return answered; }, std::chrono::seconds(5)));
    EXPECT_EQ(app.tabbar->selectedIndex(), 0u);
    auto* nav = dynamic_cast<BSNavigationController*>(app.window->rootViewController().get());
    ASSERT_TRUE(nav);
    EXPECT_TRUE(dynamic_cast<XXLoginCtrl*>(nav->topViewController()));
    EXPECT_EQ(notices, 1);
    ASSERT_FALSE(UIAlertView::visibleAlerts().empty());
    EXPECT_EQ(UIAlertView::visibleAlerts().back()->message(), "您的账号已在别处登录~~!!");
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    EXPECT_TRUE(!user || user->ID == 0);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}
