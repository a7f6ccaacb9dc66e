// The overlay's level-up and award lanes as the room feeds them: level
// changes from the room become level-up lines 2.0 s apart, small awards join
// that lane, big awards stack 1.0 s apart in front of each other; and the
// level-up line's text with its badge.
#include "RoomScreenFixture.h"

#include "app_kit/level/XXChatLevelView.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/XXWinningView.h"
#include "live_room/UIXLabel.h"
#include "platform/Utf16.h"
#include "support/GoldenImage.h"
#include "live_room/VMDirectLevelUpView.h"
#include "live_room/XXlevelupMessageView.h"
#include "app_kit/level/VMLevelImageView.h"
#include "model/VMGiftMessagetItem.h"
#include "model/VMGiftItem.h"
#include "live_room/VMDirectGiftView.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UITextField.h"
#include "model/VMMessageItem.h"
#include "platform/UserDefaults.h"

#include <set>

using live_room_test::LiveRoomTest;
using live_room_test::RoomScreen;

namespace {

// A viewer logged in to a live zovu, with the opening second already run, so that the times in the
// tests count from the first event they feed in. Events enter through the room's callbacks, and
// the overlay's queues, flags and subviews show what became of them.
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
    // The small banner carries the tag "winning"; any other XXWinningView directly in the overlay
    // counts as big. The list runs from back to front. Its pointers own nothing, so it is asked
    // for again after the clock has moved.
    std::vector<XXWinningView*> bigBanners()
    {
        std::vector<XXWinningView*> out;
        for (const auto& view : cover().subviews())
            if (auto* banner = dynamic_cast<XXWinningView*>(view.get()); banner && view->tag() != ui::stringTag("winning"))
                out.push_back(banner);
        return out;
    }
    // The multiple is passed as JSON because a broadcast may carry it as a number or as a string.
    // A count of 1 means a win without a streak.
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
    // Both sides of the limit, in both forms: 499 still goes to the small lane, 500 is the first
    // big one.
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
        // A small award holds its lane for 2 s and a big one leaves after 5.2 s, so 6 s lets the
        // next row start with no banner left over.
        advance(6000); // both lanes run dry
    }
}

TEST_F(OverlayLanes, LevelUpsShowTwoSecondsApartAndTheLaneHidesAfterTheLast)
{
    // The first line shows at once and two wait. The next come at 2 s and 4 s, and the lane hides
    // at 6 s. The steps of 1999 ms and then 1 ms pin each change to its millisecond.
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
    // An empty queue is not the end: the last line still has its own two seconds, from 4 s to 6 s.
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
    // The screen's height less the chat list's 240 and the 30 points the lane stands above it:
    // 397.
    const double y = 667 - 240 - 30;
    // The presentation frame is where the view is drawn during the slide; the plain frame holds
    // the place it is going to.
    EXPECT_LT(lane->presentationFrame().x(), 0); // waits off the left edge
    advance(600);
    EXPECT_EQ(lane->presentationFrame().x(), 0);
    EXPECT_EQ(lane->frame().y(), y);
    ASSERT_NE(lane->label(), nullptr);
    EXPECT_GT(lane->frame().width(), 10);
}

TEST_F(OverlayLanes, BigAwardsStackOneSecondApartTheLaterInFront)
{
    // One broadcast with two big awards: the first shows at once, the second waits for the chain's
    // next step at 1 s.
    room->onAwardListBroadcast(nlohmann::json::array({award(500), award(800)}), 11, "阿明", 3);
    ASSERT_EQ(bigBanners().size(), 1u);
    advance(1000);
    auto banners = bigBanners();
    ASSERT_EQ(banners.size(), 2u);
    // Both take the same place, so only the drawing order decides which one is seen.
    EXPECT_EQ(banners[0]->frame(), banners[1]->frame());
    advance(200);
    // The second is brought in front of everything the overlay holds.
    EXPECT_EQ(cover().subviews().back().get(), banners[1]);
    // At 1.2 s the queue is empty but the chain still runs. Its step at 2 s finds nothing waiting
    // and ends it.
    EXPECT_TRUE(cover().bigAwardZovuIsEnd() == false);
    advance(1000);
    EXPECT_TRUE(cover().bigAwardZovuIsEnd());
    advance(5000); // each leaves 5 s after it came
    EXPECT_TRUE(bigBanners().empty());
}

