/*
 * Lays out a text, draws it and reuses the drawing while nothing visible has changed. Setters
 * store their value and ask for a redraw; drawRect goes through drawKept, which compares a key of
 * the current state with the last one and hands KeptText the result, with drawTextInRect as the
 * way to draw afresh. Plain text is measured and drawn with a style from styleFor, attributed text
 * through a TextContainer. A pointer shared by all labels marks the one being drawn, so its colour
 * and shadow changes request no redraw.
 */
#include "platform/ui/UILabel.h"

#include "platform/ReadableText.h"
#include "platform/ui/KeptText.h"
#include "platform/ui/TextContainer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

using platform::TextLayout;
using platform::TextStyle;

namespace {
// The label drawing itself, while it does. A label that outlines its text
// swaps its colour for each pass: that is drawing, not a change, or a window
// showing it would draw it again every frame.
const UILabel* g_uiLabelBeingDrawn = nullptr;
} // namespace

// Plain text drops any attributed text, which would otherwise still be drawn. The size test counts
// bytes: 99 bytes hold at most 99 line breaks, so 100 lines, and need no cutting.
void UILabel::setText(std::string text)
{
    noteChange();
    // A shorter text cannot pass either limit.
    m_text = text.size() >= kMaxLines ? platform::readableText(text, kMaxCharacters, kMaxLines) : std::move(text);
    m_attributed.reset();
    setNeedsDisplay();
}

void UILabel::setAttributedText(std::optional<NSAttributedString> text)
{
    noteChange();
    // The characters are copied out before the text is moved from. No value clears both forms.
    m_text = text ? text->string() : std::string();
    m_attributed = std::move(text);
    setNeedsDisplay();
}

namespace {
// The attributed text laid out for a width (0 or less: one line per paragraph).
std::unique_ptr<TextContainer> laidOut(const NSAttributedString& text, double width)
{
    auto c = std::make_unique<TextContainer>(text);
    c->layoutForWidth(width > 0 ? width : 0);
    return c;
}
} // namespace

void UILabel::setFont(platform::Font font)
{
    noteChange();
    m_font = std::move(font);
    setNeedsDisplay();
}

void UILabel::setTextColor(Color c)
{
    m_textColor = c;
    if (g_uiLabelBeingDrawn != this)
        setNeedsDisplay();
}

void UILabel::setShadowColor(std::optional<Color> c)
{
    m_shadowColor = c;
    if (g_uiLabelBeingDrawn != this)
        setNeedsDisplay();
}

void UILabel::setLabelShadowOffset(Size s)
{
    m_textShadowOffset = s;
    if (g_uiLabelBeingDrawn != this)
        setNeedsDisplay();
}

void UILabel::setTextAlignment(platform::TextAlignment a)
{
    m_alignment = a;
    setNeedsDisplay();
}

void UILabel::setNumberOfLines(int n)
{
    // A negative count becomes 0, which sets no limit on lines.
    m_lines = std::max(0, n);
    setNeedsDisplay();
}

void UILabel::setLineBreakMode(LineBreakMode m)
{
    m_breakMode = m;
    setNeedsDisplay();
}

// A one-line label gets no width limit here; callers that need alignment or truncation set
// maxWidth themselves. A width or height of 0 or less leaves that limit at the style's default.
// Head and middle truncation also cut at the tail.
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
    if (m_attributed) {
        // Width 0 lets a one-line label report its natural width, however narrow the offered size.
        Size s = laidOut(*m_attributed, m_lines == 1 ? 0 : size.width)->textSize();
        return Size{std::ceil(s.width), std::ceil(s.height)};
    }
    TextStyle style = styleFor(size.width, size.height);
    // Measuring asks for the text without an ellipsis.
    style.truncateTail = false;
    Size s = TextLayout::measure(m_text, style);
    // Rounding up keeps a frame made from this size from being narrower than the text: 40.2
    // becomes 41.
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
    // A text 60 wide in bounds from 0 to 100 starts at 20 when centred and at 40 when
    // right-aligned; a wider text is held to the bounds and starts at their left edge.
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
    // The previous pointer is put back afterwards, so a label drawn during another label's drawing
    // does not end the outer one's mark.
    const UILabel* outer = std::exchange(g_uiLabelBeingDrawn, this);
    drawKept(cr);
    g_uiLabelBeingDrawn = outer;
}

