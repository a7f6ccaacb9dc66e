/*
 * Confirms a withdrawal with a code sent by text message. Loading the view sends the code and
 * starts a countdown, doBind submits the amounts with the typed code, and addResultTip passes the
 * answer to m_callBack and, on success, leaves for an earlier screen. mobliePhone has to be set
 * before the view loads, and applyMoney and myMoney before doBind, as they are read at those
 * points. The countdown lives in a label on the navigation bar, not in this view, so the
 * appearance methods show and hide it.
 */
#include "payment/VMDirectUserVerifiCtrl.h"

#include "payment/PaymentLook.h"

#include "app_kit/UIViewControllerHUD.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQString.h"
#include "model/VMCurrentUserItem.h"
#include "platform/MainLoop.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"

#include <chrono>

VMDirectUserVerifiCtrl::~VMDirectUserVerifiCtrl()
{
    // Neither goes by itself: the repeating timer is filed under this, and the label sits on a
    // navigation bar that can outlive the screen.
    platform::MainLoop::main().cancelTimers(this);
    if (m_countLabel)
        m_countLabel->removeFromSuperview();
}

std::string VMDirectUserVerifiCtrl::shownNumber(const std::string& phone)
{
    return phone.size() >= 11 ? WQString::mobilePhoneScrect(phone) : phone;
}

void VMDirectUserVerifiCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    setTitle("用户验证");
    view().setBackgroundColor(PaymentLook::background());
    m_isFirst = true;
    auto resend = ui::make<ui::UIButton>(ui::Rect(0, 0, 44, 44));
    resend->addTarget(this, action([this](ui::UIControl&) {
        reSendVcode();
    }), ui::ControlEventTouchUpInside);
    navigationItem().rightBarButtonItem = std::make_shared<ui::UIBarButtonItem>(resend);
    m_countLabel = PaymentLook::label(ui::Rect(0, 0, 30, 20), std::to_string(kCountFrom),
                                      platform::Font::systemFont(17), ui::whiteColor());
    // The label lies over the resend button on the bar; with interaction off, a tap on the digits
    // reaches the button.
    m_countLabel->setUserInteractionEnabled(false);
    m_countLabel->setHidden(true);
    sendCode();
    startTimer();
}

void VMDirectUserVerifiCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    view(); // the count label is made when the view loads
    if (auto* nav = navigationController()) {
        auto& bar = nav->navigationBar();
        // Added once, not at each showing. On a 375 by 44 bar the label sits at x 325, y 12.
        if (m_countLabel->superview() != &bar) {
            m_countLabel->setFrame(ui::Rect(bar.bounds().width() - 50, (bar.bounds().height() - 20) / 2, 30, 20));
            bar.addSubview(m_countLabel);
        }
    }
    if (m_isFirst) {
        buildLayout();
        m_isFirst = false;
    }
}

void VMDirectUserVerifiCtrl::viewDidAppear(bool animated)
{
    BSViewController::viewDidAppear(animated);
    if (m_countLabel) {
        m_countLabel->setHidden(false);
        if (auto* bar = m_countLabel->superview())
            bar->bringSubviewToFront(m_countLabel.get());
    }
}

void VMDirectUserVerifiCtrl::viewDidDisappear(bool animated)
{
    BSViewController::viewDidDisappear(animated);
    if (m_countLabel)
        m_countLabel->setHidden(true);
}

void VMDirectUserVerifiCtrl::buildLayout()
{
    const double width = view().bounds().width();
    auto notice = PaymentLook::label(ui::Rect(15, 15, width - 30, 64),
                                     "为保证安全,需要对您的账户进行验证,验证码已经发送至" + shownNumber(mobliePhone)
                                         + "手机中",
                                     platform::Font::systemFont(13), PaymentLook::titleColour());
    notice->setNumberOfLines(2);
    notice->setLineBreakMode(ui::LineBreakMode::WordWrap);
    view().addSubview(notice);
    const double codeY = 15 + 64 + 23;
    m_codeView = ui::make<VMVeryCodeView>(ui::Rect((width - VMVeryCodeView::kWidth) / 2, codeY, 0, 0));
    view().addSubview(m_codeView);
    view().addSubview(PaymentLook::actionButton("验证", width, codeY + VMVeryCodeView::kHeight + 45, action([this] {
        doBind();
    })));
    m_codeView->textField().becomeFirstResponder();
}

void VMDirectUserVerifiCtrl::sendCode()
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    m_api.getPhoneCaptcha(mobliePhone, 4, user ? user->ID : 0, bind([this](int64_t code, const std::string& message) {
        if (code != 1)
            HUD::zovuToast(*this, message);
        HUD::hideLoading(*this);
    }));
}

void VMDirectUserVerifiCtrl::startTimer()
{
    // A second repeating timer would take two off the count each second, so a resend keeps the one
    // that runs.
    if (m_timerRunning)
        return;
    m_timerRunning = true;
    platform::MainLoop::main().addTimer(std::chrono::milliseconds(1000), bind([this] { count(); }), true, this);
}

void VMDirectUserVerifiCtrl::reSendVcode()
{
    sendCode();
    HUD::zovuToast(*this, "短信已发送");
    m_countLabel->setText(std::to_string(kCountFrom));
    startTimer();
}

// The label's text is the counter itself: "5" becomes "4" and "0" becomes empty. reSendVcode
// restarts the count just by writing the text.
void VMDirectUserVerifiCtrl::count()
{
    if (!m_countLabel)
        return;
    const int32_t value = VMNSNULLCategory::intValue(nlohmann::json(m_countLabel->text()));
    m_countLabel->setText(value == 0 ? std::string() : std::to_string(value - 1));
}

void VMDirectUserVerifiCtrl::doBind()
{
    // One withdrawal confirmation at a time: a second tap would ask for the money again.
    if (m_committing)
        return;
    // Cleared in addResultTip on success and failure alike, so a mistyped code can be corrected
    // and sent again.
    m_committing = true;
    const nlohmann::json commit = {{"inputMoney", applyMoney},
                                   {"myMoney", myMoney},
                                   {"vcode", m_codeView ? m_codeView->code() : std::string()}};
    m_api.liveZovuGetMoneyCommit(commit, bind([this](bool success, const nlohmann::json& info) {
        addResultTip(success, info);
    }));
}

void VMDirectUserVerifiCtrl::addResultTip(bool success, const nlohmann::json& info)
{
    // The confirmation's block may release this screen's opener: hold on.
    auto keep = shared_from_this();
    m_committing = false;
    if (m_callBack)
        m_callBack(success, info);
    if (!success)
        return;
    // Looked up after the callback, which may already have taken this screen off its stack.
    auto* nav = navigationController();
    if (!nav)
        return;
    // stack[1] is the screen right above the root: from root, A, B and this one, the user lands on
    // A, and B is closed too.
    const auto& stack = nav->viewControllers();
    if (stack.size() >= 2)
        nav->popToViewController(stack[1].get(), true);
    else
        nav->popToRootViewController(true);
}
