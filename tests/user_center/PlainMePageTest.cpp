// The plain tab bar's me page against the demo world: the withdrawable
// amount, the withdrawal row's summary handed to the opener (or its failure
// as a toast), the account client's news reloading the page, and a
// visitor's page.
#include "UserCenterFixture.h"

#include "platform/ui/UIEvents.h"
#include "support/ScreenReading.h"
#include "user_center/XXPersionCtrl.h"

#include <algorithm>

using namespace ui;

namespace {

class PlainMePage : public user_center_test::UserCenterTest {
protected:
    void SetUp() override
    {
        UserCenterTest::SetUp();
        UserCenterOpeners::setWithdrawalsOpener(
            [this](UIViewController&, const nlohmann::json& summary) { withdrawals.push_back(summary); });
        page = make<XXPersionCtrl>();
        push(page);
    }
    void TearDown() override
    {
        UserCenterOpeners::setWithdrawalsOpener({});
        UserCenterTest::TearDown();
    }

    std::vector<nlohmann::json> withdrawals;
    std::shared_ptr<XXPersionCtrl> page;
};

TEST_F(PlainMePage, ShowsTheAccountAndTheWithdrawableAmount)
{
    // The demo account's balance of 1000 is 100.0 withdrawable. The profile,
    // the lists and the balance answer in any order.
    ASSERT_TRUE(pump([&] {
        return page->moneyLabel()->text() != "" && page->fansLabel()->text() == "4"
            && page->nameLabel()->text() != "";
    }));
    EXPECT_EQ(page->moneyLabel()->text(), "100.0K点");  // the service's own text
    EXPECT_EQ(page->idLabel()->text(), "ID:1001");
    EXPECT_EQ(page->nameLabel()->text(), "Sandbox user");
    EXPECT_EQ(page->intimacyLabel()->text(), "0");
    ASSERT_TRUE(pump([&] { return services.me->givenGiftLevel == 1; }));
    page->makeData();
    ASSERT_TRUE(pump([&] { return page->userLevelImageView()->frame().width() == XXPersionCtrl::kBadgeSize; }));
    test_support::snapshotPng(window(), VELMORA_TEST_BINARY_DIR, "user_center", "plain_me_page");
}

TEST_F(PlainMePage, WithdrawalRowHandsTheSummaryToTheOpener)
{
    // What the account earned from gifts is what it withdraws.
    services.world->creditEarnings(services.me->ID, 1000);
    UIEvents::tapView(*page->row("提现"));
    ASSERT_TRUE(pump([&] { return withdrawals.size() == 1; }));
    const auto& summary = withdrawals[0];
    for (const char* key : {"myVirtualIn", "myVirtualOut", "myMoney", "state", "myMoneyIn", "myMoneyOut", "myVirtualMoney"})
        EXPECT_TRUE(summary.contains(key)) << key;
    EXPECT_EQ(summary["myMoney"], "100.00");
    EXPECT_EQ(summary["state"], 2);  // no withdrawal account bound yet

    services.peer.route("POST", "/paycenter/withdrawcash/index.html",
                        peers::jsonReply({{"code", 0}, {"msg", "提现功能维护中"}}));
    UIEvents::tapView(*page->row("提现"));
    ASSERT_TRUE(pump([&] { return services.peer.count("/paycenter/withdrawcash/index.html") == 2; }));
    drain();
    const auto toasts = test_support::settledToasts();
    EXPECT_NE(std::find(toasts.begin(), toasts.end(), "提现功能维护中"), toasts.end());
    EXPECT_EQ(withdrawals.size(), 1u);
}

TEST_F(PlainMePage, EachAccountClientNewsReloadsThePage)
{
    ASSERT_TRUE(pump([&] { return page->fansLabel()->text() == "4"; }));
    drain();
    const std::function<void()> news[] = {
        [&] { page->OnLoginWithType(1, 1001, std::nullopt); },
        [&] { page->OnZORPUserBalance(); },
        [&] { page->OnZORPUserValueOfUserLevel(1001); },
        [&] { page->OnUserInfo(1001); },
    };
    for (const auto& tell : news) {
        const size_t before = services.peer.count("/mmora/fans");
        page->fansLabel()->setText("");
        tell();
        ASSERT_TRUE(pump([&] { return services.peer.count("/mmora/fans") == before + 1 && page->fansLabel()->text() == "4"; }));
    }
}

TEST_F(PlainMePage, AVisitorSeesTheLoginPromptAndNoAmount)
{
    VMWebClientManager::defaultWebClient().setCurrentUserItem(std::make_shared<VMCurrentUserItem>());
    page->OnLoginWithType(0, 0, std::nullopt);
    EXPECT_EQ(page->nameLabel()->text(), "登录/注册");
    EXPECT_EQ(page->idLabel()->text(), "");
    EXPECT_EQ(page->moneyLabel()->text(), "0K点");
    EXPECT_EQ(page->focusLabel()->text(), "0");
    EXPECT_EQ(page->userLevelImageView()->frame().width(), XXPersionCtrl::kBadgeSize);
}

} // namespace
