// The home tab as the whole app meets it: the shell launched with a saved
// login against the demo world's services (the sandbox's own routes) and a
// loopback room server, the world's rooms listed on the first tab (kept as
// a PNG), and a tap on a live row entering that room through the opener the
// shell installs, on the real room client and kernel, down to the room
// server's login and the room screen hearing its answer.
#include "app/shell/AppDelegate.h"
#include "app/shell/AppLaunchServices.h"
#include "app/shell/AppReachability.h"
#include "app/shell/LCTabBarD.h"
#include "app_kit/BSNavigationController.h"
#include "foundation/VMWebClientManager.h"
#include "home/XXHomeCtrl.h"
#include "home/XXHomeHomeCell.h"
#include "home/XXHomeLiveCell.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/VMDirectSeedingCtrlEvents.h"
#include "model/ModelContext.h"
#include "model/XXHomeObj.h"
#include "peers/HttpPeer.h"
#include "peers/RoomServerPeer.h"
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
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UITableView.h"
#include "room_service/VMRoomWebClientManager.h"
#include "support/LoopbackHosts.h"
#include "support/ShellStage.h"
#include "web_api/ServerURL.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

using namespace ui;
using namespace std::chrono_literals;

namespace {

class HomeTabShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = test_support::shellHomesFolder() / ("velmora-home-tab-" + std::to_string(::getpid()));
        test_support::makeShellHome(home);
        platform::UserDefaults::standard().removeObjectForKey("isFirstLAUNCH");
        test_support::clearShellStage();

