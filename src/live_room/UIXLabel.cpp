#include "live_room/UIXLabel.h"

void UIXLabel::drawTextInRect(cairo_t* cr, ui::Rect rect)
{
    // The base class draws through this method: the passes below must not outline again.
    if (m_drawing) {
        UILabel::drawTextInRect(cr, rect);
        return;
    }
    m_drawing = true;
    const ui::Size shadowOffset = labelShadowOffset();
    const ui::Color textColour = textColor();
    setTextDrawingStroke(true, 1.5);
    setTextColor(ui::rgb(136, 35, 43));
    UILabel::drawTextInRect(cr, rect);
    setTextDrawingStroke(false);
    setTextColor(textColour);
    setLabelShadowOffset(ui::Size{0, 0});
    UILabel::drawTextInRect(cr, rect);
    setLabelShadowOffset(shadowOffset);
    m_drawing = false;
}
