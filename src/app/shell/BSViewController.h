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
    int preferredStatusBarStyle() const override { return 1; }
    bool prefersStatusBarHidden() const override { return false; }
    int preferredStatusBarUpdateAnimation() const override { return 1; }

    // Any screen calls it when an action needs a logged-in user: the tab bar
    // (if it is the root) goes to the home tab, and the one shared login
    // screen becomes the window's root inside a new navigation controller,
    // unless it is the root already.
    void doLogin();
    // After a successful login: pops to the root, makes the tab bar the root
    // and reports the online state.
    void gotoHomeCtroller();
    virtual void bsBackAction();
    virtual bool answersBackAction() const { return true; }
    void bsDissmissAction();
    // Empties the view at every depth.
    static void removeAllView(ui::UIView& view);
    void addTap();
    void doTouch(ui::UIGestureRecognizer& recognizer);
    void setCloseBackGeture(bool close);

    // The one login screen of the process, made by the first doLogin.
    static std::shared_ptr<ui::UIViewController> sharedLoginScreen();
    // Whether the window's root is a navigation whose first screen is a login screen.
    static bool loginScreenIsRoot();
    // A fresh navigation around the shared login screen becomes the window's
    // root; the tab bar stays in the delegate's tabbar.
    static void showLoginScreenAsRoot();
};
