// The base of every full screen: grey background, light status bar, content
// below the bars, the login gate doLogin, the return to the tab bar after a
// login, the back and dismiss actions navigation buttons call, and keyboard
// dismissal on tap. Main thread only.
#pragma once

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIViewController.h"

#include <memory>
#include <string>

class BSViewController : public ui::UIViewController {
public:
    BSViewController() = default;
    ~BSViewController() override;
    std::string className() const override { return "BSViewController"; }

    void viewDidLoad() override;
    // The cards and other overlays this screen laid on the window go with it.
    void viewDidDisappear(bool animated) override;
    int preferredStatusBarStyle() const override { return 1; }
    bool prefersStatusBarHidden() const override { return false; }
    int preferredStatusBarUpdateAnimation() const override { return 1; }

    // Any screen calls it when an action needs a logged-in user: the tab bar
    // (if it is the root) goes to the home tab, and the shell's login screen
    // becomes the window's root inside a new navigation controller, unless it
    // is the root already. Without an installed shell nothing happens.
    void doLogin();
    // After a successful login: pops to the root, has the shell make the tab
    // bar the root and reports the online state.
    void gotoHomeCtroller();
    virtual void bsBackAction();
    // The other back action screens call: pops this screen, animated.
    void doBack();
    virtual bool answersBackAction() const { return true; }
    void bsDissmissAction();
    // Empties the view at every depth.
    static void removeAllView(ui::UIView& view);
    void addTap();
    void doTouch(ui::UIGestureRecognizer& recognizer);
    void setCloseBackGeture(bool close);
};