        // The demo world as the sandbox serves it, its rooms on our room server.
        world->followListedAnchors(peers::ServiceWorld::kAccountId);
        world->setRoomServer(roomServer.host(), roomServer.port());
        services.serve(peers::serviceRoutes(world));
        test_support::pointShellHostsAt(services);
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        platform::UserDefaults::standard().set("VMLiveWebHost", services.url("/"));
        AppReachability::shared().setStatus(2);
        loop().drain();
    }
    void TearDown() override
    {
        if (auto client = VMRoomWebClientManager::defaultWebClient())
            client->LogOutRoom();
        if (roomServer.isConnected())
            roomServer.waitForDisconnect();
        test_support::endShell(delegate);
        test_support::restoreShellHosts();
        platform::UserDefaults::standard().removeObjectForKey("VMLiveWebHost");
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    static platform::MainLoop& loop() { return platform::MainLoop::main(); }
    static bool pump(const std::function<bool()>& pred) { return loop().runUntil(pred, 30s); }

    // The world's phone account, as a login an earlier run left behind.
    void saveLogin()
    {
        const auto account = world->user(peers::ServiceWorld::kAccountId);
        ASSERT_TRUE(account);
        nlohmann::json saved = {
            {"code", 1},
            {"data",
             {{"token", world->tokenOf(account->id)},
              {"info", {{"user_id", account->id}, {"nick_nm", account->name}, {"photo_num", account->photoNumber}}}}}};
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
    // The big picture of a room row: the plain row's room picture or the
    // live row's anchor picture, as wide as the screen.
    static UIImageView* coverOf(UIView& cell)
    {
        std::function<UIImageView*(UIView&)> find = [&](UIView& v) -> UIImageView* {
            if (auto* picture = v.as<UIImageView>(); picture && v.frame().width() == mainScreenBounds().width()
                                                      && v.frame().height() > 200)
                return picture;
            for (const auto& child : v.subviews())
                if (auto* hit = find(*child))
                    return hit;
            return nullptr;
        };
        return find(cell);
    }
    // Whether every row on screen shows its downloaded picture (named by
    // its URL) rather than a stand-in.
    static bool rowsShowTheirPictures(UITableView& table)
    {
        const auto cells = table.visibleCells();
        if (cells.empty())
            return false;
        for (const auto& cell : cells) {
            auto* cover = coverOf(*cell);
            if (!cover || !cover->image() || cover->image()->name().rfind("http", 0) != 0)
                return false;
        }
        return true;
    }

    std::shared_ptr<peers::ServiceWorld> world = std::make_shared<peers::ServiceWorld>();
    peers::RoomServerPeer roomServer;
    peers::HttpPeer services;
    std::filesystem::path home;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(HomeTabShell, TheHomeTabListsTheWorldsRoomsAndALiveRowEntersItsRoom)
{
    saveLogin();
    AppDelegate& app = launch();
    ASSERT_EQ(app.window->rootViewController(), app.tabbar);
    auto* homeTab = dynamic_cast<XXHomeCtrl*>(app.window->topViewController());
    ASSERT_TRUE(homeTab) << "the home tab is the first tab";

    // The first hot page: the world's listed rooms, live rooms first.
    ASSERT_TRUE(pump([&] { return homeTab->entries(XXHomeCtrl::kHot) && !homeTab->isBusy(XXHomeCtrl::kHot); }));
    const auto& entries = *homeTab->entries(XXHomeCtrl::kHot);
    const auto listed = world->listedRooms();
    ASSERT_EQ(entries.size(), std::min(listed.size(), peers::ServiceWorld::kHotPageSize));
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i]->roomJson.value("roomid", int64_t{0}), listed[i].id) << "row " << i;

    // The picture a person sees: the bar with the tab header, the banner
    // carousel, the first rows with their pictures, the tab bar.
    auto* table = dynamic_cast<UITableView*>(homeTab->listView(XXHomeCtrl::kHot));
    ASSERT_TRUE(table);
    loop().advance(1000ms); // the pull-down view closes
    ASSERT_TRUE(pump([&] { return table->tableHeaderView() != nullptr; })) << "the banners arrive";
    ASSERT_TRUE(pump([&] { return rowsShowTheirPictures(*table); })) << "the rows' pictures arrive";
    loop().advance(1000ms);
    const std::string tree = dumpTree(*app.window);
    for (const char* text : {"热门", "关注", "最新"})
        EXPECT_NE(tree.find(text), std::string::npos) << text << "\n" << tree;
    const auto firstAnchor = world->user(listed[0].anchorId);
    ASSERT_TRUE(firstAnchor);
    EXPECT_NE(tree.find(firstAnchor->name), std::string::npos) << "the first row names its anchor\n" << tree;
    const auto png = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "home-tab-shell.png";
    ASSERT_TRUE(renderPng(*app.window, png));

    // A tap on the first row, a live room, enters it.
    ASSERT_NE(entries[0]->roomJson.value("stype", 0), 0) << "the first row is a live room";
    auto cell = table->cellForRow(IndexPath{0, 0});
    ASSERT_TRUE(cell);
    ASSERT_TRUE(dynamic_cast<XXHomeLiveCell*>(cell.get()));
    UIEvents::tapView(*cell);
    loop().drain();
    const auto login = roomServer.waitForLogin();
    ASSERT_TRUE(login) << "the room server heard no login";
    ASSERT_TRUE(login->ok()) << login->error;
    EXPECT_EQ(login->roomId, listed[0].id);
    EXPECT_EQ(login->userId, peers::ServiceWorld::kAccountId);

    // The room screen came up over the tab bar through the shell's opener and
    // holds the room client's delegate, so the server's answer reaches it.
    ASSERT_TRUE(pump([&] {
        auto* nav = dynamic_cast<BSNavigationController*>(app.tabbar->presentedViewController());
        return nav && dynamic_cast<VMDirectSeedingCtrl*>(nav->topViewController());
    })) << "the room screen is presented";
    auto* nav = dynamic_cast<BSNavigationController*>(app.tabbar->presentedViewController());
    auto* room = dynamic_cast<VMDirectSeedingCtrl*>(nav->topViewController());
    auto client = VMRoomWebClientManager::defaultWebClient();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->delegate().get(), static_cast<VMRoomWebClientDelegate*>(room->events().get()));
    ASSERT_TRUE(roomServer.sendLoginReply({.token = 9, .type = 0, .salutatory = "welcome"}));
    EXPECT_TRUE(pump([&] { return room->isLoginRoomSuc(); })) << "the room screen hears the login answer";
}
