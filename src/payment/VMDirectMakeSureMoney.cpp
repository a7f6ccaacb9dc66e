/*
 * Takes an amount from a text field, holds it to the limit while it is typed, and sends it to the
 * service. A refusal ends in a toast or the account screen; an acceptance pushes the SMS screen,
 * which reports back through a callback that shows a panel or a toast. The limit must be set
 * before the first appearance, because the layout built then puts it in the placeholder.
 */
#include "payment/VMDirectMakeSureMoney.h"

#include "payment/PaymentLook.h"
#include "payment/VMDirectUserVerifiCtrl.h"
#include "payment/VMDirectWithdrawalsInfoCtrl.h"

#include "app_kit/UIViewControllerHUD.h"
#include "foundation/NSDictionaryWQJson.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/WQRegex.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"

#include <chrono>

namespace {

// Compared with the service's refusal text as a whole: a reply worded differently is shown as a
// toast and does not open the account screen.
constexpr const char* kIncompleteAccountText = "请完善提现所需账户";

int32_t wholeYuan(const std::string& text) { return VMNSNULLCategory::intValue(nlohmann::json(text)); }

} // namespace

VMDirectMakeSureMoney::~VMDirectMakeSureMoney() = default;

// Spaces are dropped from the reply's number before it is tested, so "12 3" is tested as "123".
// The stored number is tested just as it was saved.
std::string VMDirectMakeSureMoney::checkedPhone(const std::string& replyNumber)
{
    std::string phone;
    for (char c : replyNumber)
        if (c != ' ')
            phone += c;
    if (WQRegex::isMobilphone(phone))
        return phone;
    phone = platform::UserDefaults::standard().stringForKey("MOBILE_PHONE");
    return WQRegex::isMobilphone(phone) ? phone : std::string();
}

void VMDirectMakeSureMoney::viewDidLoad()
{
    BSViewController::viewDidLoad();
    setTitle("提现");
    view().setBackgroundColor(PaymentLook::background());
    m_isFirst = true;
    view().addGestureRecognizer(ui::make<ui::UITapGestureRecognizer>(action([this](ui::UIGestureRecognizer&) {
        if (m_amountField)
            m_amountField->resignFirstResponder();
    })));
}

void VMDirectMakeSureMoney::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    // The field does not exist until the layout is built, so this comes before the keyboard is
    // asked for. Later appearances keep the same views.
    if (m_isFirst) {
        buildLayout();
        m_isFirst = false;
    }
    if (m_amountField)
        m_amountField->becomeFirstResponder();
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
}

void VMDirectMakeSureMoney::viewDidAppear(bool animated)
{
    BSViewController::viewDidAppear(animated);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, false);
}

// Ends editing when another screen covers this one; viewWillAppear starts it again on return.
void VMDirectMakeSureMoney::viewDidDisappear(bool animated)
{
    BSViewController::viewDidDisappear(animated);
    if (m_amountField)
        m_amountField->resignFirstResponder();
}

void VMDirectMakeSureMoney::buildLayout()
{
    const double width = view().bounds().width();
    m_scrollView = ui::make<ui::UIScrollView>(ui::Rect(0, 0, width, ui::mainScreenBounds().height() - 64));
    view().addSubview(m_scrollView);
    auto top = ui::make<ui::UIView>(ui::Rect(0, kTopY, width, kTopHeight));
    top->setBackgroundColor(ui::whiteColor());
    PaymentLook::addLine(*top, ui::Rect(0, 0, width, 0.6));
    PaymentLook::addLine(*top, ui::Rect(0, kTopHeight - 0.6, width, 0.6));
    const auto font = platform::Font::systemFont(13);
    m_amountField = ui::make<ui::UITextField>(ui::Rect(0, 15, width, 30));
    m_amountField->setFont(font);
    m_amountField->setKeyboardType(4);
    // An empty view 120 points wide keeps the typed text clear of the caption, which lies over the
    // field from x 20 to 120.
    m_amountField->setLeftView(ui::make<ui::UIView>(ui::Rect(0, 0, 120, 30)));
    m_amountField->setLeftViewMode(ui::ViewMode::Always);
    m_amountField->setRightView(ui::make<ui::UIView>(ui::Rect(0, 0, 5, 30)));
    m_amountField->setRightViewMode(ui::ViewMode::Always);
    m_amountField->setTextAlignment(platform::TextAlignment::Center);
    m_amountField->setPlaceholder("本次可提" + myMoney + "元");
    // Starting to edit empties the field, so an amount is typed afresh and not added to the
    // earlier one.
    m_amountField->addTarget(this, [](ui::UIControl& control) {
        if (auto* field = dynamic_cast<ui::UITextField*>(&control))
            field->setText("");
    }, ui::ControlEventEditingDidBegin);
    m_amountField->addTarget(this, action([this](ui::UIControl&) {
        capAmount();
    }), ui::ControlEventEditingChanged);
    top->addSubview(m_amountField);
    top->addSubview(
        PaymentLook::label(ui::Rect(20, 15, 100, 30), "提现金额", font, PaymentLook::titleColour()));
    m_scrollView->addSubview(top);
    m_scrollView->addSubview(PaymentLook::actionButton("提现", width, kTopY + kTopHeight + 45, action([this] {
        doTiXian();
    })));
}

