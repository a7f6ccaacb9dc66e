// The shell started with a saved login against the demo world, walked as a
// user walks it: screens pushed on the tabs, a card opened, then the session
// ends (the service's forced log-out or the settings' button) and another
// account logs in. Nothing of the first session may be left on any screen.
#include "SessionShellTest.h"

#include "peers/PushServerPeer.h"
#include "peers/RoomServerPeer.h"
#include "room_service/VMRoomWebClientManager.h"

using namespace ui;

namespace {

class SessionEnd : public SessionShellTest {
protected:
    SessionEnd() : SessionShellTest("velmora-session-end-") {}
    void relaunch() { ASSERT_NO_FATAL_FAILURE(SessionShellTest::relaunch(peers::serviceRoutes(world))); }
    void forcedLogOut() { ASSERT_NO_FATAL_FAILURE(SessionShellTest::forcedLogOut(peers::serviceRoutes(world))); }
    // Either log-out, for the tables of cases that hold for both.
    enum class LogOut { Forced, Settings };
    struct LogOutRow {
        const char* why;
        LogOut kind;
    };
    static constexpr LogOutRow kLogOuts[] = {
        {"forced log-out", LogOut::Forced},
        {"settings' log-out", LogOut::Settings},
    };
    void logOut(LogOut kind)
    {
        if (kind == LogOut::Forced)
            ASSERT_NO_FATAL_FAILURE(forcedLogOut());
        else
            ASSERT_NO_FATAL_FAILURE(settingsLogOut());
    }
    bool pump(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        return loop().runUntil([&] {
            loop().advance(std::chrono::milliseconds(50));
            return done();
        }, limit);
    }
    UIWindow& window() { return *delegate->window; }

