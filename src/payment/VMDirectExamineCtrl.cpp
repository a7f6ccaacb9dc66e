/*
 * Lays out a still page for one withdrawal order: a note on its state, then two rows built by the
 * same method. The page is filled at the first appearance only, so the order must be set before
 * the screen is shown; setting another one later changes nothing on it.
 */
#include "payment/VMDirectExamineCtrl.h"

#include "payment/PaymentLook.h"
#include "payment/VMDirectWithdrawalsListCtrl.h"

void VMDirectExamineCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    if (!m_isFirst)
        return;
    m_isFirst = false;
    view().setBackgroundColor(PaymentLook::background());
    const auto look = VMDirectWithdrawalsListCtrl::lookOf(m_orderItem.state);
    setTitle(look.title);
    const double width = view().bounds().width();
    view().addSubview(PaymentLook::label(ui::Rect(15, 22, width - 30, 13), look.note, platform::Font::systemFont(13),
                                         PaymentLook::secondaryColour()));
    view().addSubview(contentViewWithIndex(0));
    view().addSubview(contentViewWithIndex(1));
}

std::shared_ptr<ui::UIView> VMDirectExamineCtrl::contentViewWithIndex(int index)
{
    const double width = view().bounds().width();
    const double row = PaymentLook::kRowHeight;
    auto content = ui::make<ui::UIView>(ui::Rect(0, PaymentLook::kRowsTop + row * index, width, row));
    content->setBackgroundColor(ui::whiteColor());
    if (index == 0)
        PaymentLook::addLine(*content, ui::Rect(0, 0, width, 0.5));
    // The line under row 0 starts 15 points in, so it reads as a divider between the rows, while
    // the one under row 1 spans the full width and closes the block.
    const double lineX = index == 0 ? 15 : 0;
    PaymentLook::addLine(*content, ui::Rect(lineX, row - 0.5, width - lineX, 0.5));
    content->addSubview(PaymentLook::label(ui::Rect(15, (row - 13) / 2, 70, 13), index == 0 ? "交易单号" : "提现时间",
                                           platform::Font::systemFont(13), PaymentLook::titleColour()));
    // The value column is 200 points wide and ends 15 points from the right edge.
    content->addSubview(PaymentLook::label(ui::Rect(width - 15 - 200, (row - 13) / 2, 200, 13),
                                           index == 0 ? m_orderItem.orderID : m_orderItem.applyTime,
                                           platform::Font::systemFont(index == 0 ? 10 : 12),
                                           PaymentLook::secondaryColour(), platform::TextAlignment::Center));
    return content;
}
