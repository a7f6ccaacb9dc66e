// The room screen's panels as the viewer meets them through the overlay: the
// danmaku lane and the like column the screen lays over the picture and feeds
// from the room's events, the audience strip filled from the room's users,
// the anchor's head opening his card, the share button's sheet, a tap on the
// picture closing what is open or sending one like per 0.2 s, and the card's
// "USERINFOCLICK" opening the gift panel or the keyboard.
#include "RecordingPanelServices.h"
#include "RoomScreenFixture.h"

#include "live_room/AdmireAnimationView.h"
#include "live_room/LiveRoomPanelServices.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectGiftCoverView.h"
#include "live_room/VMDirectShareView.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "live_room/VMFansListView.h"
#include "live_room/XXYDanMuView.h"
#include "model/VMGiftItem.h"
#include "model/VMMessageItem.h"
#include "model/VMSourceGiftCategoryItem.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"

#include <functional>

using live_room_test::RecordingPanelServices;
using live_room_test::ViewerRoomScreen;

namespace {

class OverlayPanels : public ViewerRoomScreen {
protected:
    void SetUp() override
    {
        ViewerRoomScreen::SetUp();
        panel = std::make_shared<RecordingPanelServices>();
        LiveRoomPanelServices::install(panel);
        VMDirectUserInfoOpener::setOpener([this](const VMDirectUserInfoOpener::Request& r) { cards.push_back(r); });
    }
    void TearDown() override
    {
        VMDirectUserInfoOpener::setOpener({});
        LiveRoomPanelServices::install(nullptr);
        ViewerRoomScreen::TearDown();
    }
    VMDirectCoverView& cover() { return *room->coverView(); }
    // Enters a room of that kind as a viewer, its login answered.
    void enter(int stype = 1)
    {
        openViewer(stype);
        room->OnLoginRoomSucc();
        // Past the screen's presentation, which takes no touches while it runs.
        advance(1000);
    }
    // A tap on the bare picture, away from bars, lists and buttons.
    void tapPicture() { ui::UIEvents::tap(*window, ui::Point{200, 300}); }
    void giveTheRoomAGift()
    {
        auto roomItem = me->currentRoomItem();
        auto recent = std::make_shared<VMSourceGiftCategoryItem>();
        auto category = std::make_shared<VMSourceGiftCategoryItem>();
        auto gift = std::make_shared<VMGiftItem>();
        gift->ID = 100;
        gift->name = "Rose";
        gift->price = 10;
        gift->unit = "个";
        category->giftList.push_back(gift);
        std::scoped_lock hold(roomItem->giftListLock);
        roomItem->sourceGiftList = {recent, category};
    }

    std::shared_ptr<RecordingPanelServices> panel;
    std::vector<VMDirectUserInfoOpener::Request> cards;
};

TEST_F(OverlayPanels, TheScreenLaysTheDanmakuLaneAndTheLikeColumnOverTheOverlay)
{
    enter();
    const auto lane = room->danMuView();
    ASSERT_TRUE(lane);
    EXPECT_EQ(lane->superview(), room->coverView().get());
    EXPECT_EQ(lane->frame(), ui::Rect(0, 80, 375, 200));
    EXPECT_FALSE(lane->isUserInteractionEnabled());
    EXPECT_EQ(lane->parentController().get(), room.get());
    const auto likes = room->zanView();
    ASSERT_TRUE(likes);
    EXPECT_EQ(likes->superview(), room->coverView().get());
    EXPECT_EQ(likes->frame(), ui::Rect(375 - 160, 667 - 270 - 20, 160, 270));
    EXPECT_EQ(likes->baseView()->superview(), room->coverView().get());

    // A kind-16 line flies in the lane; a plain line stays out of it.
    auto danmaku = std::make_shared<VMMessageItem>();
    danmaku->setChatType(16);
    danmaku->fromID = 3001;
    danmaku->content = "弹幕来了";
    room->OnPublicChatNotify(danmaku);
    auto plain = std::make_shared<VMMessageItem>();
    plain->setChatType(0);
    plain->fromID = 3002;
    plain->content = "hello";
    room->OnPublicChatNotify(plain);
    advance(200);
    EXPECT_EQ(lane->currentCount(), 1);
    EXPECT_TRUE(lane->isRunning());

    // Leaving drops the lane and stops its timer.
    room->releaseData();
    EXPECT_FALSE(room->danMuView());
    EXPECT_EQ(lane->superview(), nullptr);
    EXPECT_FALSE(lane->isRunning());
}

TEST_F(OverlayPanels, ALikeNotificationLaunchesOnePictureAndOneLine)
{
    enter();
    const auto& base = room->zanView()->baseView();
    const size_t before = base->subviews().size();
    room->OnSendLikeNotify(3001);
    advance(0);
    EXPECT_EQ(base->subviews().size(), before + 1);
    advance(100);
    // The launch is one picture, not a stream.
    EXPECT_EQ(base->subviews().size(), before + 1);
    advance(1000);
    ASSERT_FALSE(cover().talkList().empty());
    EXPECT_NE(cover().talkList().back().N->attributedText().string().find("点亮了爱心"), std::string::npos);
}

TEST_F(OverlayPanels, TheAudienceStripTakesTheRoomsUsersAndFindsThemForLinks)
{
    enter();
    auto* strip = cover().fansListView();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->parentController(), nullptr);
    auto ann = std::make_shared<VMUserItem>();
    ann->ID = 3001;
    ann->setName("Ann");
    me->currentRoomItem()->addUserItem(ann);
    room->OnUserListRefresh();
    EXPECT_EQ(strip->parentController(), room.get());
    ASSERT_EQ(strip->dataArray().size(), me->currentRoomItem()->getFansList().size());
    EXPECT_NE(std::find(strip->dataArray().begin(), strip->dataArray().end(), ann), strip->dataArray().end());

