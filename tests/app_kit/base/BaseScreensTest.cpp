#include "../widgets/WidgetFixture.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/BSViewController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEvents.h"

namespace {

using widget_test::WidgetTest;

class BaseScreensTest : public WidgetTest {
protected:
    static std::string backImageOf(ui::UIViewController& screen)
    {
        const auto& item = screen.navigationItem().leftBarButtonItem;
        auto* button = item ? dynamic_cast<ui::UIButton*>(item->customView().get()) : nullptr;
        auto image = button ? button->imageForState(ui::ControlStateNormal) : nullptr;
        return image ? image->name() : std::string("(none)");
    }
};

TEST_F(BaseScreensTest, PushedScreensShowTheNavigationsBackImage)
{
    auto root = ui::make<BSViewController>();
    auto nav = ui::make<BSNavigationController>(root);
    window().setRootViewController(nav);
    auto first = ui::make<BSViewController>();
    nav->pushViewController(first, false);
    EXPECT_EQ(backImageOf(*root), "(none)");
    EXPECT_EQ(backImageOf(*first), "back");

    // A dark screen sets its picture once it is on the stack: the button it
    // already shows changes, and so does every later one.
    nav->setBackImage(ui::UIImage::imageNamed("back_white"));
    EXPECT_EQ(backImageOf(*first), "back_white");
    auto second = ui::make<BSViewController>();
    nav->pushViewController(second, false);
    EXPECT_EQ(backImageOf(*second), "back_white");

    // A screen's own left button is left alone.
    auto own = std::make_shared<ui::UIBarButtonItem>(ui::make<ui::UIButton>(ui::Rect(0, 0, 44, 44)));
    first->navigationItem().leftBarButtonItem = own;
    nav->setBackImage(ui::UIImage::imageNamed("back"));
    EXPECT_EQ(backImageOf(*first), "(none)");
    EXPECT_EQ(backImageOf(*second), "back");
}

TEST_F(BaseScreensTest, DoBackPopsTheScreenAnimated)
{
    auto root = ui::make<BSViewController>();
    auto nav = ui::make<BSNavigationController>(root);
    window().setRootViewController(nav);
    auto pushed = ui::make<BSViewController>();
    nav->pushViewController(pushed, false);
    advance(1000);
    pushed->doBack();
    advance(1000);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->topViewController(), root.get());
    // Alone on its stack it has nowhere to go.
    root->doBack();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

} // namespace
