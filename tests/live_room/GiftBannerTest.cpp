// Gift banners as a viewer sees them: gift lines from the room become banners
// in three lanes with a popping combo count, age out after three quiet
// seconds and are reused; a fourth sender goes to the chat list. And the
// countdown ring the current-gift view and the panel lay over their buttons.
#include "RoomScreenFixture.h"

#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectGiftView.h"
#include "live_room/XXProgressView.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftMessagetItem.h"
#include "foundation/WQSize.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIRender.h"

#include <cmath>
#include <filesystem>

using live_room_test::LiveRoomTest;
using live_room_test::RoomScreen;

namespace {

class GiftBanners : public RoomScreen {
protected:
    void SetUp() override
    {
        RoomScreen::SetUp();
        platform::UserDefaults::standard().set("IS_FIRST_IN_ROOM", true);
        openViewer(1);
        room->OnLoginRoomSucc();
        advance(1000);
    }
    static std::shared_ptr<VMGiftMessagetItem> line(int64_t from, const std::string& name, int64_t gift, int count)
    {
        auto item = std::make_shared<VMGiftMessagetItem>();
        item->setChatType(8);
        auto giftItem = std::make_shared<VMGiftItem>();
        giftItem->ID = gift;
        giftItem->name = "玫瑰";
        giftItem->unit = "朵";
        item->giftItem = giftItem;
        item->fromID = from;
        item->fromName = name;
        item->toID = 7001;
        item->toName = "主播七";
        item->useCount = count;
        return item;
    }
    // A line through the room's public chat and its drain, as the room service hands it over.
    void arrive(const std::shared_ptr<VMGiftMessagetItem>& item)
    {
        room->OnPublicChatNotify(item);
        advance(int(VMDirectCoverView::kDrainInterval.count()));
    }
    const std::vector<std::shared_ptr<VMDirectGiftView>>& banners() { return room->giftViews(); }
};

TEST_F(GiftBanners, ComboCountsPopOncePerBurst)
{
    arrive(line(11, "阿明", 3, 10));
    ASSERT_EQ(banners().size(), 1u);
    auto banner = banners().front();
    EXPECT_EQ(banner->xLabel()->text(), "x10");
    EXPECT_EQ(banner->pops(), 0); // the first line shows its count without a pop
    EXPECT_EQ(banner->nameLabel()->text(), "阿明送给主播七");
    EXPECT_EQ(banner->gftLabel()->text(), "10朵玫瑰");

    arrive(line(11, "阿明", 3, 10));
    ASSERT_EQ(banners().size(), 1u);
    EXPECT_EQ(banner->xLabel()->text(), "x20");
    EXPECT_EQ(banner->pops(), 1);
    EXPECT_NEAR(banner->xLabel()->presentationTransform().a, 2.5, 0.3); // just started from 2.5
    advance(300);
    EXPECT_NEAR(banner->xLabel()->presentationTransform().a, 1.0, 1e-6);

    // Three lines during one pop: one more pop once it ends, and the sum shown.
    arrive(line(11, "阿明", 3, 1));
    arrive(line(11, "阿明", 3, 2));
    arrive(line(11, "阿明", 3, 3));
    EXPECT_EQ(banner->xLabel()->text(), "x26");
    EXPECT_EQ(banner->pops(), 2);
    advance(1000);
    EXPECT_EQ(banner->pops(), 3);
}

// A first line of no gifts shows x0; the next line of five adds five to it
// (x5), not five twice over.
TEST_F(GiftBanners, AComboAfterAFirstLineOfZeroCountsEachLineOnce)
{
    arrive(line(11, "阿明", 3, 0));
    ASSERT_EQ(banners().size(), 1u);
    auto banner = banners().front();
    EXPECT_EQ(banner->xLabel()->text(), "x0");
    arrive(line(11, "阿明", 3, 5));
    ASSERT_EQ(banners().size(), 1u);
    EXPECT_EQ(banner->xLabel()->text(), "x5");
    arrive(line(11, "阿明", 3, 2));
    EXPECT_EQ(banner->xLabel()->text(), "x7");
}

TEST_F(GiftBanners, LanesStackUpwardsAndAFourthSenderGoesToTheChat)
{
    const double sh = 667;
    arrive(line(11, "一", 3, 1));
    arrive(line(12, "二", 3, 1));
    arrive(line(13, "三", 3, 1));
    ASSERT_EQ(banners().size(), 3u);
    advance(200);
    const double expected[] = {sh - 325, sh - 395, sh - 465};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(banners()[i]->index(), int(i));
        EXPECT_EQ(banners()[i]->frame(), ui::Rect(15, expected[i], 260, 40));
        EXPECT_EQ(banners()[i]->superview(), room->coverView().get());
    }
    const size_t rows = room->coverView()->talkList().size();
    arrive(line(14, "四", 3, 1));
    EXPECT_EQ(banners().size(), 3u);
    advance(200);
    EXPECT_EQ(room->coverView()->talkList().size(), rows + 1);
}

TEST_F(GiftBanners, ABannerLeavesAfterThreeTicksAndIsReusedFresh)
{
    arrive(line(11, "一", 3, 10));
    auto first = banners().front();
    arrive(line(11, "一", 3, 5)); // x15, and its life back to three ticks
    // It lives three ticks of the one-second ageing after its last gift: 2 to 3 s.
    int waited = 0;
    while (!banners().empty() && waited < 4000) {
        advance(10);
        waited += 10;
    }
    EXPECT_GT(waited, 2000);
    EXPECT_LE(waited, 3000);
    EXPECT_TRUE(banners().empty());
    EXPECT_GT(first->presentationAlpha(), 0.0); // fading
    advance(100);
    EXPECT_EQ(first->presentationAlpha(), 0.0);
    advance(10);
    ASSERT_EQ(room->giftTrash().size(), 1u);

    arrive(line(12, "二", 4, 7));
    ASSERT_EQ(banners().size(), 1u);
    EXPECT_EQ(banners().front(), first);
    EXPECT_EQ(first->alpha(), 1.0);
    EXPECT_EQ(first->xLabel()->text(), "x7"); // not 15 + 7
    EXPECT_EQ(first->index(), 0);
}

