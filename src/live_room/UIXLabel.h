// A label whose text is outlined: a 1.5-point stroke in 136, 35, 43 with
// round joins (under the label's own shadow), then the fill in the label's
// colour without shadow. The big award banner writes its lines with it.
// Main thread only.
#pragma once

#include "platform/ui/UILabel.h"

class UIXLabel : public ui::UILabel {
public:
    using UILabel::UILabel;
    std::string className() const override { return "UIXLabel"; }
    void drawTextInRect(cairo_t* cr, ui::Rect rect) override;

private:
    bool m_drawing = false;
};
