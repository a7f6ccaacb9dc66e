/*
 * Gives screens their common look and moves the window between two roots, the delegate's tab bar
 * and a navigation around one shared login screen. doLogin leads to the login root and
 * gotoHomeCtroller leads back; both go through the current AppDelegate and leave the root alone
 * while there is no delegate or window. The other methods are small helpers for back buttons,
 * keyboard and swipe-back.
 */
#include "app/shell/BSViewController.h"

#include "app/placeholders/XXLoginCtrl.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/BSNavigationController.h"
#include "platform/Log.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"
#include "web_api/NSObjectXX.h"

BSViewController::~BSViewController() { VLOG_DEBUG("%s released", className().c_str()); }

void BSViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    setEdgesForExtendedLayout(0);
    view().setBackgroundColor(ui::rgb(244, 244, 244));
}

std::shared_ptr<ui::UIViewController> BSViewController::sharedLoginScreen()
{
    static std::shared_ptr<ui::UIViewController> login = ui::make<XXLoginCtrl>(); // never released
    return login;
}

bool BSViewController::loginScreenIsRoot()
{
    AppDelegate* app = AppDelegate::current();
    if (!app || !app->window)
        return false;
    // The first screen of the stack is tested, not the top one, so a screen pushed over the login
    // still counts as being in the login flow.
    auto* nav = dynamic_cast<ui::UINavigationController*>(app->window->rootViewController().get());
    return nav && !nav->viewControllers().empty()
        && dynamic_cast<XXLoginCtrl*>(nav->viewControllers().front().get());
}

void BSViewController::showLoginScreenAsRoot()
{
    AppDelegate* app = AppDelegate::current();
    if (!app || !app->window)
        return;
    auto login = sharedLoginScreen();
    // The login screen is reused, and a controller belongs to one stack at a time: the old
    // navigation is emptied before a new one takes the screen.
    if (auto* oldNav = login->navigationController())
        oldNav->setViewControllers({}, false);
    app->window->setRootViewController(ui::make<BSNavigationController>(login));
}

void BSViewController::doLogin()
{
    AppDelegate* app = AppDelegate::current();
    if (!app || !app->window)
        return;
    // The tab is chosen before the root changes, so the tab bar shows its first tab when a login
    // brings it back. If the login is already the root, returning keeps its navigation and
    // whatever is pushed on it.
    if (auto* tabs = dynamic_cast<ui::UITabBarController*>(app->window->rootViewController().get()))
        tabs->setSelectedIndex(0);
    else if (loginScreenIsRoot())
        return;
    showLoginScreenAsRoot();
}

void BSViewController::gotoHomeCtroller()
{
    if (auto* nav = navigationController())
        nav->popToRootViewController(false);
    AppDelegate* app = AppDelegate::current();
    if (!app || !app->window)
        return;
    app->window->setRootViewController(app->tabbar);
    NSObjectXX::statisticsWithType(0);
}

void BSViewController::bsBackAction()
{
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void BSViewController::bsDissmissAction()
{
    if (auto* nav = navigationController())
        nav->dismissViewController(true);
    else
        dismissViewController(true);
}

void BSViewController::removeAllView(ui::UIView& view)
{
    // A copy of the list, because removeFromSuperview changes the view's own list during the walk.
    // The view passed in stays where it is.
    auto children = view.subviews();
    for (auto& child : children) {
        removeAllView(*child);
        child->removeFromSuperview();
    }
}

void BSViewController::addTap()
{
    view().addGestureRecognizer(ui::make<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer& g) { doTouch(g); }));
}

void BSViewController::doTouch(ui::UIGestureRecognizer&)
{
    // Looks at direct children only; a field inside a container view keeps the keyboard.
    for (auto& child : view().subviews())
        if (dynamic_cast<ui::UITextField*>(child.get()) || dynamic_cast<ui::UITextView*>(child.get()))
            child->resignFirstResponder();
}

void BSViewController::setCloseBackGeture(bool close)
{
    // The flag belongs to the navigation controller, not to this screen: it holds for the whole
    // stack until it is set back, and the call does nothing before the screen is in such a stack.
    if (auto* nav = dynamic_cast<BSNavigationController*>(navigationController()))
        nav->hiddenBack = close;
}
