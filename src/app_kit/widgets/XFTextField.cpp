/*
 * Removes the field's background and draws the placeholder itself, in its own colour and with the
 * field's font.
 */
#include "app_kit/widgets/XFTextField.h"

#include "platform/TextLayout.h"

void XFTextField::awakeFromNib()
{
    UITextField::awakeFromNib();
    setBackground(nullptr);
    setBackgroundColor(ui::clearColor());
    // Puts the colour back to grey, so a colour set before this call is lost.
    m_placeholderColor = ui::grayColor();
}

void XFTextField::setPlaceholderColor(ui::Color c)
{
    m_placeholderColor = c;
    setNeedsDisplay();
}

void XFTextField::drawPlaceholderInRect(cairo_t* cr, ui::Rect rect)
{
    const double line = platform::TextLayout::lineHeight(font());
    // A 17-point line in a 30-point rect starts at 6.5; the rect is kept for lastPlaceholderRect.
    m_lastPlaceholder = ui::Rect(rect.x(), (rect.height() - line) / 2, rect.width(), line);
    platform::TextStyle style;
    style.font = font();
    style.maxWidth = rect.width();
    style.maxLines = 1;
    style.truncateTail = true;
    platform::TextLayout::draw(cr, placeholder(), style, m_lastPlaceholder.origin, m_placeholderColor);
}
