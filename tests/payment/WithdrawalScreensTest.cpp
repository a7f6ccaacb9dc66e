// The anchor's withdrawal road as a user meets it on the me page's stack:
// the home's amounts and bound state, binding an account with its SMS lock,
// the confirmation's cap and its answers, the SMS check's code entry and
// countdown, the history and the order status, and one withdrawal end to end
// against the demo world's pay centre.
#include "ScreenFixture.h"

#include "payment/VMDirectExamineCtrl.h"
#include "payment/VMDirectMakeSureMoney.h"
#include "payment/VMDirectUserVerifiCtrl.h"
#include "payment/VMDirectWithdrawalsCtrl.h"
#include "payment/VMDirectWithdrawalsInfoCtrl.h"
#include "payment/VMDirectWithdrawalsListCtrl.h"
#include "payment/VMVeryCodeView.h"

#include "model/VMCurrentUserItem.h"
#include "platform/UserDefaults.h"
#include "platform/UserSession.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIRender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace payment_test;
using std::chrono::milliseconds;

namespace {

const nlohmann::json kAccount = {{"user_name", "林晓"}, {"user_mobile", "13800138000"},
                                 {"alipay_num", "linxiao@example.com"}, {"idcard", "11010519491231002X"},
                                 {"vcode", "123456"}};

class WithdrawalScreens : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The demo account has earned from gifts: what the pay centre's
        // summary reports and what it withdraws.
        m_world->creditEarnings(m_user->ID, kEarned);
    }
    static constexpr int64_t kEarned = 1000;
    std::shared_ptr<VMDirectWithdrawalsCtrl> openHome(const std::string& virtualIn = "12000",
                                                      const std::string& status = "1")
    {
        auto home = ui::make<VMDirectWithdrawalsCtrl>();
        home->myVirtualIn = virtualIn;
        home->myMoneyIn = "1200.00";
        home->myVirtualOut = "9000";
        home->myMoneyOut = "900.50";
        home->myVirtualMoney = "300";
        home->myMoney = "30";
        home->status = status;
        push(home);
        return home;
    }

    // Binds the demo account's withdrawal account at the pay centre.
    void bindAtThePeer()
    {
        NSObjectXX api;
        bool done = false;
        api.liveZovuGetMoneySetUserAcount(kAccount, platform::sessionFree([&](bool ok, const nlohmann::json&) { done = ok; }));
        ASSERT_TRUE(pump([&] { return done; }));
    }

    template <typename T> T* top() { return dynamic_cast<T*>(nav().topViewController()); }

    // Settles pushes and pops (their animations) and posted work.
    void settle() { advance(milliseconds(600)); }

    // One key at a time, as a finger types.
    static void typeKeys(const std::string& text)
    {
        for (char c : text)
            ui::UIEvents::typeText(std::string(1, c));
    }
    static bool sameColour(ui::Color a, ui::Color b)
    {
        return std::abs(a.red - b.red) < 1e-9 && std::abs(a.green - b.green) < 1e-9 && std::abs(a.blue - b.blue) < 1e-9;
    }
};

} // namespace

