// The overlay's level-up and award lanes as the room feeds them: level
// changes from the room become level-up lines 2.0 s apart, small awards join
// that lane, big awards stack 1.0 s apart in front of each other; and the
// level-up line's text with its badge.
#include "RoomScreenFixture.h"

#include "app_kit/level/XXChatLevelView.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/XXWinningView.h"
#include "live_room/XXlevelupMessageView.h"
#include "model/VMMessageItem.h"
#include "platform/UserDefaults.h"

using live_room_test::LiveRoomTest;
using live_room_test::RoomScreen;

namespace {

class OverlayLanes : public RoomScreen {
protected:
    void SetUp() override
    {
        RoomScreen::SetUp();
        platform::UserDefaults::standard().set("IS_FIRST_IN_ROOM", true);
        openViewer(1);
        room->OnLoginRoomSucc();
        advance(1000);
    }
    VMDirectCoverView& cover() { return *room->coverView(); }
    std::vector<XXWinningView*> bigBanners()
    {
        std::vector<XXWinningView*> out;
        for (const auto& view : cover().subviews())
            if (auto* banner = dynamic_cast<XXWinningView*>(view.get()); banner && view->tag() != ui::stringTag("winning"))
                out.push_back(banner);
        return out;
    }
    static nlohmann::json award(const nlohmann::json& multiple)
    {
        return {{"AwardPropMultiple", multiple}, {"AwardPropTimes", 1}, {"userName", "阿明"}};
    }
};

TEST_F(OverlayLanes, AMultipleOf500IsABigAward)
{
    struct Row {
        nlohmann::json multiple;
        bool big;
    };
    const Row rows[] = {{499, false}, {"499", false}, {500, true}, {"500", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.multiple.dump());
        const size_t before = bigBanners().size();
        room->onAwardListBroadcast(nlohmann::json::array({award(row.multiple)}), 11, "阿明", 3);
        EXPECT_EQ(bigBanners().size(), before + (row.big ? 1 : 0));
        auto* small = cover().viewWithTag(ui::stringTag("winning"));
        if (!row.big) {
            ASSERT_NE(small, nullptr);
            EXPECT_FALSE(small->isHidden());
        }
        advance(6000); // both lanes run dry
    }
}

TEST_F(OverlayLanes, LevelUpsShowTwoSecondsApartAndTheLaneHidesAfterTheLast)
{
    for (int level : {3, 4, 5})
        room->OnLiveZovuLevelExpChangeNotify(1, 11, "阿明", 1, level, 0, 1);
    auto* lane = cover().levelupZovuView();
    EXPECT_FALSE(lane->isHidden());
    EXPECT_FALSE(cover().levelupZovuIsEnd());
    EXPECT_EQ(cover().levelupQueued(), 2u);
    advance(1999);
    EXPECT_EQ(cover().levelupQueued(), 2u);
    advance(1);
    EXPECT_EQ(cover().levelupQueued(), 1u);
    advance(2000);
    EXPECT_EQ(cover().levelupQueued(), 0u);
    EXPECT_FALSE(lane->isHidden());
    advance(1999);
    EXPECT_FALSE(lane->isHidden());
    advance(1);
    EXPECT_TRUE(lane->isHidden());
    EXPECT_TRUE(cover().levelupZovuIsEnd());
}

TEST_F(OverlayLanes, ALevelUpLineSlidesInAboveTheChatList)
{
    room->OnLiveZovuLevelExpChangeNotify(1, 11, "阿明", 1, 5, 0, 1);
    auto* lane = cover().levelupZovuView();
    const double y = 667 - 240 - 30;
    EXPECT_LT(lane->presentationFrame().x(), 0); // waits off the left edge
    advance(600);
    EXPECT_EQ(lane->presentationFrame().x(), 0);
    EXPECT_EQ(lane->frame().y(), y);
    ASSERT_NE(lane->label(), nullptr);
    EXPECT_GT(lane->frame().width(), 10);
}

TEST_F(OverlayLanes, BigAwardsStackOneSecondApartTheLaterInFront)
{
    room->onAwardListBroadcast(nlohmann::json::array({award(500), award(800)}), 11, "阿明", 3);
    ASSERT_EQ(bigBanners().size(), 1u);
    advance(1000);
    auto banners = bigBanners();
    ASSERT_EQ(banners.size(), 2u);
    EXPECT_EQ(banners[0]->frame(), banners[1]->frame());
    advance(200);
    // The second is brought in front of everything the overlay holds.
    EXPECT_EQ(cover().subviews().back().get(), banners[1]);
    EXPECT_TRUE(cover().bigAwardZovuIsEnd() == false);
    advance(1000);
    EXPECT_TRUE(cover().bigAwardZovuIsEnd());
    advance(5000); // each leaves 5 s after it came
    EXPECT_TRUE(bigBanners().empty());
}

class LevelupLine : public LiveRoomTest {};

TEST_F(LevelupLine, OnlyLevelUpsMakeALineAndTheBadgeFollowsTheKind)
{
    auto line = [](int kind, int levelType) {
        auto item = std::make_shared<VMMessageItem>();
        item->setMessageWithChatType(kind, 11, 0, {}, {}, "升级到LV5");
        item->fromName = "";
        item->levelType = levelType;
        item->givenGiftLevel = 5;
        item->givenGiftBase = 1;
        item->acceptGiftLevel = 5;
        item->acceptGiftBase = 1;
        return item;
    };
    EXPECT_EQ(XXlevelupMessageView::updateWithMessageItem(line(0, 1)), nullptr);
    EXPECT_EQ(XXlevelupMessageView::updateWithMessageItem(line(8, 1)), nullptr);
    for (int levelType : {1, 2}) {
        SCOPED_TRACE(levelType);
        const auto text = XXlevelupMessageView::updateWithMessageItem(line(15, levelType));
        ASSERT_NE(text, nullptr);
        // A sender without a name still gets the badge between "恭喜" and the level text.
        EXPECT_EQ(text->attributedText().string(), " 恭喜  升级到LV5");
        const auto& runs = text->attributedText().runs();
        const auto badge = std::find_if(runs.begin(), runs.end(), [](const auto& r) { return r.attachment.has_value(); });
        ASSERT_NE(badge, runs.end());
        EXPECT_EQ(badge->range.location, XXlevelupMessageView::kBadgeIndex);
        EXPECT_NE(dynamic_cast<XXChatLevelView*>(badge->attachment->view.get()), nullptr);
    }
}

} // namespace
