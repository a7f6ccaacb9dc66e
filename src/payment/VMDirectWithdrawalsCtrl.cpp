/*
 * Shows seven public text fields as labels and uses one of them, status, to decide where the
 * withdrawal button leads. The opener sets the fields before the first appearance, which builds
 * the layout from them; later appearances and a pull call refreshUserMoneyData, whose answer
 * overwrites the fields and then calls makeMoneyData to redraw. The labels are output only, so a
 * new value has to go into its field first and be drawn afterwards. The refresh control is shared
 * by the appearance methods, the request callback and the time limit of a pull.
 */
#include "payment/VMDirectWithdrawalsCtrl.h"

#include "app_kit/WebPageOpener.h"
#include "payment/PaymentLook.h"
#include "payment/PaymentOpeners.h"
#include "payment/VMDirectMakeSureMoney.h"
#include "payment/VMDirectWithdrawalsInfoCtrl.h"
#include "payment/VMDirectWithdrawalsListCtrl.h"

#include "app_kit/UIViewControllerHUD.h"
#include "foundation/NSDictionaryWQJson.h"
#include "foundation/VMNSNULLCategory.h"
#include "platform/MainLoop.h"
#include "platform/ui/NSAttributedString.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "web_api/ServerURL.h"

#include <chrono>

using PaymentLook::accent;
using PaymentLook::addLine;

namespace {

// Used for the small unit text and also for the bound or unbound label of the account row.
const ui::Color kUnitColour = ui::rgb(101, 106, 114);

// The amount in the label's font and accent, the first occurrence of unit
// smaller and grey.
ui::NSAttributedString withUnit(const std::string& text, const std::string& unit)
{
    // The whole text gets size 14 and the accent first, then the unit's range is overridden: in
    // "35星贝" only "星贝" turns to size 12 and grey. A text without the unit keeps the plain look.
    ui::NSAttributedString s(text, platform::Font::systemFont(14), accent());
    auto range = s.rangeOfString(unit);
    if (range.location != ui::NSRange::notFound) {
        s.addFont(platform::Font::systemFont(12), range);
        s.addColor(kUnitColour, range);
    }
    return s;
}

} // namespace

VMDirectWithdrawalsCtrl::~VMDirectWithdrawalsCtrl() = default;

// Only the currency amount is cut to a whole number; the yuan text passes through as it stands.
// "12.80" and "3.50" give "12星贝", a line break and "3.50元", which is why the labels that show it
// have two lines.
std::string VMDirectWithdrawalsCtrl::amountText(const std::string& virtualAmount, const std::string& money)
{
    return std::to_string(VMNSNULLCategory::longLongValue(nlohmann::json(virtualAmount))) + "星贝\n" + money + "元";
}

void VMDirectWithdrawalsCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    setTitle("提现");
    view().setBackgroundColor(PaymentLook::background());
    auto history = ui::make<ui::UIButton>(ui::Rect(0, 0, 44, 44));
    auto icon = ui::UIImage::imageNamed("historyIcon");
    history->setImage(icon, ui::ControlStateNormal);
    history->setImage(icon, ui::ControlStateHighlighted);
    history->addTarget(this, action([this](ui::UIControl&) {
        gotoList();
    }), ui::ControlEventTouchUpInside);
    navigationItem().rightBarButtonItem = std::make_shared<ui::UIBarButtonItem>(history);
    // Makes the next viewWillAppear build the layout instead of asking for the summary.
    m_isFirst = true;
}

void VMDirectWithdrawalsCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    // Takes back the pull events that viewWillDisappear gave up. On the first appearance there is
    // no control yet; buildLayout creates it with this screen as its delegate.
    if (m_refresh)
        m_refresh->setDelegate(this);
    // The first appearance draws the values the opener supplied and sends no request. Later ones
    // come from a screen that may have changed the balance or the account, so they read the
    // summary again.
    if (m_isFirst) {
        buildLayout();
        m_isFirst = false;
    } else {
        refreshUserMoneyData();
    }
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
}