TEST_F(WithdrawalScreens, HomeAmountsBoundStateAndSnapshot)
{
    const struct {
        const char* virtualAmount;
        const char* money;
        const char* shown;
    } amounts[] = {
        {"12000", "1200.00", "12000星贝\n1200.00元"},
        {"abc", "5", "0星贝\n5元"},     // not a number: 0
        {"", "", "0星贝\n元"},           // empty yuan: nothing before 元
        {"88.9x", "8.89", "88星贝\n8.89元"}, // the leading whole number
    };
    for (const auto& a : amounts)
        EXPECT_EQ(VMDirectWithdrawalsCtrl::amountText(a.virtualAmount, a.money), a.shown);

    auto home = openHome("abc", "2");
    EXPECT_EQ(home->title(), "提现");
    auto shown = texts(home->view());
    for (const char* text : {"累计收入", "可提现金额", "0星贝\n1200.00元", "9000星贝\n900.50元", "今日收益", "300星贝",
                             "30元", "提现账户", "未绑定", "提现规则"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), text), shown.end()) << text;
    // The rows of the content view, 45 high, 50 below the 100-high top view.
    auto* account = findText(home->view(), "提现账户")->superview();
    EXPECT_EQ(account->frame(), ui::Rect(0, 45, 375, 45));
    EXPECT_EQ(account->superview()->frame(), ui::Rect(0, 150, 375, 90));
    EXPECT_EQ(findText(home->view(), "提现")->frame(), ui::Rect(20, 285, 335, 45));
    EXPECT_EQ(requestsTo("/paycenter/withdrawcash/index.html").size(), 0u) << "the opener fetched the summary";
    snapshot("withdrawal-home");

    // Unbound: withdrawing opens the binding screen.
    ui::UIEvents::tapView(*findText(home->view(), "提现"));
    settle();
    EXPECT_TRUE(top<VMDirectWithdrawalsInfoCtrl>());
    nav().popViewController(false);
    settle();
    home->status = "";
    home->makeMoneyData();
    EXPECT_TRUE(findText(home->view(), "未绑定"));
    ui::UIEvents::tapView(*findText(home->view(), "提现"));
    settle();
    EXPECT_TRUE(top<VMDirectWithdrawalsInfoCtrl>()) << "an empty status is unbound too";
    nav().popViewController(false);
    settle();

    // The rules page on the site host.
    ui::UIEvents::tapView(*findText(home->view(), "提现规则"));
    ASSERT_EQ(m_webPages.size(), 1u);
    EXPECT_EQ(m_webPages[0].title, "提现规则");
    EXPECT_EQ(m_webPages[0].url.substr(m_webPages[0].url.size() - 17), "present_ules.html");
}

TEST_F(WithdrawalScreens, HomeReloadsOnReturnAndOnAPull)
{
    auto home = openHome();
    const std::string balance = std::to_string(m_world->earnings(m_user->ID));
    // Back from the history: the server's summary replaces the opener's.
    ui::UIEvents::tapView(*home->navigationItem().rightBarButtonItem->customView());
    settle();
    ASSERT_TRUE(top<VMDirectWithdrawalsListCtrl>());
    nav().popViewController(false);
    settle();
    char yuan[32];
    std::snprintf(yuan, sizeof yuan, "%.2f", static_cast<double>(m_world->earnings(m_user->ID)) / 10.0);
    ASSERT_TRUE(pump([&] { return findText(home->view(), balance + "星贝\n" + yuan + "元") != nullptr; }));
    EXPECT_TRUE(findText(home->view(), "未绑定")) << "the demo account has no account bound yet";

    // A pull: the control stops at the reply.
    auto* refresh = home->refreshControl();
    ASSERT_TRUE(refresh);
    const size_t asked = requestsTo("/paycenter/withdrawcash/index.html").size();
    refresh->startPullDownRefreshing();
    EXPECT_TRUE(refresh->isPullDownRefreshing());
    ASSERT_TRUE(pump([&] { return !refresh->isPullDownRefreshing(); }));
    EXPECT_EQ(requestsTo("/paycenter/withdrawcash/index.html").size(), asked + 1);

    // No reply: it stops after 10 s all the same.
    m_peer.hold("POST", "/paycenter/withdrawcash/index.html");
    refresh->startPullDownRefreshing();
    ASSERT_TRUE(m_peer.waitForRequests(m_peer.requests().size(), milliseconds(100)));
    advance(milliseconds(9990));
    EXPECT_TRUE(refresh->isPullDownRefreshing());
    advance(milliseconds(10));
    EXPECT_FALSE(refresh->isPullDownRefreshing());
    m_peer.release("POST", "/paycenter/withdrawcash/index.html");
}

