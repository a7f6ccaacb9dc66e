/*
 * One form for two tasks: with m_type 1 it resets a password, otherwise it registers a phone
 * number. doGetCatcha asks for a code, and on success getVcode stores the time at which the next
 * one may be asked for. makeTime turns that time into a countdown on the code button and posts
 * itself again until it has passed. The deadline lives in the user defaults and not in the object,
 * so a later instance of the screen carries on with the same wait. doSubmit checks the fields and
 * sends them, and answer moves to the next screen.
 */
#include "user_center/login/XXRegisterCtrl.h"
#include "user_center/login/PhoneFormLayout.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/UIViewControllerHUD.h"
#include "foundation/WQRegex.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UINavigationController.h"
#include "user_center/login/LoginLook.h"
#include "user_center/login/XXPersonInfoCtrl.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

using phone_form::kSide;
using phone_form::kFieldHeight;
using phone_form::kPhoneTop;
constexpr double kFieldGap = 7;
// The gap of 7, the button of 65 and a margin of 16 make 88. On a width of 320 the code field ends
// at 232 and the button runs from 239 to 304.
constexpr double kCodeRight = 88;
constexpr double kCodeButtonGap = 7;
constexpr double kCodeButtonWidth = 65;
using phone_form::kButtonGap;
using phone_form::kButtonSide;
using phone_form::kEyeAreaWidth;
constexpr size_t kPhoneLength = 11;
constexpr size_t kPasswordMin = 8;
constexpr size_t kPasswordMax = 16;
constexpr std::chrono::milliseconds kStep{1000};

// Built on first use and shared by all instances. While it is empty, now() falls back on the
// system clock.
std::function<double()>& wallClock()
{
    static std::function<double()> now;
    return now;
}

