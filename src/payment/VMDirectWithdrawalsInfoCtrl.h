// Binds or changes the account withdrawals are paid to: legal name, Alipay
// account, identity card and mobile phone, confirmed by an SMS code to that
// phone. Pushed by the withdrawal home or the confirmation, then filled with
// the bound account when the opener's request answers. The get-code lock is
// a stored date, so it outlives the screen and the process. A successful
// binding tells the withdrawal home and pops. Main thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "payment/VMDirectWithdrawalsInfoDelegate.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UITextField.h"
#include "web_api/NSObjectXX.h"

#include <array>
#include <memory>
#include <string>

class VMDirectWithdrawalsInfoCtrl : public BSViewController, public ui::UITextFieldDelegate {
public:
    static constexpr const char* kLockKey = "FIND_PWD_CODE_TIME_RECHARGE";
    static constexpr int kLockSeconds = 60;
    static constexpr size_t kCodeLength = 6;
    static constexpr double kLeftInset = 95;
    enum Row { Name = 0, Alipay = 1, IdCard = 2, Phone = 3, Code = 4 };

    // Pushes a binding screen on from's stack, then fills it from the bound
    // account when the request answers (a failure is a toast over from).
    static void openFrom(ui::UIViewController& from, NSObjectXX& api);

    VMDirectWithdrawalsInfoCtrl() = default;
    ~VMDirectWithdrawalsInfoCtrl() override;
    std::string className() const override { return "VMDirectWithdrawalsInfoCtrl"; }

    std::string userName;
    std::string alipayAcount;
    std::string idCard;
    const std::string& mobilePhone() const { return m_mobilePhone; }
    // Spaces are dropped.
    void setMobilePhone(const std::string& phone);
    VMDirectWithdrawalsInfoDelegate* delegate() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void updateData();
    void getVcode();
    void makeTime();
    void doBind();
    void updateBlindingState();
    void doZovuRule();

    bool shouldChangeCharacters(ui::UITextField& field, size_t location, size_t length,
                                const std::string& replacement) override;

    ui::UITextField* field(Row row) const { return m_fields[row].get(); }
    ui::UIButton* codeButton() const { return m_codeButton.get(); }
    ui::UIButton* bindButton() const { return m_bindButton.get(); }

private:
    void buildLayout();

    std::string m_mobilePhone;
    bool m_isFirst = true;
    std::weak_ptr<ui::UIViewController> m_delegate;
    std::array<std::shared_ptr<ui::UITextField>, 5> m_fields;
    std::shared_ptr<ui::UIButton> m_codeButton;
    std::shared_ptr<ui::UIButton> m_bindButton;
    NSObjectXX m_api;
};
