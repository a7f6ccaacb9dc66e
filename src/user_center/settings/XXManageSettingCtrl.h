// The feature-management screen: one switch for live sharing. The switch can
// be turned off and on, but its state is kept nowhere, so the screen opens
// with it on every time. Main thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISwitch.h"

#include <memory>
#include <string>

class XXManageSettingCtrl : public BSViewController {
public:
    std::string className() const override { return "XXManageSettingCtrl"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void switchAction(ui::UISwitch& sender);

    ui::UILabel* lable() const { return m_lable.get(); }
    ui::UISwitch* shareSwitch() const { return m_switch.get(); }

private:
    std::shared_ptr<ui::UIView> m_bkView;
    std::shared_ptr<ui::UILabel> m_lable;
    std::shared_ptr<ui::UISwitch> m_switch;
};
