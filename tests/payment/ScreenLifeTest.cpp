// A screen's work ends with the screen, whatever road it leaves by: the
// recharge screen asks for the balance at its first appearance, the answer
// is held by the peer, the screen goes (while something else still holds
// it, as a closure or an alert may), and when the answer then comes the
// balance is stored by the service but nothing of the gone screen runs: its
// balance label keeps what it showed. A screen only covered by another
// still hears its answer.
#include "ScreenFixture.h"

#include "payment/VMDirectRechargeCtrl.h"

#include "model/VMCurrentUserItem.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UITabBarController.h"

#include <functional>
#include <string>
#include <thread>

using namespace payment_test;

namespace {

constexpr const char* kBalanceRoute = "/userinfo/getuserinfo/virtual.html";
// What the model says before the answer: the world's balance differs.
constexpr int64_t kShownBefore = 7;

class ScreenLife : public ScreenTest {
protected:
    // The balance answer lands: the service has stored it in the model.
    void letTheBalanceThrough()
    {
        m_peer.release("POST", kBalanceRoute);
        const int64_t balance = m_world->balance(m_user->ID);
        ASSERT_TRUE(pump([&] { return m_user->userBalance() == balance; }));
        drain();
    }
};

using Screen = std::shared_ptr<VMDirectRechargeCtrl>;

struct Road {
    const char* name;
    // Shows the screen (its balance request goes out on the way), then
    // leaves it by the road.
    std::function<void(const Screen&)> leave;
    // Whether the screen has gone by the road's end (else it is only covered).
    bool gone;
};

std::shared_ptr<BSNavigationController> stackOf(const std::shared_ptr<ui::UIViewController>& root)
{
    return ui::make<BSNavigationController>(root);
}

} // namespace

TEST_F(ScreenLife, NothingOfAGoneScreenRunsWhenItsHeldAnswerComes)
{
    const std::vector<Road> roads = {
        {"popped",
         [this](const Screen& s) {
             push(s);
             nav().popViewController(true);
             advance(std::chrono::seconds(1));
         },
         true},
        {"popped to the root from under another",
         [this](const Screen& s) {
             push(s);
             push(ui::make<BSViewController>());
             nav().popToRootViewController(false);
         },
         true},
        {"taken out of its stack",
         [this](const Screen& s) {
             push(s);
             nav().setViewControllers({m_root}, false);
         },
         true},
        {"removed from its parent",
         [this](const Screen& s) {
             push(s);
             s->removeFromParentViewController();
         },
         true},
        {"dismissed with the stack it was presented in",
         [this](const Screen& s) {
             m_root->presentViewController(stackOf(s), false);
             drain();
             m_root->dismissViewController(true);
             advance(std::chrono::seconds(1));
         },
         true},
        {"its stack replaced as the window's root",
         [this](const Screen& s) {
             push(s);
             window().setRootViewController(stackOf(ui::make<BSViewController>()));
         },
         true},
        {"its stack replaced as a tab's screen",
         [this](const Screen& s) {
             auto tabs = ui::make<ui::UITabBarController>();
             auto tab = stackOf(ui::make<BSViewController>());
             tabs->setViewControllers({tab});
             window().setRootViewController(tabs);
             tab->pushViewController(s, false);
             drain();
             tabs->setViewControllers({stackOf(ui::make<BSViewController>())});
         },
         true},
        {"covered by another screen",
         [this](const Screen& s) {
             push(s);
             push(ui::make<BSViewController>());
         },
         false},
    };
    const int64_t balance = m_world->balance(m_user->ID);
    ASSERT_NE(balance, kShownBefore);
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        m_user->setUserBalance(kShownBefore);
        m_peer.hold("POST", kBalanceRoute);
        // Held by the test as anything else may hold a gone screen.
        auto screen = ui::make<VMDirectRechargeCtrl>();
        road.leave(screen);
        EXPECT_EQ(moneyText(*screen), std::to_string(kShownBefore));
        letTheBalanceThrough();
        EXPECT_EQ(moneyText(*screen), std::to_string(road.gone ? kShownBefore : balance));
        // The fixture's stack, as every road found it.
        window().setRootViewController(nav().shared_from_this());
        nav().setViewControllers({m_root}, false);
        drain();
    }
}

TEST_F(ScreenLife, AScreenShownAgainAfterItWentHearsWhatItAsksAnew)
{
    auto screen = ui::make<VMDirectRechargeCtrl>();
    push(screen);
    nav().popViewController(false);
    drain();
    push(screen);
    // Back from the pay application the screen reads the balance again.
    m_user->setUserBalance(kShownBefore);
    ui::UIApplication::sharedApplication().resignActive();
    ui::UIApplication::sharedApplication().becomeActive();
    const std::string balance = std::to_string(m_world->balance(m_user->ID));
    EXPECT_TRUE(pump([&] { return moneyText(*screen) == balance; }));
}

// The WeChat library answers a pay request long after the screen asked it:
// whichever showing of the screen is on when the answer comes hears it, and
// hears it once, though the screen went and came back or was covered and
// uncovered meanwhile.
TEST_F(ScreenLife, TheWechatResultReachesTheScreenAsShownNowOnce)
{
    const std::vector<Road> roads = {
        {"popped, then pushed again",
         [this](const Screen& s) {
             push(s);
             nav().popViewController(false);
             drain();
             push(s);
         },
         true},
        {"covered, then uncovered",
         [this](const Screen& s) {
             push(s);
             push(ui::make<BSViewController>());
             nav().popViewController(false);
             drain();
         },
         false},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        auto screen = ui::make<VMDirectRechargeCtrl>();
        road.leave(screen);
        toasts();
        ui::ToastCenter::defaultCenter().reset();
        std::thread library([] {
            platform::NotificationCenter::defaultCenter().post("weixinResponse", {},
                                                               nlohmann::json{{"errCode", "-2"}});
        });
        library.join();
        drain();
        advance(std::chrono::milliseconds(VMDirectRechargeCtrl::kWechatResultDelayMs));
        EXPECT_EQ(toasts(), std::vector<std::string>{"您取消了订单"});
        nav().setViewControllers({m_root}, false);
        drain();
    }
}
