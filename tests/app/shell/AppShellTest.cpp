/*
 * Launches the app shell against a loopback HTTP peer and checks what comes of it: the root
 * screen, the settings, the notifications, the requests the peer received and the calls the
 * outside libraries recorded. The fixture points the hosts at the peer before a case runs; a case
 * then adds its routes and a saved login, and only after that launches, because the launch reads
 * both. Settings, hosts, managers and the notification centre are shared by the process, so cases
 * undo what they change there. Answers from the peer are awaited with runUntil, while timers and
 * animations are moved on with advance.
 */
#include "live_room/VMDirectCoverView.h"
#include "app_kit/UserCardOpener.h"
#include "app_kit/WebPageOpener.h"
#include "live_room/VMDirectReadyView.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/VMDirectRechargeOpener.h"
#include "live_room/XXAPMOpener.h"
#include "karaoke_screens/XXAPMController.h"
#include "live_room/XXComplainOpener.h"
#include "user_center/XXComplainViewCtrl.h"
#include "payment/VMDirectRechargeCtrl.h"
#include "live_room/VMDirectUserInfoView.h"
#include "model/VMUserItem.h"
#include "payment/PaymentOpeners.h"
#include "user_center/VMCommonWebViewCtrl.h"
#include "home/XXHomeCtrl.h"
#include "user_center/login/XXLoginCtrl.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppLaunchServices.h"
#include "app/shell/AppReachability.h"
#include "app_kit/BSNavigationController.h"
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
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Analytics.h"
#include "platform/NotificationCenter.h"
#include "platform/OutsideSdk.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "payment/VMInAppPurchaseManager.h"
#include "payment/XXInAppPurchseManager.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "room_service/VMRoomWebClientManager.h"
#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"
#include "web_api/VMAppShellLink.h"
#include "web_api/VMPromotionManager.h"
#include "foundation/VMUitily.h"
#include "platform/Percent.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "support/ShellStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

using namespace ui;

namespace {

// The pictures go beside the test binary and not into the case's home, so they are still there to
// look at after TearDown has removed that home. Creating a folder that exists already is no error,
// which lets each caller ask for it without checking.
std::filesystem::path snapshotDir()
{
    auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "app-snapshots";
    std::filesystem::create_directories(dir);
    return dir;
}

// The fixture owns the delegate, and the application is handed a plain pointer to it. A case that
// launches more than once therefore resets the application first, so that it lets go of the old
// delegate before launch() replaces it.
class AppShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A home of its own per case: the launch's background fetches may
        // still write into the previous one while it is removed.
        static int cases = 0;
        // The counter is static because gtest builds a new fixture object for each case; a plain
        // member would start over. In process 4711 the third case gets "velmora-app-4711-3".
        home = test_support::shellHomesFolder()
            / ("velmora-app-" + std::to_string(::getpid()) + "-" + std::to_string(++cases));
        test_support::makeShellHome(home);
        // The settings are shared by the process, so the mark of an earlier launch is taken away
        // here. The install report and the install date are tested on a launch that has to count
        // as the first.
        platform::UserDefaults::standard().removeObjectForKey("isFirstLAUNCH");
        test_support::clearShellStage();
        ServerURL::setApiHost(peer.url("/"));
        ServerURL::setAppHost(peer.url("/"));
        // Without the peer's port, unlike the other hosts. Cases that want the list service to
        // answer set the host again with the port before they launch.
        ServerURL::setExternalHost("127.0.0.1");
        ServerURL::setStatisticsHost("127.0.0.1:" + std::to_string(peer.port()));
        VMWebClientManager::defaultWebClient().setServiceHosts(peer.url("/"), peer.url("/"));
        VMWebClientManager::defaultWebClient().setListServiceHost(peer.url("/"));
        // The web client outlives the case, so a user left from the case before would make a
        // visitor's launch look logged in.
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        // The launch's gift catalogue comes from the peer too.
        platform::UserDefaults::standard().set("VMLiveWebHost", peer.url("/"));
        // Status 2 is the Wi-Fi one, as the reachability case shows. Draining right away delivers
        // what the change has queued before the case starts, so it is not mistaken for the
        // launch's doing.
        AppReachability::shared().setStatus(2);
        loop().drain();
    }
    // The shell is ended first, while its home and the peer still exist, and the home goes last.
    void TearDown() override
    {
        test_support::endShell(delegate);
        ServerURL::setStatisticsHost("");
        // The install date lives in two places, the settings and the manager, which is one object
        // for the whole process. Clearing only one would let the date reach the next case through
        // the other.
        platform::UserDefaults::standard().removeObjectForKey("PROMOTION_SETUPDATE");
        VMPromotionManager::defaultManager().setSetupDate(std::nullopt);
        // The overload with an error code does not throw, so a folder that cannot be removed
        // because a fetch still writes into it does not fail the case.
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    static platform::MainLoop& loop() { return platform::MainLoop::main(); }

    // Has to run before launch(), which looks for this file in the home. The token is made from
    // the id, so 1001 gets "token-1001". An id of 0 writes a well-formed file that the shell still
    // treats as no login.
    void saveLogin(int64_t id)
    {
        // As a login reply leaves it: the account and the token of its session.
        nlohmann::json saved = {{"code", 1},
                                {"data",
                                 {{"info", {{"user_id", id}, {"nick_nm", "主播小明"}}},
                                  {"token", "token-" + std::to_string(id)}}}};
        ASSERT_TRUE(platform::PropertyList::writeFile(home / "Documents" / "userInfo.xx", saved));
    }
    // Stands in the order the application needs: the delegate exists, is set, and only then does
    // the launch call it. The reference returned is good until the next launch() or until the
    // fixture is torn down.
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

// The basic case of a returning user: the saved file alone, with no answer from the service
// routed, is enough to put the tab bar up with the home screen on its first tab.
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
    // The id -1 stands for no saved file at all. It has to come first: both passes share one home,
    // so the file that the second pass writes would otherwise still be there.
    for (int64_t id : {-1, 0}) {
        SCOPED_TRACE(id);
        if (id == 0)
            saveLogin(0); // a saved login with a zero id counts as none
        AppDelegate& app = launch();
        auto* nav = dynamic_cast<BSNavigationController*>(app.window->rootViewController().get());
        ASSERT_TRUE(nav);
        EXPECT_TRUE(dynamic_cast<XXLoginCtrl*>(nav->topViewController()));
        // The gate and the tab bar shell exist side by side here; a later login only has to make
        // the tab bar the root, as the live button case does with gotoHomeCtroller.
        EXPECT_TRUE(app.tabbar) << "a tab bar shell is kept that nobody shows yet";
        EXPECT_NE(app.window->rootViewController(), app.tabbar);
        ASSERT_TRUE(renderPng(*app.window, snapshotDir() / "launch-login.png"));
        // Takes the first launch down so that the second pass starts from an application without a
        // window or delegate of the pass before.
        UIApplication::sharedApplication().reset();
    }
}