    // The me tab's page, once it shows the account.
    XXNewPersionCtrl* mePage()
    {
        delegate->tabbar->setSelectedIndex(2);
        XXNewPersionCtrl* page = nullptr;
        pump([&] {
            page = dynamic_cast<XXNewPersionCtrl*>(tabStack(2)->topViewController());
            return page && page->focusLabel()->text() != "" && page->fansLabel()->text() != "";
        });
        return page;
    }
    // What of the first account a screen may still show: the names of those
    // he follows and who follow him, and his number.
    std::vector<std::string> firstAccountsTexts() const
    {
        std::vector<std::string> texts{"澄屿号:1001", "Sandbox user"};
        for (int64_t id : world->followList(peers::ServiceWorld::kAccountId))
            if (auto user = world->user(id))
                texts.push_back(user->name);
        for (int64_t id : world->fanList(peers::ServiceWorld::kAccountId))
            if (auto user = world->user(id))
                texts.push_back(user->name);
        return texts;
    }
    void expectCleanScreens()
    {
        ASSERT_EQ(window().rootViewController().get(), delegate->tabbar.get());
        for (size_t tab = 0; tab < delegate->tabbar->viewControllers().size(); ++tab) {
            auto* stack = tabStack(tab);
            if (!stack)
                continue;
            EXPECT_EQ(stack->viewControllers().size(), 1u)
                << "tab " << tab << " still shows " << stack->topViewController()->className();
        }
        EXPECT_FALSE(shownCard()) << "a card of the first session stays";
        // 我, as the next account taps it. (The home tab lists the same
        // anchors for everyone, so only its stack is asked about.)
        delegate->tabbar->setSelectedIndex(2);
        settle(1500);
        const std::string shown = dumpTree(window());
        for (const auto& text : firstAccountsTexts())
            EXPECT_EQ(shown.find("\"" + text + "\""), std::string::npos)
                << "我 shows \"" << text << "\" of the first account\n" << shown;
    }

};

// Either log-out ends the session on every tab: what the first account left
// pushed on a tab is gone when the next one logs in.
TEST_F(SessionEnd, EveryTabIsBackAtItsRootForTheNextLogin)
{
    enum class Kind { Forced, Settings };
    struct Row {
        const char* why;
        Kind kind;
        // Leaves a screen of the first account pushed on a tab.
        std::function<void()> push;
    } rows[] = {
        // The follow list of 1001 shown to 1009 when he taps 我.
        {"关注 on the me tab, forced", Kind::Forced, [this] {
             auto* page = mePage();
             ASSERT_TRUE(page);
             UIEvents::tapView(*page->bottomArea(100));
             settle(1500);
             ASSERT_TRUE(dynamic_cast<XXFocusCtrl*>(tabStack(2)->topViewController()));
         }},
        {"粉丝 on the me tab, forced", Kind::Forced, [this] {
             auto* page = mePage();
             ASSERT_TRUE(page);
             UIEvents::tapView(*page->bottomArea(101));
             settle(1500);
             ASSERT_TRUE(dynamic_cast<XXFocusCtrl*>(tabStack(2)->topViewController()));
         }},
        {"settings on the me tab, forced", Kind::Forced, [this] { ASSERT_TRUE(openSettings()); }},
        {"search on the home tab, forced", Kind::Forced, [this] { ASSERT_TRUE(searchFor("2002")); }},
        // The settings' log-out takes the same road: the search pushed on
        // the home tab goes too, not only the settings screen.
        {"search on the home tab, settings' log-out", Kind::Settings, [this] { ASSERT_TRUE(searchFor("2002")); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_NO_FATAL_FAILURE(relaunch());
        ASSERT_NO_FATAL_FAILURE(row.push());
        if (row.kind == Kind::Forced)
            ASSERT_NO_FATAL_FAILURE(forcedLogOut());
        else
            ASSERT_NO_FATAL_FAILURE(settingsLogOut());
        ASSERT_TRUE(loginGateIsRoot()) << "the login gate is the root";
        ASSERT_NO_FATAL_FAILURE(logInNext());
        expectCleanScreens();
    }
}

// The push connection opened at the account login is logged in as that
// user at the push server: either log-out closes it, so his pushes (credits,
// notices) stop coming to a device he has left.
TEST_F(SessionEnd, EitherLogOutClosesTheLastUsersPushConnection)
{
    for (const auto& row : kLogOuts) {
        SCOPED_TRACE(row.why);
        peers::PushServerPeer push;
        auto& defaults = platform::UserDefaults::standard();
        defaults.set("VMMpsHost", push.host());
        defaults.set("VMMpsPort", std::to_string(push.port()));
        ASSERT_NO_FATAL_FAILURE(relaunch());
        // What the account login asks of the room client.
        auto room = VMRoomWebClientManager::defaultWebClient();
        ASSERT_TRUE(room);
        room->createRoomObject();
        room->setUserInfo();
        room->ConnectMps();
        const auto login = push.waitForLogin();
        ASSERT_TRUE(login);
        ASSERT_EQ(login->userId, peers::ServiceWorld::kAccountId);
        ASSERT_TRUE(push.sendLoginAnswer(0));

        ASSERT_NO_FATAL_FAILURE(logOut(row.kind));
        EXPECT_TRUE(push.waitForDisconnect(std::chrono::seconds(10))) << "the last user's push connection stays open";
        EXPECT_EQ(push.connectionCount(), 1);
        room->closeConnectMPS();
        defaults.removeObjectForKey("VMMpsHost");
        defaults.removeObjectForKey("VMMpsPort");
    }
}

// Either log-out ends the room the last user was in, whatever screen showed
// it or none (the console enters rooms without one): the room server sees
// the connection go, and nothing more is sent in the gone user's name.
TEST_F(SessionEnd, EitherLogOutLeavesTheRoomTheLastUserWasIn)
{
    for (const auto& row : kLogOuts) {
        SCOPED_TRACE(row.why);
        peers::RoomServerPeer server;
        ASSERT_NO_FATAL_FAILURE(relaunch());
        auto room = VMRoomWebClientManager::defaultWebClient();
        ASSERT_TRUE(room);
        room->createRoomObject();
        const nlohmann::json entry = {
            {"roomid", 42}, {"stype", 1}, {"id", 5566}, {"topic", "loopback"},
            {"ip", nlohmann::json::array({{{"ip", server.host()}, {"port", server.port()}, {"isp", 0}}})}};
        ASSERT_TRUE(room->liveZovuUserLoginRoom(entry));
        const auto login = server.waitForLogin();
        ASSERT_TRUE(login && login->ok());
        ASSERT_TRUE(server.sendLoginReply({.token = 9, .type = 0, .salutatory = "welcome", .roomState = 0}));
        ASSERT_TRUE(pump([&] { return room->isSuc(); })) << "in the room";

        ASSERT_NO_FATAL_FAILURE(logOut(row.kind));
        EXPECT_TRUE(server.waitForDisconnect(std::chrono::seconds(10))) << "the last user's room stays open";
        EXPECT_FALSE(room->isSuc());
    }
}

// A card belongs to the screen that opened it: it goes when that screen goes
// back, and when the session ends; a card that has outlived its session
// sends nothing.
TEST_F(SessionEnd, TheSearchsUserCardGoesWithItsScreenAndItsSession)
{
    const auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "app-snapshots";
    std::filesystem::create_directories(dir);
    struct Row {
        const char* why;
        std::function<void()> end;
        const char* picture;
    } rows[] = {
        // The card lay over the login gate, its mask taking the gate's taps.
        {"forced log-out", [this] { ASSERT_NO_FATAL_FAILURE(forcedLogOut()); }, "card-after-forced-logout.png"},
        // The card stayed over the home tab once search had gone.
        {"back from search", [this] {
             auto* stack = tabStack(0);
             auto* search = dynamic_cast<XXSearchCtrl*>(stack->topViewController());
             ASSERT_TRUE(search);
             search->bsBackAction();
             settle(1000);
             ASSERT_EQ(stack->viewControllers().size(), 1u);
         },
         "card-after-back-from-search.png"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_NO_FATAL_FAILURE(relaunch());
        auto* search = searchFor("2002");
        ASSERT_TRUE(search);
        ASSERT_TRUE(openCardFromSearch(*search)) << dumpTree(window());
        ASSERT_NO_FATAL_FAILURE(row.end());
        renderPng(window(), dir / row.picture);
        EXPECT_FALSE(shownCard()) << dumpTree(window());
        // A finger in the middle meets the screen under it, not a mask.
        UIView* hit = window().hitTest(Point{window().bounds().midX(), window().bounds().midY()});
        for (UIView* v = hit; v; v = v->superview())
            EXPECT_FALSE(dynamic_cast<VMDirectUserInfoView*>(v)) << "the card's mask takes the tap";
    }

    // The login ends under a card by some other road: its follow asks nothing.
    ASSERT_NO_FATAL_FAILURE(relaunch());
    auto* search = searchFor("2002");
    ASSERT_TRUE(search);
    auto* card = openCardFromSearch(*search);
    ASSERT_TRUE(card);
    const int32_t fans = card->fansNum();
    NSObjectXX::logout();
    peer.clearRequests();
    UIEvents::tapView(card->focusBtn());
    settle(1500);
    EXPECT_EQ(peer.count("/mmora/follow"), 0u) << "a follow was sent for nobody";
    EXPECT_EQ(card->fansNum(), fans);
}

} // namespace
