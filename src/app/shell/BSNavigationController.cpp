/*
 * Dresses a navigation bar when its view loads and prepares each screen before it joins the stack.
 * The push override sets the tab bar flag and the back button first, then hands over to the base
 * class. The same object is the delegate of the swipe-back gesture and decides whether it may
 * begin; the public flag hiddenBack is read at that moment, so a change counts from the next
 * swipe.
 */
#include "app/shell/BSNavigationController.h"

#include "app/shell/BSViewController.h"
#include "foundation/UIImageWQExtention.h"
#include "foundation/UIViewControllerNavBar.h"
#include "platform/Log.h"
#include "platform/ui/UIImageVMImageCategory.h"

BSNavigationController::~BSNavigationController() { VLOG_DEBUG("BSNavigationController released"); }

void BSNavigationController::viewDidLoad()
{
    UINavigationController::viewDidLoad();
    ui::UINavigationBar& bar = navigationBar();
    const double width = ui::mainScreenBounds().width();
    bar.setShadowImage(ui::UIImage::withBitmap(WQExtention::imageWithColor(ui::clearColor(), width, 3), "clear"));
    if (ui::UIImagePtr bg = ui::UIImage::imageNamed("nav_bg")) {
        const ui::Size s = bg->size();
        // Half the size on each side serves as the fixed cap: a 40 by 64 picture gives 20 and 32,
        // so the corners keep their shape at whatever width the bar has.
        bar.setBackgroundImage(bg->stretchable(int(s.width / 2), int(s.height / 2)));
    }
    bar.setTranslucent(false);
    auto& appearance = ui::UINavigationBar::appearance();
    appearance.barTintColor = ui::rgb(216, 61, 255);
    appearance.titleColor = ui::whiteColor();
    appearance.titleFont = platform::Font::systemFont(18);
    statusBarStyle = 1;
    // The line starts at the bar's own height, so it lies just below the bar, where the clear
    // shadow image leaves room for it.
    auto line = ui::make<ui::UIView>(ui::Rect(0, bar.bounds().height(), width, 0.5));
    line->setBackgroundColor(ui::rgb(172, 102, 199));
    line->setTag(ui::stringTag("lineTag"));
    bar.addSubview(line);
    interactivePopGestureRecognizer().setDelegate(this);
    updateNavigationBar();
    layoutChildren();
}

void BSNavigationController::pushViewController(const std::shared_ptr<ui::UIViewController>& controller,
                                                bool animated)
{
    if (!controller)
        return;
    // Pushed screens never show the tab bar.
    if (!viewControllers().empty())
        controller->setHidesBottomBarWhenPushed(true);
    auto* screen = dynamic_cast<BSViewController*>(controller.get());
    if (screen && screen->answersBackAction() && !viewControllers().empty()) {
        // The screen owns its navigation item, and through it the button and this closure. A
        // strong pointer here would make a cycle and the screen would never be released.
        std::weak_ptr<ui::UIViewController> weak = controller;
        NavBar::setLeftButtonWithImage(*controller, ui::UIImage::imageNamed("back"), ui::UIImage::imageNamed("back"),
                                       [weak] {
                                           if (auto c = weak.lock())
                                               if (auto* s = dynamic_cast<BSViewController*>(c.get()))
                                                   s->bsBackAction();
                                       });
    }
    UINavigationController::pushViewController(controller, animated);
    interactivePopGestureRecognizer().setDelegate(this);
}

bool BSNavigationController::gestureRecognizerShouldBegin(ui::UIGestureRecognizer&)
{
    // With a single screen on the stack there is nothing to go back to.
    if (viewControllers().size() == 1)
        return false;
    return !hiddenBack;
}
