// The overlay's heart and earnings pill as a viewer meets them, tapped
// through the window: a live zovu's heart follows the anchor and whispers to
// him, a multi-mic room's heart collects the room, and both put the state
// back when the server refuses; the earnings pill covers the room with the
// anchor's contribution ranking; an open mic list closes on a tap beside it.
#include "RecordingPanelServices.h"
#include "RoomScreenFixture.h"

#include "app_kit/WebPageOpener.h"
#include "live_room/LiveRoomPanelServices.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectReadyView.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "platform/ui/UIEvents.h"
#include "web_api/ServerURL.h"

using live_room_test::RecordingPanelServices;
using live_room_test::ViewerRoomScreen;

namespace {

// The head pill's width shows the heart's state: at 152 the heart can be tapped, at 122 the pill
// has closed over it because the anchor is followed or the room collected. The tests read a
// follow, a collection or its undoing off these two widths.
constexpr double kNarrowPill = 122;
constexpr double kWidePill = 152;

// Keeps what the overlay asks of the panels' services and the web pages it wants opened. Answers
// are not given by themselves: a test calls the stored callback when it wants the server to reply.
class OverlayButtons : public ViewerRoomScreen {
protected:
    void SetUp() override
    {
        ViewerRoomScreen::SetUp();
        panel = std::make_shared<RecordingPanelServices>();
        LiveRoomPanelServices::install(panel);
        VMDirectUserInfoOpener::setOpener([](const VMDirectUserInfoOpener::Request&) {});
        WebPageOpener::setOpener([this](ui::UIViewController& from, const std::string& title,
                                        const std::string& url) { pages.push_back({&from, title, url}); });
    }
    // The hooks are static and the page opener captures this fixture, so they are cleared while
    // `pages` still exists and before the base takes the room down.
    void TearDown() override
    {
        WebPageOpener::setOpener({});
        VMDirectUserInfoOpener::setOpener({});
        LiveRoomPanelServices::install(nullptr);
        ViewerRoomScreen::TearDown();
    }
    VMDirectCoverView& cover() { return *room->coverView(); }
    // An stype of 1 opens a live zovu, 0 a multi-mic room. With `logIn` false the login's success
    // is never told to the room.
    void enter(int stype, bool logIn = true)
    {
        openViewer(stype);
        if (logIn)
            room->OnLoginRoomSucc();
        advance(1000);
    }
    // A call moves the virtual clock 600 ms. Requests stay unanswered meanwhile, since their
    // callbacks run only when a test calls them.
    double pill()
    {
        advance(600); // the pill's change of width runs 0.5 s
        return cover().headBGView()->frame().width();
    }
    // The tap goes through the window's hit test, so getting the heart back proves that nothing
    // lay over it. A failed ASSERT returns from this helper only.
    void tapHeart() { ASSERT_EQ(ui::UIEvents::tapView(*cover().otherFocusBtn()), cover().otherFocusBtn()); }
    std::vector<std::string> chatTexts()
    {
        advance(200); // the list shows buffered lines on its tick
        std::vector<std::string> texts;
        for (const auto& row : cover().talkList())
            if (row.N)
                texts.push_back(row.N->attributedText().string());
        return texts;
    }

    // `from` is a bare pointer, not owned, kept to be compared with the room.
    struct Page {
        ui::UIViewController* from;
        std::string title;
        std::string url;
    };
    std::shared_ptr<RecordingPanelServices> panel;
    std::vector<Page> pages;
};

} // namespace

TEST_F(OverlayButtons, TheHeartFollowsTheAnchorAndWhispersToHim)
{
    enter(1);
    ASSERT_EQ(pill(), kWidePill);
    tapHeart();
    EXPECT_EQ(pill(), kNarrowPill);
    EXPECT_TRUE(panel->called("follow 7001 f"));
    EXPECT_FALSE(panel->called("SendChatID")) << "the line went before the follow was made";
    ASSERT_EQ(panel->follows.size(), 1u);
    // Code 0 accepts the follow. The whisper may go out only now, and once.
    panel->follows[0](0, "");
    EXPECT_EQ(panel->count("SendChatID 7001 我偷偷地关注了你~~!! 2"), 1);
    EXPECT_EQ(pill(), kNarrowPill);
    EXPECT_FALSE(toasted("网络连接失败，请检查网络设置"));
}

TEST_F(OverlayButtons, ARefusedFollowPutsTheWidePillBackAndSaysSo)
{
    enter(1);
    tapHeart();
    ASSERT_EQ(panel->follows.size(), 1u);
    // A code other than 0 refuses: the early narrowing is undone and the server's own words are
    // shown.
    panel->follows[0](-1, "网络连接失败，请检查网络设置");
    EXPECT_EQ(pill(), kWidePill);
    EXPECT_TRUE(toasted("网络连接失败，请检查网络设置"));
    EXPECT_FALSE(panel->called("SendChatID"));
}

