// The open gift panel as the viewer meets it in a room that goes on around
// it: the chat keeps flowing, gifts and awards arrive, he swipes the room
// sideways, taps a viewer of the audience strip. The panel stays the one
// sheet in front, readable in the drawn picture, and he always has a way out.
#include "MicsFixture.h"

#include "live_room/VMDirectGiftCoverView.h"
#include "live_room/VMFansListView.h"
#include "live_room/XXWinningView.h"
#include "model/VMGiftItem.h"
#include "model/VMMessageItem.h"
#include "model/VMSourceGiftCategoryItem.h"
#include "platform/Image.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScrollView.h"

#include <cstdlib>

namespace {

// A viewer in a live-zovu room past its login, with eight gifts in the
// catalogue.
class GiftPanelInFront : public live_room_test::MicsTest {
protected:
    void SetUp() override
    {
        MicsTest::SetUp();
        enter(1);
        auto roomItem = me->currentRoomItem();
        auto recent = std::make_shared<VMSourceGiftCategoryItem>();
        auto category = std::make_shared<VMSourceGiftCategoryItem>();
        for (int i = 0; i < 8; ++i) {
            auto gift = std::make_shared<VMGiftItem>();
            gift->ID = 100 + i;
            gift->name = "Gift" + std::to_string(i);
            gift->price = 10 * (i + 1);
            gift->unit = "个";
            category->giftList.push_back(gift);
        }
        std::scoped_lock hold(roomItem->giftListLock);
        roomItem->sourceGiftList = {recent, category};
    }
    void openPanel()
    {
        ui::UIEvents::tapView(*cover().giftBtn());
        advance(400);  // slid in
        ASSERT_TRUE(cover().giftView());
    }
    void say(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto line = std::make_shared<VMMessageItem>();
            line->setChatType(0);
            line->fromID = 3001 + i;
            line->fromName = "Viewer" + std::to_string(i);
            line->content = "WWWWWWWWWWWWWWWW 大家好大家好 " + std::to_string(i);
            cover().updateMessage(line);
        }
        advance(500);  // the chat list's buffer drains every 0.08 s
    }
    // The panel's rectangle on screen, in the window's points.
    ui::Rect panelOnScreen() { return cover().giftView()->convertRectTo(cover().giftView()->bounds(), nullptr); }
    static bool onScreen(ui::Rect r)
    {
        return r.x() >= 0 && r.y() >= 0 && r.maxX() <= 375 && r.maxY() <= 667 && r.width() > 0 && r.height() > 0;
    }
    // Pixels of the area that two drawings show differently; the drawing's
    // own rounding (a step or two of a channel) is no difference.
    static size_t differingPixels(const platform::Image& a, const platform::Image& b, ui::Rect area)
    {
        constexpr int kRounding = 8;
        size_t n = 0;
        for (int y = std::max(0, int(area.y())); y < std::min(a.height(), int(area.maxY())); ++y)
            for (int x = std::max(0, int(area.x())); x < std::min(a.width(), int(area.maxX())); ++x) {
                const auto p = a.pixel(x, y), q = b.pixel(x, y);
                n += std::abs(p.r - q.r) > kRounding || std::abs(p.g - q.g) > kRounding || std::abs(p.b - q.b) > kRounding
                     || std::abs(p.a - q.a) > kRounding;
            }
        return n;
    }
};

} // namespace

// Read from the drawn picture: with the panel open, what the chat says does
// not change one pixel inside the panel's rectangle.
TEST_F(GiftPanelInFront, NoChatLineIsDrawnInsideTheOpenPanel)
{
    openPanel();
    say(8);
    ASSERT_EQ(cover().talkList().size(), 8u);
    // The same moment drawn with the lines and without them (the picture
    // behind the panel moves on with time, so no time passes between).
    window->layoutIfNeeded();
    const platform::Image talking = ui::renderImage(*window);
    EXPECT_TRUE(ui::renderPng(*window, std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "live-room-gift-panel-chat.png"));
    cover().clearMessage();
    window->layoutIfNeeded();
    const platform::Image quiet = ui::renderImage(*window);
    const ui::Rect area = panelOnScreen();
    ASSERT_EQ(area, ui::Rect(0, 667 - 258, 375, 258));
    EXPECT_EQ(differingPixels(quiet, talking, area), 0u) << "chat lines show inside the gift panel";

    // Closed, the chat is there again.
    ui::UIEvents::tap(*window, ui::Point{200, 200});
    advance(400);
    EXPECT_FALSE(cover().giftView());
    say(3);
    window->layoutIfNeeded();
    const platform::Image shown = ui::renderImage(*window);
    cover().clearMessage();
    window->layoutIfNeeded();
    const platform::Image cleared = ui::renderImage(*window);
    EXPECT_GT(differingPixels(shown, cleared, ui::Rect(10, 667 - 240, 281, 175)), 0u) << "the chat did not come back";
}

// Banners and awards that arrive while the panel is open go under it.
TEST_F(GiftPanelInFront, BannersAndAwardsArrivingMeanwhileStayUnderThePanel)
{
    openPanel();
    room->onAwardListBroadcast(
        nlohmann::json::array({{{"AwardPropMultiple", 500}, {"AwardPropTimes", 1}, {"userName", "阿明"}}}), 11, "阿明", 3);
    EXPECT_EQ(cover().subviews().back(), cover().giftView());
    advance(300);  // the award is brought to the front a moment after it came
    EXPECT_EQ(cover().subviews().back(), cover().giftView());
    room->onAwardListBroadcast(
        nlohmann::json::array({{{"AwardPropMultiple", 50}, {"AwardPropTimes", 1}, {"userName", "阿明"}}}), 11, "阿明", 3);
    EXPECT_EQ(cover().subviews().back(), cover().giftView());
}

// Swiping the room sideways with the panel open never leaves the viewer
// without the panel on screen or the close button to leave by.
TEST_F(GiftPanelInFront, ASwipeWithThePanelOpenLeavesAWayOut)
{
    openPanel();
    for (double dx : {375.0, -375.0}) {
        SCOPED_TRACE(dx);
        ui::UIEvents::swipe(*window, dx);
        advance(600);
        const bool panelShown = cover().giftView() && onScreen(panelOnScreen());
        const auto& close = room->closeBtn();
        const bool closeShown = close && !close->isHidden() && close->window()
                                && onScreen(close->convertRectTo(close->bounds(), nullptr));
        EXPECT_TRUE(panelShown || closeShown) << "neither the panel nor the close button is on screen";
    }
}

// A viewer's card never opens over the panel: it closes first.
TEST_F(GiftPanelInFront, ACardOpensOnlyOnceThePanelIsClosed)
{
    openPanel();
    auto viewer = std::make_shared<VMUserItem>();
    viewer->ID = 3005;
    viewer->setName("Bo");
    VMDirectUserInfoOpener::Request request;
    request.parentController = room.get();
    request.isInRoom = true;
    request.item = viewer;
    VMDirectUserInfoOpener::open(request);
    ASSERT_EQ(cards.size(), 1u);
    advance(400);
    EXPECT_FALSE(cover().giftView());
    EXPECT_FALSE(room->closeBtn()->isHidden());
}