TEST_F(WithdrawalScreens, BindingChecksInOrderThenBinds)
{
    auto home = openHome("12000", "2");
    home->doTixianInfo();
    settle();
    auto* binding = top<VMDirectWithdrawalsInfoCtrl>();
    ASSERT_TRUE(binding);
    // Watched without keeping it: once popped it may be freed, and a new
    // screen may then be given its address.
    const std::weak_ptr<ui::UIViewController> firstBinding = binding->weak_from_this();
    // The account request answers "unbound": a toast, the screen stays with empty fields.
    ASSERT_TRUE(pump([&] { return !ui::ToastCenter::defaultCenter().currentText().empty(); }));
    EXPECT_EQ(toasts(), std::vector<std::string>{"未绑定提现账户"});
    EXPECT_EQ(binding->bindButton()->currentTitle(), "绑定");
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(binding->field(VMDirectWithdrawalsInfoCtrl::Row(row))->frame(),
                  ui::Rect(0, 55 + 45 * row, 375, 45));
    EXPECT_EQ(binding->codeButton()->frame(), ui::Rect(375 - 15 - 65, 11.5, 65, 22));
    // Typed text stays between the row's title and the get-code button.
    auto& codeField = *binding->field(VMDirectWithdrawalsInfoCtrl::Row::Code);
    EXPECT_EQ(codeField.textRectForBounds(codeField.bounds()), ui::Rect(95, 0, 375 - 95 - 100, 45));
    codeField.setText("1234567890123456789012345678901234567890");
    binding->field(VMDirectWithdrawalsInfoCtrl::Row::Name)->setText("林晓");
    snapshot("withdrawal-binding");
    ui::ToastCenter::defaultCenter().reset();
    ui::UIEvents::tapView(*binding->codeButton());
    EXPECT_EQ(toasts(), std::vector<std::string>{"请输入手机号"}) << "the button under the inset takes its tap";
    EXPECT_FALSE(codeField.isFirstResponder());
    ui::ToastCenter::defaultCenter().reset();

    using Row = VMDirectWithdrawalsInfoCtrl::Row;
    const struct {
        const char* why;
        const char* name;
        const char* phone;
        const char* card;
        const char* code;
        const char* toast;
    } cases[] = {
        {"one-character name", "林", "13800138000", "11010519491231002X", "123456", "请输入真实姓名"},
        {"phone of ten digits", "林晓", "1380013800", "11010519491231002X", "123456", "请输入正确的手机号码"},
        {"empty ID card", "林晓", "13800138000", "", "123456", "请输入正确的身份证号码"},
        {"ID card of 16 digits", "林晓", "13800138000", "1101051949123100", "123456", "请输入正确的身份证号码"},
        {"no code", "林晓", "13800138000", "110105194912310", "", "请输入手机验证码"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ui::ToastCenter::defaultCenter().reset();
        binding->field(Row::Name)->setText(c.name);
        binding->field(Row::Phone)->setText(c.phone);
        binding->field(Row::IdCard)->setText(c.card);
        binding->field(Row::Code)->setText(c.code);
        ui::UIEvents::tapView(*binding->bindButton());
        EXPECT_EQ(toasts(), std::vector<std::string>{c.toast});
    }
    EXPECT_TRUE(requestsTo("/paycenter/withdrawuser/commit.html").empty());

    // The code field: digits only, and six of them give the keyboard up.
    auto& code = *binding->field(Row::Code);
    code.setText("");
    code.becomeFirstResponder();
    typeKeys("12a3");
    EXPECT_EQ(code.text(), "123");
    EXPECT_TRUE(code.isFirstResponder());
    typeKeys("456");
    EXPECT_EQ(code.text(), "123456");
    EXPECT_FALSE(code.isFirstResponder());

    // The get-code lock: 60 s, and still there on a screen opened 20 s later.
    binding->field(Row::Phone)->setText("13800138000");
    ui::UIEvents::tapView(*binding->codeButton());
    // The stored lock is cut to whole seconds: 59 or 60 left.
    const std::string first = binding->codeButton()->currentTitle();
    EXPECT_TRUE(first == "59秒" || first == "60秒") << first;
    EXPECT_FALSE(binding->codeButton()->isEnabled());
    ASSERT_TRUE(pump([&] { return m_world->smsCode("13800138000").has_value(); }));
    nav().popViewController(false);
    settle();
    // 20 s after the tap in all, the two settles included.
    advance(milliseconds(20000 - 2 * 600));
    home->doTixianInfo();
    settle();
    auto* again = top<VMDirectWithdrawalsInfoCtrl>();
    ASSERT_TRUE(again);
    binding = nullptr;
    // A screen opened anew, not the popped one shown again.
    ASSERT_TRUE(firstBinding.expired() || firstBinding.lock().get() != again);
    const std::string title = again->codeButton()->currentTitle();
    EXPECT_TRUE(title == "40秒" || title == "39秒") << title;
    EXPECT_FALSE(again->codeButton()->isEnabled());
    advance(milliseconds(41000));
    EXPECT_EQ(again->codeButton()->currentTitle(), "获取验证码");
    EXPECT_TRUE(again->codeButton()->isEnabled());

    // A valid binding: stored, the home told, the screen popped; the Alipay field may be empty.
    ui::ToastCenter::defaultCenter().reset();
    again->field(Row::Name)->setText("林晓");
    again->field(Row::Phone)->setText("13800138000");
    again->field(Row::IdCard)->setText("11010519491231002X");
    again->field(Row::Code)->setText(*m_world->smsCode("13800138000"));
    ui::UIEvents::tapView(*again->bindButton());
    ASSERT_TRUE(pump([&] { return top<VMDirectWithdrawalsCtrl>() != nullptr; }));
    auto sent = requestsTo("/paycenter/withdrawuser/commit.html");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("alipay_num"), "");
    EXPECT_EQ(sent[0].param("user_name"), "林晓");
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("MOBILE_PHONE"), "13800138000");
    EXPECT_TRUE(findText(home->view(), "已绑定"));
    // The home's own refresh, sent when it reappeared, may still be out while
    // the binding goes; the peer then had no account yet and says so.
    const auto shown = toasts();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "信息更新成功"), 1) << shown.size();
    for (const auto& text : shown)
        EXPECT_TRUE(text == "信息更新成功" || text == "未绑定提现账户") << text;
}

