// The anchor's withdrawal home: total income, the withdrawable amount and
// today's earnings (in the currency and in yuan) and whether a withdrawal
// account is bound. It leads to the binding screen, the withdrawal (the
// confirmation, then the SMS check), the history and the rules page, and
// reads the summary again whenever it reappears or is pulled down. Pushed by
// the me page as its stack's second screen with the summary already filled
// in. Main thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "payment/VMDirectWithdrawalsInfoDelegate.h"

#include "platform/ui/RefreshControl.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "web_api/NSObjectXX.h"

#include <memory>
#include <string>

class VMDirectWithdrawalsCtrl : public BSViewController,
                                public VMDirectWithdrawalsInfoDelegate,
                                public ui::RefreshControlDelegate {
public:
    static constexpr double kTopHeight = 100;
    static constexpr double kContentGap = 50;
    static constexpr double kContentHeight = 90;
    static constexpr double kButtonGap = 45;
    static constexpr double kRuleFromBottom = 92;
    static constexpr int kRefreshLimitMs = 10000;

    VMDirectWithdrawalsCtrl() = default;
    ~VMDirectWithdrawalsCtrl() override;
    std::string className() const override { return "VMDirectWithdrawalsCtrl"; }

    std::string myVirtualIn;
    std::string myMoneyIn;
    std::string myVirtualOut;
    std::string myMoneyOut;
    std::string myVirtualMoney;
    std::string myMoney;
    std::string status;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void refreshUserMoneyData();
    void makeMoneyData();
    void updateBlindingState() override;
    void doTiXian();
    void doTixianInfo();
    void doZovuRule();
    void gotoList();

    void beginPullDownRefreshing() override;
    bool isLoadMoreRefreshed() override { return false; }

    ui::RefreshControl* refreshControl() const { return m_refresh.get(); }
    ui::UIScrollView* scrollView() const { return m_scrollView.get(); }

    // "%lld星贝\n%@元" with the leading whole number of the currency text.
    static std::string amountText(const std::string& virtualAmount, const std::string& money);

private:
    void buildLayout();
    void buildTopView(double width);
    void buildContentView(double width);

    bool m_isFirst = true;
    std::shared_ptr<ui::UIScrollView> m_scrollView;
    std::shared_ptr<ui::UIView> m_topView;
    std::shared_ptr<ui::UIView> m_contentView;
    std::shared_ptr<ui::UILabel> m_inLabel;
    std::shared_ptr<ui::UILabel> m_outLabel;
    std::shared_ptr<ui::UILabel> m_todayVirtualLabel;
    std::shared_ptr<ui::UILabel> m_todayMoneyLabel;
    std::shared_ptr<ui::UILabel> m_boundLabel;
    std::unique_ptr<ui::RefreshControl> m_refresh;
    NSObjectXX m_api;
};