void VMDirectWithdrawalsCtrl::viewDidAppear(bool animated)
{
    BSViewController::viewDidAppear(animated);
    // Asks once more after the transition, this time without animation, so that the bar is showing
    // even if something hid it on the way.
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, false);
}

void VMDirectWithdrawalsCtrl::viewWillDisappear(bool animated)
{
    BSViewController::viewWillDisappear(animated);
    // Clears the delegate only while it is still this screen, so that a delegate set by someone
    // else is left alone.
    if (m_refresh && m_refresh->delegate() == this)
        m_refresh->setDelegate(nullptr);
}

// The scroll view has to exist before the two build methods run, because both add their block to
// it. The rules link goes on the view itself, so it keeps its place while the rest scrolls.
void VMDirectWithdrawalsCtrl::buildLayout()
{
    const double width = view().bounds().width();
    const double screenHeight = ui::mainScreenBounds().height();
    m_scrollView = ui::make<ui::UIScrollView>(ui::Rect(0, 0, width, screenHeight - 64));
    m_scrollView->setShowsVerticalScrollIndicator(false);
    m_scrollView->setAlwaysBounceVertical(true);
    view().addSubview(m_scrollView);
    buildTopView(width);
    buildContentView(width);
    // The button follows the two blocks and their gaps: 100 + 50 + 90 + 45 puts it at y 285. The
    // content size below ends at the button's lower edge, so a change of these heights moves both.
    const double buttonY = kTopHeight + kContentGap + kContentHeight + kButtonGap;
    m_scrollView->addSubview(PaymentLook::actionButton("提现", width, buttonY, action([this] {
        doTiXian();
    })));
    m_scrollView->setContentSize(ui::Size{width, buttonY + PaymentLook::kRowHeight});
    view().addSubview(PaymentLook::linkLabel("提现规则", 14, width / 2, screenHeight - 64 - kRuleFromBottom, action([this] {
        doZovuRule();
    })));
    m_refresh = std::make_unique<ui::RefreshControl>(m_scrollView, this);
}

void VMDirectWithdrawalsCtrl::buildTopView(double width)
{
    // A second call leaves the existing block alone instead of stacking another on it.
    if (m_topView)
        return;
    m_topView = ui::make<ui::UIView>(ui::Rect(0, 0, width, kTopHeight));
    m_topView->setBackgroundColor(ui::whiteColor());
    const double half = width / 2;
    const auto titleFont = platform::Font::systemFont(14);
    auto valueLabel = [&](double x, platform::TextAlignment alignment) {
        // The value starts at y 49, which is 15 below the 14-point title at y 20, and its 36
        // points end at 85, inside the block's 100. The width of half less 30 leaves 15 on either
        // side of the column.
        auto label = PaymentLook::label(ui::Rect(x, 20 + 14 + 15, half - 30, 36), "", platform::Font::systemFont(14),
                                        accent(), alignment);
        label->setNumberOfLines(2);
        label->setLineBreakMode(ui::LineBreakMode::WordWrap);
        return label;
    };
    m_topView->addSubview(
        PaymentLook::label(ui::Rect(15, 20, half - 30, 14), "累计收入", titleFont, PaymentLook::titleColour()));
    m_inLabel = valueLabel(15, platform::TextAlignment::Left);
    m_topView->addSubview(m_inLabel);
    m_topView->addSubview(PaymentLook::label(ui::Rect(half + 15, 20, half - 30, 14), "可提现金额", titleFont,
                                             PaymentLook::titleColour(), platform::TextAlignment::Right));
    m_outLabel = valueLabel(half + 15, platform::TextAlignment::Right);
    m_topView->addSubview(m_outLabel);
    addLine(*m_topView, ui::Rect(half, (kTopHeight - 50) / 2, 0.5, 50));
    addLine(*m_topView, ui::Rect(0, kTopHeight - 0.5, width, 0.5));
    m_inLabel->setText(amountText(myVirtualIn, myMoneyIn));
    m_outLabel->setText(amountText(myVirtualOut, myMoneyOut));
    m_scrollView->addSubview(m_topView);
}