TEST_F(AppShell, AfterLaunchTheFollowCacheAsksTheListService)
{
    // SetUp leaves the port out of this host; the follow request only reaches the peer with it.
    ServerURL::setExternalHost("127.0.0.1:" + std::to_string(peer.port()));
    saveLogin(1001);
    launch();
    bool answered = false;
    XXUserCacheManager::instance().isFocusWithIDCallBack(2002, [&](bool, std::shared_ptr<VMUserItem>) {
        answered = true;
    });
    // The callback comes after the peer's answer, so once it has run the request is certain to be
    // in the peer's record and the list can be read without a further wait.
    ASSERT_TRUE(loop().runUntil([&] { return answered; }, std::chrono::seconds(5)));
    std::vector<peers::HttpPeerRequest> asked;
    for (const auto& r : peer.requests())
        if (r.path.find("isfollow") != std::string::npos)
            asked.push_back(r);
    // Exactly one: asking about one user sends one request. In it "a" is the logged-in account
    // from saveLogin and "b" is the user asked about.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].param("a"), "1001");
    EXPECT_EQ(asked[0].param("b"), "2002");
}

TEST_F(AppShell, InstallIsReportedOnlyOnTheFirstLaunchAndBeforeOpen)
{
    // Other launch requests reach the peer too: wait for the reports themselves.
    auto waitForReports = [&](size_t n) {
        // At least n and not exactly n, so a surplus report ends the wait and then fails in the
        // comparison of the lists, where the types can be seen, and not as a bare timeout.
        return loop().runUntil([&] { return peer.count("/userinfo/stat/client.html") >= n; },
                                std::chrono::seconds(5));
    };
    launch();
    ASSERT_TRUE(waitForReports(2));
    auto reports = [&] {
        std::vector<std::string> types;
        // The peer keeps its requests in the order they arrived, so the list of types also proves
        // the order and not just the number.
        for (const auto& r : peer.requests())
            if (r.path == "/userinfo/stat/client.html")
                types.push_back(r.param("type"));
        return types;
    };
    // Both are sent on the client's one worker thread in the order asked.
    EXPECT_EQ(reports(), (std::vector<std::string>{"install", "open"}));
    // Forgets the first launch's two reports; otherwise the wait for one report below would be
    // over before the second launch had sent anything.
    peer.clearRequests();
    UIApplication::sharedApplication().reset();
    launch();
    ASSERT_TRUE(waitForReports(1));
    // The condition is never true, so this just runs the loop for 200 ms. An "install" sent by
    // mistake would have that long to arrive before the list is compared; the timeout itself is
    // expected and its result is not used.
    loop().runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(reports(), (std::vector<std::string>{"open"}));
}

TEST_F(AppShell, LaunchStoresTheDanmakuPrice)
{
    auto& defaults = platform::UserDefaults::standard();
    // A price of 3 left in the settings would satisfy the wait below without any fetch. The
    // service sends the price as the text "3", while the setting is read back as the number 3.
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
    // Held for the whole case, relaunches included, and lifted in its last line because the
    // utility object is shared with the cases that follow.
    VMUitily::defaultUitily().setNetWorkStatusOverride(1);
    const std::string path = "/interface/clientlog/e.gig";
    // The report travels in the query string, percent-escaped. It is unescaped here so that the
    // separators "||" can be searched for as they were written.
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
        // The request list holds what the client still has under way. A report found there is
        // unanswered; requests for other paths do not matter.
        for (const auto& request : VMWebClientManager::defaultWebClient().requestList())
            if (request->url().find(path) != std::string::npos)
                return false;
        return true;
    };
    // A later launch is a new process: the manager reads the date back from the settings.
    auto relaunch = [&] {
        // The settings survive the reset, but the manager does too, since it is one object per
        // process. Giving it the stored date, or none once the date was removed, puts it in the
        // state a new process would start with.
        UIApplication::sharedApplication().reset();
        manager.setSetupDate(defaults.dateForKey("PROMOTION_SETUPDATE"));
        launch();
    };

    // The statistics host does not confirm the first report: the date stays.
    peer.route("GET", path, peers::HttpPeerReply::text("0"));
    launch();
    // Both halves are needed. Before the report is queued the request list holds none either, so
    // answered() alone would be true too early; the count alone is true while the answer is still
    // on its way.
    ASSERT_TRUE(loop().runUntil([&] { return peer.count(path) == 1 && answered(); }, std::chrono::seconds(5)));
    const auto recorded = defaults.dateForKey("PROMOTION_SETUPDATE");
    ASSERT_TRUE(recorded.has_value());
    // Kept as the whole text, so the second report can be compared with it letter by letter: the
    // date sent again has to be the first launch's and not that of the relaunch.
    const std::string first = sentDates().front();
    EXPECT_NE(first.find("velmora||0||"), std::string::npos) << first;
    EXPECT_NE(first.find("||install||"), std::string::npos) << first;
    EXPECT_NE(first.find(manager.setupDateString()), std::string::npos) << first;

    // The next launch sends the same date again, and the confirmation removes it.
    peer.route("GET", path, peers::HttpPeerReply::text("1"));
    relaunch();
    // Waits for the stored date to go and not for the second request, because the removal is the
    // last step: it follows the peer's answer "1".
    ASSERT_TRUE(loop().runUntil([&] { return !defaults.dateForKey("PROMOTION_SETUPDATE"); }, std::chrono::seconds(5)));
    ASSERT_EQ(sentDates().size(), 2u);
    EXPECT_EQ(sentDates()[1], first);

    // Confirmed: later launches record and send nothing.
    relaunch();
    // Nothing is supposed to happen, so there is no event to wait for. The loop runs for 200 ms to
    // give an unwanted third report the time to arrive.
    loop().runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(peer.count(path), 2u);
    EXPECT_FALSE(defaults.dateForKey("PROMOTION_SETUPDATE").has_value());

    VMUitily::defaultUitily().setNetWorkStatusOverride(std::nullopt);
}

