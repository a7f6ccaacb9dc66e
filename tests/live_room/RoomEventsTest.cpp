// The room screen's answers to the room service's events: logins, kicks,
// the lost connection, the network's end, gift results and sending, likes,
// level-ups, awards and the public-chat buffer, with recording fakes of the
// panels that come later.
#include "RoomScreenFixture.h"

#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectFinishView.h"
#include "live_room/VMDirectRechargeOpener.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "live_room/VMDirectUserInfoView.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftMessagetItem.h"
#include "model/VMMessageItem.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEvents.h"
#include "support/LogCapture.h"
#include "support/ScreenUnderPopup.h"

#include <functional>

using live_room_test::ViewerRoomScreen;

namespace {

// One object plays all four panels, so a test reads whatever the room handed out from a single
// place, each kind in its order of arrival.
struct Panels : VMDirectDanMuLane, VMDirectLikeAnimation, VMDirectGiftBanners, VMDirectOverlayLanes {
    std::vector<std::shared_ptr<VMBaseMessageItem>> danmaku, levelups;
    std::vector<std::shared_ptr<VMGiftMessagetItem>> banners;
    std::vector<nlohmann::json> awards;
    int likes = 0;
    void addNewItemStack(const std::shared_ptr<VMBaseMessageItem>& item) override { danmaku.push_back(item); }
    // Adds one only for the arguments (1, 1); a like sent with another level or number leaves the
    // count as it was and shows up as a missing like.
    void startWithLevel(int32_t level, int32_t number) override { likes += level == 1 && number == 1; }
    void sendGiftTestWithItem(const std::shared_ptr<VMGiftMessagetItem>& item) override { banners.push_back(item); }
    void updateLevelupMessage(const std::shared_ptr<VMBaseMessageItem>& item) override { levelups.push_back(item); }
    void updateWinningupWithData(const nlohmann::json& award) override { awards.push_back(award); }
    // What was recorded stays readable after the room clears its lanes.
    void clearQueues() override {}
};

// Adds the recording panels to the viewer's room screen and takes the room to the logged-in state
// most of the tests start from. The tests then call the room's event methods directly, as the
// service would, and move time on with advance().
class RoomEvents : public ViewerRoomScreen {
protected:
    // Kind 1 is a live room and 0 a multi-mic one. The call can be repeated within a test: each
    // time it opens a room and starts with empty recordings, while the services' log goes on
    // growing.
    void enter(int stype = 1)
    {
        openViewer(stype);
        // The panels are in place before the login is reported, so nothing the login sets off can
        // miss them. The cover view gets a bare pointer, and the fixture's shared pointer is what
        // keeps the object alive for it.
        panels = std::make_shared<Panels>();
        room->setDanmakuLane(panels);
        room->setLikeAnimation(panels);
        room->setGiftBanners(panels);
        room->coverView()->setLanes(panels.get());
        // A constant instead of chance, which makes the picked heart image predictable in the
        // likes test.
        room->setRandomSource([] { return 7u; });
        room->OnLoginRoomSucc();
    }
    // Builds a waiting gift line of chat type 8. Sender, receiver, gift id and count are
    // parameters so that a test can vary one of them and see whether two lines still merge.
    static std::shared_ptr<VMGiftMessagetItem> giftLine(int64_t from, int64_t to, int64_t gift, int count)
    {
        auto line = std::make_shared<VMGiftMessagetItem>();
        line->setChatType(8);
        auto item = std::make_shared<VMGiftItem>();
        item->ID = gift;
        line->fromID = from;
        line->toID = to;
        line->giftItem = item;
        line->useCount = count;
        return line;
    }
    std::shared_ptr<Panels> panels;
};

// Opens the room without enter(), which would report the login itself and leave no moment to see
// the tip still pending.
TEST_F(RoomEvents, ALoginShowsTheGuideOnceAndAsksForTheGifts)
{
    // The flag reads as "guide already shown": false brings the guide up, and the first login
    // turns it true.
    platform::UserDefaults::standard().set("IS_FIRST_IN_ROOM", false);
    openViewer();
    ASSERT_TRUE(room->loginTipPending());
    room->OnLoginRoomSucc();
    EXPECT_TRUE(room->isLoginRoomSuc());
    EXPECT_FALSE(room->loginTipPending());
    EXPECT_EQ(services->count("LiveZovuGiftList"), 1);
    // Counts the guide by its view tag among the room's direct subviews, so a second copy would be
    // noticed as 2.
    auto guides = [this] {
        int n = 0;
        for (const auto& sub : room->view().subviews())
            n += sub->tag() == 101010;
        return n;
    };
    EXPECT_EQ(guides(), 1);
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("IS_FIRST_IN_ROOM"));
    // A repeated login, as after a reconnect, asks for the gift list again but adds no second
    // guide.
    room->OnLoginRoomSucc();
    EXPECT_EQ(guides(), 1);
    EXPECT_EQ(services->count("LiveZovuGiftList"), 2);
    // A tap anywhere on it takes it away, once the screen is up.
    advance(1000);
    // A non-null result means that some view took the tap; the count below then shows that the
    // guide acted on it.
    EXPECT_NE(ui::UIEvents::tap(*window, ui::Point{120, 200}), nullptr);
    advance(0);
    EXPECT_EQ(guides(), 0);
}

