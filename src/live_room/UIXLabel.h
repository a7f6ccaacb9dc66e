// A label whose text is outlined: a 1.5-point stroke in 136, 35, 43 with
// round joins (under the label's own shadow), then the fill in the label's
// colour without shadow. The big award banner writes its lines with it.
// Main thread only.
#pragma once

#include "app_kit/widgets/UICustomLabel.h"

class UIXLabel : public UICustomLabel {
public:
    static constexpr double kOutlineWidth = 1.5;

    UIXLabel() : UIXLabel(ui::Rect{}) {}
    explicit UIXLabel(ui::Rect frame) : UICustomLabel(frame, ui::rgb(136, 35, 43), kOutlineWidth) {}
    std::string className() const override { return "UIXLabel"; }
};
