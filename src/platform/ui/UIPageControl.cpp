/*
 * Draws the dots centred in the bounds and turns a tap into a step of one page, reported only if
 * the page changes.
 */
#include "platform/ui/UIPageControl.h"

#include <cairo.h>

#include <cmath>

namespace ui {

void UIPageControl::drawRect(cairo_t* cr, Rect)
{
    if (m_pages == 0 || (m_hidesForSingle && m_pages == 1))
        return;
    const double dot = 7, gap = 9;
    // Three pages take 21 + 18 = 39, so the first dot starts 19.5 left of the middle.
    const double total = m_pages * dot + (m_pages - 1) * gap;
    double x = bounds().midX() - total / 2;
    for (int i = 0; i < m_pages; ++i, x += dot + gap) {
        const Color& c = i == m_current ? m_currentTint : m_tint;
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
        cairo_arc(cr, x + dot / 2, bounds().midY(), dot / 2, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

void UIPageControl::touchesEnded(Point p)
{
    const bool tapped = isEnabled() && bounds().contains(p);
    UIControl::touchesEnded(p);
    if (!tapped || m_pages == 0)
        return;
    // On page 0 a left tap gives -1, clamped back to 0, so nothing is sent.
    const int next = std::clamp(m_current + (p.x < bounds().midX() ? -1 : 1), 0, m_pages - 1);
    if (next == m_current)
        return;
    setCurrentPage(next);
    sendActionsForControlEvents(ControlEventValueChanged);
}

void UIPageControl::describe(std::string& out) const
{
    out += " page=" + std::to_string(m_current) + "/" + std::to_string(m_pages);
}

} // namespace ui
