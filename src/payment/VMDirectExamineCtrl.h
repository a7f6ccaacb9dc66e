// The status of one withdrawal order: what its review state means, its
// order number and time. Built once from the order the history hands it.
// Main thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "payment/VMDirectOrderItem.h"

#include <memory>
#include <string>

class VMDirectExamineCtrl : public BSViewController {
public:
    VMDirectExamineCtrl() = default;
    std::string className() const override { return "VMDirectExamineCtrl"; }

    void setOrderItem(const VMDirectOrderItem& item) { m_orderItem = item; }
    const VMDirectOrderItem& orderItem() const { return m_orderItem; }

    void viewWillAppear(bool animated) override;
    // Row 0 the order number, row 1 the time.
    std::shared_ptr<ui::UIView> contentViewWithIndex(int index);

private:
    VMDirectOrderItem m_orderItem;
    bool m_isFirst = true;
};
