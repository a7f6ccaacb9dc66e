// A translucent black backdrop (alpha 0.4) behind sheets and cards. Main
// thread only.
#pragma once

#include "platform/ui/UIView.h"

class TransView : public ui::UIView {
public:
    TransView() : TransView(ui::Rect()) {}
    explicit TransView(ui::Rect frame) : UIView(frame) { TransView::awakeFromNib(); }
    std::string className() const override { return "TransView"; }
    void awakeFromNib() override
    {
        UIView::awakeFromNib();
        setBackgroundColor(ui::Color{0, 0, 0, 0.4});
    }
};
