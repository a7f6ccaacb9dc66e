// The shell's own hand-over from the me page's withdrawal row to the
// withdrawal home: the summary the page fetched becomes the home's seven
// fields, the account's "state" among them as its status.
#include "app/shell/AppPaymentOpeners.h"
#include "payment/VMDirectWithdrawalsCtrl.h"
#include "platform/MainLoop.h"
#include "platform/ui/UINavigationController.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ui;

namespace {

platform::MainLoop& loop() { return platform::MainLoop::main(); }

class PaymentOpeners : public ::testing::Test {
protected:
    // The loop is shared by the whole process, so the virtual clock switched on here has to be
    // switched off again in TearDown.
    void SetUp() override
    {
        loop().bindToCurrentThread();
        loop().useVirtualClock(true);
        root = make<UIViewController>();
        nav = make<UINavigationController>(root);
    }
    void TearDown() override
    {
        // Work the screens still have queued gets a virtual second to run while the clock is
        // virtual and root and nav are alive.
        loop().advance(std::chrono::milliseconds(1000));
        loop().useVirtualClock(false);
    }
    // Null when the top screen is of another class, so a push that never happened fails the test's
    // null check.
    VMDirectWithdrawalsCtrl* pushed() { return dynamic_cast<VMDirectWithdrawalsCtrl*>(nav->topViewController()); }

    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UINavigationController> nav;
};

} // namespace

TEST_F(PaymentOpeners, TheWithdrawalRowsSummaryBecomesTheHomesFields)
{
    struct Case {
        nlohmann::json state;
        std::string status;
    };
    // The state comes as text, as a number (2 must read "2"), as empty text, or not at all: the
    // null row leaves the key out of the summary, and its status must be empty.
    const Case cases[] = {{"1", "1"}, {2, "2"}, {"", ""}, {nullptr, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.dump());
        // Back to the root first, or the home pushed for the previous case could pass for this
        // one's.
        nav->popToRootViewController(false);
        nlohmann::json summary = {{"myVirtualIn", "1200"},  {"myVirtualOut", "300"}, {"myMoney", "45.50"},
                                  {"myMoneyIn", "60.00"},   {"myMoneyOut", "14.50"}, {"myVirtualMoney", "900"}};
        if (!c.state.is_null())
            summary["state"] = c.state;
        AppPaymentOpeners::openWithdrawals(*root, summary);
        loop().advance(std::chrono::milliseconds(600));
        auto* home = pushed();
        ASSERT_NE(home, nullptr);
        EXPECT_EQ(home->status, c.status);
        EXPECT_EQ(home->myVirtualIn, "1200");
        EXPECT_EQ(home->myVirtualOut, "300");
        EXPECT_EQ(home->myMoney, "45.50");
        EXPECT_EQ(home->myMoneyIn, "60.00");
        EXPECT_EQ(home->myMoneyOut, "14.50");
        EXPECT_EQ(home->myVirtualMoney, "900");
    }
}