TEST_F(AppShell, VersionsCompareNumberByNumber)
{
    // The order is the sign of installed against online: -1 when the online version is newer. For
    // "1.10" and "1.9" the first parts are equal and 10 is above 9, giving 1, where comparing
    // characters would put '1' below '9'. An empty installed version ranks below "1.0".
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
    // The observer is registered under this fixture and writes to a local counter by reference, so
    // it has to be removed before the case returns; a later post would otherwise write to a
    // variable that is gone.
    platform::NotificationCenter::defaultCenter().addObserver("IS_SHENHE", this,
                                                              [&](const platform::Notification&) { ++posted; });
    const std::string installed = platform::Bundle::main().infoDictionary().value("CFBundleShortVersionString", "");
    ASSERT_FALSE(installed.empty());
    // Not fetched yet: under review, and asked again every 5 s.
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("IS_SHENHE"));
    // Set after the launch on purpose: the launch itself has found no version, and it is the
    // repeated check that has to pick this one up. The 999.0 is meant to lie above the installed
    // version, so the update is offered as well.
    platform::OutsideSdk::shared().setRemoteString("CURRENT_VESION_CODE_IOS", "999.0");
    // Exactly one period of the repeated check. The loop's time is moved on rather than waited
    // for, and the single notification and single alert below show that the check acted once.
    loop().advance(std::chrono::milliseconds(5000));
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("IS_SHENHE"));
    EXPECT_EQ(posted, 1);
    ASSERT_EQ(UIAlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(UIAlertView::visibleAlerts().back()->message(), "有新版本喽,去看看吧~~!!");
    // The answer with index 1 is the one that leads to the update: it is followed by one opened
    // address.
    EXPECT_TRUE(UIEvents::answerAlert(1));
    EXPECT_EQ(UIApplication::sharedApplication().openedURLs().size(), 1u);
    // Calls the check directly with a version below the installed one. The review flag comes back,
    // but the counter stays at 1: the notification goes with the end of the review and not with
    // its return.
    app.checkUpdateWithOnlineVersoin("0.0.1");
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("IS_SHENHE"));
    EXPECT_EQ(posted, 1);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// The analytics library fetches its remote properties from its host at
// start-up; the version check finds the online version there once it came.
TEST_F(AppShell, TheOnlineVersionComesFromTheAnalyticsConfigurationHost)
{
    const std::string installed = platform::Bundle::main().infoDictionary().value("CFBundleShortVersionString", "");
    ASSERT_FALSE(installed.empty());
    // The first body carries the installed version itself, so review ends although there is no
    // update to offer. The second cannot be read as a configuration, so after the same five
    // seconds the state is what it was at launch.
    struct Row {
        const char* why;
        std::string body;
        bool review;  // after the first re-check
    } rows[] = {
        {"the installed version is online; a property that is no text is dropped",
         R"({"CURRENT_VESION_CODE_IOS":")" + installed + R"(","ISAUTH":5})", false},
        // Not a configuration: the properties stay unknown, review holds.
        {"a broken answer", "<html>busy</html>", true},
    };
    // Lines may be logged from a thread other than the test's, hence the lock. The sink holds its
    // own share of this object, so a line that comes late still has somewhere to go.
    struct Logged {
        std::mutex lock;
        std::string lines;
    };
    const auto logged = std::make_shared<Logged>();
    platform::Log::setSink([logged](platform::LogLevel, const std::string& line) {
        std::lock_guard lock(logged->lock);
        logged->lines += line + "\n";
    });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        {
            // The wait below also ends on a logged line. Text kept from the row before could end
            // it before this row's answer has arrived.
            std::lock_guard lock(logged->lock);
            logged->lines.clear();
        }
        // The reset comes before the host and the property are set, since it would clear them, and
        // before launch(), which starts the library that fetches from this host.
        platform::OutsideSdk::shared().reset();
        platform::OutsideSdk::shared().setOnlineConfigHost(peer.url("/"));
        // A value known before the fetch, to show what an answer may not touch. The first row
        // sends ISAUTH as the number 5, which is dropped, and the second sends nothing usable, so
        // "YES" has to survive both.
        platform::OutsideSdk::shared().setRemoteString("ISAUTH", "YES");
        // The peer's record runs on through both rows. Remembering its length lets the count below
        // start at this row's first request.
        const size_t askedBefore = peer.requests().size();
        peer.route("GET", "/analytics/online-config", peers::HttpPeerReply::text(row.body, "application/json"));
        launch();
        EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("IS_SHENHE")) << "not fetched yet";
        // Taken in (or turned down, which the library logs) before the next check.
        ASSERT_TRUE(loop().runUntil(
            [&] {
                std::lock_guard lock(logged->lock);
                // Two ways out, one for each row: the version has been taken in, or the library
                // has logged that it turned the answer down. Going on earlier would let the check
                // at five seconds run before the answer was handled.
                return !platform::OutsideSdk::shared().remoteString("CURRENT_VESION_CODE_IOS").empty()
                    || logged->lines.find("no online configuration") != std::string::npos;
            },
            std::chrono::seconds(10)));
        size_t fetched = 0;
        const auto requests = peer.requests();
        // The comparison adds 1 or 0. Launches send other requests too, so only those for the
        // configuration's path are counted.
        for (size_t i = askedBefore; i < requests.size(); ++i)
            fetched += requests[i].path == "/analytics/online-config";
        EXPECT_EQ(fetched, 1u);
        loop().advance(std::chrono::milliseconds(5000));
        EXPECT_EQ(platform::UserDefaults::standard().boolForKey("IS_SHENHE"), row.review);
        EXPECT_EQ(platform::OutsideSdk::shared().remoteString("CURRENT_VESION_CODE_IOS"), row.review ? "" : installed);
        EXPECT_EQ(platform::OutsideSdk::shared().remoteString("ISAUTH"), "YES");
        EXPECT_TRUE(UIAlertView::visibleAlerts().empty()) << "the same version offers no update";
        // The application lets go of the delegate before the delegate is destroyed, since it holds
        // only a plain pointer. The flag is removed as well, so the next row's "not fetched yet"
        // is proved by its own launch.
        UIApplication::sharedApplication().reset();
        delegate.reset();
        platform::UserDefaults::standard().removeObjectForKey("IS_SHENHE");
    }
    // An empty sink ends the capture; without it the log lines of later cases would go on being
    // collected here.
    platform::Log::setSink({});
}

