// Logs a user in with a mobile number and a password; leads on to the
// registration and the password reset. A user without a nick name goes on to
// the profile completion, every other one to the tab bar. Main thread only.
#pragma once

#include "platform/ui/UIButton.h"
#include "user_center/login/LoginForm.h"
#include "platform/ui/UITextField.h"
#include "web_api/NSObjectXX.h"

class XXPhoneLoginCtrl : public LoginForm, public ui::UITextFieldDelegate {
public:
    static constexpr size_t kPhoneLength = 11;
    static constexpr size_t kPasswordMin = 8;
    static constexpr size_t kPasswordMax = 16;

    std::string className() const override { return "XXPhoneLoginCtrl"; }
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void doSubmit();
    void doRegister();
    void doForgetPwd();
    void changeEye();
    void textFieldDidChange(ui::UITextField& field);
    void updateLoginButton() {}
    bool textFieldShouldReturn(ui::UITextField&) override { return true; }
    void touchesBegan(ui::Point p) override;

    ui::UITextField& userTextField() { return *m_userTextField; }
    ui::UITextField& passTextField() { return *m_passTextField; }

private:
    void addLeftViewWithField(ui::UITextField& field);
    void loginAnswer(int64_t result, const std::string& message);

    std::shared_ptr<ui::UITextField> m_userTextField;
    std::shared_ptr<ui::UITextField> m_passTextField;
    std::shared_ptr<ui::UIButton> m_loginButton;
    std::shared_ptr<ui::UIButton> m_forgetPwdBtn;
    std::shared_ptr<ui::UIButton> m_eyesButton;
    NSObjectXX m_api;
};