// The background tap puts the keyboard away, but a tap on a field is the
// field's: each one takes the keyboard when a finger lands on it.
TEST_F(WithdrawalScreens, EachBindingFieldTakesATap)
{
    auto home = openHome("12000", "2");
    home->doTixianInfo();
    settle();
    auto* binding = top<VMDirectWithdrawalsInfoCtrl>();
    ASSERT_TRUE(binding);
    ASSERT_TRUE(pump([&] { return !ui::ToastCenter::defaultCenter().currentText().empty(); }));
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        auto* field = binding->field(VMDirectWithdrawalsInfoCtrl::Row(row));
        if (!field->isEnabled())
            continue;
        ui::UIEvents::tapView(*field);
        settle();
        EXPECT_TRUE(field->isFirstResponder()) << "the tap went to the background instead";
    }
}

TEST_F(WithdrawalScreens, BoundAccountFillsAndLocksThePhone)
{
    bindAtThePeer();
    auto home = openHome();
    home->doTixianInfo();
    settle();
    auto* binding = top<VMDirectWithdrawalsInfoCtrl>();
    ASSERT_TRUE(binding);
    using Row = VMDirectWithdrawalsInfoCtrl::Row;
    ASSERT_TRUE(pump([&] { return binding->field(Row::Phone)->text() == "13800138000"; }));
    EXPECT_FALSE(binding->field(Row::Phone)->isEnabled());
    EXPECT_EQ(binding->field(Row::Name)->text(), "林晓");
    EXPECT_EQ(binding->field(Row::Alipay)->text(), "linxiao@example.com");
    ui::UIEvents::tapView(*findText(binding->view(), "提现条款"));
    ASSERT_EQ(m_webPages.size(), 1u);
    EXPECT_EQ(m_webPages[0].title, "提现条款");
    EXPECT_NE(m_webPages[0].url.find("withdrawals_provision.html"), std::string::npos);
}

