// The application delegate: brings the app from launch to its first screen
// in the documented order (locale, channel, outside services, window with
// the tab bar shell or the login gate, reports, services, monitoring and the
// launch-time fetches), then answers the application's events: incoming
// URLs, background and foreground, reachability, the online-version check.
// One lives for the whole process; main thread only.
#pragma once

#include "app/shell/LCTabBarViewControllerD.h"
#include "platform/CallbackScope.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "web_api/NSObjectXX.h"

class VMAppShellLink;

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

class VMPurchaseObserverLink;

class AppDelegate : public ui::UIApplicationDelegate, public ui::UIAlertViewDelegate {
public:
    AppDelegate();
    ~AppDelegate() override;

    // The delegate of the shared application, when it is one of these.
    static AppDelegate* current();

    std::shared_ptr<ui::UIWindow> window;
    std::shared_ptr<LCTabBarViewControllerD> tabbar;
    int64_t lastStatus = std::numeric_limits<int64_t>::max();

    ui::UIWindow* mainWindow() const override { return window.get(); }

    bool didFinishLaunching(ui::UIApplication& app) override;
    void initLocale();

    // Events.
    bool handleOpenURL(ui::UIApplication&, const std::string& url) override;
    bool openURLSourceApplication(ui::UIApplication&, const std::string& url, const std::string& source) override;
    bool openURL(ui::UIApplication&, const std::string& url) override;
    void applicationDidEnterBackground(ui::UIApplication&) override;
    void applicationDidBecomeActive(ui::UIApplication&) override;
    // The push relay: the token and every notification go to the push service.
    void didRegisterForRemoteNotifications(ui::UIApplication&, const std::string& deviceToken) override;
    void didReceiveRemoteNotification(ui::UIApplication&, const std::string& payloadJson) override;
    void reachBegin();
    void reachabilityChanged();
    void zovuToastForNetStatus(int64_t status);
    void zovuToast(const std::string& text);
    void checkIsHidden();
    void checkUpdateWithOnlineVersoin(const std::string& online);
    void alertViewClickedButtonAtIndex(ui::UIAlertView& alert, size_t index) override;

    // The channel text of Info.plist ("QID"), empty when absent.
    static std::string channel();
    // Dotted numbers compared number by number (1.10 is newer than 1.9); a
    // missing part counts as 0. Negative, zero or positive as a < b, ==, >.
    static int compareVersions(const std::string& a, const std::string& b);
    // Whether an incoming URL is one of ours: our own scheme or an
    // allow-listed host ("enterRoom", "safepay").
    static bool isOwnURL(const std::string& url);

private:
    std::shared_ptr<ui::UIAlertView> m_updateAlert;
    // The delegate's own requests (the saved login's restore).
    NSObjectXX m_requests;
    // What the request layer's forced log-out asks of the shell.
    std::shared_ptr<VMAppShellLink> m_shellLink;
    // The older purchase manager as the web core's launch step registers it.
    std::shared_ptr<VMPurchaseObserverLink> m_purchaseLink;
    double m_backgroundTime = 0;
    // Last, so it goes first. The shell serves every user in turn: its
    // steps outlive sessions (the version check goes on after a log-out).
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};
