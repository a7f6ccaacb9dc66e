// The login road's tests: nobody logged in, the chooser as the root of the
// window's navigation, a recording shell that puts a tab bar at the root on
// a login, and the demo world's services (the WeChat token host included).
#pragma once

#include "UserCenterFixture.h"

#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/OutsideSdk.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UITextField.h"
#include "user_center/login/XXLoginCtrl.h"
#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"
#include "web_api/VMAppShellLink.h"

#include <string>

namespace user_center_test {

class RecordingShell : public VMAppShellLink {
public:
    explicit RecordingShell(ui::UIWindow& window) : m_window(window) {}
    void showTabBarAsRoot() override
    {
        ++tabBarShown;
        m_window.setRootViewController(tabs);
    }
    void showLoginScreenAsRoot() override { ++loginShown; }
    void showProgress() override { ++progressShown; }
    void dismissProgress() override { ++progressDismissed; }

    std::shared_ptr<ui::UITabBarController> tabs = ui::make<ui::UITabBarController>();
    int tabBarShown = 0;
    int loginShown = 0;
    int progressShown = 0;
    int progressDismissed = 0;

private:
    ui::UIWindow& m_window;
};

class LoginTest : public UserCenterTest {
protected:
    void SetUp() override
    {
        UserCenterTest::SetUp();
        ServerURL::setWechatHost(services.url("/"));
        NSObjectXX::logout();
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        platform::UserDefaults::standard().removeObjectForKey("IS_SHENHE");
        platform::UserDefaults::standard().removeObjectForKey("FIND_PWD_CODE_TIME");
        platform::OutsideSdk::shared().reset();
        shell = std::make_shared<RecordingShell>(window());
        VMAppShellLink::setShared(shell);
        chooser = ui::make<XXLoginCtrl>();
        loginNav = ui::make<BSNavigationController>(chooser);
        window().setRootViewController(loginNav);
        settle();
        services.peer.clearRequests();
    }
    void TearDown() override
    {
        VMAppShellLink::setShared({});
        window().setRootViewController(nav);
        settle();
        NSObjectXX::logout();
        ServerURL::setWechatHost("");
        UserCenterTest::TearDown();
    }

    // The first view of the class in the key window whose description holds text.
    ui::UIView* find(const std::string& className, const std::string& text = {})
    {
        return findIn(window(), className, text);
    }
    static ui::UIView* findIn(ui::UIView& root, const std::string& className, const std::string& text)
    {
        if (root.className() == className && !root.isHidden()) {
            std::string described;
            root.describe(described);
            if (text.empty() || described.find(text) != std::string::npos)
                return &root;
        }
        for (const auto& child : root.subviews())
            if (auto* hit = findIn(*child, className, text))
                return hit;
        return nullptr;
    }
    void tap(ui::UIView* view)
    {
        press(view);
        settle();
    }
    // Taps the view and lets no time pass: what the tap itself shows (a
    // loading HUD) is read before a loopback answer, which may come within
    // the transition's time that tap() lets pass, takes it away.
    void press(ui::UIView* view)
    {
        ASSERT_NE(view, nullptr);
        ui::UIEvents::tapView(*view);
    }
    // Gives the field the keyboard and types the text into it (the taps
    // that give it are LoginFields' own case).
    void type(ui::UITextField& field, const std::string& text)
    {
        field.becomeFirstResponder();
        ui::UIEvents::typeText(text);
    }
    ui::UIViewController* top() { return loginNav->topViewController(); }
    std::string lastToast() const
    {
        const auto& history = ui::ToastCenter::defaultCenter().history();
        return history.empty() ? std::string() : history.back();
    }
    size_t toastCount() const { return ui::ToastCenter::defaultCenter().history().size(); }
    bool atHome() const { return shell->tabBarShown > 0; }
    static std::shared_ptr<VMCurrentUserItem> me() { return VMWebClientManager::defaultWebClient().currentUserItem(); }
    std::vector<peers::HttpPeerRequest> sentTo(const std::string& path) const
    {
        std::vector<peers::HttpPeerRequest> out;
        for (auto& r : services.peer.requests())
            if (r.path == path)
                out.push_back(r);
        return out;
    }

    std::shared_ptr<RecordingShell> shell;
    std::shared_ptr<XXLoginCtrl> chooser;
    std::shared_ptr<BSNavigationController> loginNav;
};

} // namespace user_center_test
