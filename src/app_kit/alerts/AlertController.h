// The root controller of a popup's own alert-level window: it sets the status
// bar's look while a popup is up, and its view is clear, so the screen under
// the popup shows through the window's dim. Main thread only.
#pragma once

#include "platform/ui/UIViewController.h"

class AlertController : public ui::UIViewController {
public:
    std::string className() const override { return "AlertController"; }
    void viewDidLoad() override { view().setBackgroundColor(ui::clearColor()); }
    int preferredStatusBarStyle() const override { return 1; }
    bool prefersStatusBarHidden() const override { return false; }
    int preferredStatusBarUpdateAnimation() const override { return 1; }
    bool shouldAutorotate() const override { return true; }
};
