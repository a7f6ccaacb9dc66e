// The followed users and collected rooms against the demo world: the tab
// titles, the empty states, removing one of two rooms of one anchor, and
// entering a collected room through the room opener.
#include "UserCenterFixture.h"

#include "app_kit/lists/XXSearchCell.h"
#include "foundation/UIViewWQExtention.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMTempData.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UINavigationController.h"
#include "room_service/RoomClientEntry.h"
#include "room_service/VMRoomWebClientManager.h"
#include "support/ScreenReading.h"
#include "user_center/XXNewFocusCtrl.h"

#include <algorithm>

using namespace ui;
using user_center_test::buttonTitled;

namespace {

// Drives the followed-and-collected screen against the demo world, with a recording room client
// and a recording opener in place of a real room entry. SetUp installs both hooks, then each test
// adjusts the world, a reply or the opener and calls open(), which builds and pushes the screen.
// Tests wait with pump() for the lists to load, switch to the rooms tab and tap a row or its
// button. What a tap handed over is then read from the client's logins and the fixture's rooms,
// and TearDown takes both hooks out again.
class RecordingRoomClient : public RoomClientEntry {
public:
    // The dictionary is recorded before the answer is given, so a refused login still counts in
    // logins. Tests set answer to false before the tap to play a login that cannot start.
    bool liveZovuUserLoginRoom(const nlohmann::json& room) override
    {
        logins.push_back(room);
        return answer;
    }
    void setDelegate(std::weak_ptr<VMRoomWebClientDelegate> d) override { given = std::move(d); }
    std::shared_ptr<VMRoomWebClientDelegate> delegate() const override { return given.lock(); }
    std::vector<nlohmann::json> logins;
    // Held weakly, so the client does not keep the screen alive; delegate() gives null once the
    // screen is gone.
    std::weak_ptr<VMRoomWebClientDelegate> given;
    bool answer = true;
};

class FollowedAndCollected : public user_center_test::UserCenterTest {
protected:
    void SetUp() override
    {
        UserCenterTest::SetUp();
        RoomClientEntry::install(client);
        // Records the room and returns a null controller, so no room screen comes up and the list
        // stays in front for a further tap.
        UserCenterOpeners::setRoomOpener([this](UIViewController&, const UserCenterOpeners::Room& room) {
            rooms.push_back(room);
            return std::shared_ptr<UIViewController>();
        });
    }
    void TearDown() override
    {
        // The opener is static and its lambda holds this fixture, so it must go before the fixture
        // is destroyed. The base class is torn down last, in the reverse order of SetUp.
        UserCenterOpeners::setRoomOpener({});
        RoomClientEntry::install(nullptr);
        UserCenterTest::TearDown();
    }
    // Not part of SetUp, because several tests first change the world, a route or the opener, and
    // the screen has to load after that.
    void open()
    {
        screen = make<XXNewFocusCtrl>();
        push(screen);
    }
    // Index 0 is the followed users' tab and 1 the collected rooms'; the title carries the count
    // in brackets.
    std::string tab(size_t i) { return screen->tabButtons()[i]->currentTitle(); }
    bool emptyState(UITableView& table) { return table.viewWithTag(WQExtention::kNoResultTag) != nullptr; }

