// The service ends the login with the answer a screen's wait hangs on: the
// me page's request is answered "logged out" while the progress indicator
// is up over it. The user meets the login screen and its alert with no
// indicator left over them, and nothing of the last user's page asks
// anything afterwards.
#include "SessionShellTest.h"

#include "app_kit/UIViewControllerHUD.h"
#include "platform/ui/ProgressHUD.h"

using namespace ui;

namespace {

class ForcedLogOutOverAWait : public SessionShellTest {
protected:
    ForcedLogOutOverAWait() : SessionShellTest("velmora-logout-wait-") {}
    bool pump(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        return loop().runUntil([&] {
            loop().advance(std::chrono::milliseconds(50));
            return done();
        }, limit);
    }
    // Until the peer has received what cond counts, bounded: its thread
    // tells the main loop nothing, so the loop is let run in short turns.
    bool received(const std::function<bool()>& cond)
    {
        for (int i = 0; i < 400 && !cond(); ++i)
            loop().runUntil([] { return false; }, std::chrono::milliseconds(50));
        return cond();
    }
    // Requests that went out under the first account's login.
    size_t askedAsFirstAccount() const
    {
        const std::string token = world->tokenOf(peers::ServiceWorld::kAccountId);
        size_t n = 0;
        for (const auto& r : peer.requests())
            if (r.param("token") == token)
                ++n;
        return n;
    }
};

TEST_F(ForcedLogOutOverAWait, TheLoginScreenShowsWithNoIndicatorLeftAndTheLastPageAsksNothing)
{
    // The two requests of 我 whose answers take the indicator down: one
    // meets the "logged out", the other is held until after it.
    constexpr const char* kBalance = "/paycenter/withdrawcash/remain.html";
    constexpr const char* kProfile = "/userinfo/getuserinfo.html";
    struct Case {
        const char* why;
        const char* path;  // meets the "logged out"
        const char* other; // answered once the session has ended
    } cases[] = {
        {"the exchange balance", kBalance, kProfile},
        // A failure of this one also asks again after a while.
        {"the profile", kProfile, kBalance},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_NO_FATAL_FAILURE(relaunch(peers::serviceRoutes(world)));
        delegate->tabbar->setSelectedIndex(2);
        settle(1000);
        std::weak_ptr<UIViewController> page = tabStack(2)->topViewController()->shared_from_this();
        ASSERT_TRUE(dynamic_cast<XXNewPersionCtrl*>(page.lock().get()));

        peer.route("POST", c.path, peers::HttpPeerReply::text(R"({"code":-100,"msg":"elsewhere"})", "application/json"));
        peer.hold("POST", c.path);
        peer.hold("POST", c.other);
        const size_t before = peer.count(c.path);
        const size_t otherBefore = peer.count(c.other);
        // Back to 我: it asks again as it appears, under a wait put up over it.
        delegate->tabbar->setSelectedIndex(0);
        settle();
        delegate->tabbar->setSelectedIndex(2);
        HUD::zovuLoadingWithMessage(*page.lock(), "");
        ASSERT_TRUE(received([&] { return peer.count(c.path) > before && peer.count(c.other) > otherBefore; }));
        peer.release("POST", c.path);
        ASSERT_TRUE(pump([&] { return !UIAlertView::visibleAlerts().empty(); })) << "no log-out";
        peer.release("POST", c.other);
        settle();
        const size_t asked = askedAsFirstAccount();

        auto* nav = dynamic_cast<BSNavigationController*>(delegate->window->rootViewController().get());
        ASSERT_TRUE(nav);
        auto* gate = dynamic_cast<XXLoginCtrl*>(nav->topViewController());
        ASSERT_TRUE(gate);
        EXPECT_EQ(UIAlertView::visibleAlerts().back()->message(), "您的账号已在别处登录~~!!");
        EXPECT_FALSE(ProgressHUD::shared().isVisible()) << "the indicator stayed over the login screen";
        for (auto& alert : std::vector(UIAlertView::visibleAlerts()))
            alert->dismissWithClickedButtonIndex(0, false);
        settle();
        // A tap in the middle of the screen meets the login screen, not a mask.
        UIView* hit = delegate->window->hitTest(Point{delegate->window->bounds().midX(), delegate->window->bounds().midY()});
        bool onGate = false;
        for (UIView* v = hit; v; v = v->superview())
            onGate = onGate || v == &gate->view();
        EXPECT_TRUE(onGate) << "a tap meets " << (hit ? hit->className() : "nothing");
        // Well past the page's reload after a failure.
        settle(30000);
        EXPECT_EQ(askedAsFirstAccount(), asked) << "the last user's page asked again";
        ProgressHUD::shared().dismiss();
        peer.serve(peers::serviceRoutes(world));
    }
}

} // namespace
