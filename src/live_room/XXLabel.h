// A label whose text is drawn with a two-point white outline under its own
// colour: the gift banner's combo count. Main thread only.
#pragma once

#include "platform/ui/UILabel.h"

class XXLabel : public ui::UILabel {
public:
    using UILabel::UILabel;
    std::string className() const override { return "XXLabel"; }
    void drawTextInRect(cairo_t* cr, ui::Rect rect) override;

private:
    bool m_drawing = false;
};