    std::shared_ptr<RecordingRoomClient> client = std::make_shared<RecordingRoomClient>();
    std::vector<UserCenterOpeners::Room> rooms;
    std::shared_ptr<XXNewFocusCtrl> screen;
};

TEST_F(FollowedAndCollected, TabsCountTheFollowedUsersAndCollectedRooms)
{
    open();
    EXPECT_EQ(screen->title(), "关注");
    // Titles and rows arrive after the push, so all are awaited together. The emptiness check
    // stands before the [0] access because the condition is evaluated many times while the list
    // may still be empty.
    ASSERT_TRUE(pump([&] { return tab(1) == "房间(2)" && tab(0) == "用户(1)" && !screen->focusArray().empty()
                                  && screen->focusArray()[0]->name() == "Anchor Mei"; }));
    EXPECT_TRUE(screen->tabButtons()[0]->isSelected());
    // Both rooms are the anchor 2001's.
    ASSERT_EQ(screen->homeArray().size(), 2u);
    EXPECT_EQ(screen->homeArray()[0]->user()->ID, 2001);
    EXPECT_EQ(screen->homeArray()[1]->user()->ID, 2001);
    EXPECT_EQ(screen->homeArray()[0]->user()->name(), "Anchor Lin");
    EXPECT_EQ(screen->homeArray()[1]->user()->name(), "Late-night acoustic") << "a plain room is named by its topic";
    test_support::snapshotPng(window(), VELMORA_TEST_BINARY_DIR, "user_center", "followed_users");

    // A tab tap selects at once and moves the pager.
    UIEvents::tapView(*screen->tabButtons()[1]);
    EXPECT_TRUE(screen->tabButtons()[1]->isSelected());
    EXPECT_FALSE(screen->tabButtons()[0]->isSelected());
    // Lets the pager's scroll finish; the selection above is checked before any time passes, the
    // offset only after it.
    advance(400);
    // The rooms are the second page, one window width along, while the line under two tabs moves
    // by half a width. On a 375-point window that is 375 and 187.5.
    EXPECT_EQ(screen->mainScroll()->contentOffset().x, window().bounds().width());
    EXPECT_EQ(screen->tabLine()->frame().x(), window().bounds().width() / 2);
    EXPECT_TRUE(screen->tabButtons()[1]->isSelected());
    test_support::snapshotPng(window(), VELMORA_TEST_BINARY_DIR, "user_center", "collected_rooms");
}

TEST_F(FollowedAndCollected, NoCollectedRoomsShowsTheEmptyText)
{
    // The demo user starts with both rooms collected, so one toggle each takes them out. A toggle
    // on a room that is not collected would add it instead.
    for (int64_t room : {int64_t(80001), peers::ServiceWorld::kSecondRoomOfAnchor})
        services.world->toggleCollect(services.me->ID, room);
    open();
    ASSERT_TRUE(pump([&] { return emptyState(*screen->homeTable()); }));
    const auto texts = test_support::shownTexts(*screen->homeTable());
    EXPECT_NE(std::find(texts.begin(), texts.end(), XXNewFocusCtrl::kNoRoomsText), texts.end());
    EXPECT_EQ(tab(1), "房间(0)");
}

// Both rooms belong to anchor 2001, so a removal matched by the anchor's ID would drop the two
// together. The checks therefore go by room ID, in the list, the request and the world.
TEST_F(FollowedAndCollected, RemovingOneOfTwoRoomsOfAnAnchorKeepsTheOther)
{
    open();
    ASSERT_TRUE(pump([&] { return screen->homeArray().size() == 2; }));
    UIEvents::tapView(*screen->tabButtons()[1]);
    advance(400);
    auto cell = std::dynamic_pointer_cast<XXSearchCell>(screen->homeTable()->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    // Taken before the removal, after which row 0 may stand for the other room.
    const int64_t removed = cell->obj()->ID;
    UIEvents::tapView(*cell->focusBtn());
    advance(400);  // the sheet slides up
    auto* confirm = buttonTitled(window(), "取消收藏");
    ASSERT_TRUE(confirm);
    UIEvents::tapView(*confirm);
    settle();
    ASSERT_EQ(screen->homeArray().size(), 1u);
    EXPECT_NE(screen->homeArray()[0]->ID, removed);
    EXPECT_EQ(tab(1), "房间(1)");
    // The list and title have already changed by now; the request is awaited separately, and the
    // count of 1 rules out a second one for the other room.
    ASSERT_TRUE(pump([&] { return services.peer.count("/userinfo/collecthall/collect.html") == 1; }));
    for (const auto& r : services.peer.requests())
        if (r.path == "/userinfo/collecthall/collect.html") {
            EXPECT_EQ(r.param("hall_id"), std::to_string(removed));
        }
    // The world changes only when the peer handles the request, so this is polled too. The check
    // after it proves that the room left in the list is also still collected there.
    ASSERT_TRUE(pump([&] { return !services.world->isCollected(services.me->ID, removed); }));
    EXPECT_TRUE(services.world->isCollected(services.me->ID, screen->homeArray()[0]->ID));
}

TEST_F(FollowedAndCollected, EnteringARoomHandsTheOpenerTheDictionaryAndType)
{
    open();
    ASSERT_TRUE(pump([&] { return screen->homeArray().size() == 2; }));
    UIEvents::tapView(*screen->tabButtons()[1]);
    advance(400);
    UIEvents::tapView(*screen->homeTable()->cellForRow({0, 0}));
    advance(10);
    // The sizes are asserted, not just expected, because the next lines index the first element;
    // exactly one login and one opening may come from one tap.
    ASSERT_EQ(client->logins.size(), 1u);
    EXPECT_EQ(client->logins[0]["roomid"], 80001);
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].roomIPInfo["roomid"], 80001);
    EXPECT_EQ(rooms[0].type, 1);  // the live room's "stype"
    EXPECT_TRUE(VMTempData::instance().iRoomType);
    EXPECT_FALSE(VMTempData::instance().isMine);
    // The cast turns the screen's pointer into its delegate base before comparing, since a base
    // part may lie at another address than the whole object.
    EXPECT_EQ(client->delegate().get(), static_cast<VMRoomWebClientDelegate*>(screen.get()));

