/*
 * Puts five text fields on the screen, checks what was typed and sends it as one account record.
 * Bound details arrive separately: openFrom pushes the screen first, and the later answer sets the
 * members and calls updateData, which copies them into the fields. From then on the fields are the
 * truth, and getVcode and doBind read them, not the members. The wait between two codes is a
 * stored end time that getVcode writes and makeTime reads each second while the screen is showing.
 * A successful doBind ends in updateBlindingState, which informs the withdrawal home and leaves.
 */
#include "payment/VMDirectWithdrawalsInfoCtrl.h"

#include "app_kit/WebPageOpener.h"
#include "payment/PaymentClock.h"
#include "payment/PaymentLook.h"
#include "payment/PaymentOpeners.h"

#include "app_kit/UIViewControllerHUD.h"
#include "foundation/NSDictionaryWQJson.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQRegex.h"
#include "model/VMCurrentUserItem.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UINavigationController.h"
#include "web_api/ServerURL.h"

#include <chrono>
#include <cstdio>

namespace {

// The tick is posted and cancelled under this one key, so makeTime can replace a pending tick and
// viewDidDisappear can remove it.
constexpr const char* kTimerKey = "makeTime";

// Characters, not bytes, of a UTF-8 text.
size_t characters(const std::string& text)
{
    size_t n = 0;
    // In UTF-8 every byte after a character's first has 10 as its top two bits, so those are not
    // counted. "张三" takes six bytes and counts as 2.
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

} // namespace

void VMDirectWithdrawalsInfoCtrl::openFrom(ui::UIViewController& from, NSObjectXX& api)
{
    auto binding = ui::make<VMDirectWithdrawalsInfoCtrl>();
    if (auto* nav = from.navigationController())
        nav->pushViewController(binding, true);
    // The details fill the new screen while it is there; the wait and a
    // refusal are the opening screen's, whose sender asked.
    auto fill = binding->bind([screen = binding.get()](const nlohmann::json& data) {
        // The members are set first and updateData then copies them. If the answer comes before
        // the layout is built, updateData does nothing and buildLayout reads the same members
        // later.
        screen->userName = WQJson::vmvalueForKey(data, "user_name");
        screen->alipayAcount = WQJson::vmvalueForKey(data, "alipay_num");
        screen->idCard = WQJson::vmvalueForKey(data, "idcard");
        screen->setMobilePhone(WQJson::vmvalueForKey(data, "user_mobile"));
        screen->updateData();
    });
    // The request goes out through the opener's api object and is bound to the opener, while fill
    // is bound to the new screen. That way closing the binding screen does not lose the opener's
    // loading state or its message.
    api.liveZovuGetMoneyUserAcountInfoCallback(
        from.bind([&from, fill](bool success, const nlohmann::json& data) mutable {
            HUD::hideLoading(from);
            if (!success) {
                HUD::zovuToast(from, VMNSNULLCategory::stringValue(data));
                return;
            }
            // A success without an object leaves the fields empty for typing.
            if (data.is_object())
                fill(data);
        }));
}

VMDirectWithdrawalsInfoCtrl::~VMDirectWithdrawalsInfoCtrl() = default;

void VMDirectWithdrawalsInfoCtrl::setMobilePhone(const std::string& phone)
{
    // Starts from empty, so a second call replaces the number instead of adding to it. Without the
    // spaces, the stored text is what the phone check in buildLayout and updateData gets to see.
    m_mobilePhone.clear();
    for (char c : phone)
        if (c != ' ')
            m_mobilePhone += c;
}

// Null when the home was not found on the stack or is gone by now. The result owns nothing: use it
// at once and do not keep it.
VMDirectWithdrawalsInfoDelegate* VMDirectWithdrawalsInfoCtrl::delegate() const
{
    return dynamic_cast<VMDirectWithdrawalsInfoDelegate*>(m_delegate.lock().get());
}

void VMDirectWithdrawalsInfoCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    setTitle("提现账户");
    view().setBackgroundColor(PaymentLook::background());
    m_isFirst = true;
    // The opener may be the confirmation screen, so the home is looked up by class name through
    // the whole stack and not taken as the screen below. The reference is weak, so this screen
    // does not keep the home alive.
    if (auto* nav = navigationController())
        for (const auto& screen : nav->viewControllers())
            if (screen->className() == "VMDirectWithdrawalsCtrl")
                m_delegate = screen;
    // The next statement takes the last recognizer as the one added here, so no other may be added
    // between the two.
    addTap();
    // The background tap puts the keyboard away; a tap that lands on a field
    // or a button is still theirs, so it must not swallow the touch.
    view().gestureRecognizers().back()->setCancelsTouchesInView(false);
}

void VMDirectWithdrawalsInfoCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    if (m_isFirst) {
        buildLayout();
        m_isFirst = false;
    }
}

void VMDirectWithdrawalsInfoCtrl::viewDidAppear(bool animated)
{
    BSViewController::viewDidAppear(animated);
    // Picks the countdown up from the stored time. Leaving with 40 seconds to go and returning 15
    // seconds later shows about 25.
    makeTime();
}

void VMDirectWithdrawalsInfoCtrl::viewDidDisappear(bool animated)
{
    BSViewController::viewDidDisappear(animated);
    // Stops only the ticking; the stored end time goes on counting and still blocks a new code on
    // return.
    platform::MainLoop::main().cancelPrevious(this, kTimerKey);
}

void VMDirectWithdrawalsInfoCtrl::buildLayout()
{
    const double width = view().bounds().width();
    const double row = PaymentLook::kRowHeight;
    const auto font = platform::Font::systemFont(14);
    view().addSubview(PaymentLook::label(ui::Rect(15, 22, width - 30, 13), "请填写真实资料,否则提现失败,官方不负责任",
                                         font, PaymentLook::secondaryColour()));
    struct RowLook {
        const char* title;
        const char* placeholder;
        const std::string* value;
        int keyboard;
    };
    // The order must match the Row enum, because the loop index is both the place in m_fields and
    // what is compared with Phone. The code row has no member behind it, so its value is null and
    // it starts empty.
    const RowLook rows[] = {
        {"姓名", "请输入真实姓名", &userName, 0},
        {"支付宝账号", "请输入支付宝账号", &alipayAcount, 0},
        {"身份证", "请输入身份证号", &idCard, 0},
        {"手机号", "请输入手机号", &m_mobilePhone, 4},
        {"", "请输入短信验证码", nullptr, 5},
    };
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const double y = PaymentLook::kRowsTop + row * static_cast<double>(i);
        auto field = ui::make<ui::UITextField>(ui::Rect(0, y, width, row));
        field->setBackgroundColor(ui::whiteColor());
        field->setFont(font);
        field->setTextColor(PaymentLook::secondaryColour());
        field->setKeyboardType(rows[i].keyboard);
        auto inset = ui::make<ui::UIView>(ui::Rect(0, 0, kLeftInset, row));
        inset->addSubview(PaymentLook::label(ui::Rect(15, (row - 13) / 2, 70, 13), rows[i].title, font,
                                             PaymentLook::titleColour()));
        field->setLeftView(inset);
        field->setLeftViewMode(ui::ViewMode::Always);
        field->setPlaceholder(rows[i].placeholder);
        // The null test comes first because the code row has no value to read. A phone is shown
        // only if it passes the number check, and is then locked; one that fails leaves the row
        // empty and open for typing.
        if (rows[i].value && !rows[i].value->empty()
            && (i != Phone || WQRegex::isMobilphone(*rows[i].value))) {
            field->setText(*rows[i].value);
            if (i == Phone)
                field->setEnabled(false);
        }
        view().addSubview(field);
        m_fields[i] = field;
        // Each row draws the line at its lower edge, so only the first needs one at the top as
        // well.
        if (i == 0)
            PaymentLook::addLine(view(), ui::Rect(0, y, width, 0.5));
        // The lines below the first two rows start 15 points in; the others span the full width.
        const double lineX = i < 2 ? 15 : 0;
        PaymentLook::addLine(view(), ui::Rect(lineX, y + row - 0.5, width - lineX, 0.5));
    }
    auto& code = *m_fields[Code];
    code.setDelegate(this);
    // Puts the keyboard away when the sixth character is in. The lambda works on the control it is
    // given and captures nothing, so it does not depend on this screen.
    code.addTarget(this, [](ui::UIControl& control) {
        auto* field = dynamic_cast<ui::UITextField*>(&control);
        if (field && characters(field->text()) == kCodeLength)
            field->resignFirstResponder();
    }, ui::ControlEventEditingChanged);
    // Lies inside the code field, so its position is relative to that field. On a width of 375 it
    // covers 295 to 360, while the 100-point right view below keeps the text left of 275.
    m_codeButton = ui::make<ui::UIButton>(ui::Rect(width - 15 - 65, (row - 22) / 2, 65, 22));
    m_codeButton->setBackgroundColor(ui::clearColor());
    m_codeButton->setBorderWidth(0.5);
    m_codeButton->setBorderColor(PaymentLook::secondaryColour());
    m_codeButton->setCornerRadius(2);
    m_codeButton->titleLabel().setFont(platform::Font::systemFont(12));
    m_codeButton->setTitle("获取验证码", ui::ControlStateNormal);
    m_codeButton->setTitleColor(PaymentLook::secondaryColour(), ui::ControlStateNormal);
    m_codeButton->addTarget(this, action([this](ui::UIControl&) {
        getVcode();
    }), ui::ControlEventTouchUpInside);
    code.addSubview(m_codeButton);
    // Typed digits stay clear of the button; the inset itself takes no taps.
    auto codeInset = ui::make<ui::UIView>(ui::Rect(0, 0, 100, row));
    codeInset->setUserInteractionEnabled(false);
    code.setRightView(codeInset);
    code.setRightViewMode(ui::ViewMode::Always);

    const double rowsEnd = PaymentLook::kRowsTop + row * static_cast<double>(m_fields.size());
    view().addSubview(PaymentLook::linkLabel("提现条款", 13, width / 2, rowsEnd + 10, action([this] {
        doZovuRule();
    })));
    // Name, identity card and Alipay account must all have text at this moment for the title to
    // read "修改"; the phone does not count. Both titles lead to doBind.
    const bool bound = !m_fields[Name]->text().empty() && !m_fields[IdCard]->text().empty()
                       && !m_fields[Alipay]->text().empty();
    m_bindButton = PaymentLook::actionButton(bound ? "修改" : "绑定", width, rowsEnd + 45, action([this] {
        doBind();
    }));
    view().addSubview(m_bindButton);
}

