// The root controller of a popup's own alert-level window: it exists only to
// set the status bar's look while a popup is up. Main thread only.
#pragma once

#include "platform/ui/UIViewController.h"

class AlertController : public ui::UIViewController {
public:
    std::string className() const override { return "AlertController"; }
    int preferredStatusBarStyle() const override { return 1; }
    bool prefersStatusBarHidden() const override { return false; }
    int preferredStatusBarUpdateAnimation() const override { return 1; }
    bool shouldAutorotate() const override { return true; }
};
