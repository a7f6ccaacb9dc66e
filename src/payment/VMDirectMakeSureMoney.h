// Where the anchor enters how much to withdraw: the amount is held to the
// withdrawable whole yuan, the service is asked, and an accepted amount goes
// on to the SMS check, whose result comes back here (a success panel over
// the whole window, or a toast). An incomplete account leads to the binding
// screen. Pushed by the withdrawal home. Main thread only.
#pragma once

#include "app_kit/BSViewController.h"

#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextField.h"
#include "web_api/NSObjectXX.h"

#include <memory>
#include <string>

class VMDirectMakeSureMoney : public BSViewController {
public:
    static constexpr double kTopY = 20;
    static constexpr double kTopHeight = 60;
    static constexpr int kPanelMs = 3000;

    VMDirectMakeSureMoney() = default;
    ~VMDirectMakeSureMoney() override;
    std::string className() const override { return "VMDirectMakeSureMoney"; }

    // The largest amount, in yuan, as the withdrawal home received it.
    std::string myMoney;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void doTiXian();
    void doTixianInfo();
    void addResultTip(bool success, const nlohmann::json& info);
    void addTipView();

    ui::UITextField* amountField() const { return m_amountField.get(); }

    // The phone the SMS check goes to: the reply's number when it is a
    // mobile number, else the last bound one; empty when neither is.
    static std::string checkedPhone(const std::string& replyNumber);

private:
    void buildLayout();
    void capAmount();

    bool m_isFirst = true;
    std::shared_ptr<ui::UIScrollView> m_scrollView;
    std::shared_ptr<ui::UITextField> m_amountField;
    NSObjectXX m_api;
};
