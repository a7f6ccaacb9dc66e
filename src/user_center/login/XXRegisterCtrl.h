// One screen for two jobs, chosen by type before it shows: 0 registers a new
// phone user (then the profile completion), 1 sets a new password after the
// same SMS check (then back to the phone login). The SMS code's 60-second
// wait is a deadline in the user defaults, shared by both jobs and every
// instance, so it survives leaving the screen and a restart. Main thread only.
#pragma once

#include "platform/ui/UIButton.h"
#include "platform/ui/UITextField.h"
#include "user_center/login/LoginForm.h"
#include "web_api/NSObjectXX.h"

#include <functional>

class XXRegisterCtrl : public LoginForm, public ui::UITextFieldDelegate {
public:
    static constexpr const char* kCodeDeadlineKey = "FIND_PWD_CODE_TIME";
    static constexpr double kCodeWait = 60;

    std::string className() const override { return "XXRegisterCtrl"; }
    ~XXRegisterCtrl() override;
    int64_t type() const { return m_type; }
    void setType(int64_t type) { m_type = type; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void doGetCatcha();
    void getVcode();
    void makeTime();
    void doSubmit();
    void changeEye();
    void textFieldDidChange(ui::UITextField& field);
    void updateRegisterButton() {}
    bool textFieldShouldReturn(ui::UITextField&) override { return true; }
    void touchesBegan(ui::Point p) override;

    ui::UITextField& userTextField() { return *m_userTextField; }
    ui::UITextField& vCodeTextField() { return *m_vCodeTextField; }
    ui::UITextField& passTextField() { return *m_passTextField; }
    ui::UIButton& getVcodeBtn() { return *m_getVcodeBtn; }

    // The wall clock the countdown reads, seconds since 1970 (tests set it).
    static void setClock(std::function<double()> clock);

private:
    void answer(int64_t result, const std::string& message);

    int64_t m_type = 0;
    std::shared_ptr<ui::UITextField> m_userTextField;
    std::shared_ptr<ui::UITextField> m_vCodeTextField;
    std::shared_ptr<ui::UITextField> m_passTextField;
    std::shared_ptr<ui::UIButton> m_getVcodeBtn;
    std::shared_ptr<ui::UIButton> m_registerButton;
    std::shared_ptr<ui::UIButton> m_eyesButton;
    NSObjectXX m_api;
};
