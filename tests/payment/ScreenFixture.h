// The payment screens' tests: the purchase managers' fixture (the demo
// world's services on a loopback peer, the demo account logged in, the
// virtual clock) with a 375 x 667 key window whose root is a navigation
// stack, a bundle of small stand-in pictures written for the run, the
// outside pay libraries reset and the two openers recording what they were
// asked to open.
#pragma once

#include "PaymentFixture.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/BSViewController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

#include <string>
#include <vector>

namespace payment_test {

class ScreenWindowDelegate : public ui::UIApplicationDelegate {
public:
    ui::UIWindow* mainWindow() const override { return window.get(); }
    std::shared_ptr<ui::UIWindow> window;
};

class ScreenTest : public PaymentTest {
protected:
    void SetUp() override;
    void TearDown() override;

    ui::UIWindow& window() { return *m_delegate.window; }
    BSNavigationController& nav() { return *m_nav; }
    // Pushes without animation and runs what the appearance posted.
    void push(const std::shared_ptr<ui::UIViewController>& screen);
    // Toasts shown and queued, after the clock has let every queued one show.
    std::vector<std::string> toasts();
    // The first label (or button title) in the view's tree with that text.
    static ui::UIView* findText(ui::UIView& root, const std::string& text);
    // Every label text under the view, in tree order.
    static std::vector<std::string> texts(ui::UIView& root);
    // The balance a recharge screen's header shows ("" without one).
    static std::string moneyText(ui::UIViewController& screen);
    // Writes the window as a PNG into the test output folder; answers the path.
    std::string snapshot(const std::string& name);

    struct WebPage {
        std::string title;
        std::string url;
    };
    std::vector<WebPage> m_webPages;
    struct Popup {
        bool bSuc;
        std::string image;
    };
    std::vector<Popup> m_popups;
    std::shared_ptr<ui::UIViewController> m_root;

private:
    ScreenWindowDelegate m_delegate;
    std::shared_ptr<BSNavigationController> m_nav;
};

} // namespace payment_test
