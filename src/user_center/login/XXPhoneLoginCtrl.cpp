/*
 * Builds the form for a phone number and a password and takes its submit through to the next
 * screen. Typing in the number field runs textFieldDidChange, which moves on to the password once
 * the number is complete. doSubmit checks the input on the spot and sends it through m_api, and
 * loginAnswer chooses between the profile form, the home screen and a toast. Registration and
 * password reset both push XXRegisterCtrl, told apart by setType.
 */
#include "user_center/login/XXPhoneLoginCtrl.h"
#include "user_center/login/PhoneFormLayout.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/UIViewControllerHUD.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQRegex.h"
#include "foundation/WQSize.h"
#include "model/VMCurrentUserItem.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UINavigationController.h"
#include "user_center/login/LoginLook.h"
#include "user_center/login/XXPersonInfoCtrl.h"
#include "user_center/login/XXRegisterCtrl.h"

namespace {

using phone_form::kSide;
using phone_form::kFieldHeight;
using phone_form::kPhoneTop;
constexpr double kPasswordGap = 12;
using phone_form::kButtonGap;
using phone_form::kButtonSide;
constexpr double kForgetWidth = 68;
constexpr double kForgetHeight = 16;
constexpr double kForgetGap = 16;
using phone_form::kEyeAreaWidth;
constexpr const char* kForgetTitle = "忘记密码?";

} // namespace

void XXPhoneLoginCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    setTitle("登录");
    if (auto* nav = dynamic_cast<BSNavigationController*>(navigationController()))
        nav->setBackImage(ui::UIImage::imageNamed("back_white"));
    // Adapts a method without arguments to the signature of a control callback; the sender is
    // dropped, as these methods do not need it.
    auto act = [this](void (XXPhoneLoginCtrl::*method)()) {
        return bound([this, method](ui::UIControl&) { (this->*method)(); });
    };

    auto reg = ui::make<ui::UIButton>(ui::Rect(0, 0, 44, 44));
    reg->setTitle("注册", ui::ControlStateNormal);
    reg->setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
    reg->addTarget(this, act(&XXPhoneLoginCtrl::doRegister), ui::ControlEventTouchUpInside);
    navigationItem().rightBarButtonItem = std::make_shared<ui::UIBarButtonItem>(reg);

    const double W = view().bounds().width();
    const auto font = Extention::pingfangMFontWithSize(14);
    m_userTextField = LoginLook::field("请输入手机号", font, 3);
    m_userTextField->setFrame(ui::Rect(kSide, kPhoneTop, W - 2 * kSide, kFieldHeight));
    m_userTextField->setKeyboardType(5);
    m_passTextField = LoginLook::field("请输入密码", font, 3);
    m_passTextField->setFrame(ui::Rect(kSide, m_userTextField->frame().maxY() + kPasswordGap, W - 2 * kSide, kFieldHeight));
    m_passTextField->setKeyboardType(1);
    m_passTextField->setSecureTextEntry(true);
    // An empty view that keeps the text from running under the eye button, which is laid over this
    // field further down. With the mode Always the room is kept outside editing too.
    m_passTextField->setRightView(ui::make<ui::UIView>(ui::Rect(0, 0, kEyeAreaWidth, kFieldHeight)));
    m_passTextField->setRightViewMode(ui::ViewMode::Always);
    for (const auto& field : {m_userTextField, m_passTextField}) {
        field->setDelegate(this);
        field->addTarget(this, act(&XXPhoneLoginCtrl::updateLoginButton),
                         ui::ControlEventEditingChanged | ui::ControlEventEditingDidBegin | ui::ControlEventEditingDidEnd);
        // The icon is chosen by comparing the field's address with m_userTextField, so that member
        // has to be set before this loop.
        addLeftViewWithField(*field);
        view().addSubview(field);
    }
    // A second handler for the number field alone; the password field does not report here. The
    // cast holds because the control that sends this event is the text field it was added to.
    m_userTextField->addTarget(this, bound([this](ui::UIControl& control) {
        textFieldDidChange(static_cast<ui::UITextField&>(control));
    }), ui::ControlEventEditingChanged);

    m_loginButton = LoginLook::submitButton("登录");
    m_loginButton->setFrame(ui::Rect(kButtonSide, m_passTextField->frame().maxY() + kButtonGap, W - 2 * kButtonSide,
                                     LoginLook::submitButtonHeight()));
    m_loginButton->addTarget(this, act(&XXPhoneLoginCtrl::doSubmit), ui::ControlEventTouchUpInside);
    view().addSubview(m_loginButton);

    const auto font14 = Extention::pingfangRFontWithSize(14);
    m_forgetPwdBtn = ui::make<ui::UIButton>(ui::Rect(m_userTextField->frame().maxX() - kForgetWidth,
                                                     m_passTextField->frame().maxY() + kForgetGap, kForgetWidth,
                                                     kForgetHeight));
    m_forgetPwdBtn->setTitle(kForgetTitle, ui::ControlStateNormal);
    m_forgetPwdBtn->setTitleColor(ui::rgb(132, 132, 132), ui::ControlStateNormal);
    m_forgetPwdBtn->titleLabel().setFont(font14);
    m_forgetPwdBtn->addTarget(this, act(&XXPhoneLoginCtrl::doForgetPwd), ui::ControlEventTouchUpInside);
    view().addSubview(m_forgetPwdBtn);
    // Has to be measured with the font of the title label, or the line would not match the text.
    // It is centred under the button: a title 60 wide gives a line that starts (68 - 60) / 2 = 4
    // points inside the button's left edge.
    const double lineWidth = WQSize::sizeWithFontByWidth(kForgetTitle, font14, W).width;
    auto line = ui::make<ui::UIView>(ui::Rect(m_forgetPwdBtn->center().x - lineWidth / 2,
                                              m_forgetPwdBtn->frame().maxY(), lineWidth, 0.5));
    line->setBackgroundColor(ui::rgb(132, 132, 132));
    view().addSubview(line);

    m_eyesButton = LoginLook::eyeButton(view(), m_passTextField->frame());
    m_eyesButton->addTarget(this, act(&XXPhoneLoginCtrl::changeEye), ui::ControlEventTouchUpInside);
}