TEST_F(RoomEvents, AFailureWithoutAReasonSaysTheAnchorIsLost)
{
    // A missing reason and an empty one are separate cases for an optional, and both have to end
    // in the same default text.
    for (const std::optional<std::string>& reason : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        openViewer();
        room->OnLoginRoomFailed(3, reason);
        advance(1000);
        EXPECT_TRUE(toasted("主播走丢了，请重新寻找"));
        EXPECT_FALSE(onScreen());
        // Without the reset the second pass could find the first pass's toast and succeed on it.
        ui::ToastCenter::defaultCenter().reset();
    }
}

TEST_F(RoomEvents, OnlyKicksFourteenToSixteenLeave)
{
    // 13 and 17 are the neighbours just outside the range, so a bound off by one in either
    // direction fails here.
    for (int op : {13, 14, 15, 16, 17}) {
        SCOPED_TRACE(op);
        enter();
        // The log runs through all five rooms, so the check below uses the difference from this
        // point.
        const int logouts = services->count("LogOutRoom");
        room->OnUserBeOperatedNotify(9, 5001, op, "你被踢出房间");
        advance(1000);
        const bool leaves = op >= 14 && op <= 16;
        EXPECT_EQ(onScreen(), !leaves);
        EXPECT_EQ(room->isReleased(), leaves);
        EXPECT_EQ(services->count("LogOutRoom") - logouts, leaves ? 1 : 0);
        EXPECT_EQ(toasted("你被踢出房间"), leaves);
        ui::ToastCenter::defaultCenter().reset();
        // After 13 and 17 the room is still open; it is closed by hand, once its log-outs have
        // been counted, so that the next pass starts without it.
        if (onScreen()) {
            room->closeBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
            advance(1000);
        }
    }
}

// A user card opened in the room goes with the room screen, however the
// screen goes: it does not stay over the home tab with its dim backdrop.
TEST_F(RoomEvents, ACardOpenedInTheRoomGoesWithTheScreen)
{
    // Puts in the real card view as the opener, since the test looks for that very type in the
    // window.
    VMDirectUserInfoView::installAsOpener();
    // Each row is one way out of the room. The log-out row ignores its argument because that event
    // arrives through the notification center, not through a call on the room.
    struct Row {
        const char* way;
        std::function<void(VMDirectSeedingCtrl&)> leave;
    } rows[] = {
        {"kick", [](VMDirectSeedingCtrl& r) { r.OnUserBeOperatedNotify(9, 5001, 14, "你被踢出房间"); }},
        {"login failure", [](VMDirectSeedingCtrl& r) { r.OnLoginRoomFailed(3, std::nullopt); }},
        {"forced log-out",
         [](VMDirectSeedingCtrl&) { platform::NotificationCenter::defaultCenter().post("LOGOUT_NOTIFICATION"); }},
        {"close button",
         [](VMDirectSeedingCtrl& r) { r.closeBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside); }},
        {"lost room", [](VMDirectSeedingCtrl& r) { r.OnConnetAbortTip(); }},
    };
    // Searches the window's own subviews, since the card lies beside the room's view and would not
    // vanish merely because that view is removed.
    auto cards = [this] {
        int n = 0;
        for (const auto& v : window->subviews())
            n += dynamic_cast<VMDirectUserInfoView*>(v.get()) != nullptr;
        return n;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.way);
        enter();
        advance(1000);
        ASSERT_TRUE(ui::UIEvents::tapView(*room->coverView()->headBtn()));
        advance(700);
        // Has to be exactly one before leaving, otherwise the zero expected afterwards would prove
        // nothing.
        ASSERT_EQ(cards(), 1);
        row.leave(*room);
        // A live room lost leaves a second later.
        advance(2000);
        EXPECT_FALSE(onScreen());
        EXPECT_EQ(cards(), 0);
        // Clears whatever the root still presents, so one failing row does not spoil the next.
        root->dismissViewController(false);
        advance(1000);
    }
    // The opener is shared by the whole process; emptying it keeps later tests from opening real
    // cards.
    VMDirectUserInfoOpener::setDefaultOpener({});
}

