/*
 * Fetches the withdrawal orders and shows them in a table that is built on the first appearance,
 * not at load. Both an appearance and a pull lead to the same request, whose answer ends the pull
 * animation, replaces the kept orders on success and redraws either way. The table reads its rows
 * straight from those orders, so whatever changes them must be followed by a reload. An empty
 * result puts a notice over the table, which the next redraw takes away first.
 */
#include "payment/VMDirectWithdrawalsListCtrl.h"

#include "payment/PaymentLook.h"
#include "payment/VMDirectExamineCtrl.h"

#include "app_kit/UIViewControllerHUD.h"
#include "foundation/VMNSNULLCategory.h"
#include "platform/MainLoop.h"
#include "platform/ui/UINavigationController.h"

#include <chrono>

namespace {

} // namespace

VMDirectWithdrawalsListCtrl::~VMDirectWithdrawalsListCtrl() = default;

// The match is on the exact text, so "2" gives the red failure look while "02" or an empty state
// falls through to the last line. The rows here use just the label and the colour.
VMDirectWithdrawalsListCtrl::StateLook VMDirectWithdrawalsListCtrl::lookOf(const std::string& state)
{
    if (state == "0")
        return {"审核中", ui::rgb(102, 102, 102), "审核中", "您的提现申请正在审核中，请耐心等待"};
    if (state == "1")
        return {"成功", PaymentLook::accent(), "审核通过", "您的申请我们经过审核确认通过"};
    if (state == "2")
        return {"失败", ui::rgb(238, 0, 0), "审核未通过", "您提供的支付宝账户验证不匹配,提现未成功"};
    return {"", PaymentLook::titleColour(), "", ""};
}

void VMDirectWithdrawalsListCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    setTitle("提现记录");
    view().setBackgroundColor(PaymentLook::background());
    // Only state is reset here; the table waits for viewWillAppear, which builds it while
    // m_isFirst is set.
    m_list.clear();
    m_isFirst = true;
}

void VMDirectWithdrawalsListCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    if (m_isFirst) {
        const double width = view().bounds().width();
        // The width comes from the view and the height from the screen less 64, so a screen 667
        // high gives a table of 603.
        m_tableView = ui::make<ui::UITableView>(ui::Rect(0, 0, width, ui::mainScreenBounds().height() - 64));
        m_tableView->setBackgroundColor(ui::clearColor());
        // The table draws no separators because cellForRow adds its own lines.
        m_tableView->setSeparatorStyle(0);
        m_tableView->setContentInset(ui::EdgeInsets{10, 0, 0, 0});
        m_tableView->setDataSource(this);
        m_tableView->setTableDelegate(this);
        view().addSubview(m_tableView);
        m_isFirst = false;
    }
    // A fresh control each time, so a pull never reaches a screen gone by.
    m_refresh = std::make_unique<ui::RefreshControl>(m_tableView, this);
    // This comes after the new control is in place, since the answer ends the pull on whatever
    // m_refresh holds by then.
    refreshUserApplyList();
}

void VMDirectWithdrawalsListCtrl::viewWillDisappear(bool animated)
{
    BSViewController::viewWillDisappear(animated);
    // The control is detached only if it still reports to this screen, so a delegate set by
    // someone else is left alone.
    if (m_refresh && m_refresh->delegate() == this)
        m_refresh->setDelegate(nullptr);
}

void VMDirectWithdrawalsListCtrl::beginPullDownRefreshing()
{
    refreshUserApplyList();
    // The pull animation ends after ten seconds at the latest, even if no answer has come; the
    // request itself goes on and its answer is still used.
    platform::MainLoop::main().postDelayed(std::chrono::milliseconds(kRefreshLimitMs), bind([this] {
        if (m_refresh)
            m_refresh->endPullDownRefreshing();
    }), this, "endRefresh");
}