TEST_F(WithdrawalScreens, ConfirmationCapsAndAnswers)
{
    auto confirm = ui::make<VMDirectMakeSureMoney>();
    confirm->myMoney = "100.50";
    push(confirm);
    auto& field = *confirm->amountField();
    EXPECT_TRUE(field.isFirstResponder());
    EXPECT_EQ(field.placeholder(), "本次可提100.50元");
    ui::UIEvents::typeText("101");
    EXPECT_EQ(field.text(), "100");
    EXPECT_EQ(toasts(), std::vector<std::string>{"您最多可以申请100元"});
    field.resignFirstResponder();
    field.becomeFirstResponder();
    EXPECT_EQ(field.text(), "") << "editing begins on an empty field";
    ui::UIEvents::typeText("100");
    EXPECT_EQ(field.text(), "100");
    EXPECT_EQ(field.textAlignment(), platform::TextAlignment::Center);
    EXPECT_EQ(field.textRectForBounds(field.bounds()), ui::Rect(120, 0, 375 - 120 - 5, 30));
    snapshot("withdrawal-confirmation");

    // No account bound: -300 opens the binding screen.
    ui::UIEvents::tapView(*findText(confirm->view(), "提现"));
    ASSERT_TRUE(pump([&] { return top<VMDirectWithdrawalsInfoCtrl>() != nullptr; }));
    EXPECT_EQ(requestsTo("/paycenter/withdrawcash/commit.html").back().param("money"), "100");
    // Its account request answers "unbound" with a toast.
    ASSERT_TRUE(pump([&] { return !ui::ToastCenter::defaultCenter().currentText().empty(); }));
    EXPECT_EQ(toasts().back(), "未绑定提现账户");

    // The phone the SMS check gets.
    platform::UserDefaults::standard().set("MOBILE_PHONE", "13912345678");
    EXPECT_EQ(VMDirectMakeSureMoney::checkedPhone("138 0013 8000"), "13800138000");
    EXPECT_EQ(VMDirectMakeSureMoney::checkedPhone("2380013800"), "13912345678");
    platform::UserDefaults::standard().set("MOBILE_PHONE", "");
    EXPECT_EQ(VMDirectMakeSureMoney::checkedPhone(""), "");

    // The success panel lies over the window for 3 s.
    const size_t before = window().subviews().size();
    confirm->addResultTip(true, nlohmann::json::object());
    EXPECT_EQ(window().subviews().size(), before + 2);
    EXPECT_TRUE(findText(window(), "提交成功"));
    advance(milliseconds(2990));
    EXPECT_TRUE(findText(window(), "提交成功"));
    advance(milliseconds(10));
    EXPECT_EQ(window().subviews().size(), before);
    confirm->addResultTip(false, "验证码错误");
    EXPECT_EQ(toasts().back(), "验证码错误");

    // The panel lies on the window, which a log-out keeps: one while it is
    // up does not leave it over the next user's screens.
    confirm->addResultTip(true, nlohmann::json::object());
    platform::UserSession::end();
    advance(milliseconds(VMDirectMakeSureMoney::kPanelMs));
    EXPECT_EQ(window().subviews().size(), before);
}

TEST_F(WithdrawalScreens, SmsCheckCodeEntryAndCountdown)
{
    const struct {
        const char* phone;
        const char* shown;
    } numbers[] = {{"13800000000", "138****0000"}, {"1380000", "1380000"}, {"", ""}};
    for (const auto& n : numbers)
        EXPECT_EQ(VMDirectUserVerifiCtrl::shownNumber(n.phone), n.shown);

    std::vector<std::pair<bool, nlohmann::json>> results;
    auto verify = ui::make<VMDirectUserVerifiCtrl>(
        [&](bool ok, const nlohmann::json& info) { results.emplace_back(ok, info); });
    verify->mobliePhone = "13800000000";
    verify->applyMoney = "50";
    verify->myMoney = "100";
    push(verify);
    settle();
    EXPECT_TRUE(findText(verify->view(), "为保证安全,需要对您的账户进行验证,验证码已经发送至138****0000手机中"));
    ASSERT_TRUE(pump([&] { return m_world->smsCode("13800000000").has_value(); }));
    auto sms = requestsTo("/userinfo/identityphone.html");
    ASSERT_EQ(sms.size(), 1u);
    EXPECT_EQ(sms[0].param("type"), "4");

    // Seven digits keep six; a deletion moves the cursor back.
    auto* code = verify->codeView();
    EXPECT_EQ(code->frame(), ui::Rect((375 - 261) / 2.0, 102, 261, 40));
    EXPECT_TRUE(code->textField().isFirstResponder());
    ui::UIEvents::typeText("1234567");
    EXPECT_EQ(code->code(), "123456");
    EXPECT_FALSE(code->hasCursor(5));
    for (size_t i = 0; i < 6; ++i)
        EXPECT_TRUE(code->isBoxFramed(i));
    ui::UIEvents::deleteBackward();
    ui::UIEvents::deleteBackward();
    EXPECT_EQ(code->code(), "1234");
    EXPECT_TRUE(code->hasCursor(4));
    EXPECT_TRUE(code->isBoxFramed(4));
    EXPECT_FALSE(code->isBoxFramed(5));

    // Four digits are sent as four; a wrong code is a failure that keeps them.
    ui::UIEvents::tapView(*findText(verify->view(), "验证"));
    ASSERT_TRUE(pump([&] { return !results.empty(); }));
    EXPECT_EQ(requestsTo("/paycenter/withdrawcom/success.html").back().param("vcode"), "1234");
    EXPECT_FALSE(results[0].first);
    EXPECT_EQ(code->code(), "1234");

    // The countdown: 60 ... 0, then empty; a resend at 45 restarts it.
    auto* count = verify->countLabel();
    EXPECT_FALSE(count->isHidden());
    std::vector<std::string> seen;
    for (int i = 0; i < 63; ++i) {
        seen.push_back(count->text());
        advance(milliseconds(1000));
    }
    EXPECT_EQ(seen[0], "60");
    EXPECT_EQ(seen[1], "59");
    EXPECT_EQ(seen[60], "0");
    EXPECT_EQ(seen[61], "");
    EXPECT_EQ(seen[62], "") << "the timer goes on with nothing to change";
    ui::ToastCenter::defaultCenter().reset();
    verify->reSendVcode();
    EXPECT_EQ(count->text(), "60");
    advance(milliseconds(15000));
    EXPECT_EQ(count->text(), "45");
    ui::UIEvents::tapView(*verify->navigationItem().rightBarButtonItem->customView());
    EXPECT_EQ(count->text(), "60");
    EXPECT_EQ(toasts(), (std::vector<std::string>{"短信已发送", "短信已发送"}));
    ASSERT_TRUE(pump([&] { return requestsTo("/userinfo/identityphone.html").size() == 3; }));
}

