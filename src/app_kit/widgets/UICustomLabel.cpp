#include "app_kit/widgets/UICustomLabel.h"

void UICustomLabel::drawRect(cairo_t* cr, ui::Rect rect)
{
    const ui::Size shadowOffset = labelShadowOffset();
    const ui::Color textColour = textColor();
    // The outline first, in white, with round joins.
    setTextDrawingStroke(true, 1);
    setTextColor(ui::whiteColor());
    drawTextInRect(cr, rect);
    // Then the fill in the label's own colour, without a shadow.
    setTextDrawingStroke(false);
    setTextColor(textColour);
    setLabelShadowOffset(ui::Size{0, 0});
    drawTextInRect(cr, rect);
    setLabelShadowOffset(shadowOffset);
}