void VMDirectWithdrawalsListCtrl::refreshUserApplyList()
{
    m_api.liveZovuGetMoneyRecordListCallback(bind([this](bool success, const nlohmann::json& data) {
        HUD::hideLoading(*this);
        if (m_refresh)
            m_refresh->endPullDownRefreshing();
        // A success that carries no array leaves the list empty and so brings up the notice. A
        // failure keeps the orders already shown and adds a toast if the answer holds a text.
        if (success) {
            m_list.clear();
            if (data.is_array())
                for (const auto& order : data)
                    m_list.push_back(VMDirectOrderItem::initWithDic(order));
        } else {
            const std::string message = VMNSNULLCategory::stringValue(data);
            if (!message.empty())
                HUD::zovuToast(*this, message);
        }
        refreshListData();
    }));
}

void VMDirectWithdrawalsListCtrl::refreshListData()
{
    // The old notice goes first, otherwise each refresh of an empty history would lay one more
    // over the last.
    if (auto* blank = view().viewWithTag(kBlankTag))
        blank->removeFromSuperview();
    if (m_tableView)
        m_tableView->reloadData();
    if (m_list.empty())
        addBlankTipView();
}

void VMDirectWithdrawalsListCtrl::addBlankTipView()
{
    auto blank = ui::make<ui::UIView>(view().bounds());
    blank->setBackgroundColor(ui::clearColor());
    blank->setTag(kBlankTag);
    // The notice covers the whole view, so it must let touches through for the table beneath it to
    // be pulled down.
    blank->setUserInteractionEnabled(false);
    auto label = PaymentLook::label(ui::Rect(0, 0, 200, 20), "您还没有提现记录哦~", platform::Font::systemFont(16),
                                    PaymentLook::titleColour(), platform::TextAlignment::Center);
    label->setCenter(ui::Point{blank->bounds().midX(), blank->bounds().midY()});
    blank->addSubview(label);
    view().addSubview(blank);
}

std::shared_ptr<ui::UITableViewCell> VMDirectWithdrawalsListCtrl::cellForRow(ui::UITableView& table,
                                                                              ui::IndexPath path)
{
    // A new cell is made for each call because the labels and lines are added as subviews; a
    // reused cell would pile them up.
    auto cell = ui::make<ui::UITableViewCell>("CELL");
    cell->setBackgroundColor(ui::whiteColor());
    cell->setSelectionStyle(0);
    if (path.row >= m_list.size())
        return cell;
    const auto& order = m_list[path.row];
    const double width = table.bounds().width();
    auto& content = cell->contentView();
    if (path.row == 0)
        PaymentLook::addLine(content, ui::Rect(0, 0, width, 0.5));
    // The line under a row starts at 15, but under the last row it spans the full width. With a
    // width of 375 that is 360 from x 15, and 375 from x 0 for the last.
    const double lineX = path.row + 1 == m_list.size() ? 0 : 15;
    PaymentLook::addLine(content, ui::Rect(lineX, kRowHeight - 0.5, width - lineX, 0.5));
    content.addSubview(PaymentLook::label(ui::Rect(15, 13, 100, 18), "¥" + order.money,
                                          platform::Font::systemFont(17), PaymentLook::titleColour()));
    content.addSubview(PaymentLook::label(ui::Rect(15, 13 + 18 + 9, 150, 12), order.applyTime,
                                          platform::Font::systemFont(13), PaymentLook::secondaryColour()));
    const auto look = lookOf(order.state);
    // The label is 13 high and starts at 23.5, which centres it on 30, half of kRowHeight; a new
    // row height needs a new number here. With a width of 375 it starts at x 260.
    content.addSubview(PaymentLook::label(ui::Rect(width - 15 - 100, 30 - 6.5, 100, 13), look.label,
                                          platform::Font::systemFont(14), look.colour,
                                          platform::TextAlignment::Right));
    return cell;
}

void VMDirectWithdrawalsListCtrl::didSelectRow(ui::UITableView&, ui::IndexPath path)
{
    // The index is checked against the current orders, as a refresh may have shortened them.
    if (path.row >= m_list.size())
        return;
    auto status = ui::make<VMDirectExamineCtrl>();
    // The order is handed over before the push, so the status screen has it before it appears.
    status->setOrderItem(m_list[path.row]);
    if (auto* nav = navigationController())
        nav->pushViewController(status, true);
}