TEST_F(WithdrawalScreens, HistoryStatesAndTheEmptyNotice)
{
    // The demo account has no withdrawals yet: the service answers -300.
    auto list = ui::make<VMDirectWithdrawalsListCtrl>();
    push(list);
    ASSERT_TRUE(pump([&] { return list->view().viewWithTag(12306) != nullptr; }));
    EXPECT_TRUE(findText(list->view(), "您还没有提现记录哦~"));
    EXPECT_EQ(list->list().size(), 0u);

    const struct {
        const char* state;
        const char* label;
        ui::Color colour;
        const char* title;
        const char* note;
    } states[] = {
        {"0", "审核中", ui::rgb(102, 102, 102), "审核中", "您的提现申请正在审核中，请耐心等待"},
        {"1", "成功", ui::rgb(216, 61, 255), "审核通过", "您的申请我们经过审核确认通过"},
        {"2", "失败", ui::rgb(238, 0, 0), "审核未通过", "您提供的支付宝账户验证不匹配,提现未成功"},
        {"3", "", ui::rgb(44, 47, 49), "", ""},
    };
    nlohmann::json orders = nlohmann::json::array();
    for (const auto& s : states) {
        const auto look = VMDirectWithdrawalsListCtrl::lookOf(s.state);
        EXPECT_EQ(look.label, s.label);
        EXPECT_EQ(look.title, s.title);
        EXPECT_EQ(look.note, s.note);
        if (*s.label) {
            EXPECT_TRUE(sameColour(look.colour, s.colour)) << s.state;
        }
        orders.push_back({{"money", "10" + std::string(s.state)}, {"time", "2026-03-0" + std::string(s.state) + " 10:00"},
                          {"status", std::stoi(s.state)}, {"order_id", "W" + std::string(s.state)}});
    }
    m_peer.route("POST", "/paycenter/withdrawlog/log.html",
                 peers::jsonReply({{"code", 1}, {"msg", ""}, {"data", {{"info", orders}}}}));
    list->refreshControl()->startPullDownRefreshing();
    ASSERT_TRUE(pump([&] { return list->list().size() == 4; }));
    EXPECT_FALSE(list->view().viewWithTag(VMDirectWithdrawalsListCtrl::kBlankTag));
    auto* table = list->tableView();
    EXPECT_EQ(table->rectForRow({0, 1}), ui::Rect(0, 60, 375, 60));
    auto cell = table->cellForRow({0, 0});
    ASSERT_TRUE(cell);
    EXPECT_TRUE(findText(*cell, "¥100"));
    EXPECT_TRUE(findText(*cell, "审核中"));

    // A tap on the row of state 3: no title nor note, both rows.
    ui::UIEvents::tapView(*table->cellForRow({0, 3}));
    settle();
    auto* status = top<VMDirectExamineCtrl>();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->title(), "");
    EXPECT_TRUE(findText(status->view(), "交易单号"));
    EXPECT_TRUE(findText(status->view(), "W3"));
    EXPECT_TRUE(findText(status->view(), "2026-03-03 10:00"));
    // Back: the history is fetched again.
    const size_t asked = requestsTo("/paycenter/withdrawlog/log.html").size();
    nav().popViewController(false);
    settle();
    ASSERT_TRUE(pump([&] { return requestsTo("/paycenter/withdrawlog/log.html").size() == asked + 1; }));
}

