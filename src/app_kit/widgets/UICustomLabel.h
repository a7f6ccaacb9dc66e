// A label whose text is drawn with a one-point white outline under its own
// colour, so it reads on any picture; a light text takes a dark outline
// instead (setOutline). Main thread only.
#pragma once

#include "platform/ui/UILabel.h"

class UICustomLabel : public ui::UILabel {
public:
    using UILabel::UILabel;
    std::string className() const override { return "UICustomLabel"; }
    void drawTextInRect(cairo_t* cr, ui::Rect rect) override;
    // The outline's colour and its stroke width in points (half of it lies
    // outside the glyphs).
    void setOutline(ui::Color colour, double width)
    {
        m_outline = colour;
        m_outlineWidth = width;
        setNeedsDisplay();
    }

protected:
    // A label of a kind whose outline is its own from the start.
    UICustomLabel(ui::Rect frame, ui::Color outline, double width)
        : UILabel(frame)
        , m_outline(outline)
        , m_outlineWidth(width)
    {
    }

private:
    bool m_drawing = false;
    ui::Color m_outline = ui::whiteColor();
    double m_outlineWidth = 1;
};