// Applying the room kind empties the waiting awards and ends their chain:
// awards that come after it run one chain, a second apart, not two.
TEST_F(OverlayLanes, AfterTheRoomKindBigAwardsStillComeOneSecondApart)
{
    // 500 shows at 0 and 600 would follow at 1 s. The room kind, applied at 0.8 s, drops 600, and
    // 700 then starts a chain of its own, with 800 due at 1.8 s and 900 at 2.8 s.
    room->onAwardListBroadcast(nlohmann::json::array({award(500), award(600)}), 11, "阿明", 3);
    ASSERT_EQ(bigBanners().size(), 1u);
    advance(800);
    cover().setRoomType(1);
    room->onAwardListBroadcast(nlohmann::json::array({award(700), award(800), award(900)}), 11, "阿明", 3);
    ASSERT_EQ(bigBanners().size(), 2u);
    advance(300); // the old chain's next step was due here
    EXPECT_EQ(bigBanners().size(), 2u);
    advance(800);
    // At 1.9 s the new chain has made one step: 500, 700 and 800 are up. None has left yet, as the
    // first goes only at 5.2 s, so the counts here are of arrivals.
    EXPECT_EQ(bigBanners().size(), 3u);
    advance(1000);
    EXPECT_EQ(bigBanners().size(), 4u);
    advance(1000);
    // The step at 3.8 s found the queue empty.
    EXPECT_TRUE(cover().bigAwardZovuIsEnd());
    advance(6000); // each leaves 5 s after it came
    EXPECT_TRUE(bigBanners().empty());
}