// Seconds with a fraction, by the wall clock: a deadline stored in one run of the app still has
// its meaning in the next, which a steady clock would not promise.
double now()
{
    if (wallClock())
        return wallClock()();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

void XXRegisterCtrl::setClock(std::function<double()> c) { wallClock() = std::move(c); }

// Called without a name, this drops whatever is still posted for the object, not just the tick
// that viewWillDisappear cancels.
XXRegisterCtrl::~XXRegisterCtrl() { platform::MainLoop::main().cancelPrevious(this); }

void XXRegisterCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    // The type must be final by now: a later change would alter what the form sends but not its
    // title, hint and button text.
    setTitle(m_type == 1 ? "忘记密码" : "注册");
    if (auto* nav = dynamic_cast<BSNavigationController*>(navigationController()))
        nav->setBackImage(ui::UIImage::imageNamed("back_white"));
    // The recogniser added here is fetched with back() below, so nothing may add another one in
    // between.
    addTap();
    // The background tap puts the keyboard away; a tap that lands on a field
    // or a button is still theirs, so it must not swallow the touch.
    view().gestureRecognizers().back()->setCancelsTouchesInView(false);
    auto act = [this](void (XXRegisterCtrl::*method)()) {
        return bound([this, method](ui::UIControl&) { (this->*method)(); });
    };
    const double W = view().bounds().width();
    const auto font = Extention::pingfangMFontWithSize(15);
    m_userTextField = LoginLook::field("请输入手机号", font, 5);
    m_userTextField->setFrame(ui::Rect(kSide, kPhoneTop, W - 2 * kSide, kFieldHeight));
    m_userTextField->setKeyboardType(5);
    m_vCodeTextField = LoginLook::field("请输入验证码", font, 5);
    m_vCodeTextField->setFrame(
        ui::Rect(kSide, m_userTextField->frame().maxY() + kFieldGap, W - kSide - kCodeRight, kFieldHeight));
    m_vCodeTextField->setKeyboardType(4);
    m_passTextField = LoginLook::field(m_type == 1 ? "请输入新密码" : "请输入8-16位密码", font, 5);
    m_passTextField->setFrame(
        ui::Rect(kSide, m_vCodeTextField->frame().maxY() + kFieldGap, W - 2 * kSide, kFieldHeight));
    m_passTextField->setKeyboardType(1);
    m_passTextField->setSecureTextEntry(true);
    m_passTextField->setRightView(ui::make<ui::UIView>(ui::Rect(0, 0, kEyeAreaWidth, kFieldHeight)));
    m_passTextField->setRightViewMode(ui::ViewMode::Always);
    for (const auto& field : {m_userTextField, m_vCodeTextField, m_passTextField}) {
        field->setDelegate(this);
        field->setLeftView(ui::make<ui::UIView>(ui::Rect(0, 0, 18, kFieldHeight)));
        field->setLeftViewMode(ui::ViewMode::Always);
        field->addTarget(this, act(&XXRegisterCtrl::updateRegisterButton),
                         ui::ControlEventEditingChanged | ui::ControlEventEditingDidBegin | ui::ControlEventEditingDidEnd);
        view().addSubview(field);
    }
    m_userTextField->addTarget(this, bound([this](ui::UIControl& control) {
        textFieldDidChange(static_cast<ui::UITextField&>(control));
    }), ui::ControlEventEditingChanged);

    const auto codeFrame = m_vCodeTextField->frame();
    m_getVcodeBtn = ui::make<ui::UIButton>(
        ui::Rect(codeFrame.maxX() + kCodeButtonGap, codeFrame.y(), kCodeButtonWidth, kFieldHeight));
    m_getVcodeBtn->setBackgroundColor(LoginLook::accent());
    m_getVcodeBtn->setCornerRadius(5);
    m_getVcodeBtn->setClipsToBounds(true);
    m_getVcodeBtn->setTitle("验证", ui::ControlStateNormal);
    m_getVcodeBtn->setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
    m_getVcodeBtn->titleLabel().setFont(Extention::pingfangMFontWithSize(14));
    m_getVcodeBtn->addTarget(this, act(&XXRegisterCtrl::doGetCatcha), ui::ControlEventTouchUpInside);
    view().addSubview(m_getVcodeBtn);

    m_registerButton = LoginLook::submitButton(m_type == 1 ? "完成" : "注册");
    m_registerButton->setFrame(ui::Rect(kButtonSide, m_passTextField->frame().maxY() + kButtonGap,
                                        W - 2 * kButtonSide, LoginLook::submitButtonHeight()));
    m_registerButton->addTarget(this, act(&XXRegisterCtrl::doSubmit), ui::ControlEventTouchUpInside);
    view().addSubview(m_registerButton);

    m_eyesButton = LoginLook::eyeButton(view(), m_passTextField->frame());
    m_eyesButton->addTarget(this, act(&XXRegisterCtrl::changeEye), ui::ControlEventTouchUpInside);
}

void XXRegisterCtrl::viewDidAppear(bool animated)
{
    BSViewController::viewDidAppear(animated);
    makeTime();
    m_userTextField->becomeFirstResponder();
}

void XXRegisterCtrl::viewWillDisappear(bool animated)
{
    BSViewController::viewWillDisappear(animated);
    // Stops the ticking alone. The stored deadline stays, so the next viewDidAppear shows the time
    // really left.
    platform::MainLoop::main().cancelPrevious(this, "makeTime");
}

void XXRegisterCtrl::touchesBegan(ui::Point p)
{
    BSViewController::touchesBegan(p);
    for (const auto& field : {m_userTextField, m_vCodeTextField, m_passTextField})
        field->resignFirstResponder();
}

void XXRegisterCtrl::textFieldDidChange(ui::UITextField& field)
{
    if (&field != m_userTextField.get() || LoginLook::charCount(field.text()) <= kPhoneLength - 1)
        return;
    field.setText(LoginLook::prefixChars(field.text(), kPhoneLength));
    m_vCodeTextField->becomeFirstResponder();
}

void XXRegisterCtrl::changeEye() { LoginLook::changeEye(*m_passTextField, *m_eyesButton); }