void UILabel::drawTextInRect(cairo_t* cr, Rect rect)
{
    if (m_text.empty())
        return;
    if (m_attributed) {
        auto c = laidOut(*m_attributed, m_lines == 1 ? 0 : rect.width());
        m_lastDrawn = c->placedIn(rect, m_alignment);
        // The clip holds attributed text to the rect, and the restore keeps it from affecting
        // later drawing.
        cairo_save(cr);
        cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
        cairo_clip(cr);
        c->draw(cr, m_lastDrawn.origin);
        cairo_restore(cr);
        return;
    }
    TextStyle style = styleFor(rect.width(), rect.height());
    // A one-line label lays its line out in its own width so alignment and
    // truncation apply; the line does not wrap (no break fits one line).
    style.maxWidth = rect.width() > 0 ? rect.width() : TextStyle::unlimited;
    if (m_lines == 1)
        style.maxLines = 1;
    Size s = TextLayout::measure(m_text, style);
    // The origin stays at the left edge because the layout aligns the text within maxWidth. The
    // separate left value serves only m_lastDrawn.
    Point origin{rect.x(), rect.midY() - s.height / 2};
    double left = rect.x();
    if (m_alignment == platform::TextAlignment::Center)
        left = rect.midX() - std::min(s.width, rect.width()) / 2;
    else if (m_alignment == platform::TextAlignment::Right)
        left = rect.maxX() - std::min(s.width, rect.width());
    m_lastDrawn = Rect(left, origin.y, s.width, s.height);
    // The shadow goes first so the text covers it, and a stroke pass leaves it out.
    if (m_shadowColor && !m_stroke)
        TextLayout::draw(cr, m_text, style, Point{origin.x + m_textShadowOffset.width, origin.y + m_textShadowOffset.height},
                         *m_shadowColor);
    TextLayout::draw(cr, m_text, style, origin, m_textColor, m_stroke, m_strokeWidth);
}

// Both shadow colours must be present or absent together before either is dereferenced.
bool UILabel::PictureKey::operator==(const PictureKey& o) const
{
    return displayRequests == o.displayRequests && size == o.size && sameColor(textColor, o.textColor) &&
           shadowColor.has_value() == o.shadowColor.has_value() &&
           (!shadowColor || sameColor(*shadowColor, *o.shadowColor)) && shadowOffset == o.shadowOffset &&
           stroke == o.stroke && strokeWidth == o.strokeWidth;
}

UILabel::~UILabel() = default;

size_t UILabel::keptPictureBytes() { return KeptText::keptBytes(); }

// The text from what was kept while nothing it shows has changed since the
// last draw.
void UILabel::drawKept(cairo_t* cr)
{
    if (m_text.empty())
        return;
    // Text, font, alignment and line settings have no field of their own; their setters call
    // setNeedsDisplay, and displayRequests stands for them. The stroke settings need fields
    // because their setter requests nothing. The key is taken before drawing, so colours swapped
    // between passes do not enter it.
    PictureKey key;
    key.displayRequests = displayRequests();
    key.size = bounds().size;
    key.textColor = m_textColor;
    key.shadowColor = m_shadowColor;
    key.shadowOffset = m_textShadowOffset;
    key.stroke = m_stroke;
    key.strokeWidth = m_strokeWidth;
    if (!m_kept)
        m_kept = std::make_unique<KeptText>();
    const bool same = m_keptKey == key;
    m_keptKey = key;
    m_kept->draw(cr, same, [this](cairo_t* c) { drawTextInRect(c, bounds()); });
}

void UILabel::describe(std::string& out) const
{
    out += " text=\"" + m_text + "\"";
}

} // namespace ui
