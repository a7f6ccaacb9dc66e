/*
 * Builds small view trees in memory, calls the view and navigation bar helpers on them, and reads
 * back frames, tags, text and subviews. Where an action matters, the view sits in a key window and
 * UIEvents::tapView sends it a tap, so the stored block runs through event handling instead of
 * being called directly. The tests share two process-wide settings, the main screen bounds and the
 * bundle that pictures load from, which the fixture sets before each test and resets after it.
 * Expected numbers are points worked out from a 375 by 667 screen unless a test sets its own
 * sizes.
 */
#include "foundation/UIButtonWQExtension.h"
#include "foundation/UILabelAdditions.h"
#include "foundation/UIScrollViewWQExtension.h"
#include "foundation/UIViewControllerNavBar.h"
#include "foundation/UIViewWQExtention.h"
#include "foundation/WQSize.h"
#include "platform/Bundle.h"
#include "platform/MainLoop.h"
#include "platform/TextLayout.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ui;

namespace {

class ViewHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::MainLoop::main().bindToCurrentThread();
        setMainScreenBounds(Rect(0, 0, 375, 667));
        // Static because UIImage is handed a pointer: the bundle is built at the first SetUp and
        // stays at the same address for the later tests.
        static platform::Bundle bundle(std::filesystem::path(VELMORA_FIXTURES_DIR) / "ui");
        UIImage::setBundle(&bundle);
    }
    void TearDown() override
    {
        // One test changes the screen width in a loop. Resetting here also covers a test that a
        // failed ASSERT left early.
        setMainScreenBounds(Rect(0, 0, 375, 667));
        UIImage::setBundle(nullptr);
    }
    // Counts tagged views in the whole tree, the root included. viewWithTag gives back a single
    // view, so it could not show that a second empty state had been added.
    static int emptyStates(UIView& v)
    {
        int n = v.tag() == WQExtention::kNoResultTag;
        for (auto& c : v.subviews())
            n += emptyStates(*c);
        return n;
    }
};

} // namespace

TEST_F(ViewHelpers, TapableEmptyStateIsAddedOnceAndKeepsItsFirstAction)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto page = make<UIView>(Rect(0, 64, 375, 400));
    window->addSubview(page);
    int first = 0, second = 0;
    WQExtention::zovuNoResult(*page, false, {}); // nothing to hide
    EXPECT_EQ(emptyStates(*page), 0);
    WQExtention::zovuNoResult(*page, true, [&](UIGestureRecognizer&) { ++first; });
    WQExtention::zovuNoResult(*page, true, [&](UIGestureRecognizer&) { ++second; });
    // The second call finds the tagged view and adds nothing, so its block is dropped; the tap
    // below therefore raises only the first counter.
    ASSERT_EQ(emptyStates(*page), 1);
    UIView* state = page->viewWithTag(WQExtention::kNoResultTag);
    // In the page's own coordinates: the origin is 0, not the page's 64.
    EXPECT_EQ(state->frame(), Rect(0, 0, 375, 400));
    auto* label = dynamic_cast<UILabel*>(state->subviews().at(0).get());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "暂无数据");
    // Centred vertically: (400 - 20) / 2 = 190.
    EXPECT_EQ(label->frame(), Rect(0, 190, 375, 20));
    EXPECT_EQ(label->autoresizingMask(), 45u);
    UIEvents::tapView(*state);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // The picture-and-text state leaves the tap-able one in place.
    auto list = make<UIScrollView>(Rect(0, 0, 375, 600));
    WQExtention::zovuNoResult(*list, true, {});
    WQExtension::zovuNoFocusResult(*list, true, "还没有关注");
    EXPECT_EQ(emptyStates(*list), 1);
    // The picture state puts its image view last, so a last subview of another type shows that the
    // earlier state was kept.
    EXPECT_FALSE(dynamic_cast<UIImageView*>(list->viewWithTag(WQExtention::kNoResultTag)->subviews().back().get()));
    WQExtention::zovuNoResult(*page, false, {});
    EXPECT_EQ(emptyStates(*page), 0);
}

