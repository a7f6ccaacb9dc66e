// The recharge screen when its user changes while a purchase is verified: A
// buys, logs out, B logs in with the screen still open, and only then does
// the pay centre answer A's receipt. A is credited; B is told nothing (no
// popup, no toast, B's balance as it was), and A hears of the credit at A's
// next login.
#include "ScreenFixture.h"

#include "payment/VMDirectRechargeCtrl.h"

#include "model/VMCurrentUserItem.h"
#include "platform/NotificationCenter.h"
#include "platform/storekit/StoreFront.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIEvents.h"

using namespace payment_test;

namespace {

constexpr const char* kBuyerCentre = "/paycenter/applepay.html";

class RechargeScreenBuyer : public ScreenTest {};

} // namespace

TEST_F(RechargeScreenBuyer, AnotherUsersCreditIsNotToldOnThisUsersScreen)
{
    const int64_t userA = m_user->ID;
    constexpr int64_t userB = 2002;
    auto screen = ui::make<VMDirectRechargeCtrl>();
    push(screen);
    platform::NotificationCenter::defaultCenter().post(XXInAppPurchseManager::kUserLoggedInNotification);
    const int64_t startA = m_world->balance(userA);
    const int64_t startB = m_world->balance(userB);

    // A buys; the pay centre holds its answer.
    m_peer.hold("POST", kBuyerCentre);
    platform::StoreFront::shared().setAutomaticPurchases(true);
    XXInAppPurchseManager::defaultManager().verifyPendingReceipts();
    ASSERT_TRUE(pump([&] { return screen->tableView()->cellForRow({0, 0}) != nullptr; }));
    m_world->scriptDayTotal(1, "");
    ui::UIEvents::tapView(*screen->tableView()->cellForRow({0, 0}));
    ASSERT_TRUE(pump([&] { return requestsTo(kBuyerCentre).size() == 1; }));
    const auto toastsBefore = toasts();

    // B logs in on the open screen; then A's answer comes.
    m_user = logIn(userB);
    platform::NotificationCenter::defaultCenter().post(XXInAppPurchseManager::kUserLoggedInNotification);
    m_peer.release("POST", kBuyerCentre);
    ASSERT_TRUE(pump([&] { return !XXInAppPurchseManager::defaultManager().isLoading(); }));
    pump([] { return false; }, std::chrono::milliseconds(100));

    const std::string product = XXInAppPurchseManager::defaultManager().inAppPurchseList().at(0).identifier;
    EXPECT_EQ(m_world->balance(userA), startA + peers::ServiceWorld::productCredit(product));
    EXPECT_EQ(m_world->balance(userB), startB);
    EXPECT_TRUE(m_popups.empty()) << "B was shown A's recharge as B's own";
    EXPECT_EQ(toasts(), toastsBefore) << "B was told of A's credit";
    EXPECT_FALSE(ui::ProgressHUD::shared().isVisible()) << "the screen still waits";

    // A, at the next login, hears of it.
    m_user = logIn(userA);
    platform::NotificationCenter::defaultCenter().post(XXInAppPurchseManager::kUserLoggedInNotification);
    ASSERT_TRUE(pump([&] { return toasts().size() > toastsBefore.size(); }));
    EXPECT_EQ(toasts().back(), XXInAppPurchseManager::kRecoveredCreditText);
}