// The room's kind decides the delay, and the three parts share one log of service calls, which the
// last line adds up.
TEST_F(RoomEvents, ALostConnectionToastsAndLeavesPerRoomKind)
{
    // A multi-mic room: at once.
    enter(0);
    room->OnConnetAbortTip();
    EXPECT_FALSE(room->isLoginRoomSuc());
    EXPECT_TRUE(toasted("貌似掉线喽~~"));
    advance(1000);
    EXPECT_FALSE(onScreen());
    ui::ToastCenter::defaultCenter().reset();

    // A live zovu: one second later.
    enter(1);
    room->OnConnetAbortTip();
    // 990 ms is just short of the second and the 20 ms after it pass it, at 1010 ms, so both a
    // departure too early and one too late are caught.
    advance(990);
    EXPECT_FALSE(toasted("貌似掉线喽~~"));
    EXPECT_FALSE(room->isReleased());
    advance(20);
    EXPECT_TRUE(toasted("貌似掉线喽~~"));
    EXPECT_TRUE(room->isReleased());
    advance(1000);
    EXPECT_FALSE(onScreen());
    ui::ToastCenter::defaultCenter().reset();

    // Leaving meanwhile cancels both.
    enter(1);
    room->OnConnetAbortTip();
    // Closing comes inside the second of delay, so the pending toast and departure must find
    // nothing left to do; 2000 ms is long enough for them to have fired.
    room->closeBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    advance(2000);
    EXPECT_FALSE(toasted("貌似掉线喽~~"));
    // One log-out for each of the three rooms. A fourth would mean that the delayed departure ran
    // although the user had already left.
    EXPECT_EQ(services->count("LogOutRoom"), 3);
}

// With the finish panel up the broadcast is over anyway, so a dropped connection neither toasts
// nor logs out again.
TEST_F(RoomEvents, ALostConnectionUnderTheFinishPanelSaysNothing)
{
    enter(1);
    room->zovuFinishInfoData("1", "2", "3", "4");
    ASSERT_TRUE(room->finishView());
    // Taken after the panel is shown, so only log-outs caused by the lost connection count.
    const int logouts = services->count("LogOutRoom");
    room->OnConnetAbortTip();
    advance(2000);
    EXPECT_FALSE(toasted("貌似掉线喽~~"));
    EXPECT_EQ(services->count("LogOutRoom"), logouts);
}

TEST_F(RoomEvents, OnlyTheNetworksEndLeaves)
{
    // 0 comes last because it is the status that ends the room; 1 and 2 are posted to the same
    // open room, which must survive both.
    for (int status : {1, 2, 0}) {
        // Enters only when there is no live room, which here means on the first pass.
        if (!room || room->isReleased())
            enter();
        platform::NotificationCenter::defaultCenter().post("NETCHANGED", {}, {{"status", status}});
        advance(1000);
        EXPECT_EQ(onScreen(), status != 0) << status;
    }
    enter();
    platform::NotificationCenter::defaultCenter().post("LOGOUT_NOTIFICATION");
    advance(1000);
    EXPECT_FALSE(onScreen());
}

