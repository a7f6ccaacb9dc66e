// What the request layer, the login code and the base screens need of the app
// shell and the login screens, which sit above them: the forced log-out's tab,
// root-controller and alert steps, the progress indicator of a login and the
// outside-account client's QQ log-out. The shell installs its implementation at
// start; without one the steps do nothing. Called on the main thread.
#pragma once

#include <memory>
#include <string>

class VMAppShellLink {
public:
    virtual ~VMAppShellLink() = default;

    // The tab bar (when it is the root) selects its first tab.
    virtual void selectFirstTab() {}
    // The root navigation stack already holds the login chooser.
    virtual bool loginScreenIsRoot() const { return false; }
    // A new login chooser inside a new navigation controller becomes the root.
    virtual void showLoginScreenAsRoot() {}
    // The user's session has ended (a log-out of either kind): every tab's
    // stack goes back to its root, the cards, sheets and alerts of the
    // session's screens close and the roots start again, so the next login
    // starts on clean screens.
    virtual void endSession() {}
    // The tab bar becomes the window's root again (after a login).
    virtual void showTabBarAsRoot() {}
    virtual void showAlert(const std::string& title, const std::string& message, const std::string& button)
    {
        (void)title;
        (void)message;
        (void)button;
    }

    // The modal progress indicator (no text, touches blocked) and its end.
    virtual void showProgress() {}
    virtual void dismissProgress() {}
    // The outside-account client ends the QQ session of the QQ library.
    virtual void qqLogout() {}

    // The installed shell, not owned; null when none.
    static std::shared_ptr<VMAppShellLink> shared();
    static void setShared(std::weak_ptr<VMAppShellLink> shell);
};
