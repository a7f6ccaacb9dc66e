// The recharge screen: the balance, the packages of the chosen pay channel
// (App Store, WeChat pay or Alipay) and the sheet that switches channel. A
// tap on a package buys it through the process-wide purchase manager, or
// orders it from the pay service and hands the order to the WeChat or Alipay
// client; a completed payment refreshes the balance and shows the result
// popup. Pushed by the me pages (hall id 0) and by the live room (the room's
// id, sent with every purchase and order). Main thread only, but for the
// WeChat result notification, which may arrive on any thread and is handled
// on the main loop.
#pragma once

#include "app_kit/BSViewController.h"
#include "payment/AlipayResult.h"
#include "payment/XXProductItem.h"

#include "platform/BoundCall.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "web_api/NSObjectXX.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VMDirectRechargeCtrl : public BSViewController,
                             public ui::UITableViewDataSource,
                             public ui::UITableViewDelegate {
public:
    static constexpr double kRowHeight = 50;
    static constexpr double kPillWidth = 60;
    static constexpr double kPillHeight = 24;
    static constexpr double kHeaderBarHeight = 50;
    static constexpr double kFooterHeight = 212;
    static constexpr double kOtherButtonY = 122;
    static constexpr double kOtherButtonHeight = 45;
    static constexpr double kMargin = 16;
    static constexpr double kBarsHeight = 64;
    // Where the Alipay hand-off is taken as over when no result came back.
    static constexpr int kAlipayPendingMs = 2000;
    static constexpr int kWechatResultDelayMs = 500;
    static constexpr int kAlipaySuccessToastDelayMs = 1000;
    static constexpr int kOrderFailedBackDelayMs = 1500;

    VMDirectRechargeCtrl() = default;
    ~VMDirectRechargeCtrl() override;
    std::string className() const override { return "VMDirectRechargeCtrl"; }

    int64_t hall_id() const { return m_hallId; }
    void setHall_id(int64_t hallId) { m_hallId = hallId; }
    unsigned currentPayType() const { return m_currentPayType; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    // The pay-way sheet never stays over the screen that comes next.
    void viewWillDisappear(bool animated) override;

    void refreshData();
    void refreshAccount1();
    void refreshAccount();
    void otherRecharge();
    void doSelectRechargeType(ui::UIButton& button);
    void Dismiss(ui::UIGestureRecognizer& tap);
    bool isLimitCity() const;
    static std::string payTypeWith(unsigned payType);
    static std::string payNameWith(unsigned payType);
    std::shared_ptr<ui::UIView> buyBtnWithMoney(const std::string& price) const;

    size_t numberOfRows(ui::UITableView&, size_t section) override;
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView&, ui::IndexPath path) override;
    double heightForRow(ui::UITableView&, ui::IndexPath) override { return kRowHeight; }
    void didSelectRow(ui::UITableView&, ui::IndexPath path) override;

    // WeChat pay and Alipay.
    void OnGetWeixinOderDic(const nlohmann::json& order);
    void weixinResponse(const platform::Notification& notification);
    // The WeChat result from any thread, shown on the main loop through show
    // (bound through the screen, so only while it is there).
    static void postWechatResult(platform::BoundCall<void(int64_t)> show, const platform::Notification& notification);
    void showWechatResult(int64_t errCode);
    void submitZFBOrder(const std::string& order);
    void notifAlipayResult(const platform::Notification& notification);
    void alipayResultDic(const nlohmann::json& result);
    void dealAlipayResult(const std::optional<AlipayResult>& result);

    // The scheme the Alipay application returns through: "alipay" and the
    // merchant's partner id (the setting "VMAlipayPartnerId").
    static std::string alipayScheme();
    // An order handed to the Alipay client whose result is outstanding.
    static bool isAlipayPending();
    // Tests: a fresh launch's flag.
    static void resetAlipayPendingForTesting();

    ui::UITableView* tableView() const { return m_tableView.get(); }

private:
    std::shared_ptr<ui::UIView> makeHeader();
    std::shared_ptr<ui::UIView> makeFooter();
    void reloadRows();
    void buyFromAppStore(const XXProductItem& item);
    XXCodeCallback purchaseBlock();
    // Listens for the WeChat result with a call bound for this showing.
    void listenForWechatResult();
    void showMoney();

    int64_t m_hallId = 0;
    unsigned m_currentPayType = 0;
    bool m_isFirst = true;
    std::shared_ptr<ui::UITableView> m_tableView;
    std::vector<XXProductItem> m_dataArray;
    std::shared_ptr<ui::UILabel> m_moneyLabel;
    NSObjectXX m_api;
};
