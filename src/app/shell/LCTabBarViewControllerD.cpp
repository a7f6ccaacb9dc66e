/*
 * Fills a tab bar controller with three navigation stacks and replaces its bar with LCTabBarD.
 * Loading the view adds the tabs and then sets the bar; startTabsAgain later swaps the stacks for
 * new ones and keeps that bar. The order of the tabs matters to other code: LCTabBarD looks for
 * the home screen in the first one and switches off touches on the second.
 */
#include "app/shell/LCTabBarViewControllerD.h"

#include "home/XXHomeCtrl.h"
#include "app_kit/BSNavigationController.h"
#include "app_kit/BSViewController.h"
#include "app/shell/LCTabBarD.h"
#include "platform/ui/UIFontExtention.h"
#include "user_center/XXNewPersionCtrl.h"

LCTabBarViewControllerD::LCTabBarViewControllerD() { initialize(); }

// The constructor calls this, so the shared appearance is set before the first tab item is made.
// The flag turns later calls into no-ops.
void LCTabBarViewControllerD::initialize()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    auto& appearance = ui::UITabBarItem::appearance();
    appearance[ui::ControlStateNormal].color = ui::whiteColor();
    appearance[ui::ControlStateSelected].color = ui::yellowColor();
}

void LCTabBarViewControllerD::addTabs()
{
    // The tabs are appended to whatever is there, so the list must be empty before this runs, or a
    // second set would follow the first.
    addChildVc(ui::make<XXHomeCtrl>(), "主页", "home_off", "home_on");
    addChildVc(ui::make<BSViewController>(), "", "icon_anquan_nor", "icon_anquan_press");
    addChildVc(ui::make<XXNewPersionCtrl>(), "我", "me_off", "me_on");
}

void LCTabBarViewControllerD::startTabsAgain()
{
    // The old roots go with their stacks: their requests are withdrawn and
    // their delayed calls find no screen.
    setViewControllers({});
    addTabs();
}

void LCTabBarViewControllerD::viewDidLoad()
{
    UITabBarController::viewDidLoad();
    addTabs();
    const ui::Rect b = view().bounds();
    auto bar = ui::make<LCTabBarD>(ui::Rect(0, b.height() - ui::UITabBar::kHeight, b.width(), ui::UITabBar::kHeight));
    bar->setOpaque(false);
    bar->setBarTintColor(ui::whiteColor());
    bar->setTranslucent(false);
    setTabBar(bar);
}

void LCTabBarViewControllerD::addChildVc(const std::shared_ptr<ui::UIViewController>& screen, const std::string& title,
                                         const std::string& image, const std::string& selectedImage)
{
    screen->setTitle(title);
    ui::UITabBarItem& item = screen->tabBarItem();
    item.title = title;
    item.image = ui::UIImage::imageNamed(image);
    // Drawn in its own colours, never tinted.
    item.selectedImage = ui::UIImage::imageNamed(selectedImage);
    item.titleTextAttributes[ui::ControlStateNormal] = {ui::rgb(135, 135, 135), Extention::pingfangRFontWithSize(11)};
    // Only the colour is given for this state; the font is left unset.
    item.titleTextAttributes[ui::ControlStateHighlighted] = {ui::rgb(216, 61, 255), std::nullopt};
    // A negative vertical offset lifts the title 4 points.
    item.titlePositionAdjustment = ui::Point{0, -4};
    auto nav = ui::make<BSNavigationController>(screen);
    // Works on a copy and sets the whole list again, so the new tab goes last and the order of the
    // calls is the order of the tabs.
    auto list = viewControllers();
    list.push_back(nav);
    setViewControllers(list);
}