    // A name link asks the strip; someone not shown is not found.
    int answers = 0;
    strip->getUserItemWith(3001, [&](bool ok, std::shared_ptr<VMUserItem> user) { answers += ok && user == ann; });
    strip->getUserItemWith(4242, [&](bool, std::shared_ptr<VMUserItem>) { answers += 10; });
    EXPECT_EQ(answers, 1);
}

TEST_F(OverlayPanels, TheAnchorsHeadOpensHisCardAndItsFollowNarrowsThePill)
{
    enter();
    ui::UIEvents::tapView(*cover().headBtn());
    ASSERT_EQ(cards.size(), 1u);
    ASSERT_TRUE(cards[0].item);
    EXPECT_EQ(cards[0].item->ID, 7001);
    EXPECT_TRUE(cards[0].isInRoom);
    EXPECT_FALSE(cards[0].noFollowEnable);
    EXPECT_EQ(cards[0].parentController, room.get());
    ASSERT_TRUE(cards[0].onFollowChange);
    cards[0].onFollowChange(true);
    advance(600);
    EXPECT_EQ(cover().headBGView()->frame().width(), 122);
    cards[0].onFollowChange(false);
    advance(600);
    EXPECT_EQ(cover().headBGView()->frame().width(), 152);
}

TEST_F(OverlayPanels, AMultiMicRoomsHeadOpensNothing)
{
    enter(0);
    ui::UIEvents::tapView(*cover().headBtn());
    EXPECT_TRUE(cards.empty());
}

TEST_F(OverlayPanels, TheAnchorsOwnHeadShowsHimself)
{
    openAnchor();
    room->coverView()->setHidden(false);
    room->coverView()->doHeadClick();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].item, me);
    EXPECT_FALSE(cards[0].onFollowChange);
}

TEST_F(OverlayPanels, TapsOnThePictureLikeOncePerFifthOfASecond)
{
    struct Case {
        const char* what;
        int stype;
        int likes;
    };
    for (const Case c : {Case{"live-zovu viewer", 1, 2}, Case{"multi-mic viewer", 0, 0}}) {
        SCOPED_TRACE(c.what);
        enter(c.stype);
        panel->log.clear();
        tapPicture();
        advance(100);
        tapPicture();  // inside 0.2 s: no second like
        advance(150);
        tapPicture();
        EXPECT_EQ(panel->count("SendLike"), c.likes);
        EXPECT_FALSE(cover().canZan());
        advance(200);
        EXPECT_TRUE(cover().canZan());
        room->dismiss();
        advance(1000);
        room.reset();
        root->dismissViewController(false);
        advance(1000);
    }
}