TEST_F(ViewHelpers, PictureEmptyStateStandsBelowItsContainer)
{
    // Only the picture's height varies. The container is that height plus 40 (100 gives 140, 0
    // gives 40), and the label starts 15 below the picture: 165 + 100 + 15 = 280, or 165 + 0 + 15
    // = 180. Both tops lie beyond the container's own height.
    struct Case {
        const char* image;
        double containerHeight;
        double imageTop;
        double labelTop;
    } cases[] = {
        {"nofollow", 140, 165, 280},     // a picture 100 points high
        {"no-such-picture", 40, 165, 180}, // an empty picture of size zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        auto list = make<UIScrollView>(Rect(0, 0, 320, 500));
        WQExtension::zovuNoFocusResult(*list, true, "还没有关注", c.image);
        UIView* container = list->viewWithTag(WQExtention::kNoResultTag);
        ASSERT_TRUE(container);
        EXPECT_EQ(container->frame().height(), c.containerHeight);
        // Half of the list's width of 320.
        EXPECT_EQ(container->center().x, 160);
        auto* label = dynamic_cast<UILabel*>(container->subviews().at(0).get());
        auto* picture = dynamic_cast<UIImageView*>(container->subviews().at(1).get());
        ASSERT_TRUE(label && picture);
        EXPECT_EQ(picture->frame().y(), c.imageTop);
        EXPECT_EQ(label->frame().y(), c.labelTop);
        EXPECT_EQ(picture->center().x, 160);
        EXPECT_EQ(label->text(), "还没有关注");
        WQExtension::zovuNoFocusResult(*list, false, "");
        EXPECT_FALSE(list->viewWithTag(WQExtention::kNoResultTag));
    }
}

TEST_F(ViewHelpers, LabelBoundingSizeWrapsAtTheWidth)
{
    auto label = make<UILabel>();
    label->setFont(platform::Font::systemFont(15));
    label->setText("提现将在三个工作日内到账，请注意查收 funds arrive in three working days");
    platform::TextStyle style;
    style.font = label->font();
    const double line = platform::TextLayout::lineHeight(style.font);
    Size size = Additions::boundingRectWithSize(*label, Size{200, 0});
    EXPECT_LE(size.width, 200);
    // The text needs at least three lines at this width; one point is allowed for rounding.
    EXPECT_GE(size.height, 3 * line - 1) << "a height of 0 places no limit";
    EXPECT_NE(size.height, std::floor(size.height)) << "fractions are kept";
    // Room for one and a half lines yields one whole line, not a cut second one.
    Size limited = Additions::boundingRectWithSize(*label, Size{200, line * 1.5});
    EXPECT_NEAR(limited.height, line, 1);
}

