/*
 * Styles the bar, gives pushed screens a back button and remembers which buttons it made, so that
 * setBackImage can change their picture later. pushViewController records each new item in
 * m_backItems, and setBackImage searches that list to tell its own buttons from ones a screen put
 * there itself. Both take the picture from currentBackImage.
 */
#include "app_kit/BSNavigationController.h"

#include "app_kit/BSViewController.h"
#include "foundation/UIImageWQExtention.h"
#include "foundation/UIViewControllerNavBar.h"
#include "platform/Log.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageVMImageCategory.h"

#include <algorithm>

BSNavigationController::~BSNavigationController() { VLOG_DEBUG("BSNavigationController released"); }

void BSNavigationController::viewDidLoad()
{
    UINavigationController::viewDidLoad();
    ui::UINavigationBar& bar = navigationBar();
    const double width = ui::mainScreenBounds().width();
    bar.setShadowImage(ui::UIImage::withBitmap(WQExtention::imageWithColor(ui::clearColor(), width, 3), "clear"));
    if (ui::UIImagePtr bg = ui::UIImage::imageNamed("nav_bg")) {
        const ui::Size s = bg->size();
        bar.setBackgroundImage(bg->stretchable(int(s.width / 2), int(s.height / 2)));
    }
    bar.setTranslucent(false);
    // The appearance object is shared by navigation bars across the process, so these colours and
    // the font reach beyond this one; each load sets the same values again.
    auto& appearance = ui::UINavigationBar::appearance();
    appearance.barTintColor = ui::rgb(216, 61, 255);
    appearance.titleColor = ui::whiteColor();
    appearance.titleFont = platform::Font::systemFont(18);
    statusBarStyle = 1;
    auto line = ui::make<ui::UIView>(ui::Rect(0, bar.bounds().height(), width, 0.5));
    line->setBackgroundColor(ui::rgb(172, 102, 199));
    line->setTag(ui::stringTag("lineTag"));
    bar.addSubview(line);
    interactivePopGestureRecognizer().setDelegate(this);
    // These two calls come last, once the bar has its images, colours and line.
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
    // The first screen of a stack gets no back button, nor does one whose answersBackAction says
    // no. The button has to be in place before the base class pushes the screen.
    if (screen && screen->answersBackAction() && !viewControllers().empty()) {
        const ui::UIImagePtr image = currentBackImage();
        NavBar::setLeftButtonWithImage(*controller, image, image, screen->action([screen] { screen->bsBackAction(); }));
        // Read back only after setLeftButtonWithImage has put the item on the screen. The weak
        // entry does not keep the item of a popped screen alive.
        m_backItems.push_back(controller->navigationItem().leftBarButtonItem);
    }
    UINavigationController::pushViewController(controller, animated);
    interactivePopGestureRecognizer().setDelegate(this);
}

bool BSNavigationController::gestureRecognizerShouldBegin(ui::UIGestureRecognizer&)
{
    if (viewControllers().size() == 1)
        return false;
    return !hiddenBack;
}

ui::UIImagePtr BSNavigationController::currentBackImage() const
{
    // A null backImage means the default picture, so setBackImage(nullptr) brings "back" back.
    return backImage ? backImage : ui::UIImage::imageNamed("back");
}

void BSNavigationController::setBackImage(ui::UIImagePtr image)
{
    // Assigning the public field directly would affect later pushes only; this method also updates
    // the buttons already on the stack.
    backImage = std::move(image);
    const ui::UIImagePtr shown = currentBackImage();
    // Popped screens leave expired entries behind; dropping them here keeps the list from growing
    // with each change of picture.
    std::erase_if(m_backItems, [](const auto& item) { return item.expired(); });
    for (const auto& screen : viewControllers()) {
        const auto& item = screen->navigationItem().leftBarButtonItem;
        // Compared by identity: a screen that has since replaced its left item no longer matches
        // and keeps its own button.
        const bool ours = item && std::any_of(m_backItems.begin(), m_backItems.end(),
                                              [&](const auto& mine) { return mine.lock() == item; });
        if (auto* button = ours ? dynamic_cast<ui::UIButton*>(item->customView().get()) : nullptr) {
            button->setImage(shown, ui::ControlStateNormal);
            button->setImage(shown, ui::ControlStateHighlighted);
        }
    }
    updateNavigationBar();
}