TEST_F(OverlayButtons, BeforeTheLoginTheHeartDoesNothing)
{
    enter(1, false);
    // tapHeart() checks that the heart took the tap, so the silence below comes from the missing
    // login and not from a missed button.
    tapHeart();
    EXPECT_TRUE(panel->follows.empty());
    EXPECT_EQ(services->count("collectRoom 7"), 0);
    EXPECT_EQ(pill(), kWidePill);
}

TEST_F(OverlayButtons, AMultiMicRoomsHeartCollectsTheRoomAndARefusalPutsItBack)
{
    enter(0);
    ASSERT_EQ(pill(), kWidePill);
    tapHeart();
    EXPECT_EQ(pill(), kNarrowPill); // at once, before the answer
    ASSERT_EQ(services->count("collectRoom 7"), 1);
    ASSERT_EQ(services->collects.size(), 1u);
    services->collects[0](false, "收藏失败了");
    EXPECT_FALSE(cover().isCollect());
    EXPECT_EQ(pill(), kWidePill);
    EXPECT_TRUE(toasted("收藏失败了"));
    for (const auto& text : chatTexts())
        EXPECT_EQ(text.find("你收藏了此房间"), std::string::npos) << text;

    // The second tap shows that the refusal made the heart usable again; its answer is the second
    // stored callback.
    tapHeart();
    ASSERT_EQ(services->collects.size(), 2u);
    services->collects[1](true, 0);
    EXPECT_TRUE(cover().isCollect());
    EXPECT_EQ(pill(), kNarrowPill);
    const auto texts = chatTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back().find("你收藏了此房间"), std::string::npos) << texts.back();

    // The narrowed pill hides the heart: a collected room is not collected twice.
    EXPECT_NE(ui::UIEvents::tapView(*cover().otherFocusBtn()), cover().otherFocusBtn());
    EXPECT_EQ(services->collects.size(), 2u);
}

TEST_F(OverlayButtons, TheEarningsPillOpensTheAnchorsContributionRanking)
{
    enter(1);
    ASSERT_NE(ui::UIEvents::tapView(*cover().coinBkView()), nullptr);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].from, room.get());
    EXPECT_EQ(pages[0].title, "辉晶贡献榜");
    // `user_id` is the anchor whose ranking is shown, 7001, and `uid` the user looking at it,
    // 5001. In the anchor's own room both are 5001.
    EXPECT_EQ(pages[0].url,
              ServerURL::appHost() + "frontend/web/index.php?r=rankinglist/contribution&user_id=7001&uid=5001");
    // The room is covered, not left.
    EXPECT_TRUE(room->isPush());
    EXPECT_EQ(panel->count("SendLike"), 0);
}

TEST_F(OverlayButtons, TheAnchorsOwnEarningsPillNamesHimTwice)
{
    openAnchor();
    room->startPlayWithRoomItem(me->currentRoomItem(), {{"roomid", 7}});
    // The pre-live panel is taken off first, so that the tap reaches the overlay's pill.
    room->readyView()->removeFromSuperview();
    advance(1000);
    ASSERT_NE(ui::UIEvents::tapView(*cover().coinBkView()), nullptr);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].url,
              ServerURL::appHost() + "frontend/web/index.php?r=rankinglist/contribution&user_id=5001&uid=5001");
}

TEST_F(OverlayButtons, AnOpenMicListClosesOnATapBesideItAndNothingElseHappens)
{
    enter(0);
    ASSERT_NE(cover().micListBkView(), nullptr);
    ASSERT_NE(cover().zovuMicListButton(), nullptr);
    // The list is closed through its button's own action, so a second target on that button counts
    // the closings.
    int toggles = 0;
    cover().zovuMicListButton()->addTarget(
        this, [&toggles](ui::UIControl&) { ++toggles; }, ui::ControlEventTouchUpInside);
    // Closed (transparent): a tap is an ordinary one.
    ui::UIEvents::tap(*window, ui::Point{200, 300});
    EXPECT_EQ(toggles, 0);
    cover().micListBkView()->setAlpha(1);
    advance(300);
    ui::UIEvents::tap(*window, ui::Point{200, 300});
    EXPECT_EQ(toggles, 1);
    // The target refers to the local `toggles`, while the overlay and its button live on until
    // TearDown.
    cover().zovuMicListButton()->removeTarget(this, ui::ControlEventTouchUpInside);
}
