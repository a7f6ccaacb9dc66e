#include "app_kit/widgets/UICustomLabel.h"

void UICustomLabel::drawTextInRect(cairo_t* cr, ui::Rect rect)
{
    // The base class draws through this method: the passes below must not outline again.
    if (m_drawing) {
        UILabel::drawTextInRect(cr, rect);
        return;
    }
    m_drawing = true;
    const ui::Size shadowOffset = labelShadowOffset();
    const ui::Color textColour = textColor();
    // The outline first (white unless set), with round joins.
    setTextDrawingStroke(true, m_outlineWidth);
    setTextColor(m_outline);
    UILabel::drawTextInRect(cr, rect);
    // Then the fill in the label's own colour, without a shadow.
    setTextDrawingStroke(false);
    setTextColor(textColour);
    setLabelShadowOffset(ui::Size{0, 0});
    UILabel::drawTextInRect(cr, rect);
    setLabelShadowOffset(shadowOffset);
    m_drawing = false;
}
