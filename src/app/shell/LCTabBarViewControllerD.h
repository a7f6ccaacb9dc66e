// The main screen of a logged-in user: home and "me" tabs, each in its own
// navigation controller, around a blank middle tab under the live button of
// the shell's own tab bar. Made once at launch and kept by the application
// delegate. Main thread only.
#pragma once

#include "platform/ui/UITabBarController.h"

#include <string>

class LCTabBarViewControllerD : public ui::UITabBarController {
public:
    LCTabBarViewControllerD();
    std::string className() const override { return "LCTabBarViewControllerD"; }

    // The appearance of every tab title (once per process).
    static void initialize();
    void viewDidLoad() override;
    // Every tab anew, on its root screen, the first one selected: the user's
    // session has ended, and the roots, which a log-out leaves on the tab
    // bar, start again for the next user with nothing of the last one.
    void startTabsAgain();
    void addChildVc(const std::shared_ptr<ui::UIViewController>& screen, const std::string& title,
                    const std::string& image, const std::string& selectedImage);

private:
    void addTabs();
};