void XXRegisterCtrl::doGetCatcha()
{
    if (!WQRegex::isMobilphone(m_userTextField->text()))
        return HUD::zovuToast(*this, "请输入正确的手机号");
    m_userTextField->resignFirstResponder();
    showLoading();
    // The request carries the mode as 3 for a reset and 1 for a registration, not as m_type's own
    // values.
    m_api.getPhoneCaptcha(m_userTextField->text(), m_type == 1 ? 3 : 1, 0,
                          bound([this](int64_t result, const std::string& message) {
                              // Only success starts the wait; after a refusal the button stays
                              // usable for another try.
                              if (result == 1)
                                  getVcode();
                              else
                                  HUD::zovuToast(*this, message);
                              hideLoading();
                          }));
}

void XXRegisterCtrl::getVcode()
{
    char text[64];
    // Stored as text with six decimals: at 1000.5, were the wait 60, this would be "1060.500000".
    std::snprintf(text, sizeof text, "%f", now() + kCodeWait);
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(kCodeDeadlineKey, std::string(text));
    defaults.synchronize();
    makeTime();
}

void XXRegisterCtrl::makeTime()
{
    // The tick, viewDidAppear and getVcode all come here. Dropping a pending tick first keeps a
    // single chain; otherwise two could run side by side.
    platform::MainLoop::main().cancelPrevious(this, "makeTime");
    const std::string stored = platform::UserDefaults::standard().stringForKey(kCodeDeadlineKey);
    // Text that is empty or no number gives 0, which counts as no wait. The fraction is cut off:
    // "1060.500000" becomes 1060.
    const auto deadline = static_cast<int64_t>(std::strtod(stored.c_str(), nullptr));
    const double t = now();
    if (deadline > 0 && static_cast<double>(deadline) > t) {
        // Taken from the clock on each tick and not counted down, so late ticks cause no drift.
        // With a deadline of 1060 at 1000.5, the 59.5 left show as 59; during the last second the
        // label reads 0 and the button is still off.
        const int left = static_cast<int>(static_cast<double>(deadline) - t);
        m_getVcodeBtn->setTitle(std::to_string(left) + "秒", ui::ControlStateNormal);
        m_getVcodeBtn->setEnabled(false);
        m_getVcodeBtn->setBackgroundColor(ui::rgb(153, 153, 153));
        platform::MainLoop::main().postDelayed(kStep, bound([this] { makeTime(); }), this, "makeTime");
        return;
    }
    // Reached when the wait is over or none was stored. No new tick is posted, which ends the
    // chain.
    m_getVcodeBtn->setTitle("验证", ui::ControlStateNormal);
    m_getVcodeBtn->setBackgroundColor(LoginLook::accent());
    m_getVcodeBtn->setEnabled(true);
}

void XXRegisterCtrl::doSubmit()
{
    const std::string phone = m_userTextField->text();
    const std::string code = m_vCodeTextField->text();
    const std::string password = m_passTextField->text();
    if (phone.empty() && code.empty() && password.empty())
        return;
    if (!WQRegex::isMobilphone(phone))
        return HUD::zovuToast(*this, "请输入正确的手机号");
    if (code.empty())
        return HUD::zovuToast(*this, "请输入验证码");
    if (password.empty())
        return HUD::zovuToast(*this, "请输入密码");
    const size_t length = LoginLook::length16(password);
    if (length < kPasswordMin || length > kPasswordMax)
        return HUD::zovuToast(*this, "密码格式错误");
    showLoading();
    // One callback serves both requests; answer tells them apart by m_type.
    auto block = bound([this](int64_t result, const std::string& message) { answer(result, message); });
    if (m_type == 1)
        m_api.changePassword(phone, code, password, block);
    else
        attempting(m_api.registWithPhone(phone, code, password, block));
}

void XXRegisterCtrl::answer(int64_t result, const std::string& message)
{
    hideLoading();
    if (result != 1)
        return HUD::zovuToast(*this, message);
    auto* nav = navigationController();
    // A reset returns to the screen beneath, and its toast shows even without a navigation to pop.
    // A registration goes on to the profile form.
    if (m_type == 1) {
        HUD::zovuToast(*this, "密码修改成功！");
        if (nav)
            nav->popViewController(true);
    } else if (nav) {
        nav->pushViewController(ui::make<XXPersonInfoCtrl>(), true);
    }
}