// Codes 13 and 14 give a toast and no alert, while 15, too little money, gives an alert with a way
// to recharge.
TEST_F(RoomEvents, GiftResultsToastOrAlert)
{
    enter();
    room->OnSendGiftResult(13);
    room->OnSendGiftResult(14);
    EXPECT_TRUE(toasted("发送礼物失败,请您重新尝试！"));
    EXPECT_TRUE(ui::UIAlertView::visibleAlerts().empty());
    room->OnSendGiftResult(15);
    ASSERT_EQ(ui::UIAlertView::visibleAlerts().size(), 1u);
    const auto alert = ui::UIAlertView::visibleAlerts().front();
    EXPECT_EQ(alert->title(), "提示");
    EXPECT_EQ(alert->message(), "余额不足请充值");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"取消", "充值"}));
    // Button 0 is 取消, so no recharge screen may be asked for.
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_TRUE(recharges.empty());
}

// A popup over the room, with the 余额不足 alert a gift met or without it:
// the room stays on screen under the popup's dim.
TEST_F(RoomEvents, APopupOverTheRoomShowsTheRoomDimmedUnderIt)
{
    enter();
    // Both passes use the same room; the alert of the second is raised on top of it before the
    // popup comes.
    for (const bool balanceAlert : {false, true}) {
        SCOPED_TRACE(balanceAlert ? "with the balance alert" : "the room alone");
        if (balanceAlert) {
            room->OnSendGiftResult(15);
            ASSERT_EQ(ui::UIAlertView::visibleAlerts().size(), 1u);
        }
        EXPECT_TRUE(test_support::screenDimmedUnderPopup([&](int ms) { advance(ms); }));
        // Walks over a copy, because dismissing an alert takes it out of the list being read.
        for (const auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
            alert->dismissWithClickedButtonIndex(0, false);
    }
}

// The 余额不足 alert asks to recharge for the room: it goes with the room
// screen however the screen goes, rather than stay over the home tab where
// 充值 would only close it.
TEST_F(RoomEvents, TheNoMoneyAlertGoesWithTheRoom)
{
    // The kind is part of the row because a lost connection takes a different path in a multi-mic
    // room than in a live one.
    struct Row {
        const char* way;
        int kind;
        std::function<void(VMDirectSeedingCtrl&)> leave;
    } rows[] = {
        {"lost room, multi-mic", 0, [](VMDirectSeedingCtrl& r) { r.OnConnetAbortTip(); }},
        {"lost room, live", 1, [](VMDirectSeedingCtrl& r) { r.OnConnetAbortTip(); }},
        {"kick", 1, [](VMDirectSeedingCtrl& r) { r.OnUserBeOperatedNotify(9, 5001, 14, "你被踢出房间"); }},
        {"forced log-out", 1,
         [](VMDirectSeedingCtrl&) { platform::NotificationCenter::defaultCenter().post("LOGOUT_NOTIFICATION"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.way);
        enter(row.kind);
        advance(1000);
        room->OnSendGiftResult(15);
        // The alert must be up before the room goes, so that its absence afterwards is the room's
        // doing.
        ASSERT_EQ(ui::UIAlertView::visibleAlerts().size(), 1u);
        row.leave(*room);
        // Covers the live room's one-second delay as well as the immediate departures, so one wait
        // serves all rows.
        advance(2000);
        EXPECT_FALSE(onScreen());
        EXPECT_TRUE(ui::UIAlertView::visibleAlerts().empty()) << "the alert stayed after the room";
        // The alert has to go away without acting as if 充值 had been pressed.
        EXPECT_TRUE(recharges.empty());
        // Runs over an empty list when the check above holds; after a failure it keeps a leftover
        // alert out of the next row.
        for (auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
            alert->dismissWithClickedButtonIndex(0, false);
        root->dismissViewController(false);
        advance(1000);
    }
}

// Button 1 is 充值. What it opens depends on the stored login type, read when the button is pressed
// or the alert is raised, so one room can show both outcomes.
TEST_F(RoomEvents, RechargeOpensTheScreenOrTheVipPageForMoraLogins)
{
    enter();
    room->zovuNoHaveMoneyAler();
    ui::UIAlertView::visibleAlerts().front()->dismissWithClickedButtonIndex(1, false);
    // The fixture collects the requests instead of opening a screen, and the fields show that the
    // room passes on its hall and its own navigation controller.
    ASSERT_EQ(recharges.size(), 1u);
    EXPECT_EQ(recharges[0].hall_id, 7);
    EXPECT_TRUE(recharges[0].isPush);
    EXPECT_EQ(recharges[0].navigationController, room->navigationController());
    EXPECT_TRUE(room->isPush());

    platform::UserDefaults::standard().set("logintype", "MORA");
    room->zovuNoHaveMoneyAler();
    ui::UIAlertView::visibleAlerts().front()->dismissWithClickedButtonIndex(1, false);
    // Still the one request from the first half: the MORA login opens a web address and no
    // recharge screen.
    EXPECT_EQ(recharges.size(), 1u);
    const auto& opened = ui::UIApplication::sharedApplication().openedURLs();
    ASSERT_FALSE(opened.empty());
    // Finding the text at position 0 makes this a test of the beginning; the rest of the address
    // is checked by its page name only.
    EXPECT_EQ(opened.back().rfind("https://", 0), 0u);
    EXPECT_NE(opened.back().find("/morastar.php"), std::string::npos);
}

// The price times the count is weighed against the balance of 100: 4 × 30 = 120 is too much and
// alerts, 3 × 30 = 90 is sent.
TEST_F(RoomEvents, ABalanceTooSmallAlertsElseTheGiftGoesToTheChosenUser)
{
    enter();
    me->setUserBalance(100);
    auto receiver = std::make_shared<VMUserItem>();
    receiver->ID = 3002;
    // The receiver is not an argument of sendGift; the room takes it from the current room item,
    // so it has to be set first.
    me->currentRoomItem()->currentInterfaceUser = receiver;
    auto gift = std::make_shared<VMGiftItem>();
    gift->ID = 2;
    gift->name = "Heart";
    gift->price = 30;
    gift->sendCount = 4;
    room->sendGift(gift);
    EXPECT_EQ(ui::UIAlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(services->count("sendLiveZovuGiftToUser 3002 2 Heart 4"), 0);
    // Dismissed here so that the empty list expected after the second try speaks for that try
    // alone.
    ui::UIAlertView::visibleAlerts().front()->dismissWithClickedButtonIndex(0, false);
    gift->sendCount = 3;
    room->sendGift(gift);
    EXPECT_TRUE(ui::UIAlertView::visibleAlerts().empty());
    EXPECT_EQ(services->count("sendLiveZovuGiftToUser 3002 2 Heart 3"), 1);
}

// Two limits work separately: animations are held to one per 100 ms whoever likes, and the chat
// line is given once per user however often they like.
TEST_F(RoomEvents, LikesAnimateOncePerTenthAndLineOncePerUser)
{
    enter();
    auto ann = std::make_shared<VMUserItem>();
    ann->ID = 3001;
    ann->setName("Ann");
    // The like event carries only an id, so Ann has to be among the room's users for her name to
    // appear in the line.
    me->currentRoomItem()->addUserItem(ann);
    room->OnSendLikeNotify(3001);
    room->OnSendLikeNotify(3002);
    // Two likes from different users at the same instant make one animation.
    EXPECT_EQ(panels->likes, 1);
    advance(100);
    room->OnSendLikeNotify(3001);
    EXPECT_EQ(panels->likes, 2);
    // Ann liked twice, 100 ms apart, and is listed once.
    EXPECT_EQ(room->likeMessageIds(), std::vector<int64_t>{3001});
    // The line passes through the waiting buffer first, so the list is read only after that has
    // had time to empty.
    advance(500);
    ASSERT_EQ(room->coverView()->talkList().size(), 1u);
    const auto& line = room->coverView()->talkList().front().N->attributedText();
    // The heart is an attachment in the last run, which is why it is checked apart from the text.
    EXPECT_EQ(line.string(), "  Ann: 点亮了爱心 ");
    // The seeded source picks the third heart (7 mod 5).
    EXPECT_EQ(line.runs().back().attachment->image, ui::UIImage::imageNamed("zan_3"));
}

TEST_F(RoomEvents, LevelUpsGoToTheLaneWithTheirTypesFields)
{
    enter();
    // The last argument is 0 here, which means no level was gained, and nothing reaches the lane.
    room->OnLiveZovuLevelExpChangeNotify(1, 3001, "Ann", 2, 5, 900, 0);
    EXPECT_TRUE(panels->levelups.empty());
    // The 2 and the 5 arrive as base and level; type 1 puts them in the given-gift fields, type 2
    // in the accepted-gift ones, and the other side's level stays 0.
    room->OnLiveZovuLevelExpChangeNotify(1, 3001, "Ann", 2, 5, 900, 1);
    room->OnLiveZovuLevelExpChangeNotify(2, 7001, "主播七", 3, 8, 1200, 1);
    ASSERT_EQ(panels->levelups.size(), 2u);
    const auto& given = *panels->levelups[0];
    EXPECT_EQ(given.chatType(), 15);
    EXPECT_EQ(given.fromID, 3001);
    EXPECT_EQ(given.content, "升级到LV5");
    EXPECT_EQ(given.givenGiftLevel, 5);
    EXPECT_EQ(given.givenGiftBase, 2);
    EXPECT_EQ(given.acceptGiftLevel, 0);
    EXPECT_EQ(given.levelType, 1);
    const auto& accepted = *panels->levelups[1];
    EXPECT_EQ(accepted.content, "升级到LV8");
    EXPECT_EQ(accepted.acceptGiftLevel, 8);
    EXPECT_EQ(accepted.acceptGiftBase, 3);
    EXPECT_EQ(accepted.givenGiftLevel, 0);
    EXPECT_EQ(accepted.levelType, 2);
}

// Each award in the list is passed on separately, with two of its own keys kept and the user's
// name, the user's id and the gift's id added; an extra key such as "other" is dropped.
TEST_F(RoomEvents, AwardsCarryFiveKeysAndRefreshOnesOwnBalance)
{
    enter();
    int balances = 0;
    room->setOnBalance([&] { ++balances; });
    const auto list = nlohmann::json::parse(
        R"([{"AwardPropMultiple": 10, "AwardPropTimes": 2, "other": 1}, {"AwardPropMultiple": 500, "AwardPropTimes": 1}])");
    room->onAwardListBroadcast(list, 3001, "Ann", 3);
    ASSERT_EQ(panels->awards.size(), 2u);
    EXPECT_EQ(panels->awards[0], (nlohmann::json{{"AwardPropMultiple", 10}, {"AwardPropTimes", 2}, {"userName", "Ann"},
                                                 {"giftID", 3}, {"userID", 3001}}));
    // Ann's award does not touch the viewer's balance.
    EXPECT_EQ(balances, 0);
    room->onAwardListBroadcast(list, 5001, "我", 3);
    // The list holds two awards, yet the balance is refreshed once for the whole broadcast.
    EXPECT_EQ(balances, 1);
}

// The second line differs from the first in its count only and is folded into it, 1 + 4 = 5. The
// third has another receiver and the fourth another gift, so three lines wait.
TEST_F(RoomEvents, RepeatedGiftLinesMergeWhileTheyWait)
{
    enter();
    // Made before the first line arrives, since the merge is logged as the second comes in.
    test_support::LogCapture log;
    room->OnPublicChatNotify(giftLine(3001, 7001, 2, 1));
    room->OnPublicChatNotify(giftLine(3001, 7001, 2, 4));
    room->OnPublicChatNotify(giftLine(3001, 7002, 2, 1));
    room->OnPublicChatNotify(giftLine(3001, 7001, 3, 1));
    EXPECT_EQ(room->coverView()->waitingLines(), 3u);
    // One merge, one log line: another receiver or another gift is no partner.
    const std::string text = log.text();
    // The first find shows that a merge happened, the second, starting one past it, that there was
    // no other.
    const size_t first = text.find("重叠一个gift");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("重叠一个gift", first + 1), std::string::npos) << text;
    advance(60 * 4);
    // The merged line keeps the place of the first one, so the order of arrival is preserved.
    ASSERT_EQ(panels->banners.size(), 3u);
    EXPECT_EQ(panels->banners[0]->useCount, 5);
    EXPECT_EQ(panels->banners[1]->toID, 7002);
    EXPECT_EQ(panels->banners[1]->useCount, 1);
}

// Kinds 0 and 7 go to the chat list and 16 to the danmaku lane; 3 goes nowhere, but still waits
// and takes up a place in its tick.
TEST_F(RoomEvents, TheBufferDispatchesItsLinesByKindAtTheListsPace)
{
    enter();
    auto line = [](int kind, const std::string& text) {
        auto item = std::make_shared<VMMessageItem>();
        item->setChatType(kind);
        item->fromID = 3001;
        item->fromName = "Ann";
        item->content = text;
        return item;
    };
    room->OnPublicChatNotify(line(0, "one"));
    room->OnPublicChatNotify(line(16, "danmaku"));
    room->OnPublicChatNotify(line(3, "dropped"));
    room->OnPublicChatNotify(line(7, "broadcast"));
    // One millisecond before the 80 ms tick nothing may have left the buffer.
    advance(79);
    EXPECT_EQ(room->coverView()->waitingLines(), 4u);
    EXPECT_TRUE(panels->danmaku.empty());
    // Three wait: a tick takes three, the next the last.
    advance(1);
    // The tick took "one", "danmaku" and "dropped", leaving "broadcast" for the one at 160 ms.
    EXPECT_EQ(room->coverView()->waitingLines(), 1u);
    ASSERT_EQ(panels->danmaku.size(), 1u);
    ASSERT_EQ(room->coverView()->talkList().size(), 1u);
    advance(80);
    EXPECT_EQ(room->coverView()->waitingLines(), 0u);
    ASSERT_EQ(panels->danmaku.size(), 1u);
    advance(500);
    // Two of the four lines end here, in the order they came.
    ASSERT_EQ(room->coverView()->talkList().size(), 2u);
    EXPECT_EQ(room->coverView()->talkList()[1].N->attributedText().string(), "broadcast");
    // Private lines of kind 2 wait in the same buffer; other private kinds are ignored.
    room->OnPrivateChatNotify(line(2, "psst"));
    room->OnPrivateChatNotify(line(1, "gift"));
    EXPECT_EQ(room->coverView()->waitingLines(), 1u);
}

// The viewer's own entry and that of user 7001, the room's anchor, produce no line, so Ann's is
// the only one.
TEST_F(RoomEvents, ANewcomerIsAnnouncedButNotTheAnchorOrOneself)
{
    enter();
    auto ann = std::make_shared<VMUserItem>();
    ann->ID = 3001;
    ann->setName("Ann");
    room->newUserEnterWithUser(ann);
    room->newUserEnterWithUser(me);
    auto anchor = std::make_shared<VMUserItem>();
    anchor->ID = 7001;
    room->newUserEnterWithUser(anchor);
    advance(500);
    ASSERT_EQ(room->coverView()->talkList().size(), 1u);
    EXPECT_EQ(room->coverView()->talkList()[0].N->attributedText().string(), "  Ann: 进入房间");
}

// Covers events already on their way when the room ends: they still reach live objects, which have
// to ignore them.
TEST_F(RoomEvents, EventsAfterTheReleaseDoNothing)
{
    enter();
    // The delegates the services hold, as a service that read them just
    // before the end delivers through them.
    const auto roomEvents = services->roomDelegate();
    const auto webEvents = services->webDelegate();
    ASSERT_TRUE(roomEvents && webEvents);
    room->releaseData();
    roomEvents->OnSendLikeNotify(3001);
    roomEvents->OnPublicChatNotify(std::make_shared<VMMessageItem>());
    roomEvents->OnLiveZovuLevelExpChangeNotify(1, 3001, "Ann", 2, 5, 900, 1);
    webEvents->OnConnetAbortTip();
    roomEvents->OnSendGiftResult(15);
    // Longer than the second a live room waits after a lost connection, so a delayed toast would
    // have shown by now.
    advance(2000);
    EXPECT_EQ(panels->likes, 0);
    EXPECT_TRUE(panels->levelups.empty());
    EXPECT_EQ(room->coverView()->waitingLines(), 0u);
    EXPECT_FALSE(toasted("貌似掉线喽~~"));
    EXPECT_TRUE(ui::UIAlertView::visibleAlerts().empty());
}

} // namespace
