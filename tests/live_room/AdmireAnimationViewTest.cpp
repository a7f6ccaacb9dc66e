/*
 * Launches like pictures and steps time by hand to check how many are in the air, how far apart
 * they start and when they leave. A picture in flight is a subview of the base view, so the tests
 * count those subviews. The base view hangs in the container, not in the likes view, so both must
 * live as long as a run does. The last test covers a second, separate likes view.
 */
#include "PanelFixture.h"

#include "live_room/AdmireAnimationView.h"
#include "live_room/LiveRoomRandom.h"
#include "live_room/VMDirectZanView.h"

using live_room_test::PanelTest;

namespace {

class Likes : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // A fixed seed makes random choices, such as a path of 2 or 3 seconds, repeat from run to
        // run.
        LiveRoomRandom::seed(8);
        container = ui::make<ui::UIView>(ui::mainScreenBounds());
        root->view().addSubview(container);
        likes = ui::make<AdmireAnimationView>(container);
        likes->setFrame(ui::Rect(375 - 160, 667 - 270 - 20, 160, 270));
        container->addSubview(likes);
    }
    void TearDown() override
    {
        // Starts a run of no pictures, then lets 5 seconds pass, longer than the longest path, so
        // the air is empty before the views are released.
        likes->startWithLevel(1, 0);
        advance(5000);
        likes.reset();
        container.reset();
        PanelTest::TearDown();
    }
    size_t flying() const { return likes->baseView()->subviews().size(); }

    std::shared_ptr<ui::UIView> container;
    std::shared_ptr<AdmireAnimationView> likes;
};

TEST_F(Likes, TheBaseViewLiesRightOfCentreAndTakesNoTouches)
{
    EXPECT_EQ(likes->baseView()->frame(), ui::Rect(375 - 140, 667 / 2.0 - 55, 100, 667 / 2.0));
    EXPECT_FALSE(likes->baseView()->isUserInteractionEnabled());
    EXPECT_EQ(likes->baseView()->superview(), container.get());
}

TEST_F(Likes, NumberZeroOrALevelOfZeroLaunchesNothing)
{
    likes->startWithLevel(1, 0);
    advance(3000);
    EXPECT_EQ(flying(), 0u);
    likes->startWithLevel(0, 3);
    advance(3000);
    EXPECT_EQ(flying(), 0u);
}

TEST_F(Likes, NImagesAtLevelLGoOneLthOfASecondApart)
{
    struct Row {
        int level;
        int number;
    } rows[] = {{1, 1}, {4, 3}, {5, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        likes->startWithLevel(row.level, row.number);
        // Level 4 gives 250 ms between launches, level 5 gives 200 ms.
        const int step = 1000 / row.level;
        for (int i = 1; i <= row.number; ++i) {
            // Checked before time moves, so the first picture must come from the call itself. At
            // level 4 the three start at 0, 250 and 500 ms, before the earliest can leave at 1.5
            // s.
            EXPECT_EQ(flying(), size_t(i));
            advance(step);
        }
        // No further launch; every picture is gone before its 2 or 3 s path ends.
        EXPECT_LE(flying(), size_t(row.number));
        advance(3000);
        EXPECT_EQ(flying(), 0u);
    }
}

TEST_F(Likes, MinusOneStopsARunningRun)
{
    likes->startWithLevel(2, 10);
    advance(1000); // three launched: at 0, 0.5 and 1.0 s
    likes->startWithLevel(2, -1);
    const size_t seen = flying();
    EXPECT_EQ(seen, 3u);
    advance(600);
    // At most, not exactly: 1.6 s after the start, the first picture may already have gone if its
    // path is the short one.
    EXPECT_LE(flying(), seen);
    advance(4000);
    EXPECT_EQ(flying(), 0u);
}

TEST_F(Likes, APictureFadesOutBeforeItsPathEnds)
{
    likes->startWithLevel(1, 1);
    ASSERT_EQ(flying(), 1u);
    auto picture = likes->baseView()->subviews().front();
    EXPECT_NEAR(picture->presentationTransform().a, 0.1, 1e-9);
    advance(1000);
    EXPECT_NEAR(picture->presentationTransform().a, 1.1, 1e-6);
    EXPECT_TRUE(png(*window, "likes"));
    ASSERT_TRUE(picture->animationForKey("position"));
    const double path = picture->animationForKey("position")->duration();
    EXPECT_TRUE(path == 2 || path == 3);
    // Lands 1 ms before the removal: for a 2 s path this advances 499 ms to 1499, and the next 2
    // ms cross 1500.
    advance(int(path * 1000) - 500 - 1000 - 1);
    EXPECT_TRUE(picture->superview());
    advance(2);
    EXPECT_FALSE(picture->superview()); // removed half a second before the path's end
}

TEST_F(Likes, TheSecondLikesViewKeepsItsSizeAndClearsItsHearts)
{
    auto zan = ui::make<VMDirectZanView>(ui::Rect(10, 20, 300, 300));
    root->view().addSubview(zan);
    // Only the origin of the given frame is kept; the 300 by 300 size gives way to the view's own
    // 125 by 210.
    EXPECT_EQ(zan->frame(), ui::Rect(10, 20, 125, 210));
    zan->sendZan();
    EXPECT_EQ(zan->subviews().size(), 1u);
    advance(5000);
    EXPECT_TRUE(zan->subviews().empty());
}

} // namespace
