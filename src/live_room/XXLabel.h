// A label whose text is drawn with a two-point outline (white unless told
// otherwise) under its own colour: the gift banner's combo count, and the
// room's small texts that must read over any picture. Main thread only.
#pragma once

#include "platform/ui/UILabel.h"

class XXLabel : public ui::UILabel {
public:
    using UILabel::UILabel;
    std::string className() const override { return "XXLabel"; }
    void drawTextInRect(cairo_t* cr, ui::Rect rect) override;
    void setOutlineColour(ui::Color colour)
    {
        m_outline = colour;
        setNeedsDisplay();
    }

private:
    bool m_drawing = false;
    ui::Color m_outline = ui::whiteColor();
};
