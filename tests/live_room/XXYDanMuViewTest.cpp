/*
 * Drives a lane of flying chat lines on a simulated clock and checks which lines it accepts, when
 * it releases them, and how wide and in which row they fly. A message enters through
 * addNewItemStack; the first flies at once, later ones queue and are released at intervals while
 * fewer than six are in flight. The tests step time with advance and read the lane's counters and
 * the bubbles among its subviews. Flight time depends on bubble width, so the waits in several
 * tests follow from the 130-point minimum.
 */
#include "PanelFixture.h"

#include "foundation/WQSize.h"
#include "live_room/LiveRoomRandom.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "live_room/XXYDanMuItemView.h"
#include "live_room/XXYDanMuView.h"
#include "live_room/mButton.h"
#include "model/VMMessageItem.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIFontExtention.h"

#include <cmath>

using live_room_test::PanelTest;

namespace {

// Holds one lane, 375 wide and 200 high, under the root view. The helpers repeat the lane's text
// measuring and flight formula, so a change to either in the lane must be made here too.
class DanMu : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // A fixed seed makes the random choices repeat from run to run.
        LiveRoomRandom::seed(47);
        lane = ui::make<XXYDanMuView>(ui::Rect(0, 80, 375, 200));
        // The head click hands this controller on as the request's parentController.
        lane->setParentController(root);
        root->view().addSubview(lane);
    }
    void TearDown() override
    {
        // The lane is stopped and released before the base class takes its own set-up down.
        lane->stopDanMu();
        lane.reset();
        // The opener is global, and the one a test sets captures a local vector by reference; it
        // must not outlive that test.
        VMDirectUserInfoOpener::setOpener({});
        PanelTest::TearDown();
    }
    static std::shared_ptr<VMMessageItem> line(const std::string& content, int64_t from = 7002,
                                               const std::string& name = "小七")
    {
        auto m = std::make_shared<VMMessageItem>();
        m->setChatType(16);
        m->fromID = from;
        m->fromName = name;
        m->content = content;
        return m;
    }
    // Other subviews are skipped by the cast. The newest bubble is last, so tests read the latest
    // release with back(). The returned pointers keep a bubble alive after the lane has dropped
    // it.
    std::vector<std::shared_ptr<XXYDanMuItemView>> bubbles() const
    {
        std::vector<std::shared_ptr<XXYDanMuItemView>> out;
        for (const auto& v : lane->danMuSubview()->subviews())
            if (auto b = std::dynamic_pointer_cast<XXYDanMuItemView>(v))
                out.push_back(b);
        return out;
    }
    // The larger of text and name widths as the lane measures them.
    static double measure(const std::string& content, const std::string& name)
    {
        const double text = WQSize::sizeWithFontByHeight(content, Extention::pingfangRFontWithSize(14), 15).width;
        const double who = WQSize::sizeWithFontByHeight(name, Extention::pingfangMFontWithSize(13), 13).width;
        return std::trunc(std::max(text, who));
    }
    // Seconds from release to landing; 375 is the lane's width from SetUp. A wider bubble stays
    // longer: 130 points give 10.575 s, 131 give 10.59 s.
    static double flight(double bubbleWidth) { return ((375 + bubbleWidth) / 100 + 2) * 1.5; }

    std::shared_ptr<XXYDanMuView> lane;
};

TEST_F(DanMu, ALineOfOnlyControlCharactersIsDropped)
{
    // A hex escape swallows every hex digit behind it, so text right after \x02 must not begin
    // with 0-9 or a-f. The h and the Chinese character used below end the escape.
    lane->addNewItemStack(line("\x02\x02\x02\x02"));
    EXPECT_EQ(lane->queued(), 0u);
    EXPECT_FALSE(lane->isRunning());
    EXPECT_TRUE(bubbles().empty());
    // Control characters around a text do not stop it, and the bubble
    // shows the text without them, sized to what it shows.
    lane->addNewItemStack(line("\x02\x02hi\x02"));
    ASSERT_EQ(bubbles().size(), 1u);
    EXPECT_TRUE(lane->isRunning());
    EXPECT_EQ(bubbles().front()->itemLabel()->text(), "hi");
    lane->addNewItemStack(line("送你一朵\x02花"));
    // Longer than one release interval and far shorter than a flight, so the second bubble joins
    // the first.
    advance(2000);
    ASSERT_EQ(bubbles().size(), 2u);
    EXPECT_EQ(bubbles().back()->itemLabel()->text(), "送你一朵花");
}