// A big award and the user's own gift at once, whichever comes first, and
// with the chat input open: the user's own banner is seen whole for as long
// as it stays (nothing of the overlay drawn in front of it), no text of the
// overlay lies over another while it shows, and the award is seen once the
// banner has gone and the input has closed, never under the chat lines.
TEST_F(OverlayLanes, ABigAwardNeverHidesTheUsersOwnGiftBanner)
{
    live_room_test::pictureBundle();
    const struct Row {
        const char* why;
        bool awardFirst;
        bool chatBarUp;
        const char* picture;
    } rows[] = {
        {"the award first", true, false, "lanes-award-then-own-gift.png"},
        {"the gift first", false, false, "lanes-own-gift-then-award.png"},
        {"the chat bar up", true, true, "lanes-award-and-own-gift-chat-bar-up.png"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // The open input changes the layout, and big awards are held back as long as it is up.
        if (row.chatBarUp) {
            ASSERT_TRUE(ui::UIEvents::tapView(*cover().chatBtn()));
            advance(500);
            ASSERT_TRUE(cover().textField()->isFirstResponder());
            ASSERT_TRUE(ui::UIEvents::typeText("Hello room"));
        }
        // The gift is sent under the user's own ID, which makes its banner the user's own.
        const auto gift = live_room_test::rosesFrom(me->ID, me->name(), 1);
        if (row.awardFirst) {
            room->onAwardListBroadcast(nlohmann::json::array({award(800)}), 11, "阿明", 3);
            advance(300);
            // Shown and waiting awards are added up, because an award that is held back must be in
            // the queue and not lost.
            ASSERT_EQ(bigBanners().size() + cover().bigAwardQueued(), 1u);
        }
        room->OnPublicChatNotify(gift);
        advance(100);
        if (!row.awardFirst)
            room->onAwardListBroadcast(nlohmann::json::array({award(800)}), 11, "阿明", 3);
        ASSERT_EQ(room->giftViews().size(), 1u);
        // This is a shared pointer, so the banner can still be asked for its alpha and compared
        // after the room has dropped it.
        const auto banner = room->giftViews().front();
        int looks = 0;
        bool kept = false;
        // A look every 100 ms until the room drops the banner or it has faded out. The overlap
        // must be absent at each look, not just at rest, since banners slide and fade.
        while (!room->giftViews().empty() && room->giftViews().front() == banner && banner->alpha() > 0.01) {
            advance(100);
            ++looks;
            const ui::Rect at = banner->convertRectTo(banner->bounds(), window.get());
            const auto& parts = cover().subviews();
            // Later subviews are drawn in front, so only those after the banner's own place can
            // cover it.
            auto it = std::find_if(parts.begin(), parts.end(), [&](const auto& v) { return v == banner; });
            ASSERT_NE(it, parts.end());
            // The banners and lanes drawn after it (the open input's chat
            // list, which has no ground, lies in front of them all: its lines
            // are held to the texts' rule below).
            const std::set<std::string> lanes{"VMDirectGiftView", "XXWinningView", "XXlevelupMessageView",
                                              "XXYDanMuView"};
            for (++it; it != parts.end(); ++it) {
                if (!live_room_test::shownOnScreen(**it) || !lanes.count((*it)->className()))
                    continue;
                const ui::Rect over = (*it)->convertRectTo((*it)->bounds(), window.get());
                const ui::Rect both = over.intersection(at);
                // An overlap counts only when it is more than half a point both ways, so views
                // that merely touch or round to a shared edge pass.
                EXPECT_FALSE(both.width() > 0.5 && both.height() > 0.5)
                    << (*it)->className() << " lies over the user's own banner " << looks * 100 << " ms in";
            }
            const auto texts = live_room_test::shownTexts(cover(), *window);
            // Each pair of texts is compared once, with `j` starting after `i`.
            for (size_t i = 0; i < texts.size(); ++i)
                for (size_t j = i + 1; j < texts.size(); ++j) {
                    const ui::Rect both = texts[i].second.intersection(texts[j].second);
                    EXPECT_FALSE(both.width() > 0.5 && both.height() > 0.5)
                        << "\"" << texts[i].first << "\" lies over \"" << texts[j].first << "\" " << looks * 100
                        << " ms in";
                }
            // The tenth look is one second in, when the banner is up and the picture shows the
            // lanes as a viewer sees them.
            if (looks == 10 && !kept) {
                kept = true;
                ASSERT_TRUE(ui::renderPng(*window, std::filesystem::path(VELMORA_TEST_BINARY_DIR) / row.picture));
            }
        }
        // Guards the loop itself: had the banner gone at once, the checks above would have passed
        // on hardly a look.
        EXPECT_GE(looks, 20) << "the banner stays its two to three seconds";
        if (row.chatBarUp) {
            // Longer than the one second between the chain's steps, so an award that wrongly
            // ignored the input would have come out by now.
            advance(1100);
            for (auto* big : bigBanners())
                EXPECT_FALSE(live_room_test::shownOnScreen(*big)) << "an award under the open input's chat lines";
            // Closing the input is what lets the held award be seen.
            cover().textField()->resignFirstResponder();
            advance(300);
        }
        // Its turn comes once the banner has gone, for what is left of its time.
        advance(1100);
        const auto awards = bigBanners();
        ASSERT_EQ(awards.size(), 1u);
        EXPECT_TRUE(live_room_test::shownOnScreen(*awards.front())) << "the award is never seen";
        // Past the award's 5.2 s, so that the next row starts without it.
        advance(6000);
        EXPECT_TRUE(bigBanners().empty());
    }
}

// The line's text is built by a static method from a message alone, so no room is opened here; the
// base fixture is enough.
class LevelupLine : public LiveRoomTest {};

TEST_F(LevelupLine, OnlyLevelUpsMakeALineAndTheBadgeFollowsTheKind)
{
    // Giver and receiver get the same level and base, so a difference between the two badges can
    // come only from `levelType`.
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
    // Kinds 0 and 8 are not level-ups and give null; kind 15 makes the line.
    EXPECT_EQ(XXlevelupMessageView::updateWithMessageItem(line(0, 1)), nullptr);
    EXPECT_EQ(XXlevelupMessageView::updateWithMessageItem(line(8, 1)), nullptr);
    for (int levelType : {1, 2}) {
        SCOPED_TRACE(levelType);
        const auto text = XXlevelupMessageView::updateWithMessageItem(line(15, levelType));
        ASSERT_NE(text, nullptr);
        // A sender without a name still gets the badge between "恭喜" and the level text.
        EXPECT_EQ(text->attributedText().string(), " 恭喜  升级到LV5");
        // The badge is not part of the readable text: it is the run that has an attachment, and
        // the attachment holds the view.
        const auto& runs = text->attributedText().runs();
        const auto badge = std::find_if(runs.begin(), runs.end(), [](const auto& r) { return r.attachment.has_value(); });
        ASSERT_NE(badge, runs.end());
        EXPECT_EQ(badge->range.location, 3u); // after " 恭喜"
        EXPECT_EQ(XXlevelupMessageView::kBadgeIndex, 3u);
        auto* view = dynamic_cast<XXChatLevelView*>(badge->attachment->view.get());
        ASSERT_NE(view, nullptr);
        // A charm level-up (type 2) wears the anchor's tier picture; a wealth
        // level-up the coloured disc with its number, and no picture.
        bool picture = false;
        for (const auto& sub : view->subviews())
            picture = picture || dynamic_cast<ui::UIImageView*>(sub.get()) != nullptr;
        EXPECT_EQ(picture, levelType == 2);
        // The shadow belongs to the disc. Comparing two truths checks both kinds: none with the
        // picture, some without it.
        EXPECT_EQ(view->shadowOpacity() == 0, levelType == 2);
    }
}

// --- The award banner ------------------------------------------------------------------------

class AwardBanner : public LiveRoomTest {
protected:
    // A banner built without the overlay. The width of 185 is only a start: building it replaces
    // the width with what the text needs.
    static std::shared_ptr<XXWinningView> small(const nlohmann::json& award)
    {
        auto banner = ui::make<XXWinningView>(ui::Rect(10, 387, 185, 20), award);
        banner->buildLayoutWithData(award);
        return banner;
    }
    // In an award line the sender stands in `fromName`, beside the awards and not only inside
    // them.
    static std::shared_ptr<VMGiftMessagetItem> awardLine(const std::string& from, const nlohmann::json& awards)
    {
        auto item = std::make_shared<VMGiftMessagetItem>();
        item->fromName = from;
        item->infoArray = awards;
        return item;
    }
};

TEST_F(AwardBanner, SmallBannersSayTheWinAndTheStreak)
{
    // The rows cover a number and a string, one win and a streak. A multiple of 0 builds no label,
    // so its row ends after that check.
    struct Row {
        nlohmann::json award;
        const char* text;  // nullptr: nothing is built
    } rows[] = {
        {{{"AwardPropMultiple", 499}, {"AwardPropTimes", 1}, {"userName", "阿明"}}, "恭喜!阿明中499倍大奖"},
        {{{"AwardPropMultiple", "20"}, {"AwardPropTimes", "1"}, {"userName", "Ann"}}, "恭喜!Ann中20倍大奖"},
        {{{"AwardPropMultiple", 499}, {"AwardPropTimes", 2}, {"userName", "阿明"}}, "恭喜!阿明连中2次499倍大奖"},
        {{{"AwardPropMultiple", 0}, {"AwardPropTimes", 1}, {"userName", "阿明"}}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.award.dump());
        const auto banner = small(row.award);
        if (!row.text) {
            EXPECT_EQ(banner->label(), nullptr);
            continue;
        }
        ASSERT_NE(banner->label(), nullptr);
        EXPECT_EQ(banner->label()->text(), row.text);
        EXPECT_FALSE(banner->isBig());
        // As wide as the text plus 12 on each side, where it was put.
        const double w = banner->label()->frame().width();
        EXPECT_EQ(banner->frame().width(), w + 24);
        EXPECT_EQ(banner->frame().x(), 10);
        // Half the height of 20, which makes the ends round.
        EXPECT_EQ(banner->cornerRadius(), 10);
        // The pink pill: a 1.5 border and a 40 % fill in 246, 47, 116.
        EXPECT_EQ(banner->borderWidth(), 1.5);
        EXPECT_TRUE(live_room_test::sameColour(banner->borderColor(), ui::rgb(246, 47, 116)));
        ASSERT_TRUE(banner->backgroundColor());
        EXPECT_TRUE(live_room_test::sameColour(*banner->backgroundColor(), ui::rgb(246, 47, 116, 0.4)));
    }
    // A name too wide for the screen: the pill spans it, 3 points in from each side.
    const auto wide = small({{"AwardPropMultiple", 300}, {"AwardPropTimes", 1}, {"userName", std::string(60, 'W')}});
    EXPECT_EQ(wide->frame().x(), 3);
    EXPECT_EQ(wide->frame().width(), 375 - 6);
    EXPECT_EQ(wide->label()->frame().width(), 375 - 6 - 24);
}

TEST_F(AwardBanner, AnUpdateRewritesASmallBannerButNotABigOne)
{
    const auto banner = small({{"AwardPropMultiple", 3}, {"AwardPropTimes", 1}, {"userName", "Ann"}});
    banner->updateWithData({{"AwardPropMultiple", 8}, {"AwardPropTimes", 3}, {"userName", "Bo"}});
    EXPECT_EQ(banner->label()->text(), "恭喜!Bo连中3次8倍大奖");
    // 500 belongs to the big banner, so the small one ignores the update and keeps its last text.
    banner->updateWithData({{"AwardPropMultiple", 500}, {"AwardPropTimes", 1}, {"userName", "Cy"}});
    EXPECT_EQ(banner->label()->text(), "恭喜!Bo连中3次8倍大奖");
    // An award line's update names its sender and one win, whatever the streak.
    banner->updateWithItemData(awardLine("Dee", {{{"AwardPropMultiple", 40}, {"AwardPropTimes", 2}, {"userName", "x"}}}));
    EXPECT_EQ(banner->label()->text(), "恭喜!Dee中40倍大奖");
}

// An award's numbers as a broadcast may forge them: one out of every integer
// range reads as missing (no banner, nothing printed), never as whatever the
// undefined conversion happened to give.
TEST_F(AwardBanner, NumbersOutOfRangeReadAsMissing)
{
    // `read` is the number taken from the award and `text` the line made from it.
    struct Row {
        const char* why;
        nlohmann::json multiple;
        int64_t read;
        const char* text;
    };
    const Row rows[] = {
        {"an integer", 30, 30, "恭喜!阿明中30倍大奖"},
        {"a real, cut toward zero", 30.7, 30, "恭喜!阿明中30倍大奖"},
        {"far past 64 bits", 1e300, 0, "恭喜!阿明中倍大奖"},
        {"far below", -1e300, 0, "恭喜!阿明中倍大奖"},
        {"not a number", nlohmann::json::array({1}), 0, "恭喜!阿明中倍大奖"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const nlohmann::json award = {{"AwardPropMultiple", row.multiple}, {"AwardPropTimes", 1}, {"userName", "阿明"}};
        // A missing number reads as 0 and prints as nothing, so the line has no digits between the
        // name and "倍". The text alone does not stop a banner; building one does, by refusing a
        // multiple of 0.
        EXPECT_EQ(XXWinningView::multipleOf(award), row.read);
        EXPECT_EQ(XXWinningView::smallText(award), row.text);
    }
}

TEST_F(AwardBanner, ABigBannerSlidesInWithTheNameAndTheMultipleAndLeavesAfterFiveSeconds)
{
    // The banner leaves by removing itself from its superview, so it needs a host for the test to
    // see it go.
    auto host = ui::make<ui::UIView>(ui::mainScreenBounds());
    auto banner = ui::make<XXWinningView>(ui::Rect(10, 267, 202, 150), nlohmann::json());
    banner->buildLayoutWithData({{"AwardPropMultiple", 800}, {"AwardPropTimes", 2}, {"userName", "阿明"}});
    host->addSubview(banner);
    ASSERT_TRUE(banner->isBig());
    EXPECT_EQ(banner->label()->text(), "恭喜阿明中奖");
    EXPECT_EQ(banner->numLabel()->text(), "连中2次800倍");
    // It starts left of the screen and reaches x = 12 after 0.2 s.
    EXPECT_LT(banner->presentationFrame().x(), 0);
    advance(200);
    EXPECT_EQ(banner->presentationFrame().x(), 12);
    // 200 + 4799 is 4.999 s, and it is still there. The next 201 ms reach 5.2 s, which is the 0.2
    // s slide in plus five seconds.
    advance(4799);
    EXPECT_EQ(banner->superview(), host.get());
    advance(201);
    EXPECT_EQ(banner->superview(), nullptr);

    // With one win the streak's words are left out, and a multiple given as a string is big as
    // well.
    auto once = ui::make<XXWinningView>(ui::Rect(10, 267, 202, 150), nlohmann::json());
    once->buildLayoutWithData({{"AwardPropMultiple", "500"}, {"AwardPropTimes", 1}, {"userName", "Bo"}});
    EXPECT_EQ(once->numLabel()->text(), "500倍");
}

TEST_F(AwardBanner, AZeroMultipleLeavesAnEmptyClearViewOfTheGivenFrame)
{
    // Zero, a negative number and a string without digits all count as no award. The view keeps
    // its frame and gets no label, ground or animation.
    for (const nlohmann::json& multiple : {nlohmann::json(0), nlohmann::json(-3), nlohmann::json("x")}) {
        SCOPED_TRACE(multiple.dump());
        auto banner = ui::make<XXWinningView>(ui::Rect(10, 267, 202, 150), nlohmann::json());
        banner->buildLayoutWithData({{"AwardPropMultiple", multiple}, {"AwardPropTimes", 1}, {"userName", "阿明"}});
        EXPECT_EQ(banner->frame(), ui::Rect(10, 267, 202, 150));
        EXPECT_TRUE(banner->subviews().empty());
        EXPECT_FALSE(banner->backgroundColor().has_value());
        EXPECT_EQ(ui::UIView::runningAnimationCount(), 0u);
    }
}

// The big banner on the bundle's own pictures, which set its size.
class BigAwardBanner : public LiveRoomTest {
protected:
    void SetUp() override
    {
        LiveRoomTest::SetUp();
        static platform::Bundle bundle{std::filesystem::path(VELMORA_RESOURCES_DIR)};
        ui::UIImage::setBundle(&bundle);
        host = ui::make<ui::UIView>(ui::mainScreenBounds());
        host->setBackgroundColor(ui::rgb(40, 40, 48));
    }
    // The host and its banners go first, while the clock and the picture bundle are still set up.
    void TearDown() override
    {
        host.reset();
        LiveRoomTest::TearDown();
    }
    // The multiple is fixed at 500, the lowest that makes a big banner; the tests vary only the
    // name and the streak.
    std::shared_ptr<XXWinningView> big(const std::string& name, int times = 1)
    {
        auto banner = ui::make<XXWinningView>(ui::Rect(10, 267, 202, 150), nlohmann::json());
        banner->buildLayoutWithData({{"AwardPropMultiple", 500}, {"AwardPropTimes", times}, {"userName", name}});
        host->addSubview(banner);
        return banner;
    }
    std::shared_ptr<ui::UIView> host;
};

TEST_F(BigAwardBanner, TakesTheLightsSizeSlidesInPulsesAndIsGoneAfterFiveSecondsAndAFifth)
{
    // The expected size is read from the picture, so the checks follow it and not a number written
    // here.
    const auto light = ui::UIImage::imageNamed("big_award_light");
    ASSERT_TRUE(light);
    const auto banner = big("阿明");
    const ui::Size size = light->size();
    EXPECT_EQ(banner->frame().size, size);
    EXPECT_EQ(banner->frame().x(), 12);
    EXPECT_EQ(banner->frame().y(), 267);
    EXPECT_EQ(banner->presentationFrame().x(), -size.width);
    advance(100);
    // Half of the 0.2 s slide is half of the way. With a light 202 wide that is from -202 to 12,
    // so -95 in the middle.
    EXPECT_NEAR(banner->presentationFrame().x(), (12 - size.width) / 2, 1.0);
    advance(100);
    EXPECT_EQ(banner->presentationFrame().x(), 12);
    // The light breathes from 0.4 to 1.0 and back, a second each way.
    auto* glow = banner->lightView();
    ASSERT_NE(glow, nullptr);
    // The pulse begins when the slide ends, at 0.2 s. It is looked at 1 ms later, then at 1.2 s
    // and at 2.2 s.
    advance(1);
    EXPECT_NEAR(glow->presentationAlpha(), 0.4, 0.01);
    advance(999);
    EXPECT_NEAR(glow->presentationAlpha(), 1.0, 0.01);
    advance(1000);
    EXPECT_NEAR(glow->presentationAlpha(), 0.4, 0.01);
    // Both lines are outlined.
    EXPECT_NE(dynamic_cast<UIXLabel*>(banner->label()), nullptr);
    EXPECT_NE(dynamic_cast<UIXLabel*>(banner->numLabel()), nullptr);
    // The number's line is as wide as the light and starts 58 points above its lower edge.
    EXPECT_EQ(banner->numLabel()->frame(), ui::Rect(0, size.height - 58, size.width, 20));
    advance(2999); // 5.199 s
    EXPECT_EQ(banner->superview(), host.get());
    advance(1);
    EXPECT_EQ(banner->superview(), nullptr);
}

TEST_F(BigAwardBanner, AFittingNameStandsCentredAndALongOneScrollsAThirdOfASecondPerCharacter)
{
    const auto still = big("阿明");
    // The name lies in a clipping box, so a long one scrolls inside it and does not run over the
    // picture.
    ui::UIView* box = still->label()->superview();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->clipsToBounds());
    EXPECT_EQ(box->frame().height(), 27);
    const ui::Rect l = still->label()->frame();
    EXPECT_NEAR(l.x() + l.width() / 2, box->bounds().width() / 2, 1e-9);
    // A name that fits must not move, even after three seconds.
    advance(3000);
    EXPECT_EQ(still->label()->presentationTransform().tx, 0);

    const std::string name = "一位名字非常非常长的幸运观众朋友";
    const auto moving = big(name);
    const double w = moving->label()->frame().width();
    ASSERT_GT(w, moving->label()->superview()->bounds().width());
    EXPECT_EQ(moving->label()->center().x - w / 2, 0); // starts at the box's left edge, untranslated
    // The division is in whole numbers before the cast: 2 + 16 + 2 characters make 20, and 20 / 3
    // gives 6 seconds for one pass.
    const double seconds = double(platform::utf16::length("恭喜" + name + "中奖") / 3);
    // Half of the seconds, in milliseconds: 3000 of 6000, so the label has moved by half its
    // width.
    advance(int(seconds * 500));
    EXPECT_NEAR(moving->label()->presentationTransform().tx, -w / 2, 1.0);
    // At 5.999 s the label has almost left the box. Two milliseconds later the pass is over and
    // the next has begun near 0.
    advance(int(seconds * 500) - 1);
    EXPECT_LT(moving->label()->presentationTransform().tx, -w + 2);
    advance(2);
    EXPECT_GT(moving->label()->presentationTransform().tx, -2); // and again from the start
}

TEST_F(BigAwardBanner, LooksRight)
{
    const auto banner = big("阿明", 3);
    // The slide has just ended and the light is at the start of its pulse. On the virtual clock
    // this is the same moment in each run, which a comparison of pictures needs.
    advance(200);
    host->layoutIfNeeded();
    const platform::Image whole = ui::renderImage(*host);
    // The banner (12, 267, 202 x 150) with a margin.
    platform::Image image(230, 170);
    // Rows 257 to 426 are copied, ten points above and below the banner, which stands from 267 to
    // 417.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, whole.pixel(x, 257 + y));
    const auto path = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "live-room-big-award.png";
    // Written before the comparison, so that a picture that differs is there to be looked at.
    ASSERT_TRUE(image.writePng(path));
    EXPECT_TRUE(test_support::matchesGolden(image, path,
                                            std::filesystem::path(VELMORA_FIXTURES_DIR) / "live_room" / "big-award.png"));
}

TEST_F(OverlayLanes, SmallAwardsTakeTheLevelUpLaneTwoSecondsEachAndReleasingStopsTheBigBannersLeaving)
{
    room->onAwardListBroadcast(nlohmann::json::array({award(3), award(499)}), 11, "阿明", 3);
    // The lane has one small banner and rewrites it for the next award, so this pointer holds for
    // both awards.
    auto* banner = dynamic_cast<XXWinningView*>(cover().viewWithTag(ui::stringTag("winning")));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->label()->text(), "恭喜!阿明中3倍大奖");
    advance(1999);
    EXPECT_EQ(banner->label()->text(), "恭喜!阿明中3倍大奖");
    advance(1);
    EXPECT_EQ(banner->label()->text(), "恭喜!阿明中499倍大奖");
    EXPECT_FALSE(banner->isHidden());
    advance(2000);
    EXPECT_TRUE(banner->isHidden());

    room->onAwardListBroadcast(nlohmann::json::array({award(500), award(600)}), 11, "阿明", 3);
    ASSERT_EQ(bigBanners().size(), 1u);
    // Releasing at once leaves 500 on screen and 600 waiting. After seven seconds both the chain's
    // step and the leaving at 5.2 s would have been due, and neither may happen.
    cover().releaseData();
    advance(7000);
    // The queued one never comes, and the one on screen stays where it is.
    EXPECT_EQ(bigBanners().size(), 1u);
}

