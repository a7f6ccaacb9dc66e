// The banner carousel as the home screen shows it: the wrap-around copies,
// the automatic step on the virtual clock, drags, taps and a replaced
// carousel that must stop stepping.
#include "HomeFixture.h"

#include "home/CCPagedScrollView.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIImageView.h"

#include <vector>

using namespace ui;

namespace {

constexpr double kWidth = 375;
constexpr double kHeight = 120;

class Carousel : public home_test::HomeTest {
protected:
    // The carousel joins the root view before it gets its items, so it is already in the window
    // when they are set. The tap block captures the fixture, so taps from every carousel made here
    // gather in one list.
    std::shared_ptr<CCPagedScrollView> makeCarousel(std::vector<int64_t> tags, bool autoPlay = true)
    {
        auto carousel = make<CCPagedScrollView>(Rect(0, 64, kWidth, kHeight), 5.0, autoPlay);
        root().addSubview(carousel);
        std::vector<CCPagedScrollViewItem> items;
        for (int64_t tag : tags)
            items.emplace_back(UIImage::imageNamed("Default_Image"), "", tag);
        carousel->setItems(items);
        carousel->setTapActionBlock([this](const CCPagedScrollViewItem& item) { tapped.push_back(item.itemTag); });
        return carousel;
    }
    // Reads what the carousel stores, wrap-around copies included, so the result can be longer
    // than the tags passed in: {1, 2, 3} comes back as five.
    static std::vector<int64_t> storedTags(CCPagedScrollView& carousel)
    {
        std::vector<int64_t> tags;
        for (const auto& item : carousel.items())
            tags.push_back(item.itemTag);
        return tags;
    }
    // Stored item i sits at i * kWidth, so an offset of 750 means stored index 2.
    static double offset(CCPagedScrollView& carousel) { return carousel.scrollView().contentOffset().x; }
    // The pending step runs at 5.0 s; its animated move takes 0.3 s more.
    void step() { advance(5000 + 400); }

    std::vector<int64_t> tapped;
};

} // namespace

TEST_F(Carousel, ThreeItemsWrapRoundAndStepEveryFiveSeconds)
{
    auto carousel = makeCarousel({1, 2, 3});
    EXPECT_EQ(storedTags(*carousel), (std::vector<int64_t>{3, 1, 2, 3, 1})) << "copy-C, A, B, C, copy-A";
    EXPECT_EQ(carousel->pageControl().numberOfPages(), 3);
    EXPECT_EQ(carousel->pageControl().frame(), Rect(0, kHeight - 20, kWidth, 20));
    EXPECT_EQ(carousel->scrollView().contentSize(), (Size{kWidth * 5, kHeight}));
    EXPECT_EQ(offset(*carousel), kWidth) << "opens on A";
    EXPECT_EQ(carousel->pageControl().currentPage(), 0);

    advance(4900);
    EXPECT_EQ(offset(*carousel), kWidth) << "nothing before the interval";
    // 4900 + 500 = 5400 ms, past both the step at 5000 and the end of its 300 ms move, so the
    // offset is read at rest.
    advance(500);
    EXPECT_EQ(offset(*carousel), 2 * kWidth);
    EXPECT_EQ(carousel->pageControl().currentPage(), 1);
    step();
    EXPECT_EQ(offset(*carousel), 3 * kWidth);
    EXPECT_EQ(carousel->pageControl().currentPage(), 2);
    // From C the step reaches copy-A and jumps back to A.
    step();
    // C rests at 3 * 375 = 1125; the step moves to 1500, where copy-A lies, and the jump brings
    // the offset back to 375.
    EXPECT_EQ(offset(*carousel), kWidth);
    EXPECT_EQ(carousel->pageControl().currentPage(), 0);
}

TEST_F(Carousel, DragRightFromTheFirstLandsOnTheLast)
{
    auto carousel = makeCarousel({1, 2, 3});
    // Dragging 250 of 375 points to the right passes half a page, so the scroll settles on stored
    // index 0, the copy of C.
    UIEvents::swipe(*carousel, 250);
    advance(1000);
    EXPECT_EQ(offset(*carousel), 3 * kWidth) << "copy-C jumps to C";
    EXPECT_EQ(carousel->pageControl().currentPage(), 2);
    UIEvents::tapView(*carousel);
    EXPECT_EQ(tapped, (std::vector<int64_t>{3}));
    // The drag restarted the interval: the next step comes 5.0 s after it.
    advance(3900);
    EXPECT_EQ(offset(*carousel), 3 * kWidth);
    advance(500);
    EXPECT_EQ(offset(*carousel), kWidth);
}

