// A text view on white with rounded corners, as the forms loaded from
// interface files show it. Main thread only.
#pragma once

#include "platform/ui/UITextView.h"

class XFTextView : public ui::UITextView {
public:
    using UITextView::UITextView;
    std::string className() const override { return "XFTextView"; }
    void awakeFromNib() override
    {
        UITextView::awakeFromNib();
        setBackgroundColor(ui::whiteColor());
        setCornerRadius(4);
    }
};