TEST_F(OverlayLanes, AnAwardLineJoinsTheLevelUpLaneThirtyPointsAboveTheList)
{
    // This award comes as a chat line's item and not as a broadcast, yet it is shown by the same
    // small banner.
    auto line = std::make_shared<VMGiftMessagetItem>();
    line->fromName = "阿明";
    // Even a big multiple takes the level-up lane; the item banner builds only below 500.
    line->infoArray = {{{"AwardPropMultiple", 30}, {"AwardPropTimes", 2}, {"userName", "阿明"}}};
    cover().updateWinningupWithMessageData(line);
    auto* banner = dynamic_cast<XXWinningView*>(cover().viewWithTag(ui::stringTag("winning")));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->frame().y(), 667 - 240 - 30);
    // The first showing keeps the streak of two. An update of a standing banner from such a line
    // would name one win only.
    EXPECT_EQ(banner->label()->text(), "恭喜!阿明连中2次30倍大奖");
    EXPECT_TRUE(bigBanners().empty());
    advance(2000);
    EXPECT_TRUE(banner->isHidden());
    EXPECT_TRUE(cover().levelupZovuIsEnd());
}

TEST_F(OverlayLanes, TheLanesLookRight)
{
    room->OnLiveZovuLevelExpChangeNotify(1, 11, "阿明", 1, 5, 0, 1);
    room->onAwardListBroadcast(nlohmann::json::array({award(800)}), 11, "阿明", 3);
    // At 1.3 s the level-up line and the award are both in place. Two seconds later the line has
    // gone, at 2 s, and the award stays until 5.2 s.
    advance(1300);
    window->layoutIfNeeded();
    const auto path = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "live-room-lanes.png";
    EXPECT_TRUE(ui::renderPng(*window, path));
    advance(2000);
    window->layoutIfNeeded();
    EXPECT_TRUE(ui::renderPng(*window, std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "live-room-lanes-award.png"));
}

