// The application object: its delegate, windows and key window, state
// (active, inactive, background), idle timer and status bar settings, and
// the URLs it was asked to open (recorded, since nothing opens them here).
// The event driver sends the application events through it. Main thread only.
#pragma once

#include "platform/ui/UIKitBase.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class UIApplication;
class UIWindow;

// Optional methods of the application delegate; empty defaults.
class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual bool didFinishLaunching(UIApplication&) { return true; }
    // The application's main window, where overlays of the whole app go.
    virtual UIWindow* mainWindow() const { return nullptr; }
    virtual void applicationWillResignActive(UIApplication&) {}
    virtual void applicationDidEnterBackground(UIApplication&) {}
    virtual void applicationWillEnterForeground(UIApplication&) {}
    virtual void applicationDidBecomeActive(UIApplication&) {}
    virtual void applicationWillTerminate(UIApplication&) {}
    // The newer entry (with options), then the older one (source application).
    virtual bool openURL(UIApplication&, const std::string& /*url*/) { return false; }
    virtual bool openURLSourceApplication(UIApplication&, const std::string& /*url*/, const std::string& /*source*/)
    {
        return false;
    }
    virtual bool handleOpenURL(UIApplication&, const std::string& /*url*/) { return false; }
    virtual void didRegisterForRemoteNotifications(UIApplication&, const std::string& /*deviceToken*/) {}
    virtual void didReceiveRemoteNotification(UIApplication&, const std::string& /*payloadJson*/) {}
};

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

class UIApplication {
public:
    static UIApplication& sharedApplication();

    UIApplicationDelegate* delegate() const { return m_delegate; }
    void setDelegate(UIApplicationDelegate* d) { m_delegate = d; }

    // Read from any thread (the mic video views draw on the delivering one).
    ApplicationState applicationState() const { return m_state.load(); }
    bool isIdleTimerDisabled() const { return m_idleTimerDisabled; }
    void setIdleTimerDisabled(bool d) { m_idleTimerDisabled = d; }
    int statusBarStyle() const { return m_statusBarStyle; }
    void setStatusBarStyle(int style) { m_statusBarStyle = style; }
    bool isStatusBarHidden() const { return m_statusBarHidden; }
    void setStatusBarHidden(bool h) { m_statusBarHidden = h; }
    bool isNetworkActivityIndicatorVisible() const { return m_networkIndicator; }
    void setNetworkActivityIndicatorVisible(bool v) { m_networkIndicator = v; }
    int applicationIconBadgeNumber() const { return m_badge; }
    void setApplicationIconBadgeNumber(int n) { m_badge = n; }
    bool isRegisteredForRemoteNotifications() const { return m_remoteRegistered; }
    void registerForRemoteNotifications() { m_remoteRegistered = true; }

    // Recorded, answered YES for a non-empty URL.
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const { return !url.empty(); }
    const std::vector<std::string>& openedURLs() const { return m_opened; }

    // Windows made visible, lowest level first; the key window takes typing.
    // When the key window is hidden or goes, the window that was key before
    // it (and is still shown) becomes key again.
    std::vector<UIWindow*> windows() const;
    // The windows the screen shows, lowest first: every one not hidden,
    // whichever is key. A popup's window at alert level is key and lets the
    // screen under it show through its dim.
    std::vector<UIWindow*> visibleWindows() const;
    UIWindow* keyWindow() const;
    // The window overlays of the whole app go on (cards, sheets, HUDs,
    // toasts): the delegate's main window, or the key window while the
    // delegate names none (before launch, or a screen tested without the shell).
    UIWindow* mainWindow() const;

    // Application events, as the system sends them.
    void launch();
    void resignActive();
    void enterBackground();
    void enterForeground();
    void becomeActive();
    // The newer entry first; falls back to the older one and handleOpenURL.
    bool receiveURL(const std::string& url, const std::string& sourceApplication = {});
    // The push channel's two events: the device token, a remote notification.
    void receiveDeviceToken(const std::string& deviceToken);
    void receiveRemoteNotification(const std::string& payloadJson);

    // Forgets windows, delegate and recorded state (between tests).
    void reset();

    // Window bookkeeping (UIWindow calls these).
    void windowBecameVisible(UIWindow* window);
    void windowBecameKey(UIWindow* window);
    void windowGone(UIWindow* window);

private:
    UIApplication() = default;

    UIApplicationDelegate* m_delegate = nullptr;
    std::atomic<ApplicationState> m_state{ApplicationState::Inactive};
    bool m_idleTimerDisabled = false;
    int m_statusBarStyle = 0;
    bool m_statusBarHidden = false;
    bool m_networkIndicator = false;
    int m_badge = 0;
    bool m_remoteRegistered = false;
    std::vector<std::string> m_opened;
    std::vector<UIWindow*> m_windows;
    // The windows made key, the latest last.
    std::vector<UIWindow*> m_keyOrder;
};

} // namespace ui