void VMDirectWithdrawalsInfoCtrl::updateData()
{
    // The loop in buildLayout creates all the fields together, so testing one is enough to know
    // whether the layout exists.
    if (!m_fields[Name])
        return;
    m_fields[Name]->setText(userName);
    m_fields[IdCard]->setText(idCard);
    m_fields[Alipay]->setText(alipayAcount);
    // The same rule as in buildLayout: only a number that passes the check is shown and locked.
    // Otherwise the row keeps its text and stays editable.
    if (!m_mobilePhone.empty() && WQRegex::isMobilphone(m_mobilePhone)) {
        m_fields[Phone]->setText(m_mobilePhone);
        m_fields[Phone]->setEnabled(false);
    }
}

bool VMDirectWithdrawalsInfoCtrl::shouldChangeCharacters(ui::UITextField& field, size_t, size_t,
                                                         const std::string& replacement)
{
    // Only the code field is filtered. An empty replacement is a deletion and has to pass; letting
    // it through here also means there is a first character to look at below.
    if (&field != m_fields[Code].get() || replacement.empty())
        return true;
    return replacement[0] >= '0' && replacement[0] <= '9';
}

void VMDirectWithdrawalsInfoCtrl::getVcode()
{
    const std::string phone = m_fields[Phone] ? m_fields[Phone]->text() : std::string();
    if (phone.empty()) {
        HUD::zovuToast(*this, "请输入手机号");
        return;
    }
    // Both refusals return before the lock is written, so a mistyped number costs no waiting time.
    if (!WQRegex::isMobilphone(phone)) {
        HUD::zovuToast(*this, "请输入11位手机号码");
        return;
    }
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    // Without a signed-in user the request carries the id 0. A code of 1 means success; any other
    // shows the server's message.
    m_api.getPhoneCaptcha(phone, 4, user ? user->ID : 0, bind([this](int64_t code, const std::string& message) {
        if (code != 1)
            HUD::zovuToast(*this, message);
        HUD::hideLoading(*this);
    }));
    // The lock stands whatever the answer, also across screens and restarts.
    char lock[64];
    // Stores the end of the wait, not its start, as text: at 1000.7 it writes "1060.700000". It
    // must be stored before makeTime runs, since makeTime reads the time back from there.
    std::snprintf(lock, sizeof lock, "%f", PaymentClock::secondsSince1970() + kLockSeconds);
    platform::UserDefaults::standard().set(kLockKey, std::string(lock));
    makeTime();
}