TEST_F(AppShell, IncomingUrlsAreRoutedOnlyForOurSchemeAndHosts)
{
    AppDelegate& app = launch();
    auto& uiApp = UIApplication::sharedApplication();
    int alipay = 0;
    std::string alipayStatus;
    platform::NotificationCenter::defaultCenter().addObserver("ALIPAY_RESULT", this,
                                                              [&](const platform::Notification& n) {
                                                                  ++alipay;
                                                                  alipayStatus = n.userInfo.value("resultStatus", "");
                                                              });
    // The column newerEntry picks the overload: the one with the address alone, or the older one
    // that also names the sending application. The two differ in the "safepay" rows: the newer
    // entry accepts the address even without a result, the older one refuses it.
    struct Case {
        const char* url;
        bool newerEntry;
        bool answer;
        bool toast;
        int alipay;
    } cases[] = {
        {"velmora://enterRoom?roomid=42", true, true, true, 0},
        {"velmora://enterRoom?roomid=42", false, true, true, 0},
        // The Alipay application's return: its result as escaped JSON under "memo".
        {"velmora://safepay/?%7B%22memo%22%3A%7B%22resultStatus%22%3A%229000%22%2C%22result%22%3A%22%22%2C"
         "%22memo%22%3A%22%22%7D%7D",
         true, true, false, 1},
        {"velmora://safepay/?result=ok", true, true, false, 0},   // carries no result: nothing to post
        {"velmora://safepay/?result=ok", false, false, false, 0}, // the older entry knows no payment
        {"evil://enterRoom?x=1", true, false, false, 0},            // not our scheme
        {"velmora://somewhere/else", true, false, false, 0},        // not an allowed host
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Toast and counter are cleared per row, because a refused address changes neither and
        // would otherwise be judged by what the row before left.
        ToastCenter::defaultCenter().reset();
        alipay = 0;
        bool answer = c.newerEntry ? uiApp.receiveURL(c.url) : uiApp.receiveURL(c.url, "com.example.share");
        EXPECT_EQ(answer, c.answer);
        // The toast shows the address itself, and an empty text means that none was shown.
        EXPECT_EQ(ToastCenter::defaultCenter().currentText(), c.toast ? std::string(c.url) : std::string());
        EXPECT_EQ(alipay, c.alipay);
        if (c.alipay) {
            // Looked at only where a result was posted: the variable keeps its last value, so in
            // the other rows it would say nothing about the address just received.
            EXPECT_EQ(alipayStatus, "9000");
        }
    }
    (void)app;
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(AppShell, ReachabilityChangesToastAndPostNetChanged)
{
    // Set and delivered before the launch, so the toast checked next is the launch's own look at
    // the network and not the answer to a change.
    AppReachability::shared().setStatus(1);
    loop().drain();
    AppDelegate& app = launch();
    EXPECT_EQ(ToastCenter::defaultCenter().currentText(), "当前为2G/3G/4G网络") << "cellular at launch";
    std::vector<int64_t> statuses;
    platform::NotificationCenter::defaultCenter().addObserver(
        "NETCHANGED", this, [&](const platform::Notification& n) { statuses.push_back(n.userInfo["status"]); });
    // The launch stood at status 1, so going through 0, 1 and 2 makes each row a real change. The
    // observer was added after the launch, which is why its list has these three and nothing for
    // the state at launch.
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
    // The application becomes active here without having been in the background, so there is no
    // time to measure; the counter is set to 0 before the first row, and the rows below judge only
    // their own stay.
    app.becomeActive(); // no background time: nothing
    struct Case {
        int seconds;
        int refreshes;
    } cases[] = {{60, 0}, {61, 1}};
    // The two rows stand on either side of the limit: 60 seconds away is still short, 61 refreshes
    // once. So the limit is "more than 60" and not "60 or more".
    for (const auto& c : cases) {
        refreshes = 0;
        app.enterBackground();
        // The time passes between the two calls, because the length of the stay is what is
        // measured. The loop is moved on by that much instead of the test sleeping for a minute.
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
    // Any tab but the first, so that the return to index 0 further down is something the visitor's
    // tap has caused.
    app.tabbar->setSelectedIndex(2);
    UIEvents::tapView(*bar->plusBtn());
    // LogOutRoom let the old screen go. The broadcast's own screen takes the
    // role only once its room is granted, so nothing of a room left before
    // reaches its pre-live panel.
    EXPECT_NE(VMRoomWebClientManager::defaultWebClient()->delegate(), roomScreen) << "LogOutRoom was sent";
    EXPECT_EQ(VMRoomWebClientManager::defaultWebClient()->delegate(), nullptr) << "no screen holds the room yet";
    // Lets the presentation's animation run out, after which the broadcast is the window's top
    // screen.
    loop().advance(std::chrono::milliseconds(400));
    auto* broadcast = dynamic_cast<VMDirectSeedingCtrl*>(app.window->topViewController());
    ASSERT_TRUE(broadcast);
    // The anchor meets the pre-live panel first, its start button ready.
    ASSERT_TRUE(broadcast->readyView());
    EXPECT_EQ(broadcast->readyView()->superview(), &broadcast->view());
    EXPECT_FALSE(broadcast->readyView()->isHidden());
    EXPECT_TRUE(broadcast->coverView()->isHidden()) << "the overlay waits for the granted room";
    // The broadcast has to be gone before the second half: it covers the tab bar, whose live
    // button is tapped again below. Without animation it is gone at once.
    app.tabbar->dismissViewController(false);

    // A visitor lands on the login gate with the home tab selected behind it.
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    // The same button and the same tap as before; only the missing user makes the difference. The
    // button is asked for the user at the time of the tap, not at launch.
    UIEvents::tapView(*bar->plusBtn());
    EXPECT_EQ(app.tabbar->selectedIndex(), 0u);
    auto* nav = dynamic_cast<BSNavigationController*>(app.window->rootViewController().get());
    ASSERT_TRUE(nav);
    EXPECT_TRUE(dynamic_cast<XXLoginCtrl*>(nav->topViewController()));

    // doLogin again keeps the first login navigation.
    auto first = app.window->rootViewController();
    // Compares the root before and after: a second request to log in must not put a new navigation
    // controller in place of the one the visitor is already using.
    static_cast<BSViewController*>(nav->topViewController())->doLogin();
    EXPECT_EQ(app.window->rootViewController(), first);
    // After a login the tab bar is the root again.
    static_cast<BSViewController*>(nav->topViewController())->gotoHomeCtroller();
    EXPECT_EQ(app.window->rootViewController(), app.tabbar);
}

TEST_F(AppShell, ServerHostsKeepTheirForms)
{
    // Three spellings and what becomes of them. The first has no scheme and gets https, keeps port
    // 8080 and its one slash; the second gets the missing slash at the end; the third, stored as a
    // bare host, loses scheme, port and path. Paths are appended directly to the first two, so the
    // closing slash matters.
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
    // Pushed without animation, so the button, the hidden tab bar and the swipe can be checked at
    // once with no time passing.
    homeNav->pushViewController(pushed, false);
    ASSERT_TRUE(pushed->navigationItem().leftBarButtonItem);
    EXPECT_TRUE(app.tabbar->tabBar().isHidden());
    EXPECT_TRUE(homeNav->swipeBackAllowed());
    // Switches off the swipe although there is a screen to go back to. The button is not affected:
    // the tap below still pops the screen while this is set.
    homeNav->hiddenBack = true;
    EXPECT_FALSE(homeNav->swipeBackAllowed());
    // The bar item wraps a view of its own, and that view is what takes the touch. The 400 ms that
    // follow cover the animated return, after which the tab bar has to be visible again.
    UIEvents::tapView(*pushed->navigationItem().leftBarButtonItem->customView());
    loop().advance(std::chrono::milliseconds(400));
    EXPECT_EQ(homeNav->viewControllers().size(), 1u);
    EXPECT_FALSE(app.tabbar->tabBar().isHidden());
}

TEST_F(AppShell, TheShellEndsAQqSessionAndShowsTheLoginProgress)
{
    saveLogin(1001);
    launch();
    auto shell = VMAppShellLink::shared();
    ASSERT_TRUE(shell);

    // A log-out after a QQ login ends the QQ library's session.
    platform::UserDefaults::standard().set("logintype", "QQ");
    // The login type was stored just before because the log-out has to know whose session to end.
    // The recorded calls are read afterwards and must hold the library's log-out exactly once.
    NSObjectXX::logout();
    const auto calls = platform::OutsideSdk::shared().calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "qq:logout"), 1);

    // Goes through the link that the launch installed, so this also shows that code which knows
    // only the link reaches the real progress display.
    shell->showProgress();
    EXPECT_TRUE(ui::ProgressHUD::shared().isVisible());
    shell->dismissProgress();
    EXPECT_FALSE(ui::ProgressHUD::shared().isVisible());
}

