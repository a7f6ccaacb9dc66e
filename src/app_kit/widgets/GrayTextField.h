// A text field in the app's greys: dark grey text, a lighter 14-point
// placeholder one point lower. Main thread only.
#pragma once

#include "platform/ui/UITextField.h"

class GrayTextField : public ui::UITextField {
public:
    GrayTextField() : GrayTextField(ui::Rect()) {}
    explicit GrayTextField(ui::Rect frame) : UITextField(frame) { GrayTextField::awakeFromNib(); }
    std::string className() const override { return "GrayTextField"; }
    void awakeFromNib() override;
    ui::Rect placeholderRectForBounds(ui::Rect bounds) const override { return bounds.offsetBy(0, 1); }
};
