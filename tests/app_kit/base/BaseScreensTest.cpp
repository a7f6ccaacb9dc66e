#include "../widgets/WidgetFixture.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/BSViewController.h"
#include "app_kit/alerts/ScreenOverlays.h"
#include "app_kit/alerts/XXAlertCenter.h"
#include "platform/ui/UITabBarController.h"

#include <functional>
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

namespace {

// What a screen laid on the window goes with it, at once: a sheet when the
// screen is popped and released, an overlay (the user card) as soon as the
// screen leaves the user's sight, whether by back or by another tab.
TEST_F(BaseScreensTest, WhatAScreenLaidOnTheWindowGoesWithIt)
{
    auto root = ui::make<BSViewController>();
    auto nav = ui::make<BSNavigationController>(root);
    window().setRootViewController(nav);
    const size_t before = window().subviews().size();

    struct Row {
        const char* why;
        // Lays something on the window for the screen.
        std::function<void(BSViewController&)> open;
    } rows[] = {
        {"an unfollow sheet", [](BSViewController& s) { XXAlertCenter::zovuFocusAlertWithTarget({}, {}, &s); }},
        {"a pay-way sheet", [](BSViewController& s) { XXAlertCenter::zovuRechargeAlertWithTarget({}, {}, 0, &s); }},
        {"an overlay", [this](BSViewController& s) {
             auto card = ui::make<ui::UIView>(window().bounds());
             window().addSubview(card);
             ScreenOverlays::tie(&s, card, [weak = std::weak_ptr<ui::UIView>(card)] {
                 if (auto c = weak.lock())
                     c->removeFromSuperview();
             });
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        std::weak_ptr<ui::UIViewController> gone;
        {
            auto pushed = ui::make<BSViewController>();
            gone = pushed;
            nav->pushViewController(pushed, false);
            advance(1000);
            row.open(*pushed);
            advance(600);
            ASSERT_EQ(window().subviews().size(), before + 1);
        }
        // Popped without animation, no tap on what it left.
        nav->popViewController(false);
        EXPECT_TRUE(gone.expired()) << "the screen is released";
        EXPECT_EQ(window().subviews().size(), before) << "it left its sheet on the window";
    }

    // An overlay goes as soon as its screen is covered by another tab's
    // screen, while that screen lives on.
    auto tabs = ui::make<ui::UITabBarController>();
    auto first = ui::make<BSViewController>();
    auto second = ui::make<BSViewController>();
    tabs->setViewControllers({ui::make<BSNavigationController>(first), ui::make<BSNavigationController>(second)});
    window().setRootViewController(tabs);
    advance(600);
    auto card = ui::make<ui::UIView>(window().bounds());
    window().addSubview(card);
    ScreenOverlays::tie(first.get(), card, [card] { card->removeFromSuperview(); });
    ASSERT_TRUE(card->superview());
    tabs->setSelectedIndex(1);
    EXPECT_FALSE(card->superview()) << "the card stayed over the other tab";
}

} // namespace