TEST_F(DanMu, TheSeventhWaitsWhileSixFly)
{
    for (int i = 0; i < 7; ++i)
        lane->addNewItemStack(line("第" + std::to_string(i) + "条"));
    EXPECT_FALSE(bubbles().empty()); // the first goes at once
    // With at most 1334 ms between releases, the sixth is out by 5 x 1334 = 6670 ms, while the
    // first does not land before 10575 ms.
    advance(8000);
    EXPECT_EQ(lane->currentCount(), 6);
    EXPECT_EQ(lane->queued(), 1u);
    advance(1334); // still six in flight: flow control keeps the seventh
    EXPECT_EQ(lane->queued(), 1u);
    // The first lands at its flight's end; the next release takes the seventh.
    const double first = flight(130);
    // 9334 ms have passed, so this moves the clock to one release interval and 5 ms after the
    // first landing: 10575 + 1334 + 5 = 11914 ms.
    advance(int(first * 1000) - 9334 + 1334 + 5);
    EXPECT_EQ(lane->queued(), 0u);
    EXPECT_LE(lane->currentCount(), 6);
    EXPECT_TRUE(png(*window, "danmaku"));
}

TEST_F(DanMu, TheBubbleWidthFollowsTheWiderOfTextAndName)
{
    // Find texts the lane measures at 48 and at 49 points.
    std::string at48, at49;
    // Mixes wide, narrow and very narrow letters until both widths turn up. The inner loop runs on
    // after a hit, so the empty() tests keep the first match.
    for (int n = 1; n < 12 && (at48.empty() || at49.empty()); ++n)
        for (int k = 0; k < 12 * 12; ++k) {
            const std::string text = std::string(n, 'x') + std::string(k / 12, 'i') + std::string(k % 12, '.');
            const double m = measure(text, "");
            if (m == 48 && at48.empty())
                at48 = text;
            if (m == 49 && at49.empty())
                at49 = text;
        }
    ASSERT_FALSE(at48.empty());
    ASSERT_FALSE(at49.empty());
    struct Row {
        std::string text;
        // The width is the measured text plus 82, but at least 130: 48 + 82 = 130 just reaches the
        // minimum, 49 + 82 = 131 passes it. The label gets the width less 77, so 53 and 54 points.
        double width;
    } rows[] = {{"a", 130}, {at48, 130}, {at49, 131}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Stopping first empties the queue, so the row's line is released at once and is the last
        // bubble.
        lane->stopDanMu();
        lane->addNewItemStack(line(row.text, 7002, ""));
        ASSERT_FALSE(bubbles().empty());
        EXPECT_EQ(bubbles().back()->frame().width(), row.width);
        EXPECT_EQ(bubbles().back()->itemLabel()->frame(), ui::Rect(57, 30, row.width - 77, 15));
    }
}

