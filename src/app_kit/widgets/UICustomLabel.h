// A label whose text is drawn with a one-point white outline under its own
// colour, so it reads on any picture. Main thread only.
#pragma once

#include "platform/ui/UILabel.h"

class UICustomLabel : public ui::UILabel {
public:
    using UILabel::UILabel;
    std::string className() const override { return "UICustomLabel"; }
    void drawTextInRect(cairo_t* cr, ui::Rect rect) override;

private:
    bool m_drawing = false;
};
