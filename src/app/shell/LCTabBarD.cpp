/*
 * Builds a tab bar with a raised centre button and places the tab buttons around it on each layout
 * pass. A tap on the centre button asks the web client for the current user: with a nonzero ID the
 * anchor room opens over the window's root, otherwise the tap is passed to the home screen's
 * doLogin.
 */
#include "app/shell/LCTabBarD.h"

#include "live_room/VMDirectSeedingOpener.h"
#include "model/VMTempData.h"
#include "app/shell/AppDelegate.h"
#include "room_service/VMRoomWebClientManager.h"
#include "app_kit/BSNavigationController.h"
#include "app_kit/BSViewController.h"
#include "foundation/UIImageWQExtention.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/ui/UIWindow.h"

LCTabBarD::LCTabBarD(ui::Rect frame) : UITabBar(frame)
{
    const double width = ui::mainScreenBounds().width();
    auto plus = ui::make<ui::UIButton>();
    ui::UIImagePtr live = ui::UIImage::imageNamed("live");
    plus->setBackgroundImage(live, ui::ControlStateNormal);
    plus->setBackgroundImage(live, ui::ControlStateHighlighted);
    plus->setImage(live, ui::ControlStateNormal);
    plus->setImage(live, ui::ControlStateHighlighted);
    const ui::Size size = live ? live->size() : ui::Size{};
    // The button's bottom edge sits at 48: a picture 60 points high gives y = -12, so it rises 12
    // points above the bar. A missing picture gives an empty frame.
    plus->setFrame(ui::Rect(0, 48 - size.height, size.width, size.height));
    plus->addTarget(this, [this](ui::UIControl&) { plusClick(); }, ui::ControlEventTouchUpInside);
    setBackgroundImage(ui::UIImage::withBitmap(WQExtention::imageWithColor(ui::whiteColor(), width, 48), "white"));
    setShadowImage(ui::UIImage::withBitmap(WQExtention::imageWithColor(ui::clearColor(), width, 3), "clear"));
    ui::UIImagePtr color = ui::UIImage::imageNamed("color");
    // The "color" picture only lends its height to the line; without it the line has height 0. The
    // line is added before the button, so the button is drawn over it.
    auto line = ui::make<ui::UIView>(ui::Rect(0, 0, width, color ? color->size().height : 0));
    line->setBackgroundColor(ui::rgb(229, 229, 229));
    addSubview(line);
    addSubview(plus);
    m_plus = plus;
}

void LCTabBarD::layoutSubviews()
{
    UITabBar::layoutSubviews();
    const double width = bounds().width();
    // Only the horizontal centre moves; the height set in the constructor is kept.
    if (auto plus = m_plus.lock())
        plus->setCenter(ui::Point{width / 2, plus->center().y});
    int n = 0;
    for (auto& v : subviews()) {
        // The class name picks out the tab buttons, so the line and the live button are neither
        // moved nor counted in n.
        if (v->className() != "UITabBarButton")
            continue;
        // Each button gets a third of the width and the outer two move 26 points inwards: at width
        // 360 the x values are 26, 120 and 214.
        double x = n * (width / 3);
        if (n == 0)
            x += 26;
        if (n == 2)
            x -= 26;
        v->setFrame(ui::Rect(x, 2, width / 3, v->frame().height()));
        v->setUserInteractionEnabled(n != 1);
        ++n;
    }
}

void LCTabBarD::plusClick()
{
    AppDelegate* app = AppDelegate::current();
    if (!app || !app->window)
        return;
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    if (user && user->ID != 0) {
        VMDirectSeedingOpener::openAnchorRoom(*app->window->rootViewController());
        return;
    }
    // A visitor: the home screen's login gate.
    ui::UIViewController* root = app->window->rootViewController().get();
    if (!root || root->childViewControllers().empty())
        return;
    // Walks down from the root to its first child, the home tab's navigation, and on to that one's
    // first screen. This relies on home being the first tab; where a level is empty the tap does
    // nothing.
    ui::UIViewController* homeNav = root->childViewControllers().front().get();
    if (homeNav->childViewControllers().empty())
        return;
    if (auto* home = dynamic_cast<BSViewController*>(homeNav->childViewControllers().front().get()))
        home->doLogin();
}