TEST_F(AppShell, StartUpConfiguresTheOutsideServicesWithoutTheirSecrets)
{
    saveLogin(1001);
    launch();
    const auto calls = platform::OutsideSdk::shared().calls();
    // Step order: push (4), share (13), client libraries (14), second
    // analytics (19).
    auto position = [&](const std::string& prefix) {
        // Gives the index of the first call with this beginning. A call that was not made is
        // reported as a failure by name and gets the length of the list, which lies behind the
        // real positions.
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0)
                return i;
        ADD_FAILURE() << "never told: " << prefix;
        return calls.size();
    };
    // Written in the order in which the launch has to make the calls. Other calls may lie in
    // between, since only the relative positions are compared.
    const std::vector<std::string> order = {"push:start",   "push:registerForRemoteNotification",
                                            "push:log off",
                                            "share:appKey", "share:weibo",
                                            "share:wechat", "share:qq",
                                            "wechat:register", "weibo:register",
                                            "analytics2:start"};
    // Neighbours are enough: if each call comes before the next, the whole chain is in order. Ten
    // names give nine comparisons, and a failure names the exact pair.
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(position(order[i - 1]), position(order[i])) << order[i - 1] << " before " << order[i];
    // Secrets are told to the services but never kept in what is recorded.
    for (const auto& call : calls) {
        if (call.rfind("share:", 0) == 0 && call != calls[position("share:appKey")]) {
            EXPECT_NE(call.find(" secret="), std::string::npos) << call;
        }
    }
    // The return address is built from the API host, which SetUp has pointed at the peer. It is
    // therefore fixed at launch from the host in force then, and a host set later would not show
    // up in this call.
    const std::string weibo = calls[position("share:weibo")];
    EXPECT_NE(weibo.find("address=" + ServerURL::apiHost() + "userinfo/loginthr/login.html"), std::string::npos)
        << weibo;
    // Both purchase managers observe the payment queue: the Info dictionary has no "IS_BRISEL".
    EXPECT_TRUE(platform::SKPaymentQueue::defaultQueue().hasTransactionObserver(&XXInAppPurchseManager::defaultManager()));
    EXPECT_TRUE(
        platform::SKPaymentQueue::defaultQueue().hasTransactionObserver(&VMInAppPurchaseManager::defaultManager()));

    auto& analytics = platform::Analytics::shared();
    // The channel and version are compared with their sources and not with fixed texts, so the
    // check holds when the Info dictionary gets a new version or channel.
    EXPECT_EQ(analytics.reportPolicy(), 1);
    EXPECT_EQ(analytics.channelId(), AppChannel::qid());
    EXPECT_EQ(analytics.appVersion(),
              platform::Bundle::main().infoDictionary().value("CFBundleShortVersionString", std::string()));
}

TEST_F(AppShell, ChannelsPickTheirRowAndUnknownOnesTheDefault)
{
    // The last three rows all end in the default row, the same as channel "0". "010010" would
    // equal 10010 as a number; as a text it matches no row, so a leading zero is enough to lose
    // the channel.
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
        // Both sides are plain C strings, so they are compared by content; EXPECT_EQ would compare
        // the two addresses.
        EXPECT_STREQ(AppChannel::row(c.qid).versionProperty, c.versionProperty) << c.qid;
        EXPECT_STREQ(AppChannel::row(c.qid).pushKeySetting, c.pushKeySetting) << c.qid;
    }
}

TEST_F(AppShell, ForcedLogOutFromTheServiceShowsTheLoginGate)
{
    saveLogin(1001);
    AppDelegate& app = launch();
    // Leaves the home tab, so that index 0 at the end proves the forced log-out has moved the
    // selection. This tab also asks for the profile on its own, which is the second request spoken
    // of below.
    app.tabbar->setSelectedIndex(2);
    // The code -100 is what the shell treats as "logged in elsewhere". The route answers whichever
    // request for the profile comes, this case's or the tab's.
    peer.route("POST", "/userinfo/getuserinfo.html",
               peers::HttpPeerReply::text(R"({"code":-100,"msg":"elsewhere"})", "application/json"));
    int notices = 0;
    platform::NotificationCenter::defaultCenter().addObserver("LOGOUT_NOTIFICATION", this,
                                                              [&](const platform::Notification&) { ++notices; });
    NSObjectXX sender;
    bool answered = false;
    sender.GetUserInfo(
        2002, platform::sessionFree([&](bool, std::shared_ptr<VMUserItem>, const std::string&) { answered = true; }));
    // 我 asks for the profile too: whichever "logged out" comes first ends
    // the session, and the other, an answer of the ended session, is heard
    // by no one.
    ASSERT_TRUE(loop().runUntil([&] { return answered || !UIAlertView::visibleAlerts().empty(); },
                                std::chrono::seconds(60)));
    // The wait can end on the callback or on the alert, whichever comes first. Draining runs what
    // is still queued, so the root, the tab and the notice are checked when all of them have
    // happened.
    loop().drain();
    EXPECT_EQ(app.tabbar->selectedIndex(), 0u);
    auto* nav = dynamic_cast<BSNavigationController*>(app.window->rootViewController().get());
    ASSERT_TRUE(nav);
    EXPECT_TRUE(dynamic_cast<XXLoginCtrl*>(nav->topViewController()));
    // One notice although two requests may be told the same: a second log-out would count here as
    // 2.
    EXPECT_EQ(notices, 1);
    ASSERT_FALSE(UIAlertView::visibleAlerts().empty());
    EXPECT_EQ(UIAlertView::visibleAlerts().back()->message(), "您的账号已在别处登录~~!!");
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    // No user and a user with the ID 0 both mean logged out, just as a saved login with the id 0
    // counts as none at launch.
    EXPECT_TRUE(!user || user->ID == 0);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(AppShell, LaunchStepsReachTheRealServices)
{
    ServerURL::setExternalHost("127.0.0.1:" + std::to_string(peer.port()));
    // Both the route and the port of the list service have to be in place before the launch, which
    // fetches the catalogue on its own.
    peer.route("GET", "/list/props/gift.json",
               peers::HttpPeerReply::text(
                   R"([{"category_id":1,"gift_item":[{"gift_id":1,"gift_name":"Rose","gift_price":10}]}])",
                   "application/json"));
    saveLogin(1001);
    launch();
    // 1: the locale folder of the resources.
    const char* locale = std::getenv("PATH_LOCALE");
    // The variable is read from the process's environment, where the launch puts it. It is checked
    // for null first because a std::string cannot be built from a null pointer.
    ASSERT_TRUE(locale);
    EXPECT_EQ(std::string(locale), platform::AppHome::resources().string() + "/locale");
    // The fetches of steps 18 and 21 to 25 each reach the services.
    const std::vector<std::string> asked = {
        "/gift/interface/danmu.html", // 18: danmaku price
        "limit_city.txt",             // 21: limited cities
        "/statistics/statistics",     // 22: online state of the logged-in user
        "keyword/Word_410.qxw",       // 23: illegal-word list
        "ISUTF.txt",                  // 24: the UTF-8 switch
        "/list/props/gift.json",      // 25: the live gift catalogue
    };
    // Looks for a part of the path, since some of the entries give only its end, such as
    // "ISUTF.txt", and leave open which folder the client asks in.
    auto seen = [&](const std::string& path) {
        for (const auto& r : peer.requests())
            if (r.path.find(path) != std::string::npos)
                return true;
        return false;
    };
    // Each path has its own wait of up to 5 s, so the order of the fetches is left open, and one
    // that is missing is named without hiding the others.
    for (const auto& path : asked)
        EXPECT_TRUE(loop().runUntil([&] { return seen(path); }, std::chrono::seconds(5))) << path;
    // The catalogue's answer is applied and kept for the next launch.
    EXPECT_TRUE(loop().runUntil(
        [] { return !platform::UserDefaults::standard().stringForKey("GIFT_CACHE").empty(); }, std::chrono::seconds(5)));
    // No launch step went to a stand-in.
    EXPECT_TRUE(AppLaunchServices::shared().calls.empty());
}

TEST_F(AppShell, PushRelayHandsTokensAndNotificationsToThePushService)
{
    launch();
    auto& sdk = platform::OutsideSdk::shared();
    const std::string payload = R"({"aps":{"alert":"主播开播了"},"roomid":"80001"})";
    // The token is told to the relay as the platform would tell it. The check at the end searches
    // the record for its first eight characters only, so even a shortened copy would be found.
    sdk.deliverDeviceToken("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    sdk.deliverRemoteNotification(payload);
    loop().drain();
    // The payload comes through as the same text, not parsed and written anew, and just once.
    EXPECT_EQ(sdk.remoteNotifications(), std::vector<std::string>{payload});
    const auto calls = sdk.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "push:deviceToken given"), calls.end());
    // The token is handed on but never kept in what is recorded.
    for (const auto& call : calls)
        EXPECT_EQ(call.find("0f1e2d3c"), std::string::npos) << call;
}