TEST_F(GiftBanners, OnlyANameWiderThanItsWindowScrolls)
{
    arrive(line(11, "小", 3, 1));
    auto still = banners().front();
    advance(500);
    EXPECT_EQ(still->nameLabel()->presentationTransform().tx, 0);
    EXPECT_EQ(still->giftImageView()->frame().x(), 168);

    // The widest name line that still fits: at most 118 points (118 + the
    // 38-point avatar + 45 + 12 = 213) stays still too.
    std::string name;
    const platform::Font font = still->nameLabel()->font();
    auto lineWidth = [&](const std::string& n) { return WQSize::sizeWithFontByHeight(n + "送给主播七", font, 16).width; };
    double best = 0;
    for (int w = 0; w <= 5; ++w)
        for (int i = 0; i <= 14; ++i)
            for (int d = 0; d <= 6; ++d) {
                const std::string candidate = std::string(w, 'W') + std::string(i, 'i') + std::string(d, '.');
                const double width = lineWidth(candidate);
                if (width <= 118 && width > best) {
                    best = width;
                    name = candidate;
                }
            }
    ASSERT_GE(lineWidth(name), 117.5) << name;
    ASSERT_LE(lineWidth(name), 118);
    arrive(line(13, name, 3, 1));
    auto edge = banners().back();
    ASSERT_EQ(edge->nameLabel()->text(), name + "送给主播七");
    advance(1000);
    EXPECT_EQ(edge->nameLabel()->presentationTransform().tx, 0);

    arrive(line(12, "一个非常非常非常长的名字的观众", 3, 1));
    auto moving = banners().back();
    advance(500);
    const double a = moving->nameLabel()->presentationTransform().tx;
    advance(500);
    const double b = moving->nameLabel()->presentationTransform().tx;
    EXPECT_LT(b, a); // runs leftwards
    EXPECT_LE(a, VMDirectGiftView::kNameWindow);

    const auto dir = std::filesystem::temp_directory_path() / "live-panel-shots";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(ui::renderPng(*room->coverView(), dir / "gift-banners.png"));
}

TEST_F(GiftBanners, ASenderWithoutANameShowsHisId)
{
    arrive(line(4242, "", 3, 1));
    ASSERT_EQ(banners().size(), 1u);
    EXPECT_EQ(banners().front()->nameLabel()->text(), "4242送给主播七");
}

class CountdownRing : public LiveRoomTest {};

TEST_F(CountdownRing, RadiiFollowWidthAndOffset)
{
    auto ring = ui::make<XXProgressView>(ui::Rect(0, 0, 44, 44));
    EXPECT_EQ(ring->trackRadius(), 17);
    EXPECT_EQ(ring->ringRadius(), 17.5);
    ring->setOffset(2);
    ring->setProgressLineWidth(9); // redraws both circles with the offset
    EXPECT_EQ(ring->trackRadius(), 15);
    EXPECT_EQ(ring->ringRadius(), 15.5);
}

TEST_F(CountdownRing, RunsDownFromTheProgressInThirtySeconds)
{
    auto ring = ui::make<XXProgressView>(ui::Rect(0, 0, 44, 44));
    ring->setProgress(1);
    auto strokeEnd = [&] { return ring->progressLayer()->presentationValue("strokeEnd")->number(); };
    EXPECT_NEAR(strokeEnd(), 1.0, 1e-6);
    EXPECT_FALSE(ring->timerRunning()); // no step: no number timer to spin
    advance(15000);
    EXPECT_NEAR(strokeEnd(), 0.5, 1e-3);
    ring->setProgress(0.8); // a new send restarts the run-down
    EXPECT_NEAR(strokeEnd(), 0.8, 1e-6);
    advance(30000);
    EXPECT_NEAR(strokeEnd(), 0.0, 1e-6);
    ring->setProgress(0);
    EXPECT_NEAR(strokeEnd(), 0.0, 1e-6);

    // A full ring empties exactly at 30 s.
    auto full = ui::make<XXProgressView>(ui::Rect(0, 0, 44, 44));
    full->setProgress(1);
    auto fullEnd = [&] { return full->progressLayer()->presentationValue("strokeEnd")->number(); };
    advance(29900);
    EXPECT_NEAR(fullEnd(), 0.1 / 30, 1e-4);
    advance(100);
    EXPECT_NEAR(fullEnd(), 0.0, 1e-6);
    advance(1000);
    EXPECT_NEAR(fullEnd(), 0.0, 1e-6);
}

TEST_F(CountdownRing, ANumberTimerStopsAtThirtyAndANewRunReplacesIt)
{
    auto ring = ui::make<XXProgressView>(ui::Rect(0, 0, 44, 44));
    ring->setStep(1);
    ring->setSumSteps(33);
    ring->setProgress(1);
    EXPECT_TRUE(ring->timerRunning());
    advance(2000);
    EXPECT_TRUE(ring->timerRunning());
    advance(1000);
    EXPECT_FALSE(ring->timerRunning());
    EXPECT_EQ(ring->sumSteps(), 30);
}

} // namespace