TEST_F(OverlayPanels, ATapClosesTheGiftPanelOrTheShareSheetInsteadOfLiking)
{
    enter();
    giveTheRoomAGift();
    cover().doGiftClick();
    advance(400);
    ASSERT_TRUE(cover().giftView());
    tapPicture();
    EXPECT_FALSE(cover().giftView());
    EXPECT_EQ(panel->count("SendLike"), 0);
    advance(400);

    ui::UIEvents::tapView(*cover().fenPingBtn());
    const auto sheet = cover().shareView();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->superview(), &room->view());
    EXPECT_EQ(sheet->frame(), ui::Rect(0, 667 - 177, 375, 177));
    advance(600);
    window->layoutIfNeeded();
    const auto path = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "live-room-overlay-share.png";
    EXPECT_TRUE(ui::renderPng(*window, path));
    // The sheet takes taps on itself; one above it cancels it and likes nothing.
    tapPicture();
    EXPECT_FALSE(cover().shareView());
    EXPECT_EQ(panel->count("SendLike"), 0);
    advance(1000);
    tapPicture();
    EXPECT_EQ(panel->count("SendLike"), 1);
}

// One tap on the picture, with one thing open at a time: what closes, and
// whether a like goes out (a like also takes the 0.2 s throttle, so a tap
// that liked nothing leaves `canZan` YES in any room).
TEST_F(OverlayPanels, ATapClosesWhatIsOpenAndOnlyATapOnNothingLikes)
{
    enter();
    giveTheRoomAGift();
    ASSERT_TRUE(cover().micListBkView());
    ASSERT_TRUE(cover().zovuMicListButton());
    int toggles = 0;
    cover().zovuMicListButton()->addTarget(
        this, [&toggles](ui::UIControl&) { ++toggles; }, ui::ControlEventTouchUpInside);
    const ui::Point picture{200, 300};
    const auto inBar = [&] { return cover().bottomView()->convertPointTo(ui::Point{200, 22}, nullptr); };

    struct Row {
        const char* why;
        std::function<void()> open;
        std::function<ui::Point()> where;
        std::function<bool()> closed;  // what the tap should leave behind
        int likes;
        int toggles;
    };
    const Row rows[] = {
        {"an open mic list closes on a tap left of SW - 80, and nothing else happens",
         [&] { cover().micListBkView()->setAlpha(1); }, [&] { return picture; },
         [&] { return true; }, 0, 1},
        {"the gift panel closes without a like",
         [&] { cover().doGiftClick(); }, [&] { return picture; },
         [&] { return cover().giftView() == nullptr; }, 0, 0},
        {"the share sheet is cancelled without a like",
         [&] { ui::UIEvents::tapView(*cover().fenPingBtn()); }, [&] { return picture; },
         [&] { return cover().shareView() == nullptr; }, 0, 0},
        {"typing, a tap in the bar keeps the keyboard",
         [&] { ui::UIEvents::tapView(*cover().chatBtn()); }, inBar,
         [&] { return cover().textField()->isFirstResponder(); }, 0, 0},
        {"typing, a tap on the picture puts the keyboard away without a like",
         [&] { ui::UIEvents::tapView(*cover().chatBtn()); }, [&] { return picture; },
         [&] { return !cover().textField()->isFirstResponder(); }, 0, 0},
        {"nothing open: a like", [] {}, [&] { return picture; }, [&] { return true; }, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        panel->log.clear();
        toggles = 0;
        row.open();
        advance(600); // moving views take no touches
        ASSERT_TRUE(cover().canZan());
        ui::UIEvents::tap(*window, row.where());
        EXPECT_TRUE(row.closed());
        EXPECT_EQ(panel->count("SendLike"), row.likes);
        EXPECT_EQ(cover().canZan(), row.likes == 0);
        EXPECT_EQ(toggles, row.toggles);
        if (auto* field = cover().textField().get(); field && field->isFirstResponder())
            field->resignFirstResponder();
        cover().micListBkView()->setAlpha(0);
        advance(1000);
    }
    cover().zovuMicListButton()->removeTarget(this, ui::ControlEventTouchUpInside);
}

TEST_F(OverlayPanels, TheCardsGiftButtonOpensTheGiftPanelAndOtherTypesTheKeyboard)
{
    enter();
    giveTheRoomAGift();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post("USERINFOCLICK", {}, nlohmann::json{{"type", "0"}});
    // The panel opens on the next turn of the main loop, not inside the post.
    EXPECT_FALSE(cover().giftView());
    advance(0);
    EXPECT_TRUE(cover().giftView());
    advance(400);
    tapPicture();
    advance(400);

    cover().textField()->setHidden(false);
    center.post("USERINFOCLICK", {}, nlohmann::json{{"type", "1"}});
    advance(0);
    EXPECT_TRUE(cover().textField()->isFirstResponder());
    EXPECT_FALSE(cover().giftView());
}

} // namespace