TEST_F(AppShell, TabBarLaysOutItsButtonsAroundTheLiveButtonAtEveryWidth)
{
    saveLogin(1001);
    AppDelegate& app = launch();
    auto* bar = dynamic_cast<LCTabBarD*>(&app.tabbar->tabBar());
    ASSERT_TRUE(bar && bar->plusBtn());
    // The grey line on top, under the live button.
    const auto& views = bar->subviews();
    // A view's place among the subviews is its place in depth: later ones are drawn over earlier
    // ones. A lower index for the line therefore means that it lies beneath the live button.
    auto index = [&](const UIView* v) {
        return size_t(std::find_if(views.begin(), views.end(), [&](const auto& p) { return p.get() == v; }) - views.begin());
    };
    // The line has no name to ask for, so it is known by its shape: at the top edge, 1 pt high and
    // with a colour. A change to its height in the bar has to be followed here.
    const UIView* line = nullptr;
    for (const auto& v : views)
        if (v->frame().y() == 0 && v->frame().height() == 1 && v->backgroundColor())
            line = v.get();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->frame().width(), 375);
    EXPECT_NEAR(line->backgroundColor()->red * 255, 229, 0.5);
    EXPECT_LT(index(line), index(bar->plusBtn()));

    // Each button is a third of the bar wide, and the outer two are moved 26 pt towards the
    // middle. At 375 a third is 125, so they start at 0 + 26 = 26, at 125 and at 250 - 26 = 224;
    // at 667 the same sum gives 26, about 222.3 and about 418.7.
    struct Case {
        double width;
        double x[3];
    } cases[] = {{375, {26, 125, 224}}, {667, {26, 667.0 / 3, 2 * 667.0 / 3 - 26}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Rect frame = bar->frame();
        bar->setFrame(Rect(frame.x(), frame.y(), c.width, frame.height()));
        // Called directly so that the new width is laid out now; the frames are read in the next
        // lines with no turn of the loop in between.
        bar->layoutSubviews();
        std::vector<UIView*> buttons;
        for (const auto& v : bar->subviews())
            if (v->className() == "UITabBarButton")
                buttons.push_back(v.get());
        ASSERT_EQ(buttons.size(), 3u);
        for (size_t n = 0; n < 3; ++n) {
            EXPECT_NEAR(buttons[n]->frame().x(), c.x[n], 1e-9) << n;
            EXPECT_EQ(buttons[n]->frame().y(), 2);
            EXPECT_NEAR(buttons[n]->frame().width(), c.width / 3, 1e-9);
            // The middle slot belongs to the live button that lies over it, so a touch there must
            // not select the tab underneath.
            EXPECT_EQ(buttons[n]->isUserInteractionEnabled(), n != 1) << "the middle tab takes no touches";
        }
        // The live button sits centred with its bottom 48 pt below the bar's
        // top, rising above the bar when the picture is taller than that.
        const Rect plus = bar->plusBtn()->frame();
        // Checked through the centre and the bottom edge, as the layout is defined. With a height
        // of 64 and the bottom at 48 the top lies at -16, so the button rises 16 pt above the bar.
        EXPECT_DOUBLE_EQ(plus.x() + plus.width() / 2, c.width / 2);
        EXPECT_DOUBLE_EQ(plus.y() + plus.height(), 48);
        EXPECT_EQ(plus.height(), 64);
    }
}