// Runs at each change of the text. With a limit of 250, typing 2500 puts 250 back and shows the
// toast, while 250 itself is left alone. Since the text put back equals the limit, another pass
// over it would change nothing.
void VMDirectMakeSureMoney::capAmount()
{
    const int32_t asked = wholeYuan(m_amountField->text());
    const int32_t most = wholeYuan(myMoney);
    if (asked > most) {
        m_amountField->setText(std::to_string(most));
        HUD::zovuToast(*this, "您最多可以申请" + std::to_string(most) + "元");
    }
}

void VMDirectMakeSureMoney::doTiXian()
{
    HUD::zovuLoadingWithMessage(*this, "正在申请");
    // Copied before the request, so the SMS screen gets the amount the service was asked for even
    // if the field changes while the reply is awaited.
    const std::string amount = m_amountField ? m_amountField->text() : std::string();
    m_api.liveZovuGetMoneywithPrice(amount, bind([this, amount](bool success, const nlohmann::json& data) {
        // Comes before the branches, so that every outcome takes the loading sign down.
        HUD::hideLoading(*this);
        if (!success) {
            const std::string message = VMNSNULLCategory::stringValue(data);
            if (message == kIncompleteAccountText)
                doTixianInfo();
            else
                HUD::zovuToast(*this, message);
            return;
        }
        // No number to send the code to: the account needs its phone first.
        const std::string phone = checkedPhone(WQJson::vmvalueForKey(data, "mobile_num"));
        if (phone.empty()) {
            doTixianInfo();
            return;
        }
        // The SMS screen gets its result callback when made and its phone, amount and limit before
        // it is pushed, so they are in place by the time it appears.
        auto verify = ui::make<VMDirectUserVerifiCtrl>(
            bind([this](bool ok, const nlohmann::json& info) { addResultTip(ok, info); }));
        verify->mobliePhone = phone;
        verify->applyMoney = amount;
        verify->myMoney = myMoney;
        if (auto* nav = navigationController())
            nav->pushViewController(verify, true);
    }));
}

void VMDirectMakeSureMoney::addResultTip(bool success, const nlohmann::json& info)
{
    if (success)
        addTipView();
    else
        HUD::zovuToast(*this, VMNSNULLCategory::stringValue(info));
}

// Puts a dimming layer and a panel on the window itself, so they cover the navigation bar too and
// do not depend on this screen staying in front. Without a main window nothing is shown.
void VMDirectMakeSureMoney::addTipView()
{
    ui::UIWindow* window = ui::UIApplication::sharedApplication().mainWindow();
    if (!window)
        return;
    const ui::Rect bounds = window->bounds();
    auto overlay = ui::make<ui::UIView>(bounds);
    overlay->setBackgroundColor(ui::Color{0, 0, 1.0 / 255, 0.5});
    window->addSubview(overlay);
    // The panel starts with its top at the height of this screen's view and is then moved up to
    // the window's centre. In a window 320 points wide its left edge is at 60.
    auto panel = ui::make<ui::UIView>(ui::Rect((bounds.width() - 200) / 2, view().bounds().height(), 200, 120));
    panel->setBackgroundColor(ui::whiteColor());
    panel->setCornerRadius(5);
    panel->setClipsToBounds(true);
    panel->addSubview(PaymentLook::label(ui::Rect(50, 25, 100, 20), "提交成功", platform::Font::systemFont(18),
                                         ui::blackColor(), platform::TextAlignment::Center));
    // Dividing by 2.0 keeps the half point: the note starts at 22.5, where whole-number division
    // would give 22.
    auto note = PaymentLook::label(ui::Rect((200 - 155) / 2.0, 50, 155, 60), "审核通过后我们会以短信通知你    请随时关注提现记录",
                                   platform::Font::systemFont(11), ui::blackColor(), platform::TextAlignment::Center);
    note->setNumberOfLines(2);
    panel->addSubview(note);
    window->addSubview(panel);

    // The animation steps hold the panel weakly and check it each time, so they neither keep it
    // alive nor touch it once it is gone. They run one after another, 0.5, 0.2 and 0.1 s, and so
    // are due to end well before the panel is taken away.
    std::weak_ptr<ui::UIView> weakPanel = panel;
    const ui::Point centre{bounds.midX(), bounds.midY()};
    ui::UIView::animate(0.5, [weakPanel, centre] {
        if (auto p = weakPanel.lock())
            p->setCenter(centre);
    }, [weakPanel](bool) {
        ui::UIView::animate(0.2, [weakPanel] {
            if (auto p = weakPanel.lock())
                p->setTransform(ui::AffineTransform::scale(1.2, 1.2));
        }, [weakPanel](bool) {
            ui::UIView::animate(0.1, [weakPanel] {
                if (auto p = weakPanel.lock())
                    p->setTransform(ui::AffineTransform::scale(1, 1));
            });
        });
    });
    // Removed after 3 s whatever the screens beneath did meanwhile. Session-
    // free: the panel lies on the window, which a log-out keeps, and it
    // holds only its two views.
    platform::MainLoop::main().postDelayed(std::chrono::milliseconds(kPanelMs),
                                           platform::sessionFree([overlay, panel] {
                                               overlay->removeFromSuperview();
                                               panel->removeFromSuperview();
                                           }));
}

void VMDirectMakeSureMoney::doTixianInfo() { VMDirectWithdrawalsInfoCtrl::openFrom(*this, m_api); }