// --- The level-up celebration ---------------------------------------------------------------

class LevelUpCelebration : public LiveRoomTest {};

TEST_F(LevelUpCelebration, ItsTextFollowsTheScreenWidthAndTheWholePops)
{
    // The text grows with the screen's width; the three rows are a narrow, a middle and a wide
    // screen.
    struct Row {
        double screen;
        double font;
    } rows[] = {{320, 9}, {375, 10}, {414, 11}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.screen);
        // Set before the view is made, so that its layout is measured on this width.
        ui::setMainScreenBounds(ui::Rect(0, 0, row.screen, 568));
        auto view = ui::make<VMDirectLevelUpView>(ui::Rect(0, 0, 300, 300));
        EXPECT_EQ(view->uLevel, 1);
        EXPECT_EQ(view->uPower, 1);
        EXPECT_FALSE(view->uIsOwner);
        view->setUserInfo(12, 3, false);
        ASSERT_NE(view->textLabel(), nullptr);
        EXPECT_EQ(view->textLabel()->text(), "恭喜你升级为LV12");
        EXPECT_EQ(view->textLabel()->font().pointSize, row.font);
        // The box's side is the view's 300 divided by 1.53, about 196.1. On a 375 screen the text
        // ends 10 x 375 / 320, about 11.7, above the box's lower edge, at about 184.4.
        const double side = 300 / 1.53;
        const ui::Rect l = view->textLabel()->frame();
        EXPECT_NEAR(l.maxY(), side - 10 * row.screen / 320, 1e-9);
        EXPECT_EQ(l.width(), 85);
        // The box stands 30 points above the middle of the 300-point view, at 120.
        EXPECT_NEAR(view->box()->center().y, 150 - 30, 1e-9);
        EXPECT_NEAR(view->levelImage()->frame().width(), 100, 1e-9);
        // The picture follows the second number, the power, and not the level: level 12 with power
        // 3 gives icon_user_3. For an owner the name begins with icon_star instead.
        EXPECT_EQ(view->userLevelFullImageName(), "icon_user_3_150@2x");
        // It grows to 1.8 in 0.3 s and comes back in 0.2 s.
        advance(300);
        EXPECT_NEAR(view->presentationTransform().a, 1.8, 1e-6);
        advance(200);
        EXPECT_NEAR(view->presentationTransform().a, 1.0, 1e-6);
        // The glow turns once in 4 s and stays.
        ASSERT_TRUE(view->backG()->presentationValue("transform.rotation.z"));
        view->dismiss();
    }
    auto owner = ui::make<VMDirectLevelUpView>(ui::Rect(0, 0, 300, 300));
    owner->setUserInfo(2, 4, true);
    EXPECT_EQ(owner->userLevelFullImageName(), "icon_star_4_150@2x");
}

} // namespace