    // Without a network: the toast "网络异常".
    client->answer = false;
    // The second row is tapped this time; the recorder presented nothing, so the list is still
    // there to take the tap.
    UIEvents::tapView(*screen->homeTable()->cellForRow({0, 1}));
    const auto toasts = test_support::settledToasts();
    EXPECT_NE(std::find(toasts.begin(), toasts.end(), "网络异常"), toasts.end());
}

// The room client tells a lost connection to the web core's delegate. Until
// the room screen comes on screen and takes that delegate, the list does: it
// hides its indicator and takes the presented room away.
TEST_F(FollowedAndCollected, ALostConnectionBeforeTheRoomScreenTakesOverClosesTheRoom)
{
    std::shared_ptr<UINavigationController> presented;
    // Replaces the fixture's recorder with an opener that really presents a controller, so that
    // there is something to take away. It writes to a local by reference, which is fine only while
    // the test body runs; TearDown removes it.
    UserCenterOpeners::setRoomOpener([&](UIViewController& presenter, const UserCenterOpeners::Room&) {
        presented = make<UINavigationController>(make<UIViewController>());
        presenter.presentViewController(presented, true);
        return std::static_pointer_cast<UIViewController>(presented);
    });
    // Cleared first, so that finding the screen as delegate after the tap proves that entering the
    // room set it.
    VMWebClientManager::defaultWebClient().setDelegate({});
    open();
    ASSERT_TRUE(pump([&] { return screen->homeArray().size() == 2; }));
    UIEvents::tapView(*screen->tabButtons()[1]);
    advance(400);
    ProgressHUD::shared().showWithStatus("", 0);  // the wait the room entry ends
    UIEvents::tapView(*screen->homeTable()->cellForRow({0, 0}));
    settle();
    ASSERT_TRUE(presented);
    ASSERT_NE(presented->presentingViewController(), nullptr) << "the room is up";
    EXPECT_EQ(VMWebClientManager::defaultWebClient().delegate().get(), static_cast<VMWebClientDelegate*>(screen.get()));

    // The room client's own main-thread half of a connection loss.
    auto roomClient = std::make_shared<VMRoomWebClientManager>();
    // This client is a fresh one that was never given a delegate, so the loss has to reach the
    // list through the default web client's delegate checked above.
    roomClient->OnConnetAbortedPart();
    settle();
    EXPECT_EQ(presented->presentingViewController(), nullptr) << "the room is taken away";
    EXPECT_FALSE(ProgressHUD::shared().isVisible());
    EXPECT_EQ(window().rootViewController()->presentedViewController(), nullptr);
    // The default web client is shared by the whole process, so the delegate is cleared for the
    // tests that follow.
    VMWebClientManager::defaultWebClient().setDelegate({});
}

TEST_F(FollowedAndCollected, ARoomWithoutServersCannotBeEntered)
{
    // Routed before open() so the first load gets it. The room is complete but for its empty "ip"
    // array, so the row is listed and can be tapped, yet neither the login nor the opener may be
    // reached.
    services.peer.route("POST", "/userinfo/collecthall/list.html",
                        peers::jsonReply({{"ret", 0},
                                          {"info", nlohmann::json::array({{{"roomid", 80001},
                                                                          {"stype", 1},
                                                                          {"id", 2001},
                                                                          {"nickname", "Anchor Lin"},
                                                                          {"title", "Evening songs"},
                                                                          {"ip", nlohmann::json::array()}}})}}));
    open();
    ASSERT_TRUE(pump([&] { return screen->homeArray().size() == 1; }));
    UIEvents::tapView(*screen->tabButtons()[1]);
    advance(400);
    UIEvents::tapView(*screen->homeTable()->cellForRow({0, 0}));
    // Gives a late login or opening the chance to show up before the test checks that there was
    // none.
    advance(10);
    EXPECT_TRUE(client->logins.empty());
    EXPECT_TRUE(rooms.empty());
}

TEST_F(FollowedAndCollected, AnEmptyFollowCacheShowsTheNoFollowPicture)
{
    // An empty list set on the current user before the screen opens, so that the users' tab finds
    // nobody to show and counts 0.
    services.me->setFocusIDArray(std::vector<int64_t>{});
    open();
    ASSERT_TRUE(pump([&] { return emptyState(*screen->focusTable()); }));
    EXPECT_EQ(tab(0), "用户(0)");
}

} // namespace