TEST_F(AppShell, NavigationBarsWearTheAccentLookWithTheLineUnderneath)
{
    saveLogin(1001);
    AppDelegate& app = launch();
    auto* nav = dynamic_cast<BSNavigationController*>(app.tabbar->viewControllers()[0].get());
    ASSERT_TRUE(nav);
    UINavigationBar& bar = nav->navigationBar();
    ASSERT_TRUE(bar.shadowImage());
    EXPECT_EQ(bar.shadowImage()->size().width, 375);
    EXPECT_EQ(bar.shadowImage()->size().height, 3);
    EXPECT_TRUE(bar.backgroundImage()) << "nav_bg, stretched";
    EXPECT_FALSE(bar.isTranslucent());
    // The look shared by all bars, as opposed to the one bar checked above. Its parts are
    // optional, so they are tested for presence before they are read.
    const auto& look = UINavigationBar::appearance();
    ASSERT_TRUE(look.barTintColor && look.titleColor && look.titleFont);
    // Colour parts run from 0 to 1. Multiplied by 255 and allowed to be off by 0.5, each is
    // compared to the nearest whole step, so rounding in the division does not matter.
    EXPECT_NEAR(look.barTintColor->red * 255, 216, 0.5);
    EXPECT_NEAR(look.barTintColor->green * 255, 61, 0.5);
    EXPECT_NEAR(look.barTintColor->blue * 255, 255, 0.5);
    EXPECT_EQ(look.titleColor->red, 1);
    EXPECT_EQ(look.titleColor->green, 1);
    EXPECT_EQ(look.titleColor->blue, 1);
    EXPECT_EQ(look.titleFont->pointSize, 18);
    EXPECT_EQ(nav->preferredStatusBarStyle(), 1);
    // The tag is a number made from a text, so the search works only as long as the bar's own code
    // uses the same text.
    UIView* line = bar.viewWithTag(stringTag("lineTag"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->frame().x(), 0);
    // The line starts where the bar ends, so it hangs below the bar's bounds and takes nothing
    // from its height.
    EXPECT_EQ(line->frame().y(), bar.bounds().height());
    EXPECT_EQ(line->frame().width(), 375);
    EXPECT_EQ(line->frame().height(), 0.5);
    ASSERT_TRUE(line->backgroundColor());
    EXPECT_NEAR(line->backgroundColor()->red * 255, 172, 0.5);
    EXPECT_NEAR(line->backgroundColor()->green * 255, 102, 0.5);
    EXPECT_NEAR(line->backgroundColor()->blue * 255, 199, 0.5);
    ASSERT_TRUE(renderPng(*app.window, snapshotDir() / "navigation-bar.png"));
}

TEST_F(AppShell, RemoveAllViewEmptiesAViewAtEveryDepth)
{
    auto root = make<UIView>(Rect(0, 0, 100, 100));
    // Keeps a share of each view. Once the tree is taken apart nothing else may hold them, and the
    // loop at the end still has to look at them.
    std::vector<std::shared_ptr<UIView>> all;
    // Three levels, two children each.
    std::function<void(UIView&, int)> grow = [&](UIView& parent, int depth) {
        if (depth == 0)
            return;
        // Each child is filled before the next one is added, down to depth 0, where nothing more
        // is made. Two children on each of three levels make 2 + 4 + 8 = 14 views, the number
        // checked below.
        for (int i = 0; i < 2; ++i) {
            auto child = make<UIView>(Rect(0, 0, 10, 10));
            parent.addSubview(child);
            all.push_back(child);
            grow(*child, depth - 1);
        }
    };
    grow(*root, 3);
    ASSERT_EQ(all.size(), 14u);
    BSViewController::removeAllView(*root);
    EXPECT_TRUE(root->subviews().empty());
    // The root alone would be empty as soon as its two children were removed. Looking at all 14
    // shows that the deeper levels were taken apart too and that no child still points to its
    // parent.
    for (const auto& v : all) {
        EXPECT_TRUE(v->subviews().empty());
        EXPECT_EQ(v->superview(), nullptr);
    }
}

TEST_F(AppShell, ATapOnTheScreenClosesTheKeyboardOfItsOwnFields)
{
    saveLogin(1001);
    AppDelegate& app = launch();
    auto* nav = static_cast<BSNavigationController*>(app.tabbar->viewControllers()[0].get());
    auto screen = make<BSViewController>();
    nav->pushViewController(screen, false);
    // Lets what the push has queued run before the fields are added and one of them takes the
    // keyboard.
    loop().drain();
    auto field = make<UITextField>(Rect(10, 10, 200, 30));
    auto text = make<UITextView>(Rect(10, 50, 200, 60));
    auto box = make<UIView>(Rect(10, 120, 200, 60));
    auto nested = make<UITextField>(Rect(0, 0, 200, 30));
    // The nested field sits one level deeper than the other two, which is the whole difference
    // between the rows that close and the one that does not.
    box->addSubview(nested);
    screen->view().addSubview(field);
    screen->view().addSubview(text);
    screen->view().addSubview(box);
    screen->addTap();
    struct Case {
        UIView* responder;
        bool closes;
    } cases[] = {{field.get(), true}, {text.get(), true}, {nested.get(), false}}; // only direct subviews
    for (const auto& c : cases) {
        ASSERT_TRUE(c.responder->becomeFirstResponder());
        // A tap on an empty part of the screen.
        const Point empty = screen->view().convertPointTo(Point{300, 300}, nullptr);
        // The point is given in the screen's own coordinates and converted to the window's,
        // because a tap is sent to the window. At 300, 300 it is clear of the fields, which end at
        // 210 across and 180 down.
        UIEvents::tap(*app.window, empty);
        EXPECT_EQ(!c.responder->isFirstResponder(), c.closes) << c.responder->className();
        // The nested field is expected to keep the keyboard, so it is taken away by hand; for the
        // other two this changes nothing.
        c.responder->resignFirstResponder();
    }
}

TEST_F(AppShell, TheOpenersOfHomeAndUserCenterReachTheRealScreens)
{
    saveLogin(1001);
    AppDelegate& app = launch();
    auto* homeNav = static_cast<BSNavigationController*>(app.tabbar->viewControllers()[0].get());
    auto home = homeNav->viewControllers()[0];
    // Counts the cards that are direct children of the window, so a card that was put inside the
    // home screen would not be seen and the count would fail.
    auto cardsOnWindow = [&] {
        size_t n = 0;
        for (const auto& view : app.window->subviews())
            if (auto* card = dynamic_cast<VMDirectUserInfoView*>(view.get()))
                n += card->superview() ? 1 : 0;
        return n;
    };

    // Both user cards land on the window as the room's own card.
    auto user = std::make_shared<VMUserItem>();
    user->ID = 2001;
    user->setName("小红");
    // Opened from the home screen and with a user given, yet the card has to land on the window.
    // The second call below takes a request with one more part and must do the same, so the count
    // goes from 1 to 2.
    UserCardOpener::open({home.get(), false, true, user});
    EXPECT_EQ(cardsOnWindow(), 1u) << dumpTree(*app.window);
    UserCardOpener::open({home.get(), false, true, user, {}});
    EXPECT_EQ(cardsOnWindow(), 2u) << dumpTree(*app.window);
    // Walks a copy of the list, because removeFromSuperview changes the window's own list in the
    // middle of the loop. The shares held in the copy also keep the views alive until the loop is
    // done.
    for (const auto& view : std::vector<std::shared_ptr<UIView>>(app.window->subviews()))
        if (dynamic_cast<VMDirectUserInfoView*>(view.get()))
            view->removeFromSuperview();

    // The home's banner page and the payment pages push the one shared web
    // page screen, titled as asked.
    WebPageOpener::open(*home, "", peer.url("/banner.html"));
    loop().advance(std::chrono::milliseconds(400));
    // Compared by address: it is the one shared screen and not just another of the same class. The
    // pop before the next call is needed for the same reason, as one screen cannot stand in the
    // stack twice.
    EXPECT_EQ(homeNav->topViewController(), VMCommonWebViewCtrl::instance().get());
    EXPECT_EQ(VMCommonWebViewCtrl::instance()->strURL(), peer.url("/banner.html"));
    EXPECT_EQ(VMCommonWebViewCtrl::instance()->strTitle(), "");
    homeNav->popViewController(false);
    WebPageOpener::open(*home, "充值协议", peer.url("/service_provision.html"));
    loop().advance(std::chrono::milliseconds(400));
    EXPECT_EQ(homeNav->topViewController(), VMCommonWebViewCtrl::instance().get());
    // The first call set an empty title on the same object, so this also shows that each opening
    // replaces the title and does not keep the earlier one.
    EXPECT_EQ(VMCommonWebViewCtrl::instance()->strTitle(), "充值协议");
    homeNav->popViewController(false);
    loop().advance(std::chrono::milliseconds(400));
}

TEST_F(AppShell, TheRoomsRechargeOpenerPushesTheRechargeScreenWithTheRoomsId)
{
    saveLogin(1001);
    AppDelegate& app = launch();
    auto* homeNav = static_cast<BSNavigationController*>(app.tabbar->viewControllers()[0].get());
    const auto before = homeNav->viewControllers().size();

    // The request names the navigation controller by a plain pointer and owns nothing; the
    // controller belongs to the tab bar. The room's id travels in it and has to come out on the
    // pushed screen unchanged.
    VMDirectRechargeOpener::Request request;
    request.navigationController = homeNav;
    request.hall_id = 80001;
    VMDirectRechargeOpener::open(request);
    loop().advance(std::chrono::milliseconds(400));
    auto* recharge = dynamic_cast<VMDirectRechargeCtrl*>(homeNav->topViewController());
    ASSERT_NE(recharge, nullptr) << dumpTree(*app.window);
    EXPECT_EQ(recharge->hall_id(), 80001);
    EXPECT_EQ(homeNav->viewControllers().size(), before + 1);
    homeNav->popViewController(false);
    loop().advance(std::chrono::milliseconds(400));

    // A room without a navigation stack opens nothing.
    VMDirectRechargeOpener::open({});
    loop().advance(std::chrono::milliseconds(400));
    // The stack was brought back to its first size by the pop above, so any screen that an empty
    // request pushed would show up here as one more.
    EXPECT_EQ(homeNav->viewControllers().size(), before);
}

TEST_F(AppShell, TheRoomsMusicToolOpenerPushesTheSongListWithTheWhiteBackButton)
{
    saveLogin(1001);
    AppDelegate& app = launch();
    auto* homeNav = static_cast<BSNavigationController*>(app.tabbar->viewControllers()[0].get());
    const auto before = homeNav->viewControllers().size();

    XXAPMOpener::push(*homeNav);
    loop().advance(std::chrono::milliseconds(400));
    auto* list = dynamic_cast<XXAPMController*>(homeNav->topViewController());
    ASSERT_NE(list, nullptr) << dumpTree(*app.window);
    EXPECT_EQ(homeNav->viewControllers().size(), before + 1);
    // The opener sets the picture on the navigation controller and not on the song list, so it is
    // looked for there after the push.
    ASSERT_TRUE(homeNav->backImage);
    EXPECT_EQ(homeNav->backImage->name(), "back_white");
    homeNav->popViewController(false);
    loop().advance(std::chrono::milliseconds(400));
}

TEST_F(AppShell, TheUserCardsReportButtonPushesTheReportScreenForThatUser)
{
    saveLogin(1001);
    AppDelegate& app = launch();
    auto* homeNav = static_cast<BSNavigationController*>(app.tabbar->viewControllers()[0].get());
    const auto before = homeNav->viewControllers().size();

    // The id of the reported user is the opener's only link between card and form. It differs from
    // the logged-in 1001, so a screen that took the current account by mistake would fail below.
    XXComplainOpener::push(*homeNav, 2001);
    loop().advance(std::chrono::milliseconds(400));
    auto* report = dynamic_cast<XXComplainViewCtrl*>(homeNav->topViewController());
    ASSERT_NE(report, nullptr) << dumpTree(*app.window);
    EXPECT_EQ(report->userID(), 2001);
    EXPECT_EQ(homeNav->viewControllers().size(), before + 1);
    homeNav->popViewController(false);
    loop().advance(std::chrono::milliseconds(400));
}

TEST_F(AppShell, StartUpPurgesTheSecretsAnOlderBuildLeftInTheSettings)
{
    // An older build kept all four secrets in the plain settings file. Whether
    // the launch logs in again with the saved account or stops at the login
    // gate, no copy may outlive the start-up, read or not.
    const char* const secrets[] = {"USER_PASSWORD", "USER_SESSION", "USER_PACKETTOKEN", "USER_DEVICETOKEN"};
    struct Case {
        const char* name;
        bool savedLogin;
    };
    const Case cases[] = {
        {"auto-login with the saved account", true},
        {"a visitor at the login gate", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = platform::UserDefaults::standard();
        // Each value is made from its key, as in "left-USER_SESSION", so the search of the file
        // further down can tell the four apart and cannot hit the key's name alone.
        for (const char* key : secrets)
            defaults.set(key, std::string("left-") + key);
        // Brings the values to the file before the launch, so that it meets them as a build before
        // it would have left them, on disk and not only in memory.
        ASSERT_TRUE(defaults.synchronize());
        // The first pass leaves its account file in the home they share, so the visitor's pass has
        // to remove it or it would log in as well.
        if (c.savedLogin)
            saveLogin(1001);
        else
            std::filesystem::remove(home / "Documents" / "userInfo.xx");
        launch();
        // Gives the automatic login and the launch's delayed steps three seconds to write settings
        // of their own, so a secret stored again after the purge would be caught.
        loop().advance(std::chrono::milliseconds(3000));
        // The file is read directly below, so pending writes have to be on disk by then; a failed
        // flush ends the case here, where the file would prove nothing.
        ASSERT_TRUE(defaults.flush());
        const auto file = defaults.file();
        std::ifstream in(file);
        const std::string onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A second object that reads the file afresh, as the next start would. The shared one
        // could answer from memory and hide what is on disk.
        platform::UserDefaults reopened(file);
        // Two questions per secret: the key is gone for a reader of the settings, and the value is
        // nowhere in the raw text, not even under another key.
        for (const char* key : secrets) {
            SCOPED_TRACE(key);
            EXPECT_TRUE(reopened.objectForKey(key).is_null());
            EXPECT_EQ(onDisk.find(std::string("left-") + key), std::string::npos);
        }
        UIApplication::sharedApplication().reset();
    }
}
