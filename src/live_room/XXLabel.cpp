#include "live_room/XXLabel.h"

void XXLabel::drawTextInRect(cairo_t* cr, ui::Rect rect)
{
    // The base class draws through this method; the second pass must not outline again.
    if (m_drawing) {
        UILabel::drawTextInRect(cr, rect);
        return;
    }
    m_drawing = true;
    const ui::Size shadowOffset = labelShadowOffset();
    const ui::Color textColour = textColor();
    setTextDrawingStroke(true, 2);
    setTextColor(m_outline);
    UILabel::drawTextInRect(cr, rect);
    setTextDrawingStroke(false);
    setTextColor(textColour);
    setLabelShadowOffset(ui::Size{0, 0});
    UILabel::drawTextInRect(cr, rect);
    setLabelShadowOffset(shadowOffset);
    m_drawing = false;
}