void VMDirectWithdrawalsCtrl::buildContentView(double width)
{
    if (m_contentView)
        return;
    const double row = PaymentLook::kRowHeight;
    m_contentView = ui::make<ui::UIView>(ui::Rect(0, kTopHeight + kContentGap, width, kContentHeight));
    m_contentView->setBackgroundColor(ui::whiteColor());
    const auto font = platform::Font::systemFont(14);
    m_contentView->addSubview(
        PaymentLook::label(ui::Rect(15, (row - 14) / 2, 100, 14), "今日收益", font, PaymentLook::titleColour()));
    m_todayVirtualLabel = PaymentLook::label(ui::Rect(width - 15 - 200, 8.5, 200, 14), "", font, accent(),
                                             platform::TextAlignment::Right);
    m_todayMoneyLabel = PaymentLook::label(ui::Rect(width - 15 - 200, 8.5 + 14 + 7, 200, 14), "", font, accent(),
                                           platform::TextAlignment::Right);
    m_contentView->addSubview(m_todayVirtualLabel);
    m_contentView->addSubview(m_todayMoneyLabel);

    auto accountRow = ui::make<ui::UIView>(ui::Rect(0, row, width, row));
    accountRow->addSubview(
        PaymentLook::label(ui::Rect(15, (row - 14) / 2, 100, 14), "提现账户", font, PaymentLook::titleColour()));
    auto arrow = ui::UIImage::imageNamed("right");
    // A missing image still gets a size, so the label placed from the arrow's frame keeps its
    // position. With 8 by 13 on a width of 375 the arrow starts at 352 and the label runs from 194
    // to 344, 8 points short of it.
    const ui::Size arrowSize = arrow ? arrow->size() : ui::Size{8, 13};
    auto arrowView = ui::make<ui::UIImageView>(
        ui::Rect(width - 15 - arrowSize.width, (row - arrowSize.height) / 2, arrowSize.width, arrowSize.height));
    arrowView->setImage(arrow);
    accountRow->addSubview(arrowView);
    m_boundLabel = PaymentLook::label(ui::Rect(arrowView->frame().x() - 8 - 150, (row - 14) / 2, 150, 14), "", font,
                                      kUnitColour, platform::TextAlignment::Right);
    accountRow->addSubview(m_boundLabel);
    // The recognizer sits on the row, so a tap on the title or the state text opens the binding
    // screen just as the arrow does.
    accountRow->addGestureRecognizer(ui::make<ui::UITapGestureRecognizer>(action([this](ui::UIGestureRecognizer&) {
        doTixianInfo();
    })));
    m_contentView->addSubview(accountRow);

    addLine(*m_contentView, ui::Rect(0, 0, width, 0.5));
    addLine(*m_contentView, ui::Rect(15, row, width - 15, 0.5));
    addLine(*m_contentView, ui::Rect(0, kContentHeight - 0.5, width, 0.5));
    m_scrollView->addSubview(m_contentView);
    // The labels above were created empty; this fills them once all five exist.
    makeMoneyData();
}

// Redraws every amount and the bound state from the fields. Each label is tested on its own, so
// the call is harmless before the layout is built, and the fields wait for buildContentView to
// draw them.
void VMDirectWithdrawalsCtrl::makeMoneyData()
{
    if (m_inLabel)
        m_inLabel->setText(amountText(myVirtualIn, myMoneyIn));
    if (m_outLabel)
        m_outLabel->setText(amountText(myVirtualOut, myMoneyOut));
    if (m_todayVirtualLabel)
        m_todayVirtualLabel->setAttributedText(withUnit(myVirtualMoney + "星贝", "星贝"));
    if (m_todayMoneyLabel)
        m_todayMoneyLabel->setAttributedText(withUnit(myMoney + "元", "元"));
    if (m_boundLabel)
        m_boundLabel->setText(VMNSNULLCategory::intValue(nlohmann::json(status)) == 1 ? "已绑定" : "未绑定");
}

