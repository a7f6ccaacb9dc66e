/*
 * The control keeps a list of titles and one selected index, and divides its width equally among
 * them. Touch and drawing both derive the cells from the current bounds, so a tap lands on the
 * segment seen there. Changes to titles, selection or font ask for a redraw but do not resize the
 * control; the constructor alone calls sizeToFit.
 */
#include "platform/ui/UISegmentedControl.h"

#include "platform/TextLayout.h"
#include "platform/ui/UIDrawing.h"

#include <cairo.h>

#include <algorithm>

namespace ui {

UISegmentedControl::UISegmentedControl(std::vector<std::string> items) : m_items(std::move(items))
{
    sizeToFit();
}

const std::string& UISegmentedControl::titleForSegmentAtIndex(int index) const
{
    static const std::string none;
    // A bad index yields a shared empty string, so the returned reference is valid in either case.
    // One into the titles lasts only until the list changes.
    return index >= 0 && index < numberOfSegments() ? m_items[size_t(index)] : none;
}

void UISegmentedControl::setTitle(const std::string& title, int index)
{
    if (index >= 0 && index < numberOfSegments())
        m_items[size_t(index)] = title;
    setNeedsDisplay();
}

void UISegmentedControl::insertSegmentWithTitle(const std::string& title, int index)
{
    index = std::clamp(index, 0, numberOfSegments());
    m_items.insert(m_items.begin() + index, title);
    // The selection stays with its title: with segment 1 selected, an insertion at 0 makes it 2.
    // No selection is -1, below any clamped index, and so stays as it is.
    if (m_selected >= index)
        ++m_selected;
    setNeedsDisplay();
}

void UISegmentedControl::removeAllSegments()
{
    m_items.clear();
    m_selected = kNoSegment;
    setNeedsDisplay();
}

void UISegmentedControl::setSelectedSegmentIndex(int index)
{
    m_selected = index >= 0 && index < numberOfSegments() ? index : kNoSegment;
    setNeedsDisplay();
}

int UISegmentedControl::segmentAtPoint(Point p) const
{
    const Rect b = bounds();
    // The empty check also prevents a division by zero below.
    if (m_items.empty() || !b.contains(p))
        return kNoSegment;
    const double each = b.width() / double(m_items.size());
    // In a width of 300 with three segments, x 250 gives 2. The min keeps a point at the far right
    // edge, or a rounding error, from giving an index past the last.
    return std::min(numberOfSegments() - 1, int((p.x - b.x()) / each));
}

Size UISegmentedControl::sizeThatFits(Size) const
{
    platform::TextStyle style;
    style.font = m_font;
    double widest = 0;
    for (const auto& item : m_items)
        widest = std::max(widest, platform::TextLayout::measure(item, style).width);
    // All segments get the width of the widest title plus 24: titles of 30 and 50 need (50 + 24) *
    // 2 = 148. Without segments the width is 0.
    return Size{(widest + 24) * double(m_items.size()), 29};
}

void UISegmentedControl::touchesEnded(Point p)
{
    // Found before the base class handles the touch, so nothing done there can change which
    // segment was hit.
    const int tapped = isEnabled() ? segmentAtPoint(p) : kNoSegment;
    UIControl::touchesEnded(p);
    if (tapped == kNoSegment || tapped == m_selected)
        return;
    m_selected = tapped;
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventValueChanged);
}

void UISegmentedControl::drawRect(cairo_t* cr, Rect)
{
    const Rect b = bounds();
    if (m_items.empty())
        return;
    const double each = b.width() / double(m_items.size());
    // A line one unit wide is centred on its path, so the half-unit inset keeps the whole stroke
    // inside the bounds.
    const Rect outline = b.insetBy(0.5, 0.5);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgba(cr, m_tint.red, m_tint.green, m_tint.blue, m_tint.alpha);
    roundedRectPath(cr, outline, 4);
    cairo_stroke(cr);
    // The clip cuts the square corners of a filled first or last cell to the rounded outline. The
    // save and restore keep it from affecting later drawing.
    cairo_save(cr);
    roundedRectPath(cr, outline, 4);
    cairo_clip(cr);
    for (int i = 0; i < numberOfSegments(); ++i) {
        const Rect cell(b.x() + each * i, b.y(), each, b.height());
        if (i == m_selected)
            fillRect(cr, cell, m_tint);
        if (i > 0) {
            cairo_set_source_rgba(cr, m_tint.red, m_tint.green, m_tint.blue, m_tint.alpha);
            cairo_move_to(cr, cell.x() + 0.5, b.y());
            cairo_line_to(cr, cell.x() + 0.5, b.maxY());
            cairo_stroke(cr);
        }
        platform::TextStyle style;
        style.font = m_font;
        style.maxWidth = each;
        style.maxLines = 1;
        style.alignment = platform::TextAlignment::Center;
        style.truncateTail = true;
        const Size text = platform::TextLayout::measure(m_items[size_t(i)], style);
        const Color colour = i == m_selected ? whiteColor() : m_tint;
        // Centred by hand vertically, while the style centres across the cell: text 16 high in a
        // height of 29 starts 6.5 down.
        platform::TextLayout::draw(cr, m_items[size_t(i)], style, Point{cell.x(), cell.midY() - text.height / 2},
                                   colour);
    }
    cairo_restore(cr);
}

void UISegmentedControl::describe(std::string& out) const
{
    out += " segments=";
    for (size_t i = 0; i < m_items.size(); ++i)
        out += (i ? "|" : "") + m_items[i];
    out += " selected=" + std::to_string(m_selected);
    UIControl::describe(out);
}

} // namespace ui
