/*
 * Base fixture for tests that drive the app's screens against an HTTP peer answering from a
 * ServiceWorld. SetUp prepares the home, the routes and the hosts but starts no app;
 * launchLoggedIn does that from a saved login. A test then acts on the views and calls settle so
 * that answers and timers take effect before it looks at the result. The main loop, user defaults
 * and web client are process-wide, so what one test leaves there is met by the next.
 */
#pragma once
// A shell launched against the loopback services, in a home of its own, on
// the virtual clock: what the shell's screen tests share.
#include "app/shell/AppDelegate.h"
#include "app/shell/AppLaunchServices.h"
#include "app/shell/AppReachability.h"
#include "app/shell/LCTabBarViewControllerD.h"
#include "app_kit/BSNavigationController.h"
#include "foundation/VMWebClientManager.h"
#include "home/XXHomeCtrl.h"
#include "home/XXSearchCtrl.h"
#include "live_room/VMDirectUserInfoView.h"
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
#include "platform/ui/UIEvents.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIWindow.h"
#include "support/LoopbackHosts.h"
#include "support/ShellStage.h"
#include "user_center/XXFocusCtrl.h"
#include "user_center/XXNewPersionCtrl.h"
#include "user_center/login/XXLoginCtrl.h"
#include "user_center/settings/XXSettingCtrl.h"
#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"
#include "web_api/VMAppShellLink.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <functional>
#include <unistd.h>

class LoggedInShellTest : public ::testing::Test {
protected:
    explicit LoggedInShellTest(std::string homePrefix) : m_homePrefix(std::move(homePrefix)) {}

    void SetUp() override
    {
        // The process id keeps test processes running side by side apart; tests of one process
        // with the same prefix reuse the path, so TearDown removes it.
        home = test_support::shellHomesFolder() / (m_homePrefix + std::to_string(::getpid()));
        test_support::makeShellHome(home);
        test_support::clearShellStage();
        peer.serve(peers::serviceRoutes(world));
        test_support::pointShellHostsAt(peer);
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        platform::UserDefaults::standard().set("VMLiveWebHost", peer.url("/"));
        platform::UserDefaults::standard().set("logintype", "PHONE");
        AppReachability::shared().setStatus(2);
        loop().drain();
    }
    void TearDown() override
    {
        // The shell ends while the hosts still point at the peer, so a request made on its way out
        // does not go to the restored ones.
        test_support::endShell(delegate);
        test_support::restoreShellHosts();
        platform::UserDefaults::standard().removeObjectForKey("logintype");
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    static platform::MainLoop& loop() { return platform::MainLoop::main(); }
    // Lets the peer's answers in, then the screens' timers run for ms.
    void settle(int ms = 600)
    {
        // The condition is never true, so this spends the whole 100 ms waiting, while the advance
        // below only moves the virtual clock: settle(30000) runs half a minute of timers without
        // waiting for it. An answer slower than the 100 ms is not waited for.
        loop().runUntil([] { return false; }, std::chrono::milliseconds(100));
        loop().advance(std::chrono::milliseconds(ms));
    }
    // The first shown view of the class under root.
    template <class T>
    static T* firstShown(ui::UIView& root)
    {
        return dynamic_cast<T*>(firstShownWhere(root, [](ui::UIView& view) { return dynamic_cast<T*>(&view) != nullptr; }));
    }
    // Depth first, a view before its subviews and those in their order; a hidden view rules out
    // everything beneath it. Null when nothing matches.
    static ui::UIView* firstShownWhere(ui::UIView& root, const std::function<bool(ui::UIView&)>& wanted)
    {
        if (root.isHidden())
            return nullptr;
        if (wanted(root))
            return &root;
        for (const auto& child : root.subviews())
            if (auto* found = firstShownWhere(*child, wanted))
                return found;
        return nullptr;
    }

    void launchLoggedIn()
    {
        const int64_t id = peers::ServiceWorld::kAccountId;
        const nlohmann::json saved = {
            {"code", 1},
            {"data", {{"info", {{"user_id", id}, {"nick_nm", "Sandbox user"}, {"photo_num", 3}}}, {"token", world->tokenOf(id)}}}};
        // Must be on disk before the launch below. The token comes from the same world that
        // answers the requests.
        ASSERT_TRUE(platform::PropertyList::writeFile(home / "Documents" / "userInfo.xx", saved));
        delegate = std::make_unique<AppDelegate>();
        auto& app = ui::UIApplication::sharedApplication();
        app.setDelegate(delegate.get());
        app.launch();
        ASSERT_TRUE(delegate->tabbar);
    }

    // Members are destroyed in reverse order: the delegate goes before the peer, and the peer
    // before this fixture's hold on the world.
    std::shared_ptr<peers::ServiceWorld> world = std::make_shared<peers::ServiceWorld>();
    peers::HttpPeer peer;
    std::filesystem::path home;
    std::unique_ptr<AppDelegate> delegate;

private:
    std::string m_homePrefix;
};