void XXPhoneLoginCtrl::addLeftViewWithField(ui::UITextField& field)
{
    LoginLook::iconArea(field, &field == m_userTextField.get() ? "usernameIcon" : "passwordIcon", ui::Size{61, 45},
                        15, 16);
}

void XXPhoneLoginCtrl::viewDidAppear(bool animated)
{
    BSViewController::viewDidAppear(animated);
    // Runs on each appearance, so the number field takes the keyboard again after a return from a
    // pushed screen.
    m_userTextField->becomeFirstResponder();
}

void XXPhoneLoginCtrl::touchesBegan(ui::Point p)
{
    BSViewController::touchesBegan(p);
    m_userTextField->resignFirstResponder();
    m_passTextField->resignFirstResponder();
}

void XXPhoneLoginCtrl::textFieldDidChange(ui::UITextField& field)
{
    // Up to ten characters nothing happens. The eleventh moves the focus on, and a longer text,
    // say 13 characters pasted at once, is first cut to its leading 11.
    if (&field != m_userTextField.get() || LoginLook::charCount(field.text()) <= kPhoneLength - 1)
        return;
    field.setText(LoginLook::prefixChars(field.text(), kPhoneLength));
    m_passTextField->becomeFirstResponder();
}

void XXPhoneLoginCtrl::changeEye() { LoginLook::changeEye(*m_passTextField, *m_eyesButton); }

void XXPhoneLoginCtrl::doRegister()
{
    auto screen = ui::make<XXRegisterCtrl>();
    // Set before the push, because the screen reads its type while loading to choose its title,
    // hint and button text.
    screen->setType(0);
    if (auto* nav = navigationController())
        nav->pushViewController(screen, true);
}

void XXPhoneLoginCtrl::doForgetPwd()
{
    auto screen = ui::make<XXRegisterCtrl>();
    screen->setType(1);
    if (auto* nav = navigationController())
        nav->pushViewController(screen, true);
}

void XXPhoneLoginCtrl::doSubmit()
{
    const std::string phone = m_userTextField->text();
    const std::string password = m_passTextField->text();
    if (phone.empty() && password.empty())
        return;
    // Tested ahead of the pattern, so that an empty number gets its own message and not the one
    // for a malformed number.
    if (phone.empty())
        return HUD::zovuToast(*this, "请输入手机号码");
    if (!WQRegex::isMobilphone(phone))
        return HUD::zovuToast(*this, "请输入正确的手机号");
    if (password.empty())
        return HUD::zovuToast(*this, "请输入密码");
    const size_t length = LoginLook::length16(password);
    // Both limits are allowed: 8 and 16 pass, 7 and 17 do not.
    if (length < kPasswordMin || length > kPasswordMax)
        return HUD::zovuToast(*this, "请输入8-16位密码");
    showLoading();
    attempting(m_api.loginWithPhone(phone, password, bound([this](int64_t result, const std::string& message) {
        loginAnswer(result, message);
    })));
}

// 1 is success. -1 shows the message that came with it; any other code shows the fixed text about
// a wrong number or password, and its message is dropped.
void XXPhoneLoginCtrl::loginAnswer(int64_t result, const std::string& message)
{
    hideLoading();
    if (result == 1) {
        // Looked up only after the answer. A missing user is treated like one without a name, so
        // both go to the profile form.
        auto user = VMWebClientManager::defaultWebClient().currentUserItem();
        if (!user || user->name().empty()) {
            if (auto* nav = navigationController())
                nav->pushViewController(ui::make<XXPersonInfoCtrl>(), true);
        } else {
            gotoHomeCtroller();
        }
    } else if (result == -1) {
        HUD::zovuToast(*this, message);
    } else {
        HUD::zovuToast(*this, "手机号或密码不正确");
    }
}
