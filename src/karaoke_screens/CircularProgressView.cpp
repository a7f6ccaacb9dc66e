/*
 * Draws a progress arc with cairo over an optional full circle. The setter stores a bounded
 * fraction and asks for a redraw, and drawing reads only stored fields.
 */
#include "karaoke_screens/CircularProgressView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

CircularProgressView::CircularProgressView(ui::Rect frame) : UIView(frame)
{
    setBackgroundColor(ui::clearColor());
}

void CircularProgressView::setProgress(double progress)
{
    // Clamping alone would let NaN through; infinities also become 0, not 1.
    m_progress = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    setNeedsDisplay();
}

void CircularProgressView::drawRect(cairo_t* cr, ui::Rect)
{
    const ui::Rect b = bounds();
    // A stroke straddles its path, so half its width is taken off: 32 by 32 at width 2 gives 15.
    const double radius = std::min(b.width(), b.height()) / 2 - m_lineWidth / 2;
    if (radius <= 0)
        return;
    const double cx = b.width() / 2, cy = b.height() / 2;
    cairo_save(cr);
    cairo_set_source_rgba(cr, m_tint.red, m_tint.green, m_tint.blue, m_tint.alpha);
    if (m_borderWidth > 0) {
        cairo_set_line_width(cr, m_borderWidth);
        cairo_arc(cr, cx, cy, radius, 0, 2 * std::numbers::pi);
        cairo_stroke(cr);
    }
    if (m_progress > 0) {
        const double start = -std::numbers::pi / 2;
        cairo_set_line_width(cr, m_lineWidth);
        // Without this, a point left on the path would be joined to the arc by a line.
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, radius, start, start + 2 * std::numbers::pi * m_progress);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void CircularProgressView::describe(std::string& out) const
{
    char text[32];
    std::snprintf(text, sizeof text, " progress=%.2f", m_progress);
    out += text;
}