TEST_F(DanMu, RowsStartAt29OrBelowAndStayThirtyApart)
{
    for (uint32_t seed : {1u, 2u, 3u, 99u}) {
        SCOPED_TRACE(seed);
        lane->stopDanMu();
        // Twenty seconds outlast a flight of about 10.6 s, so nothing from before is still in the
        // air.
        advance(20000);
        LiveRoomRandom::seed(seed);
        auto fresh = ui::make<XXYDanMuView>(ui::Rect(0, 80, 375, 200));
        root->view().addSubview(fresh);
        for (int i = 0; i < 6; ++i)
            fresh->addNewItemStack(line("行" + std::to_string(i)));
        std::vector<double> rows{fresh->lastPosY()}; // the first flies at once
        for (int i = 1; i < 6; ++i) {
            // One step covers one release, so lastPosY is read once for each new bubble. The gap
            // is checked between neighbours in time only; rows further back may be used again.
            advance(1334);
            rows.push_back(fresh->lastPosY());
        }
        EXPECT_GE(rows.front(), 29);
        for (size_t i = 1; i < rows.size(); ++i) {
            EXPECT_GE(std::fabs(rows[i] - rows[i - 1]), 30) << i;
            EXPECT_LT(rows[i], 150);
        }
        fresh->stopDanMu();
        advance(20000);
        fresh->removeFromSuperview();
    }
}

TEST_F(DanMu, AFlightLastsItsTimeAndTheLastLandingStopsTheLane)
{
    lane->addNewItemStack(line("一"));
    auto bubble = bubbles().front();
    const int ms = int(std::lround(flight(bubble->frame().width()) * 1000));
    EXPECT_EQ(ms, 10575); // (375 + 130) / 100 + 2, times 1.5
    // One millisecond before the landing the bubble must still be there, which pins the flight
    // time from below as well as above.
    advance(ms - 1);
    EXPECT_EQ(bubbles().size(), 1u);
    advance(1);
    advance(0);
    EXPECT_TRUE(bubbles().empty());
    EXPECT_FALSE(lane->isRunning());
    EXPECT_TRUE(lane->isHidden());
    // A new line starts the lane again.
    lane->addNewItemStack(line("二"));
    EXPECT_FALSE(lane->isHidden());
    EXPECT_TRUE(lane->isRunning());
}

TEST_F(DanMu, StoppingDropsEveryQueuedLine)
{
    for (int i = 0; i < 4; ++i)
        lane->addNewItemStack(line("等" + std::to_string(i)));
    // Three, not four, since the first line left the queue as soon as it was added.
    EXPECT_EQ(lane->queued(), 3u);
    lane->stopDanMu();
    EXPECT_EQ(lane->queued(), 0u);
    advance(20000);
    EXPECT_EQ(bubbles().size(), 0u);
}

TEST_F(DanMu, ALaneTooLowForTheRowGapStillReleases)
{
    // At half the usual height there may be no row 30 points from the last one. A release that
    // insisted on the gap would search without end, so here the gap has to give way.
    auto low = ui::make<XXYDanMuView>(ui::Rect(0, 0, 375, 100));
    root->view().addSubview(low);
    for (int i = 0; i < 4; ++i)
        low->addNewItemStack(line("低" + std::to_string(i)));
    advance(1334 * 3);
    EXPECT_EQ(low->queued(), 0u);
    // The fourth release comes by 4002 ms, long before the first landing, so all four are in
    // flight together.
    EXPECT_EQ(low->currentCount(), 4);
    low->stopDanMu();
}

TEST_F(DanMu, ASenderWithoutANameShowsHisIdAndHisHeadOpensTheCard)
{
    auto nameless = user(7009, "");
    currentRoom->addUserItem(nameless);
    lane->addNewItemStack(line("看我", 7009, ""));
    auto bubble = bubbles().front();
    EXPECT_EQ(bubble->nameLabel()->text(), "7009");
    EXPECT_EQ(bubble->itemLabel()->text(), "看我");
    std::vector<VMDirectUserInfoOpener::Request> opened;
    VMDirectUserInfoOpener::setOpener([&](const VMDirectUserInfoOpener::Request& r) { opened.push_back(r); });
    // Calls the click handler directly, so the moving bubble need not be hit by a tap.
    bubble->doHeadClick(*bubble->headButton());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_FALSE(opened[0].isInRoom);
    EXPECT_FALSE(opened[0].noFollowEnable);
    EXPECT_EQ(opened[0].parentController, root.get());
    EXPECT_EQ(opened[0].item->ID, 7009);
}

} // namespace