TEST_F(ViewHelpers, BlockActionRunsTheLastBlockOnly)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto button = make<UIButton>(Rect(0, 0, 80, 40));
    window->addSubview(button);
    int first = 0, second = 0;
    WQExtension::wqButtonAction(*button); // nothing stored: nothing happens
    WQExtension::setAction(*button, [&] { ++first; });
    // Storing a block replaces the earlier one instead of adding to it.
    WQExtension::setAction(*button, [&] { ++second; });
    UIEvents::tapView(*button);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(ViewHelpers, BarButtonsAreAtLeast44PointsAndReplaceEachOther)
{
    auto screen = make<UIViewController>();
    auto nav = make<UINavigationController>(make<UIViewController>());
    nav->pushViewController(screen, false);
    platform::Image small(20, 20), wide(60, 30);
    int taps = 0;
    NavBar::setLeftButtonWithImage(*screen, UIImage::withBitmap(small, "small"), nullptr, [&] { ++taps; });
    auto left = screen->navigationItem().leftBarButtonItem->customView();
    // The 20 by 20 picture is raised to 44 both ways; the 60 by 30 one below keeps its width and
    // only gains height.
    EXPECT_EQ(left->frame(), Rect(0, 0, 44, 44));
    EXPECT_EQ(static_cast<UIButton*>(left.get())->contentHorizontalAlignment(), HorizontalAlignment::Left);
    NavBar::setRightButtonWithImage(*screen, UIImage::withBitmap(wide, "wide"), nullptr, {});
    EXPECT_EQ(screen->navigationItem().rightBarButtonItem->customView()->frame(), Rect(0, 0, 60, 44));

    NavBar::setRightButtonWithTitle(*screen, "存", {});
    // Holding the old button keeps it alive, so the new one cannot reuse its address and the
    // pointer comparison below is sound.
    auto one = screen->navigationItem().rightBarButtonItem->customView();
    EXPECT_EQ(one->frame().width(), 44);
    const std::string title = "保存个人资料";
    NavBar::setRightButtonWithTitleColor(*screen, title, {}, Color{1, 0, 0, 1});
    auto* titled = static_cast<UIButton*>(screen->navigationItem().rightBarButtonItem->customView().get());
    EXPECT_NE(titled, one.get()) << "the item on that side is replaced";
    // This title is wider than the minimum, so the button takes the text's width as measured in
    // the 14-point system font.
    EXPECT_EQ(titled->frame().width(),
              WQSize::sizeWithFontByHeight(title, platform::Font::systemFont(14), 44).width);
    EXPECT_EQ(titled->titleColorForState(ControlStateHighlighted)->red, 1);
    EXPECT_EQ(titled->contentHorizontalAlignment(), HorizontalAlignment::Right);

    // The bar shows the screen's buttons; a tap on the left one runs its action.
    auto window = make<UIWindow>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    EXPECT_EQ(left->superview(), &nav->navigationBar());
    UIEvents::tapView(*left);
    EXPECT_EQ(taps, 1);
}

TEST_F(ViewHelpers, SearchFieldWidthFollowsTheScreen)
{
    // The margin is not the same on every screen: 375 - 120 = 255 and 320 - 120 = 200, but 414 -
    // 130 = 284.
    struct Case {
        double screen;
        double width;
    } cases[] = {{375, 255}, {414, 284}, {320, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        // Must come before the helper call, which takes the container's width from the screen
        // bounds.
        setMainScreenBounds(Rect(0, 0, c.screen, 667));
        auto screen = make<UIViewController>();
        auto field = NavBar::setSearchWithPTitle(*screen, "搜索主播");
        auto container = screen->navigationItem().titleView;
        ASSERT_TRUE(container);
        EXPECT_EQ(container->tag(), NavBar::kSearchContainerTag);
        EXPECT_EQ(container->frame(), Rect(60, 8, c.width, 28));
        // Half the height of 28, which gives fully rounded ends.
        EXPECT_EQ(container->cornerRadius(), 14);
        EXPECT_TRUE(container->clipsToBounds());
        EXPECT_EQ(field->superview(), container.get());
        EXPECT_EQ(field->tag(), NavBar::kSearchFieldTag);
        // On the 375 screen the field is 255 - 30 = 225 wide, leaving 8 points at its left and 22
        // at its right.
        EXPECT_EQ(field->frame(), Rect(8, 0, c.width - 30, 28));
        EXPECT_EQ(field->placeholder(), "搜索主播");
        ASSERT_TRUE(field->leftView());
        EXPECT_EQ(field->leftView()->frame().width(), 16 + 10);
        // The left view is set, yet this mode keeps it from being displayed.
        EXPECT_EQ(field->leftViewMode(), ViewMode::Never);
        // Again: a new container and field.
        auto again = NavBar::setSearchWithPTitle(*screen, "搜索");
        // The first container is still held here and keeps its field alive, so differing pointers
        // do mean new objects.
        EXPECT_NE(again, field);
        EXPECT_NE(screen->navigationItem().titleView, container);
    }
}