void VMDirectWithdrawalsInfoCtrl::makeTime()
{
    auto& loop = platform::MainLoop::main();
    // Both viewDidAppear and getVcode come in here while a tick may be pending. Cancelling it
    // first keeps a single countdown running.
    loop.cancelPrevious(this, kTimerKey);
    if (!m_codeButton)
        return;
    // Only the whole seconds of the stored text count, so "1060.700000" is read as 1060.
    const int64_t lock =
        VMNSNULLCategory::longLongValue(nlohmann::json(platform::UserDefaults::standard().stringForKey(kLockKey)));
    const double now = PaymentClock::secondsSince1970();
    if (static_cast<double>(lock) > now) {
        // The difference is cut to whole seconds: 1060 less 1000.7 is 59.3 and shows as "59秒". The
        // button stays disabled and the next tick is posted until the end time has passed; then
        // the other branch restores the title and enables it.
        m_codeButton->setTitle(std::to_string(static_cast<int>(static_cast<double>(lock) - now)) + "秒",
                               ui::ControlStateNormal);
        m_codeButton->setEnabled(false);
        loop.postDelayed(std::chrono::milliseconds(1000), bind([this] {
            makeTime();
        }), this, kTimerKey);
    } else {
        m_codeButton->setTitle("获取验证码", ui::ControlStateNormal);
        m_codeButton->setEnabled(true);
    }
}

void VMDirectWithdrawalsInfoCtrl::doBind()
{
    if (!m_fields[Name])
        return;
    // Reads the fields, not the members, because the user may have changed what updateData filled
    // in.
    const std::string name = m_fields[Name]->text();
    const std::string phone = m_fields[Phone]->text();
    const std::string card = m_fields[IdCard]->text();
    const std::string code = m_fields[Code]->text();
    const char* refusal = nullptr;
    // The first failed check decides the message, so one refusal is shown at a time, and nothing
    // is sent. The name is counted in characters, so a two-character name passes and a single one
    // does not.
    if (characters(name) < 2)
        refusal = "请输入真实姓名";
    else if (!WQRegex::isMobilphone(phone))
        refusal = "请输入正确的手机号码";
    else if (!WQRegex::isIdCard(card))
        refusal = "请输入正确的身份证号码";
    else if (code.empty())
        refusal = "请输入手机验证码";
    if (refusal) {
        HUD::zovuToast(*this, refusal);
        return;
    }
    HUD::zovuLoadingWithMessage(*this, "正在更新信息");
    nlohmann::json account = {{"user_name", name},
                              {"alipay_num", m_fields[Alipay]->text()},
                              {"idcard", card},
                              {"user_mobile", phone},
                              {"vcode", code}};
    // The phone is captured by value, because the local text is gone when the answer comes. A
    // failure leaves the screen and the typed text in place for another try.
    m_api.liveZovuGetMoneySetUserAcount(account, bind([this, phone](bool success, const nlohmann::json& data) {
        HUD::hideLoading(*this);
        if (!success) {
            HUD::zovuToast(*this, VMNSNULLCategory::stringValue(data));
            return;
        }
        HUD::zovuToast(*this, "信息更新成功");
        updateBlindingState();
        // Saves the number that was sent, from the captured copy, so it does not depend on the
        // field of a screen that is already being popped.
        platform::UserDefaults::standard().set("MOBILE_PHONE", phone);
    }));
}

void VMDirectWithdrawalsInfoCtrl::updateBlindingState()
{
    // The home is told before the pop, so its label is right when it comes into view. Without a
    // home on the stack only the pop happens, and it goes back a single screen, to whichever one
    // opened this.
    if (auto* home = delegate())
        home->updateBlindingState();
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void VMDirectWithdrawalsInfoCtrl::doZovuRule()
{
    WebPageOpener::open(*this, "提现条款", ServerURL::appHost() + "withdrawals_provision.html");
}
