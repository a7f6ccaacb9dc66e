// A bar of items along the bottom of a screen; here only what an action sheet
// is shown from. Main thread only.
#pragma once

#include "platform/ui/UIView.h"

namespace ui {

class UIToolbar : public UIView {
public:
    static constexpr double kHeight = 44;
    UIToolbar() : UIView(Rect(0, 0, mainScreenBounds().width(), kHeight)) {}
    explicit UIToolbar(Rect frame) : UIView(frame) {}
    std::string className() const override { return "UIToolbar"; }
};

} // namespace ui
