// Logs a user in with an account of the maker's own system: a numeric id and
// its password. Presented by the chooser as the root of its own navigation;
// on success it closes that navigation and tells the chooser through isLogin.
// Main thread only.
#pragma once

#include "platform/ui/UITextField.h"
#include "user_center/login/LoginForm.h"
#include "web_api/NSObjectXX.h"

#include <functional>
#include <optional>
#include <string>

class XXMoraLoginCtrl : public LoginForm, public ui::UITextFieldDelegate {
public:
    using IsLogin = std::function<void(const std::optional<std::string>& message)>;

    std::string className() const override { return "XXMoraLoginCtrl"; }
    ~XXMoraLoginCtrl() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotate() const override { return false; }

    const IsLogin& isLogin() const { return m_isLogin; }
    void setIsLogin(IsLogin block) { m_isLogin = std::move(block); }

    void makeView();
    void loginAction();
    void bsBackAction() override;
    bool textFieldShouldReturn(ui::UITextField& field) override;

    // The id as the text's leading number (64 bits, saturating; 0 when none).
    static int64_t accountId(const std::string& text);

    ui::UITextField& nameTextField() { return *m_nameTextField; }
    ui::UITextField& passwordTextField() { return *m_passwordTextField; }

private:
    IsLogin m_isLogin;
    std::shared_ptr<ui::UITextField> m_nameTextField;
    std::shared_ptr<ui::UITextField> m_passwordTextField;
    std::shared_ptr<ui::UIView> m_tableView;
    std::shared_ptr<ui::UIView> m_theContentView;
    NSObjectXX m_api;
};
