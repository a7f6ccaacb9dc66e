/*
 * Gives screens their common look and reaches the app shell only through VMAppShellLink, so this
 * library needs no knowledge of the delegate or the login screen's class. doLogin and
 * gotoHomeCtroller ask that link to switch the window's root. A screen also cleans up after
 * itself: overlays are closed when it disappears and again when it is destroyed, sheets only when
 * it is destroyed.
 */
#include "app_kit/BSViewController.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/alerts/ScreenOverlays.h"
#include "app_kit/alerts/XXAlertCenter.h"
#include "platform/Log.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"
#include "web_api/NSObjectXX.h"
#include "web_api/VMAppShellLink.h"

BSViewController::~BSViewController()
{
    // A sheet opened for this screen never outlives it.
    XXAlertCenter::dismissSheetsOf(*this);
    // Repeated here for a screen that is destroyed without having disappeared first.
    ScreenOverlays::closeOf(*this);
    VLOG_DEBUG("%s released", className().c_str());
}

void BSViewController::viewDidDisappear(bool animated)
{
    UIViewController::viewDidDisappear(animated);
    // A card left over another screen would act for one the user no longer sees.
    ScreenOverlays::closeOf(*this);
}

void BSViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    setEdgesForExtendedLayout(0);
    view().setBackgroundColor(ui::rgb(244, 244, 244));
}

void BSViewController::doLogin()
{
    ui::UIWindow* window = ui::UIApplication::sharedApplication().mainWindow();
    auto shell = VMAppShellLink::shared();
    if (!window || !shell)
        return;
    // Selecting the first tab must come before the switch, while the tab bar is still the root. A
    // login that is already the root is left as it is; with another kind of root the login simply
    // replaces it.
    if (dynamic_cast<ui::UITabBarController*>(window->rootViewController().get()))
        shell->selectFirstTab();
    else if (shell->loginScreenIsRoot())
        return;
    shell->showLoginScreenAsRoot();
}

void BSViewController::gotoHomeCtroller()
{
    // The pop is not animated because the root changes right after it. It happens even without a
    // shell, while the report below is then not sent.
    if (auto* nav = navigationController())
        nav->popToRootViewController(false);
    auto shell = VMAppShellLink::shared();
    if (!ui::UIApplication::sharedApplication().mainWindow() || !shell)
        return;
    shell->showTabBarAsRoot();
    NSObjectXX::statisticsWithType(0);
}

// The back button made by BSNavigationController calls this one, so a subclass can override it to
// ask or save before leaving.
void BSViewController::bsBackAction()
{
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

// Not virtual: it pops even where a subclass has changed bsBackAction.
void BSViewController::doBack()
{
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void BSViewController::bsDissmissAction()
{
    // A screen inside a navigation controller was presented as part of it, so the navigation
    // controller is the one to dismiss.
    if (auto* nav = navigationController())
        nav->dismissViewController(true);
    else
        dismissViewController(true);
}

void BSViewController::removeAllView(ui::UIView& view)
{
    auto children = view.subviews();
    // Children are emptied before they are detached, so the whole tree is taken apart, not just
    // its top level.
    for (auto& child : children) {
        removeAllView(*child);
        child->removeFromSuperview();
    }
}

void BSViewController::addTap()
{
    // Each call adds another recognizer, so once per screen is enough. The view must be available,
    // since the recognizer is attached to it.
    view().addGestureRecognizer(ui::make<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer& g) { doTouch(g); }));
}

void BSViewController::doTouch(ui::UIGestureRecognizer&)
{
    for (auto& child : view().subviews())
        if (dynamic_cast<ui::UITextField*>(child.get()) || dynamic_cast<ui::UITextView*>(child.get()))
            child->resignFirstResponder();
}

void BSViewController::setCloseBackGeture(bool close)
{
    if (auto* nav = dynamic_cast<BSNavigationController*>(navigationController()))
        nav->hiddenBack = close;
}
