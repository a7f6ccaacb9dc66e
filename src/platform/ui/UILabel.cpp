#include "platform/ui/UILabel.h"

#include <cairo.h>

#include <cmath>

namespace ui {

using platform::TextLayout;
using platform::TextStyle;

void UILabel::setText(std::string text)
{
    noteChange();
    m_text = std::move(text);
    setNeedsDisplay();
}

void UILabel::setFont(platform::Font font)
{
    noteChange();
    m_font = std::move(font);
    setNeedsDisplay();
}

void UILabel::setTextColor(Color c)
{
    m_textColor = c;
    setNeedsDisplay();
}

void UILabel::setTextAlignment(platform::TextAlignment a)
{
    m_alignment = a;
    setNeedsDisplay();
}

void UILabel::setNumberOfLines(int n)
{
    m_lines = std::max(0, n);
    setNeedsDisplay();
}

void UILabel::setLineBreakMode(LineBreakMode m)
{
    m_breakMode = m;
    setNeedsDisplay();
}

TextStyle UILabel::styleFor(double width, double height) const
{
    TextStyle style;
    style.font = m_font;
    style.alignment = m_alignment;
    style.maxLines = m_lines;
    if (m_lines != 1 && width > 0)
        style.maxWidth = width;
    if (height > 0)
        style.maxHeight = height;
    style.truncateTail = m_breakMode == LineBreakMode::TruncateTail || m_breakMode == LineBreakMode::TruncateHead
                         || m_breakMode == LineBreakMode::TruncateMiddle;
    return style;
}

Size UILabel::sizeThatFits(Size size) const
{
    if (m_text.empty())
        return Size{0, 0};
    TextStyle style = styleFor(size.width, size.height);
    style.truncateTail = false;
    Size s = TextLayout::measure(m_text, style);
    return Size{std::ceil(s.width), std::ceil(s.height)};
}

Rect UILabel::textRectForBounds(Rect bounds, int) const
{
    if (m_text.empty())
        return Rect(bounds.x(), bounds.midY(), 0, 0);
    TextStyle style = styleFor(bounds.width(), bounds.height());
    if (m_lines == 1)
        style.maxWidth = bounds.width() > 0 ? bounds.width() : TextStyle::unlimited;
    Size s = TextLayout::measure(m_text, style);
    double w = std::min(s.width, bounds.width());
    double x = bounds.x();
    if (m_alignment == platform::TextAlignment::Center)
        x = bounds.midX() - w / 2;
    else if (m_alignment == platform::TextAlignment::Right)
        x = bounds.maxX() - w;
    return Rect(x, bounds.midY() - s.height / 2, w, s.height);
}

void UILabel::drawRect(cairo_t* cr, Rect)
{
    drawTextInRect(cr, bounds());
}

void UILabel::drawTextInRect(cairo_t* cr, Rect rect)
{
    if (m_text.empty())
        return;
    TextStyle style = styleFor(rect.width(), rect.height());
    // A one-line label lays its line out in its own width so alignment and
    // truncation apply; the line does not wrap (no break fits one line).
    style.maxWidth = rect.width() > 0 ? rect.width() : TextStyle::unlimited;
    if (m_lines == 1)
        style.maxLines = 1;
    Size s = TextLayout::measure(m_text, style);
    Point origin{rect.x(), rect.midY() - s.height / 2};
    double left = rect.x();
    if (m_alignment == platform::TextAlignment::Center)
        left = rect.midX() - std::min(s.width, rect.width()) / 2;
    else if (m_alignment == platform::TextAlignment::Right)
        left = rect.maxX() - std::min(s.width, rect.width());
    m_lastDrawn = Rect(left, origin.y, s.width, s.height);
    if (m_shadowColor && !m_stroke)
        TextLayout::draw(cr, m_text, style, Point{origin.x + m_textShadowOffset.width, origin.y + m_textShadowOffset.height},
                         *m_shadowColor);
    TextLayout::draw(cr, m_text, style, origin, m_textColor, m_stroke, m_strokeWidth);
}

void UILabel::describe(std::string& out) const
{
    out += " text=\"" + m_text + "\"";
}

} // namespace ui