TEST_F(WithdrawalScreens, AWithdrawalEndToEnd)
{
    bindAtThePeer();
    // The me page's own summary request, as it opens the home.
    NSObjectXX api;
    nlohmann::json summary;
    api.liveZovuGetMoneyCallback(platform::sessionFree([&](bool, const nlohmann::json& data) { summary = data; }));
    ASSERT_TRUE(pump([&] { return summary.is_object(); }));
    auto home = ui::make<VMDirectWithdrawalsCtrl>();
    for (auto [field, key] : {std::pair{&home->myVirtualIn, "myVirtualIn"}, {&home->myVirtualOut, "myVirtualOut"},
                              {&home->myMoney, "myMoney"}, {&home->status, "state"}, {&home->myMoneyIn, "myMoneyIn"},
                              {&home->myMoneyOut, "myMoneyOut"}, {&home->myVirtualMoney, "myVirtualMoney"}})
        *field = summary[key].is_string() ? summary[key].get<std::string>() : summary[key].dump();
    push(home);
    EXPECT_TRUE(findText(home->view(), "已绑定"));

    ui::UIEvents::tapView(*findText(home->view(), "提现"));
    settle();
    auto* confirm = top<VMDirectMakeSureMoney>();
    ASSERT_TRUE(confirm);
    ui::UIEvents::typeText("100");
    ui::UIEvents::tapView(*findText(confirm->view(), "提现"));
    ASSERT_TRUE(pump([&] { return top<VMDirectUserVerifiCtrl>() != nullptr; }));
    settle();
    auto* verify = top<VMDirectUserVerifiCtrl>();
    ASSERT_TRUE(pump([&] { return m_world->smsCode("13800138000").has_value(); }));
    verify->codeView()->textField().becomeFirstResponder();
    ui::UIEvents::typeText(*m_world->smsCode("13800138000"));
    // Impatient taps while the confirmation is out ask for the money once.
    m_peer.hold("POST", "/paycenter/withdrawcom/success.html");
    for (int tap = 0; tap < 3; ++tap) {
        ui::UIEvents::tapView(*findText(verify->view(), "验证"));
        pump([] { return false; }, milliseconds(30));
    }
    ASSERT_TRUE(pump([&] { return requestsTo("/paycenter/withdrawcom/success.html").size() >= 1; }));
    pump([] { return false; }, milliseconds(50));
    EXPECT_EQ(requestsTo("/paycenter/withdrawcom/success.html").size(), 1u);
    m_peer.release("POST", "/paycenter/withdrawcom/success.html");
    ASSERT_TRUE(pump([&] { return top<VMDirectWithdrawalsCtrl>() != nullptr; }));
    EXPECT_TRUE(findText(window(), "提交成功"));
    EXPECT_EQ(requestsTo("/paycenter/withdrawcom/success.html").back().param("inputMoney"), "100");

    // The history lists it under review, once the panel has gone.
    advance(milliseconds(VMDirectMakeSureMoney::kPanelMs));
    EXPECT_FALSE(findText(window(), "提交成功"));
    ui::UIEvents::tapView(*home->navigationItem().rightBarButtonItem->customView());
    settle();
    auto* list = top<VMDirectWithdrawalsListCtrl>();
    ASSERT_TRUE(list);
    ASSERT_TRUE(pump([&] { return list->list().size() == 1; }));
    auto cell = list->tableView()->cellForRow({0, 0});
    ASSERT_TRUE(cell);
    EXPECT_TRUE(findText(*cell, "¥100"));
    EXPECT_TRUE(findText(*cell, "审核中"));
}
