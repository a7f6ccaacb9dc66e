// The navigation controller of every tab and every presented flow: the bar
// in the accent colour with the "nav_bg" picture, a 0.5-point line under it
// (tag of "lineTag"), the back button on every pushed screen ("back" unless a
// screen sets another back image, as the dark screens do), the tab bar
// hidden on pushed screens, and the swipe-back gesture allowed on stacks
// deeper than one unless hiddenBack is set. Main thread only.
#pragma once

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UINavigationController.h"

#include <memory>
#include <vector>

class BSNavigationController : public ui::UINavigationController, public ui::UIGestureRecognizerDelegate {
public:
    using UINavigationController::UINavigationController;
    ~BSNavigationController() override;
    std::string className() const override { return "BSNavigationController"; }

    int statusBarStyle = 1;
    bool hiddenBack = false;
    ui::UIImagePtr backImage;
    // The back button's picture from now on, also on the screens already
    // pushed that still show the button this controller gave them.
    void setBackImage(ui::UIImagePtr image);

    void viewDidLoad() override;
    void pushViewController(const std::shared_ptr<ui::UIViewController>& controller, bool animated) override;
    bool gestureRecognizerShouldBegin(ui::UIGestureRecognizer&) override;
    int preferredStatusBarStyle() const override { return statusBarStyle; }
    bool prefersStatusBarHidden() const override { return false; }
    int preferredStatusBarUpdateAnimation() const override { return 0; }
    bool shouldAutorotate() const override { return true; }

private:
    ui::UIImagePtr currentBackImage() const;
    // The back items this controller installed, to find them again.
    std::vector<std::weak_ptr<ui::UIBarButtonItem>> m_backItems;
};
