// The shell started with a saved login against the demo world: the me tab
// shows the account's name, id, levels and counts from the loopback replies,
// as a picture a person can read.
#include "app/shell/AppDelegate.h"
#include "app/shell/AppLaunchServices.h"
#include "app/shell/AppReachability.h"
#include "app/shell/LCTabBarViewControllerD.h"
#include "foundation/VMWebClientManager.h"
#include "model/ModelContext.h"
#include "model/VMCurrentUserItem.h"
#include "peers/HttpPeer.h"
#include "peers/ServiceRoutes.h"
#include "peers/ServiceWorld.h"
#include "platform/AppHome.h"
#include "platform/MainLoop.h"
#include "platform/OutsideSdk.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIRender.h"
#include "user_center/XXNewPersionCtrl.h"
#include "web_api/ServerURL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace ui;

namespace {

class MeTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::filesystem::temp_directory_path() / ("velmora-metab-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home / "Documents");
        platform::AppHome::setHome(home);
        loop().bindToCurrentThread();
        loop().useVirtualClock(true);
        setMainScreenBounds(Rect(0, 0, 375, 667));
        UIApplication::sharedApplication().reset();
        AppLaunchServices::shared().reset();
        platform::OutsideSdk::shared().reset();
        ToastCenter::defaultCenter().reset();
        peer.serve(peers::serviceRoutes(world));
        const std::string base = peer.url("/");
        ServerURL::setApiHost(base);
        ServerURL::setAppHost(base);
        ServerURL::setWebPageHost(base);
        ServerURL::setExternalHost("127.0.0.1:" + std::to_string(peer.port()));
        ServerURL::setStatisticsHost("127.0.0.1:" + std::to_string(peer.port()));
        VMWebClientManager::defaultWebClient().setServiceHosts(base, base);
        VMWebClientManager::defaultWebClient().setListServiceHost(base);
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        model::setImageHost("http://127.0.0.1:" + std::to_string(peer.port()));
        platform::UserDefaults::standard().set("VMLiveWebHost", base);
        platform::UserDefaults::standard().set("logintype", "PHONE");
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
        ServerURL::setApiHost("");
        ServerURL::setAppHost("");
        ServerURL::setWebPageHost("");
        ServerURL::setExternalHost("");
        ServerURL::setStatisticsHost("");
        platform::UserDefaults::standard().removeObjectForKey("logintype");
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    static platform::MainLoop& loop() { return platform::MainLoop::main(); }

    std::shared_ptr<peers::ServiceWorld> world = std::make_shared<peers::ServiceWorld>();
    peers::HttpPeer peer;
    std::filesystem::path home;
    std::unique_ptr<AppDelegate> delegate;
};

// The page asks for the profile, levels and lists when it hears that it
// appears: selecting its tab is what tells it.
TEST_F(MeTab, SavedLoginShowsTheAccountOnTheMeTab)
{
    const int64_t id = peers::ServiceWorld::kAccountId;
    const nlohmann::json saved = {
        {"code", 1},
        {"data", {{"info", {{"user_id", id}, {"nick_nm", "Sandbox user"}, {"photo_num", 3}}}, {"token", world->tokenOf(id)}}}};
    ASSERT_TRUE(platform::PropertyList::writeFile(home / "Documents" / "userInfo.xx", saved));
    delegate = std::make_unique<AppDelegate>();
    auto& app = UIApplication::sharedApplication();
    app.setDelegate(delegate.get());
    app.launch();
    ASSERT_TRUE(delegate->tabbar);
    delegate->tabbar->setSelectedIndex(2);
    loop().advance(std::chrono::milliseconds(500));

    XXNewPersionCtrl* page = nullptr;
    ASSERT_TRUE(loop().runUntil([&] {
        loop().advance(std::chrono::milliseconds(50));
        if (!page)
            page = dynamic_cast<XXNewPersionCtrl*>(delegate->window->topViewController());
        auto user = VMWebClientManager::defaultWebClient().currentUserItem();
        return page && page->fansLabel()->text() == "4" && page->focusLabel()->text() == "1"
            && page->idLabel()->text() == "澄屿号:1001" && page->introLabel()->text() == "Here to watch" && user
            && user->acceptGiftLevel > 0 && user->givenGiftLevel > 0;
    }, std::chrono::seconds(60)));
    EXPECT_EQ(page->nameLabel()->text(), "Sandbox user");
    auto me = VMWebClientManager::defaultWebClient().currentUserItem();
    ASSERT_TRUE(me);
    EXPECT_EQ(me->acceptGiftLevel, 2);
    EXPECT_EQ(me->givenGiftLevel, 1);
    // The avatar's picture from the image host, then the picture.
    loop().runUntil([] { return false; }, std::chrono::milliseconds(500));
    loop().advance(std::chrono::milliseconds(500));
    const auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "app-snapshots";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(renderPng(*delegate->window, dir / "me-tab.png"));
}

} // namespace