TEST_F(Carousel, TapOnTheCopyReportsTheItemItCopies)
{
    // Two items are stored as {8, 7, 8, 7}, so index 3 holds the copy of 7.
    auto carousel = makeCarousel({7, 8});
    // Hold the carousel on copy-A (stored index 3) as a step passes over it.
    carousel->stopAuto();
    // With no delegate, the offset set next raises no scroll callback that could wrap it back to
    // A, and the tap really lands on the copy.
    carousel->scrollView().setDelegate(nullptr);
    carousel->scrollView().setContentOffset(Point{3 * kWidth, 0});
    UIEvents::tapView(*carousel);
    EXPECT_EQ(tapped, (std::vector<int64_t>{7}));
}

TEST_F(Carousel, OneItemNeverStepsAndReportsItsTap)
{
    auto carousel = makeCarousel({42});
    // A single item gets no copies, so it rests at offset 0 and not at kWidth.
    EXPECT_EQ(storedTags(*carousel), (std::vector<int64_t>{42}));
    EXPECT_EQ(carousel->pageControl().numberOfPages(), 1);
    EXPECT_EQ(offset(*carousel), 0);
    advance(20000);
    EXPECT_EQ(offset(*carousel), 0);
    UIEvents::tapView(*carousel);
    EXPECT_EQ(tapped, (std::vector<int64_t>{42}));

    auto none = makeCarousel({});
    EXPECT_EQ(none->pageControl().numberOfPages(), 0);
    UIEvents::tapView(*none);
    // The count is still the one tap on 42: tapping the empty carousel must report nothing.
    EXPECT_EQ(tapped.size(), 1u);
}

TEST_F(Carousel, ARemovedOrDestroyedCarouselStopsStepping)
{
    auto replaced = makeCarousel({1, 2, 3});
    replaced->removeFromSuperview();
    step();
    EXPECT_EQ(offset(*replaced), kWidth) << "out of the window it does not step";
    root().addSubview(replaced);
    step();
    EXPECT_EQ(offset(*replaced), 2 * kWidth) << "back in a window it steps again";

    std::weak_ptr<CCPagedScrollView> gone = replaced;
    // The superview's reference goes first, then the test's own; the weak pointer expires only if
    // no timer or animation still holds a strong one.
    replaced->removeFromSuperview();
    replaced.reset();
    EXPECT_TRUE(gone.expired()) << "no pending step keeps it alive";
    // Runs the clock past the next interval with the carousel destroyed, so a step left behind
    // would fire here.
    step();
}

TEST_F(Carousel, PicturesFromAddressesShowThePlaceholderMeanwhile)
{
    auto carousel = make<CCPagedScrollView>(Rect(0, 0, kWidth, kHeight), 5.0, true);
    root().addSubview(carousel);
    carousel->setItems({CCPagedScrollViewItem("", 1), CCPagedScrollViewItem("http://127.0.0.1:9/none.jpg", 2)});
    auto pictures = carousel->scrollView().subviews();
    std::vector<UIImageView*> shown;
    for (const auto& view : pictures)
        if (auto* picture = view->as<UIImageView>())
            shown.push_back(picture);
    // Two items plus two copies; this must be an ASSERT because the lines below index into the
    // list.
    ASSERT_EQ(shown.size(), 4u);
    // Stored: copy-2, 1, 2, copy-1. An item with neither stays an empty frame.
    EXPECT_FALSE(shown[1]->image());
    EXPECT_EQ(home_test::rgbOf(*shown[1]->backgroundColor()), (std::array<int, 3>{230, 230, 230}));
    // Neither the clock nor the main loop has been run since the items were set, so the
    // placeholder is what shows.
    ASSERT_TRUE(shown[2]->image());
    EXPECT_EQ(shown[2]->image()->name(), "project_icon_adverbg");
    EXPECT_EQ(home_test::rgbOf(*shown[2]->backgroundColor()), (std::array<int, 3>{238, 238, 238}));
    EXPECT_EQ(shown[2]->contentMode(), ContentMode::Center);
    EXPECT_EQ(shown[2]->frame(), Rect(2 * kWidth, 0, kWidth, kHeight));
}