// Called by the binding screen just before it pops. Only the label changes here; status gets its
// new value from the summary that viewWillAppear asks for when this screen returns.
void VMDirectWithdrawalsCtrl::updateBlindingState()
{
    if (m_boundLabel)
        m_boundLabel->setText("已绑定");
}

void VMDirectWithdrawalsCtrl::refreshUserMoneyData()
{
    m_api.liveZovuGetMoneyCallback(bind([this](bool success, const nlohmann::json& data) {
        HUD::hideLoading(*this);
        // Ends the pull before looking at the outcome, so that a refusal releases the indicator
        // too.
        if (m_refresh)
            m_refresh->endPullDownRefreshing();
        if (!success) {
            // On failure data holds the message to show instead of the summary, and the old
            // amounts stay on the screen.
            HUD::zovuToast(*this, VMNSNULLCategory::stringValue(data));
            return;
        }
        // A success without the summary keeps what is shown.
        if (!data.is_object())
            return;
        // All seven fields are replaced before the one redraw, so the labels do not mix old and
        // new amounts. The server's "state" is what this screen keeps as status.
        myVirtualIn = WQJson::vmvalueForKey(data, "myVirtualIn");
        myVirtualOut = WQJson::vmvalueForKey(data, "myVirtualOut");
        myMoney = WQJson::vmvalueForKey(data, "myMoney");
        status = WQJson::vmvalueForKey(data, "state");
        myMoneyIn = WQJson::vmvalueForKey(data, "myMoneyIn");
        myMoneyOut = WQJson::vmvalueForKey(data, "myMoneyOut");
        myVirtualMoney = WQJson::vmvalueForKey(data, "myVirtualMoney");
        makeMoneyData();
    }));
}

void VMDirectWithdrawalsCtrl::beginPullDownRefreshing()
{
    refreshUserMoneyData();
    // The answer normally ends the pull; this ends it after ten seconds if none has come. It stops
    // the indicator and not the request, so a late answer still updates the amounts.
    platform::MainLoop::main().postDelayed(std::chrono::milliseconds(kRefreshLimitMs), bind([this] {
        if (m_refresh)
            m_refresh->endPullDownRefreshing();
    }), this, "endRefresh");
}

void VMDirectWithdrawalsCtrl::doTiXian()
{
    // Without a bound account, which is any status other than 1, the button opens the binding
    // screen and the withdrawal does not start.
    if (VMNSNULLCategory::intValue(nlohmann::json(status)) != 1) {
        doTixianInfo();
        return;
    }
    auto confirm = ui::make<VMDirectMakeSureMoney>();
    // The confirmation gets the withdrawable yuan, not this class's own myMoney, which holds
    // today's earnings. It is set before the push so that the screen has it when its view loads.
    confirm->myMoney = myMoneyOut;
    if (auto* nav = navigationController())
        nav->pushViewController(confirm, true);
}

void VMDirectWithdrawalsCtrl::doTixianInfo() { VMDirectWithdrawalsInfoCtrl::openFrom(*this, m_api); }

void VMDirectWithdrawalsCtrl::doZovuRule()
{
    // The page name is joined straight to the host, so appHost has to end with a slash.
    WebPageOpener::open(*this, "提现规则", ServerURL::appHost() + "present_ules.html");
}

void VMDirectWithdrawalsCtrl::gotoList()
{
    if (auto* nav = navigationController())
        nav->pushViewController(ui::make<VMDirectWithdrawalsListCtrl>(), true);
}
